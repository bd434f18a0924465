// The presets row of a plug-in dialog: the built-in presets and the user's
// (the same store as `qwfx presets`), Save preset... and Delete preset.
import { el } from "../dom";
import { post } from "../api";
import { messageBox } from "./box";
import { frameButton } from "./controls";
import { Answer, Presets } from "./records";

/** What the row needs of its dialog: its queue of requests and its status line. */
export interface PresetHost {
  /** Sends an action to the dialog procedure, after those before it. */
  act(body: Record<string, unknown>): Promise<void>;
  /** Runs a request after those before it. */
  queued(job: () => Promise<void>): Promise<void>;
  /** Shows the windows' state of an answer. */
  apply(a: Answer): void;
  say(text: string): void;
}

export class PresetRow {
  readonly el: HTMLDivElement;
  private select: HTMLSelectElement;
  private deleteBtn: HTMLButtonElement;

  constructor(serial: number, presets: Presets, private host: PresetHost) {
    this.el = el("div", "dlg-presets");
    const plabel = el("label", "dlg-plabel", "Preset:");
    plabel.htmlFor = `dlg-preset-${serial}`;
    const select = el("select", "dlg-select");
    select.id = plabel.htmlFor;
    select.setAttribute("aria-label", "Preset");
    select.addEventListener("change", () => void this.choose());
    this.select = select;
    const save = frameButton("Save preset...", () => void this.save());
    this.deleteBtn = frameButton("Delete preset", () => void this.delete());
    this.el.append(plabel, select, save, this.deleteBtn);
    this.fill(presets);
  }

  /** Lists the presets; the one chosen stays chosen while it is there. */
  fill(p: Presets): void {
    const keep = this.select.value;
    this.select.textContent = "";
    const none = el("option", undefined, "(choose a preset)");
    none.value = "";
    this.select.append(none);
    const defaults = el("option", undefined, "Defaults");
    defaults.value = "b:0";
    this.select.append(defaults);
    for (const b of p.builtIn) {
      const o = el("option", undefined, b.name);
      o.value = `b:${b.row}`;
      this.select.append(o);
    }
    if (p.user.length) {
      const g = el("optgroup");
      g.label = "Your presets";
      for (const n of p.user) {
        const o = el("option", undefined, n);
        o.value = `u:${n}`;
        g.append(o);
      }
      this.select.append(g);
    }
    if ([...this.select.options].some((o) => o.value === keep)) this.select.value = keep;
    this.deleteBtn.disabled = !this.select.value.startsWith("u:");
  }

  private async choose(): Promise<void> {
    const v = this.select.value;
    this.deleteBtn.disabled = !v.startsWith("u:");
    if (!v) return;
    await this.host.act(v.startsWith("b:") ? { kind: "preset", builtIn: Number(v.slice(2)) } : { kind: "preset", user: v.slice(2) });
  }

  private async save(): Promise<void> {
    const input = el("input", "field");
    input.setAttribute("aria-label", "Preset name");
    input.maxLength = 39;
    setTimeout(() => input.focus(), 0);
    const b = await messageBox({ title: "Save preset", text: "Name of the preset:", buttons: ["OK", "Cancel"], role: "dialog", body: input, defaultButton: "OK", cancelButton: "Cancel" });
    if (b !== "OK") return;
    const name = input.value;
    await this.host.queued(async () => {
      try {
        const a = await post<Answer>("/api/dialog/presets", { name });
        this.host.apply(a);
        this.select.value = `u:${name}`;
        this.deleteBtn.disabled = false;
        this.host.say(`Saved the preset "${name}".`);
      } catch (e) {
        this.host.say((e as Error).message);
      }
    });
  }

  private async delete(): Promise<void> {
    const v = this.select.value;
    if (!v.startsWith("u:")) return;
    const name = v.slice(2);
    await this.host.queued(async () => {
      try {
        const a = await post<Answer>("/api/dialog/presets/delete", { name });
        this.select.value = "";
        this.host.apply(a);
        this.host.say(`Deleted the preset "${name}".`);
      } catch (e) {
        this.host.say((e as Error).message);
      }
    });
  }
}
