// The active document's waveform, and what the page asks the server for
// through it: the selection, the cursor, the markers. The selection and
// cursor asked for and not yet answered are what quick keys build on.
import { Channel, Doc, docPath, getBinary, post, send } from "./api";
import { attempt } from "./dialog/box";
import { formatPosition } from "./format";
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
    anchor = frame;
    intend(d, { cursor: frame });
    void (async () => {
      await track(() => attempt(() => post(docPath(d.id, "cursor"), { frame })));
      await selectRange(d, frame, frame, d.selection.channel);
    })();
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
// state still on its way.
let intended: { doc: string; selection?: Doc["selection"]; cursor?: number } | null = null;
let inflight = 0;
let onSettled: (() => void)[] = [];
/** Counts f's request as in flight until it is answered. */
export async function track<T>(f: () => Promise<T>): Promise<T> {
  inflight++;
  try {
    return await f();
  } finally {
    if (--inflight === 0) {
      const waiting = onSettled;
      onSettled = [];
      for (const w of waiting) w();
    }
  }
}
/** Once every selection and cursor asked for is answered: a command that
 * works on them (an edit) then meets them at the server, and what it leaves
 * is the server's to show. */
export async function settled(): Promise<void> {
  if (inflight > 0) await new Promise<void>((r) => onSettled.push(r));
  intended = null;
}
export function intend(d: Doc, what: { selection?: Doc["selection"]; cursor?: number }): void {
  if (!intended || intended.doc !== d.id) intended = { doc: d.id };
  Object.assign(intended, what);
  Object.assign(d, what);
}
/** A new state from the server: what the page asked for and is still on
 * its way stays shown; once every answer is in, the server's state is all. */
export function keepIntended(d: Doc | null): void {
  if (inflight === 0) intended = null;
  else if (d && intended?.doc === d.id) Object.assign(d, { selection: intended.selection ?? d.selection, cursor: intended.cursor ?? d.cursor });
}
export async function selectRange(d: Doc, start: number, end: number, channel: Channel): Promise<void> {
  const s = Math.max(0, Math.min(start, end));
  const e = Math.min(d.length, Math.max(start, end));
  intend(d, { selection: { start: s, end: e, channel } });
  await track(() => attempt(() => post(docPath(d.id, "select"), { start: s, end: e, channel })));
  wave.settle();
}
/** A new selection, made by the mouse or the keys: the cursor goes to its start. */
async function selectNew(d: Doc, start: number, end: number, channel: Channel): Promise<void> {
  const s = Math.max(0, Math.min(start, end));
  if (d.cursor !== s) {
    intend(d, { cursor: s });
    void track(() => attempt(() => post(docPath(d.id, "cursor"), { frame: s })));
  }
  await selectRange(d, start, end, channel);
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
    anchor = to;
    intend(d, { cursor: to });
    void track(() => attempt(() => post(docPath(d.id, "cursor"), { frame: to })));
    void selectRange(d, to, to, d.selection.channel);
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
