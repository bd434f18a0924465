// Message boxes, the progress display and the small dialogs of the page.
// Every box is modal over the page; Esc answers with the last button
// (Cancel where there is one), Enter with the focused button.

export function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls?: string, text?: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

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
    box.append(title, main, row);
    shade.appendChild(box);
    document.body.appendChild(shade);
    const def = btns.find((b) => b.textContent === o.defaultButton) ?? btns[0];
    def?.classList.add("default");
    const first = o.body?.querySelector<HTMLElement>("input, [tabindex='0']");
    (first ?? def)?.focus();
  });
}

/** The progress display of a running operation. */
export class Progress {
  readonly el: HTMLElement;
  private bar: HTMLElement;
  private fill: HTMLElement;
  private caption: HTMLElement;
  private percent: HTMLElement;
  private left: HTMLElement;
  private cancel: HTMLButtonElement;
  private shade: HTMLElement;

  constructor(onCancel: () => void) {
    this.shade = el("div", "shade shade-light");
    this.el = el("div", "box progress");
    this.el.setAttribute("role", "dialog");
    this.el.setAttribute("aria-label", "Progress");
    const title = el("div", "box-title", "Working");
    this.caption = el("div", "progress-caption");
    this.bar = el("div", "progress-bar");
    this.bar.setAttribute("role", "progressbar");
    this.bar.setAttribute("aria-valuemin", "0");
    this.bar.setAttribute("aria-valuemax", "100");
    this.fill = el("div", "progress-fill");
    this.bar.appendChild(this.fill);
    const info = el("div", "progress-info");
    this.percent = el("span", "progress-percent");
    this.left = el("span", "progress-left");
    info.append(this.percent, this.left);
    const row = el("div", "box-buttons");
    this.cancel = el("button", "btn", "Cancel");
    this.cancel.type = "button";
    this.cancel.addEventListener("click", () => {
      this.cancel.disabled = true;
      onCancel();
    });
    row.appendChild(this.cancel);
    const body = el("div", "box-main progress-body");
    const col = el("div", "box-col");
    col.append(this.caption, this.bar, info);
    body.appendChild(col);
    this.el.append(title, body, row);
    this.shade.appendChild(this.el);
  }

  show(operation: string, caption: string, percent: number, timeLeft: string | null): void {
    if (!this.shade.isConnected) {
      document.body.appendChild(this.shade);
      this.cancel.disabled = false;
      this.cancel.focus();
    }
    (this.el.firstChild as HTMLElement).textContent = operation;
    const p = Math.max(0, Math.min(100, Math.round(percent)));
    this.caption.textContent = caption;
    this.bar.setAttribute("aria-label", caption);
    this.bar.setAttribute("aria-valuenow", String(p));
    this.bar.setAttribute("aria-valuetext", `${p}%`);
    this.fill.style.width = `${p}%`;
    this.percent.textContent = `${p}%`;
    this.left.textContent = timeLeft ? `${timeLeft} left` : "";
  }

  hide(): void {
    this.shade.remove();
  }
}
