// The status bar: the Start, End and Cursor fields, which show positions and
// take them in every notation the server reads; the selection's length; the
// document's format; the status line.
import { Doc, docPath, post } from "./api";
import { el } from "./dom";
import { formatDuration, formatPosition } from "./format";
import { inOrder, intend, wave } from "./docview";
import { describe, statusText } from "./status";
import { activeDoc, onRefresh, page, refresh } from "./store";

export const statusBar = el("div", "statusbar");

// The fields' requests (the position, then the selection or cursor it gives)
// take their turn with the waveform's (docview's inOrder), in the order of
// the keys, so that an End typed right after a Start builds on that Start.
/** The frame of a position typed into a field, as the server reads it. */
async function position(d: Doc, text: string): Promise<number> {
  return (await post<{ frame: number }>(docPath(d.id, "position"), { text })).frame;
}

/** The End field also takes a length from the selection's start: "+1.5s",
 * "+44100", "+0:02"; past the end of the document it is held there. */
async function endPosition(d: Doc, text: string): Promise<number> {
  const length = /^\+\s*(\d[\d.:]*s?|\.\d+s)$/.exec(text)?.[1];
  if (!length) return position(d, text);
  const end = d.selection.start + (await position(d, length));
  if (end > d.length) describe(`${text} goes past the end; the selection ends there.`);
  return Math.min(end, d.length);
}

function field(name: string, short: string, apply: (frame: number) => Promise<void>, resolve = position): HTMLInputElement {
  const wrap = el("label", "field");
  wrap.append(el("span", "field-label", short));
  const input = el("input", "field-input");
  input.type = "text";
  input.spellcheck = false;
  input.setAttribute("aria-label", name);
  input.title = `${name}: frames, seconds (1.5s), mm:ss.fff or a marker's name; Enter applies`;
  input.addEventListener("keydown", async (e) => {
    if (e.key === "Escape") {
      input.blur();
      refresh();
      wave.el.focus();
    }
    if (e.key !== "Enter") return;
    e.preventDefault();
    const text = input.value.trim();
    void inOrder(async () => {
      const d = activeDoc();
      if (!d) return;
      try {
        await apply(await resolve(d, text));
        input.classList.remove("invalid");
        // A field typed into again since this Enter keeps the new text.
        if (document.activeElement === input && input.value.trim() === text) input.blur();
        refresh();
      } catch (err) {
        input.classList.add("invalid");
        describe(err instanceof Error ? err.message : String(err));
      }
    });
  });
  input.addEventListener("blur", () => setTimeout(() => refresh(), 0));
  wrap.append(input);
  statusBar.append(wrap);
  return input;
}
async function postSelection(d: Doc, start: number, end: number): Promise<void> {
  const selection = { start, end, channel: d.selection.channel };
  intend(d, { selection });
  await post(docPath(d.id, "select"), selection);
  wave.settle();
}
const selStart = field("Selection start", "Start", async (f) => {
  const d = activeDoc()!;
  await postSelection(d, f, Math.max(f, d.selection.end));
});
const selEnd = field("Selection end", "End", async (f) => {
  const d = activeDoc()!;
  await postSelection(d, Math.min(f, d.selection.start), f);
}, endPosition);
selEnd.title = "Selection end: frames, seconds (1.5s), mm:ss.fff, a marker's name, or a length from the start (+1.5s); Enter applies";
const cursorField = field("Cursor", "Cursor", async (f) => {
  const d = activeDoc()!;
  intend(d, { cursor: f });
  await post(docPath(d.id, "cursor"), { frame: f });
  wave.reveal(f);
});
const selLength = el("span", "status-cell sel-length");
const docInfo = el("span", "status-cell doc-info");
statusBar.append(selLength, docInfo, statusText);

const channelsText = (n: number) => (n === 2 ? "Stereo" : n === 1 ? "Mono" : `${n} ch`);
onRefresh((d) => {
  const fields = [selStart, selEnd, cursorField];
  for (const i of fields) i.disabled = !d;
  if (!d) {
    for (const i of fields) i.value = "";
    selLength.textContent = "";
    docInfo.textContent = "";
    return;
  }
  const fmt = (f: number) => formatPosition(f, d.rate, page.framesMode);
  const set = (i: HTMLInputElement, v: number) => {
    if (document.activeElement !== i) {
      i.value = fmt(v);
      i.classList.remove("invalid");
    }
  };
  set(selStart, d.selection.start);
  set(selEnd, d.selection.end);
  set(cursorField, d.cursor);
  const len = d.selection.end - d.selection.start;
  selLength.textContent = `Length ${page.framesMode ? len : formatDuration(len, d.rate)}`;
  docInfo.textContent = `${d.rate} Hz \u00B7 ${d.bits}-bit \u00B7 ${channelsText(d.channels)} \u00B7 ${page.framesMode ? `${d.length} frames` : formatDuration(d.length, d.rate)}`;
});
