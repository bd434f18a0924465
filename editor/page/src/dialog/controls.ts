// The controls of a plug-in dialog as the page draws them: built from the
// template, each action sent on through act, and shown as the server
// answers the windows' state.
import { el } from "../dom";
import { cleanRadio, mnemonic, setLabel } from "./mnemonic";
import { ControlState, SB, TemplateControl } from "./records";

/** Sends a control's action to the dialog procedure; from is the control that
 * keeps its text, change whether the values changed (for the live preview). */
export type Act = (body: Record<string, unknown>, from?: HTMLElement | null, change?: boolean) => Promise<void>;

/** A template control's element: an edit (a spinner's buddy takes its arrow keys), a check box or
 * radio button, a group box, a fader, a spinner's arrows or a static text. */
export function buildControl(c: TemplateControl, act: Act, hasSpinner: boolean, spinnerId?: number): HTMLElement {
  const tab = c.tabstop ? 0 : -1;
  switch (c.kind) {
    case "edit": {
      const i = el("input", "dlg-input") as HTMLInputElement;
      i.type = "text";
      i.tabIndex = tab;
      i.spellcheck = false;
      i.setAttribute("aria-label", c.name || c.text);
      if (hasSpinner) i.setAttribute("role", "spinbutton");
      i.addEventListener("input", () => void act({ kind: "type", id: c.id, text: i.value }, i));
      i.addEventListener("change", () => void act({ kind: "commit" }, null, false));
      if (hasSpinner && spinnerId !== undefined)
        i.addEventListener("keydown", (e) => {
          if (e.key === "ArrowUp" || e.key === "ArrowDown") {
            e.preventDefault();
            void act({ kind: "spin", id: spinnerId, up: e.key === "ArrowUp" });
          }
        });
      return i;
    }
    case "check":
    case "radio": {
      const wrap = el("label", "dlg-button");
      const i = el("input") as HTMLInputElement;
      i.type = c.kind === "check" ? "checkbox" : "radio";
      i.tabIndex = tab;
      i.setAttribute("aria-label", c.kind === "check" ? c.name || cleanRadio(c.text) : cleanRadio(c.text));
      if (c.name) i.dataset.field = c.name;
      const text = el("span", "dlg-btext");
      setLabel(text, c.text);
      wrap.append(i, text);
      i.addEventListener("click", (e) => {
        e.preventDefault();
        void act({ kind: "click", id: c.id });
      });
      return wrap;
    }
    case "group": {
      const g = el("div", "dlg-groupbox");
      const legend = el("span", "dlg-legend");
      setLabel(legend, c.text);
      g.append(legend);
      g.setAttribute("role", "group");
      g.setAttribute("aria-label", mnemonic(c.text).plain);
      return g;
    }
    case "fader":
      return buildFader(c, act);
    case "spinner": {
      const s = el("div", "dlg-spin");
      s.setAttribute("aria-hidden", "true");
      const up = el("button", "dlg-spin-up");
      const down = el("button", "dlg-spin-down");
      for (const [b, isUp] of [[up, true], [down, false]] as const) {
        b.type = "button";
        b.tabIndex = -1;
        b.addEventListener("mousedown", (e) => e.preventDefault());
        b.addEventListener("click", () => void act({ kind: "spin", id: c.id, up: isUp }));
      }
      s.append(up, down);
      return s;
    }
    default: {
      const s = el("div", "dlg-static");
      const low = parseInt(c.style, 16) & 0x0f;
      s.classList.add(low === 1 ? "center" : low === 2 ? "right" : low === 7 ? "blackframe" : "left");
      setLabel(s, c.text);
      return s;
    }
  }
}

function buildFader(c: TemplateControl, act: Act): HTMLElement {
  const f = el("div", "dlg-fader");
  f.tabIndex = c.tabstop ? 0 : -1;
  f.setAttribute("role", "slider");
  f.setAttribute("aria-orientation", "vertical");
  f.setAttribute("aria-label", c.name || "Fader");
  f.append(el("div", "dlg-scale"), el("div", "dlg-groove"), el("div", "dlg-thumb"));
  f.addEventListener("keydown", (e) => {
    const code = { ArrowUp: SB.LINEUP, ArrowRight: SB.LINEUP, ArrowDown: SB.LINEDOWN, ArrowLeft: SB.LINEDOWN, PageUp: SB.PAGEUP, PageDown: SB.PAGEDOWN, Home: SB.TOP, End: SB.BOTTOM }[e.key];
    if (code === undefined) return;
    e.preventDefault();
    void act({ kind: "scroll", id: c.id, code });
  });
  const posAt = (y: number) => {
    const r = f.getBoundingClientRect();
    const min = Number(f.getAttribute("aria-valuemin")), max = Number(f.getAttribute("aria-valuemax"));
    const thumb = 10, top = r.top + thumb / 2, span = Math.max(1, r.height - thumb);
    const frac = Math.min(1, Math.max(0, (y - top) / span));
    return Math.round(max - frac * (max - min));
  };
  let dragging = false;
  let last: number | null = null;
  f.addEventListener("pointerdown", (e) => {
    if (f.getAttribute("aria-disabled") === "true") return;
    f.focus();
    f.setPointerCapture(e.pointerId);
    dragging = true;
    last = posAt(e.clientY);
    void act({ kind: "scroll", id: c.id, code: SB.THUMBTRACK, pos: last });
  });
  f.addEventListener("pointermove", (e) => {
    if (!dragging) return;
    const p = posAt(e.clientY);
    if (p === last) return;
    last = p;
    void act({ kind: "scroll", id: c.id, code: SB.THUMBTRACK, pos: p });
  });
  f.addEventListener("pointerup", (e) => {
    if (!dragging) return;
    dragging = false;
    void act({ kind: "scroll", id: c.id, code: SB.THUMBPOSITION, pos: posAt(e.clientY) });
  });
  return f;
}

/** Shows one control's state; the edit being typed into (from) keeps its text. */
export function showControl(node: HTMLElement, tc: TemplateControl, s: ControlState, from: HTMLElement | null): void {
  node.classList.toggle("disabled", !s.enabled);
  switch (tc.kind) {
    case "edit": {
      const i = node as HTMLInputElement;
      i.disabled = !s.enabled;
      if (i !== from && i.value !== s.text) i.value = s.text;
      break;
    }
    case "check":
    case "radio": {
      const i = node.querySelector("input")!;
      i.disabled = !s.enabled;
      i.checked = s.check === 1;
      setLabel(node.querySelector(".dlg-btext")!, s.text);
      break;
    }
    case "fader": {
      const r = s.range ?? { min: 0, max: 100, pos: 0 };
      const lo = Math.min(r.min, r.max), hi = Math.max(r.min, r.max);
      node.setAttribute("aria-valuemin", String(lo));
      node.setAttribute("aria-valuemax", String(hi));
      node.setAttribute("aria-valuenow", String(r.pos));
      node.setAttribute("aria-disabled", String(!s.enabled));
      node.tabIndex = s.enabled && tc.tabstop ? 0 : -1;
      const thumb = node.querySelector<HTMLElement>(".dlg-thumb")!;
      const frac = hi > lo ? (hi - r.pos) / (hi - lo) : 0;
      thumb.style.top = `calc(${frac} * (100% - 10px))`;
      break;
    }
    case "spinner":
      node.classList.toggle("disabled", !s.enabled);
      for (const b of node.querySelectorAll("button")) b.disabled = !s.enabled;
      break;
    case "group":
      setLabel(node.querySelector(".dlg-legend")!, s.text);
      break;
    default:
      setLabel(node, s.text);
  }
}

/** A button of the host's frame (OK, Cancel, Preview, the presets' buttons). */
export function frameButton(text: string, fn: () => void): HTMLButtonElement {
  const b = el("button", "btn dlg-btn", text);
  b.type = "button";
  b.addEventListener("click", fn);
  return b;
}
