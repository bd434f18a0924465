// Drawing the overview strip: the whole document, the selection, the
// markers, the detail view's range, the cursor and the play head.
import { drawLaneColumns } from "./paint";
import { Scene, selectsLane } from "./scene";
import { C } from "./style";

/** Draws the overview strip; whether the whole document's current peaks were there. */
export function drawOverview(cv: HTMLCanvasElement, dpr: number, s: Scene | null): boolean {
  const ctx = cv.getContext("2d")!;
  const W = cv.width;
  const H = cv.height;
  ctx.fillStyle = C.bg;
  ctx.fillRect(0, 0, W, H);
  if (!s || s.doc.length === 0) return false;
  const doc = s.doc;
  const d = dpr;
  const n = doc.channels === 2 ? 2 : 1;
  const lh = Math.floor((H - (n - 1)) / n);
  const lanes = Array.from({ length: n }, (_, c) => ({ y: c * (lh + 1), h: lh }));
  const sel = s.selection;
  const toX = (f: number) => Math.floor((f / doc.length) * W);
  const selCols: [number, number] | null = sel.end > sel.start ? [toX(sel.start), Math.max(toX(sel.start) + 1, toX(sel.end))] : null;
  const selLane = (c: number) => selectsLane(n, sel.channel, c);
  for (const l of lanes) {
    ctx.fillStyle = C.laneBg;
    ctx.fillRect(0, l.y, W, l.h);
  }
  if (selCols)
    lanes.forEach((l, c) => {
      if (!selLane(c)) return;
      ctx.fillStyle = C.selBg;
      ctx.fillRect(selCols[0], l.y, selCols[1] - selCols[0], l.h);
    });
  const buckets = Math.min(W, doc.length);
  const p = s.peaks.get(doc, 0, doc.length, buckets);
  const whole = !!p && s.peaks.current(doc, 0, doc.length, buckets);
  if (p) {
    const look = { lanes, selCols, selLane, colour: C.waveDim, selColour: C.selWave };
    if (p.buckets === W) drawLaneColumns(ctx, { peaks: p, x0: 0, firstBucket: 0, count: W }, look);
    else {
      // A document shorter than the strip is wide: stretch its frames.
      for (let x = 0; x < W; x++) drawLaneColumns(ctx, { peaks: p, x0: x, firstBucket: Math.floor((x * p.buckets) / W), count: 1 }, look);
    }
  }
  for (const m of doc.markers) {
    ctx.fillStyle = C.marker;
    ctx.fillRect(toX(s.markerFrame(m)), 0, Math.max(1, Math.round(d)), H);
  }
  // The detail view's range.
  const x0 = toX(s.viewStart);
  const x1 = Math.max(x0 + 2, toX(s.viewEnd));
  const lw = Math.max(1, Math.round(d));
  ctx.fillStyle = C.viewRect;
  ctx.fillRect(x0, 0, x1 - x0, lw);
  ctx.fillRect(x0, H - lw, x1 - x0, lw);
  ctx.fillRect(x0, 0, lw, H);
  ctx.fillRect(x1 - lw, 0, lw, H);
  const cx = toX(doc.cursor);
  ctx.fillStyle = C.cursor;
  ctx.fillRect(cx, 0, lw, H);
  if (s.playHead !== null) {
    ctx.fillStyle = C.play;
    ctx.fillRect(toX(s.playHead), 0, lw, H);
  }
  return whole;
}
