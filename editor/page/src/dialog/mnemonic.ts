// Labels with '&' marks: the accelerator letter, underlined.
import { el } from "../dom";

/** A label's text without its '&' marks, with the accelerator letter. */
export function mnemonic(text: string): { plain: string; key: string | null; parts: (string | { u: string })[] } {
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
export function setLabel(node: HTMLElement, text: string): void {
  node.textContent = "";
  for (const p of mnemonic(text).parts) {
    if (typeof p === "string") node.append(p);
    else node.append(el("u", undefined, p.u));
  }
}
/** A button's text as its accessible name: no marks, one space between words. */
export const cleanRadio = (t: string) => mnemonic(t).plain.replace(/\s+/g, " ").trim();
