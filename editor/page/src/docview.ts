// The active document's waveform, and what the page asks the server for
// through it: the selection, the cursor, the markers. The selection and
// cursor asked for and not yet answered are what quick keys build on.
import { Channel, Doc, docPath, getBinary, post, send } from "./api";
import { attempt } from "./dialog/box";
import { formatPosition } from "./format";
import { mark } from "./marks";
import { decodePeaks } from "./peaks";
import { isPlaying, onPlayHead, playFrom } from "./playback";
import { describe } from "./status";
import { activeDoc, page } from "./store";
import { Waveform } from "./waveform/waveform";

/** The fixed end of a selection made by keys or clicks. */
let anchor: number | null = null;
const viewListeners: (() => void)[] = [];
/** Registers what shows the view's zoom (called on every draw). */
export function onViewChanged(f: () => void): void {
  viewListeners.push(f);
}

export const wave: Waveform = new Waveform({
  async loadPeaks(doc, start, end, buckets) {
    const buf = await getBinary(docPath(doc.id, `peaks?start=${start}&end=${end}&buckets=${buckets}`));
    return decodePeaks(buf, buckets, doc.channels);
  },
  select(start, end, channel) {
    const d = activeDoc();
    if (d) void selectNew(d, start, end, channel);
  },
  cursor(frame) {
    const d = activeDoc();
    if (!d) return;
    if (isPlaying()) playFrom(frame);
    moveTo(d, frame);
  },
  markerMoved(m, frame) {
    const d = activeDoc();
    if (d) void attempt(() => send("PATCH", docPath(d.id, `markers/${m.id}`), { frame })).then(() => wave.settle());
  },
  markerRenamed(m, label) {
    const d = activeDoc();
    if (d) void attempt(() => send("PATCH", docPath(d.id, `markers/${m.id}`), { label }));
  },
  markerSelected(m) {
    describe(m ? `Marker ${m.label} at ${formatPosition(m.frame, activeDoc()?.rate ?? 1, page.framesMode)} (Delete removes it)` : "");
  },
  viewChanged() {
    for (const f of viewListeners) f();
  },
});

onPlayHead((frame) => {
  wave.playHead = frame;
  if (frame !== null) wave.reveal(frame);
  wave.draw();
});

// The selection and cursor the page has asked for and the server may not
// have answered yet: keys that come quickly build on it, not on an older
// state still on its way. The requests go one at a time in the order asked
// (the server handles them in that order), and a state asked for before the
// last of them was answered may not show it: what was asked for stays shown
// until a state asked for since then has come.
let intended: { doc: string; selection?: Doc["selection"]; cursor?: number } | null = null;
let inflight = 0;
/** How many times every request had been answered. */
let settled = 0;
let queue: Promise<unknown> = Promise.resolve();
/** Called when the last request in flight is answered while the page still
 * shows what it asked for: a state that came before that answer may have
 * been the last for a while (the long poll waits for the next change). */
let onSettled: (() => void) | null = null;
export function whenSettled(f: () => void): void {
  onSettled = f;
}
/** Counts f's request as in flight until it is answered. */
export async function track<T>(f: () => Promise<T>): Promise<T> {
  inflight++;
  mark("asked");
  try {
    return await f();
  } finally {
    if (--inflight === 0) {
      settled++;
      mark("answered");
      if (intended) onSettled?.();
    }
  }
}
/** Runs f once the requests asked for before it have been answered; in flight from now on. */
export function inOrder<T>(f: () => Promise<T>): Promise<T> {
  const next = track(() => queue.then(f));
  queue = next.catch(() => undefined);
  return next;
}
/** What a request for the state notes when it is sent, for keepIntended. */
export const stateAsked = () => settled;
export function intend(d: Doc, what: { selection?: Doc["selection"]; cursor?: number }): void {
  if (!intended || intended.doc !== d.id) intended = { doc: d.id };
  Object.assign(intended, what);
  Object.assign(d, what);
}
/** A new state from the server (asked for at `asked`, from stateAsked): what
 * the page asked for and is still on its way, or was answered after the
 * state was asked for, stays shown; once a state asked for after every
 * answer has come, the server's state is all. Whether the state may be
 * older than the answers, with none still to come: then the page asks for
 * the state again at once. */
export function keepIntended(d: Doc | null, asked: number): boolean {
  if (inflight === 0 && asked === settled) {
    intended = null;
    return false;
  }
  if (d && intended?.doc === d.id) Object.assign(d, { selection: intended.selection ?? d.selection, cursor: intended.cursor ?? d.cursor });
  return inflight === 0;
}
/** Sends a selection or cursor request in its turn; a refusal is shown. */
const ask = (d: Doc, what: "select" | "cursor", body: unknown) => attempt(() => inOrder(() => post(docPath(d.id, what), body)));

function setCursor(d: Doc, frame: number): void {
  intend(d, { cursor: frame });
  void ask(d, "cursor", { frame });
}
export async function selectRange(d: Doc, start: number, end: number, channel: Channel): Promise<void> {
  const s = Math.max(0, Math.min(start, end));
  const e = Math.min(d.length, Math.max(start, end));
  intend(d, { selection: { start: s, end: e, channel } });
  await ask(d, "select", { start: s, end: e, channel });
  wave.settle();
}
/** A new selection, made by the mouse or the keys: the cursor goes to its start. */
async function selectNew(d: Doc, start: number, end: number, channel: Channel): Promise<void> {
  const s = Math.max(0, Math.min(start, end));
  if (d.cursor !== s) setCursor(d, s);
  await selectRange(d, start, end, channel);
}
/** The cursor to a frame, and no selection: a click, or an arrow without Shift. */
function moveTo(d: Doc, frame: number): void {
  anchor = frame;
  setCursor(d, frame);
  void selectRange(d, frame, frame, d.selection.channel);
}
export function selectAll(channel: Channel): void {
  const d = activeDoc();
  if (d) void selectNew(d, 0, d.length, channel);
}
export function zoomToSelection(): void {
  const d = activeDoc();
  if (d && d.selection.end > d.selection.start) wave.zoomTo(d.selection.start, d.selection.end);
}
export function renameMarker(): void {
  const m = activeDoc()?.markers.find((x) => x.id === wave.selectedMarker);
  if (m) wave.editLabel(m);
}

/** Moves the cursor to a frame, or (extend) the moving end of the selection. */
export function moveOrExtend(d: Doc, to: number, extend: boolean, channel: Channel): void {
  to = Math.max(0, Math.min(d.length, to));
  if (!extend) {
    moveTo(d, to);
    wave.reveal(to);
    return;
  }
  const sel = d.selection;
  if (sel.end <= sel.start) anchor = d.cursor;
  else if (anchor !== sel.start && anchor !== sel.end) anchor = sel.start;
  void selectNew(d, anchor!, to, sel.end > sel.start ? sel.channel : channel);
  wave.reveal(to);
}
/** The end of the selection that Shift with an arrow moves (the cursor when there is none). */
export function movingEnd(d: Doc): number {
  const sel = d.selection;
  if (sel.end <= sel.start) return d.cursor;
  return anchor === sel.end ? sel.start : sel.end;
}
