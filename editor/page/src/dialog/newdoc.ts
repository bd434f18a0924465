// The boxes of File > New (the new document's rate, channels and bits) and
// of Save As's format.
import type { SaveFormat } from "../api";
import { el } from "../dom";
import { messageBox } from "./box";

function choice(label: string, options: [string, string][], value: string): { row: HTMLElement; select: HTMLSelectElement } {
  const row = el("label", "form-row", label);
  const select = el("select", "form-input");
  select.setAttribute("aria-label", label);
  for (const [v, text] of options) {
    const o = el("option", "", text);
    o.value = v;
    select.append(o);
  }
  select.value = value;
  row.append(select);
  return { row, select };
}

export interface NewFormat {
  rate: number;
  channels: number;
  bits: number;
}

const RATES = [8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000];

/** The File > New box: the format asked (44,100 Hz, stereo, 16-bit at first), or null. */
export async function askNewFormat(): Promise<NewFormat | null> {
  const body = el("div", "box-form");
  const rate = choice("Rate", RATES.map((r) => [String(r), `${r.toLocaleString("en-US")} Hz`]), "44100");
  const channels = choice("Channels", [["1", "Mono"], ["2", "Stereo"]], "2");
  const bits = choice("Bits", [["8", "8-bit"], ["16", "16-bit"]], "16");
  body.append(rate.row, channels.row, bits.row);
  const b = await messageBox({ title: "New", text: "A new, empty document:", buttons: ["OK", "Cancel"], role: "dialog", body });
  if (b !== "OK") return null;
  return { rate: Number(rate.select.value), channels: Number(channels.select.value), bits: Number(bits.select.value) };
}

/** A format chooser for the Save As box: choosing one gives the name its extension. */
export function formatChooser(formats: SaveFormat[], input: HTMLInputElement): HTMLElement {
  const extOf = (name: string) => {
    const m = /\.([A-Za-z0-9]+)$/.exec(name);
    return m ? m[1].toLowerCase() : "";
  };
  const known = (ext: string) => formats.find((f) => f.extension === ext || f.aliases.includes(ext));
  const current = known(extOf(input.value))?.extension ?? "wav";
  const { row, select } = choice("Format", formats.map((f) => [f.extension, `${f.description} (.${f.extension})`]), current);
  select.addEventListener("change", () => {
    const ext = extOf(input.value);
    const base = ext && known(ext) ? input.value.slice(0, -ext.length - 1) : input.value;
    input.value = `${base}.${select.value}`;
  });
  input.addEventListener("input", () => {
    const f = known(extOf(input.value));
    if (f) select.value = f.extension;
  });
  return row;
}
