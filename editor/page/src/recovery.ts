// The Recover/Discard prompt: unsaved work that an ended qwfx edit left (a
// kill, a power cut, a signal) is offered when its file is opened again,
// and a new document's (File > New, Paste as New) at the next start.
// Recover brings the document back as after its last finished step, with
// its history; Discard removes the work and opens the file as it is. An
// answer in one tab closes the prompt in the others.
import { Recoverable, State, post } from "./api";
import { attempt, messageBox } from "./dialog/box";
import { formatDuration } from "./format";

const shown = new Map<string, AbortController | null>();

function describeWork(w: Recoverable): string {
  const steps = w.undo.length === 1 ? "1 step" : `${w.undo.length} steps`;
  const last = w.undo.length ? `, the last "${w.undo[w.undo.length - 1]}"` : "";
  const when = new Date(w.when * 1000).toLocaleString();
  const work = `(${steps}${last}, ${formatDuration(w.frames, w.rate)}, ${when})`;
  if (!w.path)
    return `qwfx edit ended before a new document (File > New or Paste as New) was saved. Its unsaved work ${work} can be recovered as an untitled document, or discarded.`;
  return `qwfx edit ended before the changes to ${w.name} were saved. Its unsaved work ${work} can be recovered, or discarded for the file as it is on disk.`;
}

/** Offers each piece of unsaved work once; closes the prompts answered elsewhere. */
export function offerRecovery(s: State): void {
  const current = new Set((s.recoverable ?? []).map((w) => w.id));
  for (const [id, closer] of shown) if (closer && !current.has(id)) closer.abort();
  for (const w of s.recoverable ?? []) {
    if (shown.has(w.id)) continue;
    const closer = new AbortController();
    shown.set(w.id, closer);
    void messageBox({ title: w.path ? `Unsaved work of ${w.name}` : "Unsaved work of a new document", text: describeWork(w), buttons: ["Recover", "Discard"], kind: "question", cancelButton: "Recover", signal: closer.signal }).then(
      (answer) => {
        shown.set(w.id, null);
        if (answer) void attempt(() => post("/api/recover", { id: w.id, answer }));
      },
    );
  }
}
