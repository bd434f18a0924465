// The steps of a document as Edit and History name them: the server names
// each step as its menu item is named ("Fade In", "Pan Left to Right",
// "Cut", "Trim to Selection", "Move Marker").
import type { Doc } from "./api";
import { MenuEntry } from "./menus";
import { redo, undo } from "./commands";
import { activeDoc, busy } from "./store";

export const undoText = (d: Doc | null) => (d && d.undo.length ? `Undo ${d.undo[d.undo.length - 1].text}` : "Undo");
export const redoText = (d: Doc | null) => (d && d.redo.length ? `Redo ${d.redo[d.redo.length - 1].text}` : "Redo");

export function historyEntries(): MenuEntry[] {
  const d = activeDoc();
  if (!d) return [];
  const n = d.undo.length;
  const out: MenuEntry[] = [
    { label: "Opened", checked: n === 0, description: "The document as it was opened", disabled: busy, action: () => void undo(n) },
  ];
  d.undo.forEach((u, i) =>
    out.push({ label: u.text, checked: i === n - 1, description: "Goes back to the state after this step", disabled: busy, action: () => void undo(n - 1 - i) }),
  );
  const redos = [...d.redo].reverse();
  redos.forEach((r, j) =>
    out.push({ label: r.text, checked: false, description: "Redoes up to this step", disabled: busy, action: () => void redo(j + 1) }),
  );
  return out;
}
