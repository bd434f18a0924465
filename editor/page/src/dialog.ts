// The plug-in's parameter dialogs, drawn from the template the server reads
// from the loaded module, and worked through the server: every action goes
// to the dialog procedure on the server, and the controls then show the
// windows' state as the server answers it.
import { get, post } from "./api";
import { el, messageBox } from "./dialogs";

export interface DialogSummary {
  serial: number;
  doc: string;
  operation: string;
  index: number;
  title: string;
}
interface TemplateControl {
  class: string;
  kind: string;
  style: string;
  id: number;
  text: string;
  name: string;
  tabstop: boolean;
  group: boolean;
  x: number;
  y: number;
  cx: number;
  cy: number;
}
interface ControlState {
  id: number;
  text: string;
  enabled: boolean;
  check: number;
  range?: { min: number; max: number; pos: number };
  buddy?: number;
}
interface Presets {
  builtIn: { row: number; name: string }[];
  user: string[];
  warnings: string[];
}
interface Answer {
  serial: number;
  controls: ControlState[];
  presets?: Presets;
  previewSerial?: number;
}
interface Description extends Answer {
  template: { caption: string; cx: number; cy: number; font: { face: string; points: number }; controls: TemplateControl[] };
  title: string;
  operation: string;
  preview: boolean;
  presets: Presets;
}

// Scroll codes of the platform.
const SB = { LINEUP: 0, LINEDOWN: 1, PAGEUP: 2, PAGEDOWN: 3, THUMBPOSITION: 4, THUMBTRACK: 5, TOP: 6, BOTTOM: 7 };
const FONT = '11px "Liberation Sans", Arial, "DejaVu Sans", sans-serif';

/** The font's base units as the platform computes them: the average width
 * of the 52 letters (rounded as the platform rounds it) and the height. */
export function baseUnits(font = FONT): { x: number; y: number } {
  const c = document.createElement("canvas").getContext("2d");
  if (!c) return { x: 6, y: 13 };
  c.font = font;
  const m = c.measureText("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const x = Math.floor((Math.round(m.width) / 26 + 1) / 2);
  const y = Math.round(m.fontBoundingBoxAscent + m.fontBoundingBoxDescent);
  return { x: x || 6, y: y || 13 };
}
const mulDiv = (v: number, base: number, per: number) => Math.sign(v) * Math.floor((Math.abs(v) * base + per / 2) / per);

/** A label's text without its '&' marks, with the accelerator letter. */
function mnemonic(text: string): { plain: string; key: string | null; parts: (string | { u: string })[] } {
  const parts: (string | { u: string })[] = [];
  let key: string | null = null;
  let cur = "";
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === "&" && i + 1 < text.length) {
      const next = text[++i];
      if (next === "&") cur += "&";
      else {
        if (cur) parts.push(cur);
        cur = "";
        parts.push({ u: next });
        if (!key) key = next.toLowerCase();
      }
    } else cur += ch;
  }
  if (cur) parts.push(cur);
  return { plain: parts.map((p) => (typeof p === "string" ? p : p.u)).join(""), key, parts };
}
function setLabel(node: HTMLElement, text: string): void {
  node.textContent = "";
  for (const p of mnemonic(text).parts) {
    if (typeof p === "string") node.append(p);
    else node.append(el("u", undefined, p.u));
  }
}
const cleanRadio = (t: string) => mnemonic(t).plain.replace(/\s+/g, " ").trim();

export class DialogView {
  private serial = 0;
  private shade: HTMLDivElement | null = null;
  private win: HTMLDivElement | null = null;
  private desc: Description | null = null;
  private nodes = new Map<number, HTMLElement>();
  private byIndex: HTMLElement[] = [];
  private queue: Promise<unknown> = Promise.resolve();
  private liveTimer = 0;
  private audio = new Audio();
  private preset!: HTMLSelectElement;
  private deleteBtn!: HTMLButtonElement;
  private live: HTMLInputElement | null = null;
  private status!: HTMLDivElement;
  private closing = false;

  constructor(private onError: (text: string) => void) {}

  /** Follows the state's dialog: opens a new one, closes a gone one. */
  sync(d: DialogSummary | null): void {
    if (!d) {
      if (this.shade) this.teardown();
      return;
    }
    if (d.serial === this.serial) return;
    this.serial = d.serial;
    void this.open();
  }

  private teardown(): void {
    document.removeEventListener("keydown", this.onKey, true);
    this.win = null;
    this.shade?.remove();
    this.shade = null;
    this.desc = null;
    this.nodes.clear();
    this.byIndex = [];
    this.audio.pause();
    this.audio.removeAttribute("src");
    window.clearTimeout(this.liveTimer);
  }

  private async open(): Promise<void> {
    let desc: Description;
    try {
      desc = await get<Description>("/api/dialog");
    } catch (e) {
      this.onError((e as Error).message);
      return;
    }
    this.teardown();
    this.closing = false;
    this.desc = desc;
    this.render(desc);
    this.apply(desc, null);
    // The first control that takes Tab has the focus, as the dialog
    // manager gives it.
    this.focusables()[0]?.focus();
  }

  /** Sends one action; actions go one after another, in order. */
  private act(body: Record<string, unknown>, from: HTMLElement | null = null, change = true): Promise<void> {
    const p = this.queue.then(async () => {
      if (!this.desc || this.closing) return;
      try {
        const a = await post<Answer>("/api/dialog/action", body);
        this.apply(a, from);
        if (change) this.scheduleLive();
      } catch (e) {
        this.say((e as Error).message);
      }
    });
    this.queue = p;
    return p;
  }

  private say(text: string): void {
    if (this.status) this.status.textContent = text;
  }

  private render(d: Description): void {
    const t = d.template;
    const u = baseUnits();
    const shade = el("div", "shade dlg-shade");
    const win = el("div", "dlg");
    win.setAttribute("role", "dialog");
    win.setAttribute("aria-modal", "true");
    win.setAttribute("aria-label", t.caption);
    win.dataset.baseX = String(u.x);
    win.dataset.baseY = String(u.y);
    win.dataset.templateCx = String(t.cx);
    win.dataset.templateCy = String(t.cy);
    win.style.font = FONT;
    const title = el("div", "dlg-title");
    title.append(el("span", "dlg-caption", t.caption));
    const x = el("button", "dlg-x", "\u00D7");
    x.setAttribute("aria-label", "Close");
    x.tabIndex = -1;
    x.addEventListener("click", () => void this.close(false));
    title.append(x);
    const body = el("div", "dlg-body");
    const client = el("div", "dlg-client");
    client.style.width = `${mulDiv(t.cx, u.x, 4)}px`;
    client.style.height = `${mulDiv(t.cy, u.y, 8)}px`;
    const byId = new Map<number, TemplateControl>();
    for (const c of t.controls) byId.set(c.id, c);
    // Which edits have a spinner: from the controls' state (buddy).
    const spun = new Map<number, number>();
    for (const s of d.controls) if (s.buddy) spun.set(s.buddy, s.id);
    let pendingLabel: HTMLElement | null = null;
    const labelFor = new Map<HTMLElement, string>();
    t.controls.forEach((c, i) => {
      const node = this.control(c, spun.has(c.id), spun.get(c.id));
      node.classList.add("dlg-ctl", `dlg-${c.kind}`);
      node.dataset.index = String(i);
      node.dataset.id = String(c.id);
      node.dataset.du = `${c.x},${c.y},${c.cx},${c.cy}`;
      node.style.left = `${mulDiv(c.x, u.x, 4)}px`;
      node.style.top = `${mulDiv(c.y, u.y, 8)}px`;
      node.style.width = `${mulDiv(c.cx, u.x, 4)}px`;
      node.style.height = `${mulDiv(c.cy, u.y, 8)}px`;
      client.append(node);
      if (c.kind === "static" && c.text) pendingLabel = node;
      else if (c.kind !== "static" && pendingLabel) {
        const key = mnemonic(byId.get(Number(pendingLabel.dataset.id))?.text ?? pendingLabel.textContent ?? "").key;
        if (key) labelFor.set(node, key);
        pendingLabel = null;
      }
      if (!this.nodes.has(c.id)) this.nodes.set(c.id, node);
      this.byIndex.push(node);
    });
    // The host's frame: OK, Cancel, presets, preview.
    const side = el("div", "dlg-side");
    const ok = this.button("OK", () => void this.close(true));
    ok.classList.add("dlg-default");
    const cancel = this.button("Cancel", () => void this.close(false));
    side.append(ok, cancel);
    if (d.preview) {
      const preview = this.button("Preview", () => void this.preview(false));
      const liveBox = el("label", "dlg-live");
      const live = el("input") as HTMLInputElement;
      live.type = "checkbox";
      live.setAttribute("aria-label", "Live preview");
      live.addEventListener("change", () => {
        if (live.checked) void this.preview(true);
        else this.audio.loop = false;
      });
      liveBox.append(live, el("span", undefined, "Live preview"));
      this.live = live;
      side.append(el("div", "dlg-sep"), preview, liveBox);
    }
    const bottom = el("div", "dlg-presets");
    const plabel = el("label", "dlg-plabel", "Preset:");
    plabel.htmlFor = `dlg-preset-${this.serial}`;
    const select = el("select", "dlg-select") as HTMLSelectElement;
    select.id = plabel.htmlFor;
    select.setAttribute("aria-label", "Preset");
    select.addEventListener("change", () => void this.choosePreset());
    this.preset = select;
    const save = this.button("Save preset...", () => void this.savePreset());
    const del = this.button("Delete preset", () => void this.deletePreset());
    this.deleteBtn = del;
    bottom.append(plabel, select, save, del);
    this.fillPresets(d.presets);
    const left = el("div", "dlg-leftcol");
    left.append(client, bottom);
    body.append(left, side);
    this.status = el("div", "dlg-status");
    this.status.setAttribute("role", "status");
    this.audio.hidden = true;
    this.audio.className = "dlg-audio";
    win.append(title, body, this.status, this.audio);
    shade.append(win);
    document.body.append(shade);
    this.shade = shade;
    this.win = win;
    document.addEventListener("keydown", this.onKey, true);
    win.addEventListener("keydown", (e) => {
      if (e.key === "Tab") this.trapTab(e);
      else if (e.key === "Escape") {
        e.preventDefault();
        void this.close(false);
      } else if (e.key === "Enter" && !(e.target instanceof HTMLButtonElement) && !(e.target instanceof HTMLSelectElement)) {
        e.preventDefault();
        void this.close(true);
      } else if (e.altKey && e.key.length === 1) {
        const k = e.key.toLowerCase();
        for (const [node, key] of labelFor) if (key === k) return this.accelerate(e, node);
        for (const c of t.controls)
          if ((c.kind === "check" || c.kind === "radio") && mnemonic(c.text).key === k) return this.accelerate(e, this.nodes.get(c.id)!);
      }
    });
  }

  /** Keys that reach the page while the dialog is open but its window has
   * no focus (a control left, a click on the shade): Esc and Enter still
   * close it, Tab goes back into it. A box over it (Save preset) has them. */
  private onKey = (e: KeyboardEvent): void => {
    const win = this.win;
    if (!win || !this.shade) return;
    const shades = document.querySelectorAll(".shade");
    if (shades[shades.length - 1] !== this.shade) return;
    if (e.target instanceof Node && win.contains(e.target)) return;
    if (e.key === "Escape" || e.key === "Enter") {
      e.preventDefault();
      e.stopPropagation();
      void this.close(e.key === "Enter");
    } else if (e.key === "Tab") {
      e.preventDefault();
      e.stopPropagation();
      this.focusables()[0]?.focus();
    }
  };

  /** The dialog's focusable controls in tab order: the template's (in its
   * order), then the host's frame. */
  private focusables(): HTMLElement[] {
    if (!this.win) return [];
    return [...this.win.querySelectorAll<HTMLElement>("input, select, button, [role=slider]")].filter(
      (n) => n.tabIndex >= 0 && !(n as HTMLInputElement).disabled && n.getAttribute("aria-disabled") !== "true",
    );
  }

  /** Tab and Shift+Tab go round within the dialog, as in a modal window. */
  private trapTab(e: KeyboardEvent): void {
    const all = this.focusables();
    if (!all.length) return;
    const at = all.indexOf(document.activeElement as HTMLElement);
    if (e.shiftKey && at <= 0) {
      e.preventDefault();
      all[all.length - 1].focus();
    } else if (!e.shiftKey && (at < 0 || at === all.length - 1)) {
      e.preventDefault();
      all[0].focus();
    }
  }

  private accelerate(e: KeyboardEvent, node: HTMLElement): void {
    e.preventDefault();
    const input = node.querySelector("input") ?? node;
    if ((input as HTMLInputElement).type === "checkbox" || (input as HTMLInputElement).type === "radio") {
      (input as HTMLElement).focus();
      (input as HTMLElement).click();
    } else (node.matches("input") ? node : (node.querySelector("input") ?? node)).focus();
  }

  private button(text: string, fn: () => void): HTMLButtonElement {
    const b = el("button", "btn dlg-btn", text);
    b.type = "button";
    b.addEventListener("click", fn);
    return b;
  }

  private control(c: TemplateControl, hasSpinner: boolean, spinnerId?: number): HTMLElement {
    const tab = c.tabstop ? 0 : -1;
    switch (c.kind) {
      case "edit": {
        const i = el("input", "dlg-input") as HTMLInputElement;
        i.type = "text";
        i.tabIndex = tab;
        i.spellcheck = false;
        i.setAttribute("aria-label", c.name || c.text);
        if (hasSpinner) i.setAttribute("role", "spinbutton");
        i.addEventListener("input", () => void this.act({ kind: "type", id: c.id, text: i.value }, i));
        i.addEventListener("change", () => void this.act({ kind: "commit" }, null, false));
        if (hasSpinner && spinnerId !== undefined)
          i.addEventListener("keydown", (e) => {
            if (e.key === "ArrowUp" || e.key === "ArrowDown") {
              e.preventDefault();
              void this.act({ kind: "spin", id: spinnerId, up: e.key === "ArrowUp" });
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
          void this.act({ kind: "click", id: c.id });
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
        return this.fader(c);
      case "spinner": {
        const s = el("div", "dlg-spin");
        s.setAttribute("aria-hidden", "true");
        const up = el("button", "dlg-spin-up");
        const down = el("button", "dlg-spin-down");
        for (const [b, isUp] of [[up, true], [down, false]] as const) {
          b.type = "button";
          b.tabIndex = -1;
          b.addEventListener("mousedown", (e) => e.preventDefault());
          b.addEventListener("click", () => void this.act({ kind: "spin", id: c.id, up: isUp }));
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

  private fader(c: TemplateControl): HTMLElement {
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
      void this.act({ kind: "scroll", id: c.id, code });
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
      void this.act({ kind: "scroll", id: c.id, code: SB.THUMBTRACK, pos: last });
    });
    f.addEventListener("pointermove", (e) => {
      if (!dragging) return;
      const p = posAt(e.clientY);
      if (p === last) return;
      last = p;
      void this.act({ kind: "scroll", id: c.id, code: SB.THUMBTRACK, pos: p });
    });
    f.addEventListener("pointerup", (e) => {
      if (!dragging) return;
      dragging = false;
      void this.act({ kind: "scroll", id: c.id, code: SB.THUMBPOSITION, pos: posAt(e.clientY) });
    });
    return f;
  }

  /** Shows the windows' state. The edit being typed into keeps its text. */
  private apply(a: Answer, from: HTMLElement | null): void {
    // The controls answer in template order, as the nodes are.
    a.controls.forEach((s, i) => {
      const node = this.byIndex[i];
      const tc = this.desc?.template.controls[i];
      if (!node || !tc || tc.id !== s.id) return;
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
    });
    // A fader names its value through the value text the dialog writes.
    if (this.desc) {
      const cs = this.desc.template.controls;
      cs.forEach((c, i) => {
        if (c.kind !== "fader") return;
        const next = cs.slice(i + 1).find((n) => n.kind === "static" && !n.text);
        const vt = next ? this.byIndex[cs.indexOf(next)] : undefined;
        if (vt && vt.textContent) this.nodes.get(c.id)?.setAttribute("aria-valuetext", vt.textContent);
      });
    }
    if (a.presets) this.fillPresets(a.presets);
  }

  private fillPresets(p: Presets): void {
    const keep = this.preset.value;
    this.preset.textContent = "";
    const none = el("option", undefined, "(choose a preset)") as HTMLOptionElement;
    none.value = "";
    this.preset.append(none);
    const defaults = el("option", undefined, "Defaults") as HTMLOptionElement;
    defaults.value = "b:0";
    this.preset.append(defaults);
    for (const b of p.builtIn) {
      const o = el("option", undefined, b.name) as HTMLOptionElement;
      o.value = `b:${b.row}`;
      this.preset.append(o);
    }
    if (p.user.length) {
      const g = el("optgroup") as HTMLOptGroupElement;
      g.label = "Your presets";
      for (const n of p.user) {
        const o = el("option", undefined, n) as HTMLOptionElement;
        o.value = `u:${n}`;
        g.append(o);
      }
      this.preset.append(g);
    }
    if ([...this.preset.options].some((o) => o.value === keep)) this.preset.value = keep;
    this.deleteBtn.disabled = !this.preset.value.startsWith("u:");
  }

  private async choosePreset(): Promise<void> {
    const v = this.preset.value;
    this.deleteBtn.disabled = !v.startsWith("u:");
    if (!v) return;
    await this.act(v.startsWith("b:") ? { kind: "preset", builtIn: Number(v.slice(2)) } : { kind: "preset", user: v.slice(2) });
  }

  private async savePreset(): Promise<void> {
    const input = el("input", "field") as HTMLInputElement;
    input.setAttribute("aria-label", "Preset name");
    input.maxLength = 39;
    setTimeout(() => input.focus(), 0);
    const b = await messageBox({ title: "Save preset", text: "Name of the preset:", buttons: ["OK", "Cancel"], role: "dialog", body: input, defaultButton: "OK", cancelButton: "Cancel" });
    if (b !== "OK") return;
    const name = input.value;
    await (this.queue = this.queue.then(async () => {
      try {
        const a = await post<Answer>("/api/dialog/presets", { name });
        this.apply(a, null);
        this.preset.value = `u:${name}`;
        this.deleteBtn.disabled = false;
        this.say(`Saved the preset "${name}".`);
      } catch (e) {
        this.say((e as Error).message);
      }
    }));
  }

  private async deletePreset(): Promise<void> {
    const v = this.preset.value;
    if (!v.startsWith("u:")) return;
    const name = v.slice(2);
    await (this.queue = this.queue.then(async () => {
      try {
        const a = await post<Answer>("/api/dialog/presets/delete", { name });
        this.preset.value = "";
        this.apply(a, null);
        this.say(`Deleted the preset "${name}".`);
      } catch (e) {
        this.say((e as Error).message);
      }
    }));
  }

  private scheduleLive(): void {
    if (!this.live?.checked) return;
    window.clearTimeout(this.liveTimer);
    this.liveTimer = window.setTimeout(() => void this.preview(true), 150);
  }

  private async preview(loop: boolean): Promise<void> {
    await (this.queue = this.queue.then(async () => {
      if (!this.desc || this.closing) return;
      this.say("Previewing...");
      try {
        const a = await post<Answer>("/api/dialog/preview", {});
        this.apply(a, null);
        this.audio.loop = loop;
        this.audio.src = `/api/dialog/preview.wav?n=${a.previewSerial}`;
        this.shade?.querySelector(".dlg")?.setAttribute("data-preview", String(a.previewSerial));
        this.say("");
        void this.audio.play().catch(() => undefined);
      } catch (e) {
        this.say((e as Error).message);
      }
    }));
  }

  private async close(ok: boolean): Promise<void> {
    await (this.queue = this.queue.then(async () => {
      if (!this.desc || this.closing) return;
      this.closing = true;
      try {
        await post("/api/dialog/close", { ok });
        this.teardown();
      } catch (e) {
        this.closing = false;
        this.say((e as Error).message);
      }
    }));
  }
}
