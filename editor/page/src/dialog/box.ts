// Message boxes: modal over the page; Esc answers with the last button
// (Cancel where there is one), Enter with the focused button.
import { el } from "../dom";

let boxCount = 0;

export interface BoxOptions {
  title: string;
  text: string;
  buttons: string[];
  kind?: "information" | "warning" | "error" | "question";
  role?: "alertdialog" | "dialog";
  body?: HTMLElement; // extra content between text and buttons
  defaultButton?: string;
  cancelButton?: string;
  /** Closes the box without an answer (it resolves with ""), as when another tab has answered it. */
  signal?: AbortSignal;
}

const ICONS: Record<string, string> = { information: "i", warning: "!", error: "\u00D7", question: "?" };

/** Shows a box and resolves with the button pressed. */
export function messageBox(o: BoxOptions): Promise<string> {
  return new Promise((resolve) => {
    const id = `box${++boxCount}`;
    const shade = el("div", "shade");
    const box = el("div", `box box-${o.kind ?? "information"}`);
    box.setAttribute("role", o.role ?? "alertdialog");
    box.setAttribute("aria-modal", "true");
    box.setAttribute("aria-labelledby", `${id}-title`);
    box.setAttribute("aria-describedby", `${id}-text`);
    const title = el("div", "box-title", o.title);
    title.id = `${id}-title`;
    const main = el("div", "box-main");
    if (o.kind && o.role !== "dialog") {
      const icon = el("div", `box-icon icon-${o.kind}`, ICONS[o.kind] ?? "i");
      icon.setAttribute("aria-hidden", "true");
      main.appendChild(icon);
    }
    const text = el("div", "box-text", o.text);
    text.id = `${id}-text`;
    const col = el("div", "box-col");
    col.appendChild(text);
    if (o.body) col.appendChild(o.body);
    main.appendChild(col);
    const row = el("div", "box-buttons");
    const prev = document.activeElement as HTMLElement | null;
    const finish = (b: string) => {
      shade.remove();
      document.removeEventListener("keydown", key, true);
      prev?.focus?.();
      resolve(b);
    };
    const btns = o.buttons.map((b) => {
      const button = el("button", "btn", b);
      button.type = "button";
      button.addEventListener("click", () => finish(b));
      row.appendChild(button);
      return button;
    });
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        const c = o.cancelButton ?? (o.buttons.includes("Cancel") ? "Cancel" : o.buttons[o.buttons.length - 1]);
        finish(c);
      } else if (e.key === "Tab") {
        // Keep the focus inside the box.
        const f = [...box.querySelectorAll<HTMLElement>("button, input, [tabindex='0']")];
        const i = f.indexOf(document.activeElement as HTMLElement);
        e.preventDefault();
        f[(i + (e.shiftKey ? f.length - 1 : 1)) % f.length]?.focus();
      }
    };
    document.addEventListener("keydown", key, true);
    o.signal?.addEventListener("abort", () => finish(""), { once: true });
    box.append(title, main, row);
    shade.appendChild(box);
    document.body.appendChild(shade);
    const def = btns.find((b) => b.textContent === o.defaultButton) ?? btns[0];
    def?.classList.add("default");
    const first = o.body?.querySelector<HTMLElement>("input, [tabindex='0']");
    (first ?? def)?.focus();
  });
}

/** Runs f; a failure is shown in an error box and gives undefined. */
export async function attempt<T>(f: () => Promise<T>): Promise<T | undefined> {
  try {
    return await f();
  } catch (e) {
    const msg = e instanceof Error ? e.message : String(e);
    await messageBox({ title: "qwfx", text: msg, buttons: ["OK"], kind: "error" });
    return undefined;
  }
}
