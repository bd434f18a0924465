// The steps of a document as Edit and History name them: by the operation's
// menu name where the server says which operation a step was ("Fade In",
// "Pan Left to Right"), else by the step's own text.
import type { Doc, Step } from "./api";
import { MenuEntry } from "./menus";
import { redo, undo } from "./commands";
import { activeDoc, busy, page } from "./store";

/** A step's name from the server's "Undo X" or "Redo X": X. */
const stepText = (t: string, verb: string) => (t.startsWith(`${verb} `) ? t.slice(verb.length + 1) : t);

/** The name of a step: its operation's menu label (without the dots of a dialog), or its text. */
export function stepName(step: Step, verb: "Undo" | "Redo"): string {
  const item = step.name ? page.plugin?.menus.flatMap((m) => m.items).find((it) => it.name === step.name) : undefined;
  return item ? item.label.replace(/\.\.\.$/, "") : stepText(step.text, verb);
}

export const undoText = (d: Doc | null) => (d && d.undo.length ? `Undo ${stepName(d.undo[d.undo.length - 1], "Undo")}` : "Undo");
export const redoText = (d: Doc | null) => (d && d.redo.length ? `Redo ${stepName(d.redo[d.redo.length - 1], "Redo")}` : "Redo");

export function historyEntries(): MenuEntry[] {
  const d = activeDoc();
  if (!d) return [];
  const n = d.undo.length;
  const out: MenuEntry[] = [
    { label: "Opened", checked: n === 0, description: "The document as it was opened", disabled: busy, action: () => void undo(n) },
  ];
  d.undo.forEach((u, i) =>
    out.push({ label: stepName(u, "Undo"), checked: i === n - 1, description: "Goes back to the state after this step", disabled: busy, action: () => void undo(n - 1 - i) }),
  );
  const redos = [...d.redo].reverse();
  redos.forEach((r, j) =>
    out.push({ label: stepName(r, "Redo"), checked: false, description: "Redoes up to this step", disabled: busy, action: () => void redo(j + 1) }),
  );
  return out;
}
