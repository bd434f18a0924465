// A plug-in's parameter dialog, drawn from the template the server reads
// from the loaded module, and worked through the server: every action goes
// to the dialog procedure on the server, and the controls then show the
// windows' state as the server answers it.
import { get, post } from "../api";
import { el } from "../dom";
import { mark } from "../marks";
import { buildControl, frameButton, showControl } from "./controls";
import { mnemonic } from "./mnemonic";
import { PresetRow } from "./presets";
import { Answer, Description, DialogSummary, TemplateControl } from "./records";
import { FONT, baseUnits, mulDiv } from "./units";

export class DialogView {
  private serial = 0;
  private shade: HTMLDivElement | null = null;
  private win: HTMLDivElement | null = null;
  private desc: Description | null = null;
  private nodes = new Map<number, HTMLElement>();
  private byIndex: HTMLElement[] = [];
  private queue: Promise<void> = Promise.resolve();
  /** Actions asked for and not yet answered. */
  private acting = 0;
  /** A change made with Live preview on waits for its preview. */
  private liveWanted = false;
  /** The serial of the last preview played. */
  private lastPreview = 0;
  private audio = new Audio();
  private presets: PresetRow | null = null;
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
    this.liveWanted = false;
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

  /** Sends one action; actions go one after another, in order. With Live
   * preview on, the last of the actions queued after a change asks for the
   * preview with it: the server makes it as soon as it has acted, and the
   * changes that come quickly share one. Its sound is asked for at once
   * (the first preview newer than the last one played), so that the audio
   * element gets ready while the server makes it. */
  private act(body: Record<string, unknown>, from: HTMLElement | null = null, change = true): Promise<void> {
    if (change) mark("dialogChange");
    if (change && this.live?.checked) this.liveWanted = true;
    this.acting++;
    const p = this.queue.then(async () => {
      try {
        if (!this.desc || this.closing) return;
        const carry = this.liveWanted && !!this.live?.checked && this.acting === 1;
        if (carry) this.play(0, true);
        let a: Answer;
        try {
          a = await post<Answer>("/api/dialog/action", carry ? { ...body, preview: true } : body);
        } catch (e) {
          if (carry) this.silence();
          throw e;
        }
        this.apply(a, from);
        if (carry) {
          this.liveWanted = false;
          mark("previewAnswered");
          if (!a.previewSerial) {
            this.silence();
            if (a.previewError) this.say(a.previewError);
          } else if (this.audio.error) this.play(a.previewSerial, true);
          else this.shown(a.previewSerial);
        }
      } catch (e) {
        this.say((e as Error).message);
      } finally {
        this.acting--;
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
    const labelFor = this.placeControls(d, client, u);
    const side = this.frameSide(d.preview);
    const bottom = new PresetRow(this.serial, d.presets, {
      act: (body) => this.act(body),
      queued: (job) => (this.queue = this.queue.then(job)),
      apply: (a) => this.apply(a, null),
      say: (text) => this.say(text),
    });
    this.presets = bottom;
    const left = el("div", "dlg-leftcol");
    left.append(client, bottom.el);
    body.append(left, side);
    this.status = el("div", "dlg-status");
    this.status.setAttribute("role", "status");
    this.audio.hidden = true;
    this.audio.onplaying = () => mark("previewPlaying");
    this.audio.className = "dlg-audio";
    win.append(title, body, this.status, this.audio);
    shade.append(win);
    document.body.append(shade);
    this.shade = shade;
    this.win = win;
    document.addEventListener("keydown", this.onKey, true);
    win.addEventListener("keydown", (e) => this.windowKey(e, t.controls, labelFor));
  }

  /** The template's controls at their places in the client area, in
   * template order; the accelerators of the edits their labels name. */
  private placeControls(d: Description, client: HTMLElement, u: { x: number; y: number }): Map<HTMLElement, string> {
    const t = d.template;
    const byId = new Map<number, TemplateControl>();
    for (const c of t.controls) byId.set(c.id, c);
    // Which edits have a spinner: from the controls' state (buddy).
    const spun = new Map<number, number>();
    for (const s of d.controls) if (s.buddy) spun.set(s.buddy, s.id);
    let pendingLabel: HTMLElement | null = null;
    const labelFor = new Map<HTMLElement, string>();
    t.controls.forEach((c, i) => {
      const node = buildControl(c, (body, from, change) => this.act(body, from, change), spun.has(c.id), spun.get(c.id));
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
    return labelFor;
  }

  /** The host's frame beside the controls: OK, Cancel and, where the operation has one, the preview. */
  private frameSide(preview: boolean): HTMLElement {
    const side = el("div", "dlg-side");
    const ok = frameButton("OK", () => void this.close(true));
    ok.classList.add("dlg-default");
    const cancel = frameButton("Cancel", () => void this.close(false));
    side.append(ok, cancel);
    if (preview) {
      const previewBtn = frameButton("Preview", () => void this.preview(false));
      const liveBox = el("label", "dlg-live");
      const live = el("input");
      live.type = "checkbox";
      live.setAttribute("aria-label", "Live preview");
      live.addEventListener("change", () => {
        if (live.checked) void this.preview(true);
        else this.audio.loop = false;
      });
      liveBox.append(live, el("span", undefined, "Live preview"));
      this.live = live;
      side.append(el("div", "dlg-sep"), previewBtn, liveBox);
    }
    return side;
  }

  /** The dialog window's keys: Tab stays inside, Esc cancels, Enter is OK, Alt+letter an accelerator. */
  private windowKey(e: KeyboardEvent, controls: TemplateControl[], labelFor: Map<HTMLElement, string>): void {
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
      for (const c of controls)
        if ((c.kind === "check" || c.kind === "radio") && mnemonic(c.text).key === k) return this.accelerate(e, this.nodes.get(c.id)!);
    }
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

  /** Shows the windows' state. The edit being typed into keeps its text. */
  private apply(a: Answer, from: HTMLElement | null): void {
    // The controls answer in template order, as the nodes are.
    a.controls.forEach((s, i) => {
      const node = this.byIndex[i];
      const tc = this.desc?.template.controls[i];
      if (!node || !tc || tc.id !== s.id) return;
      showControl(node, tc, s, from);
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
    if (a.presets) this.presets?.fill(a.presets);
  }

  /** Plays the preview the server made (serial), in a loop for Live
   * preview; serial 0: the next one, once the server has made it. */
  private play(serial: number, loop: boolean): void {
    this.audio.loop = loop;
    this.audio.src = serial ? `/api/dialog/preview.wav?n=${serial}` : `/api/dialog/preview.wav?after=${this.lastPreview}`;
    if (serial) this.shown(serial);
    void this.audio.play().catch(() => undefined);
  }

  /** The preview playing is the server's serial. */
  private shown(serial: number): void {
    this.lastPreview = serial;
    this.shade?.querySelector(".dlg")?.setAttribute("data-preview", String(serial));
    this.say("");
  }

  /** No preview plays. */
  private silence(): void {
    this.audio.pause();
    this.audio.removeAttribute("src");
    this.audio.load();
  }

  private async preview(loop: boolean): Promise<void> {
    await (this.queue = this.queue.then(async () => {
      if (!this.desc || this.closing) return;
      this.say("Previewing...");
      try {
        const a = await post<Answer>("/api/dialog/preview", {});
        this.apply(a, null);
        this.play(a.previewSerial!, loop);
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
