// Drawing the detail view: the lanes with their grid and the selection, the
// waveform tile by tile, the time ruler, the loops, the markers' flags, the
// cursor and the play head. All in device pixels.
import type { Marker } from "../api";
import { rulerLabel, rulerStep } from "../format";
import { tilesFor } from "../peaks";
import { drawLaneColumns } from "./paint";
import { Lane, Scene, detailLanes, selectsLane, xOf } from "./scene";
import { C, FLAGS, LOOPS, RULER } from "./style";

/** A marker's flag as drawn, in CSS pixels of the detail view (for the pointer). */
export interface FlagRect {
  m: Marker;
  x: number;
  w: number;
}

/** One draw of the detail view: the canvas, the scene and what follows from it. */
interface Frame {
  ctx: CanvasRenderingContext2D;
  s: Scene;
  W: number;
  H: number;
  d: number;
  rulerH: number;
  loopY: number;
  lanes: Lane[];
  selCols: [number, number] | null;
  selLane: (c: number) => boolean;
  /** The ruler's and grid's major step in frames. */
  step: number;
}

/** Draws the detail view; whether every tile in view was there to draw, and the flags. */
export function drawDetail(cv: HTMLCanvasElement, dpr: number, s: Scene | null): { complete: boolean; flags: FlagRect[] } {
  const ctx = cv.getContext("2d")!;
  const W = cv.width;
  const H = cv.height;
  const d = dpr;
  ctx.fillStyle = C.bg;
  ctx.fillRect(0, 0, W, H);
  const rulerH = Math.round(RULER * d);
  ctx.fillStyle = C.ruler;
  ctx.fillRect(0, 0, W, rulerH);
  ctx.fillStyle = C.strip;
  ctx.fillRect(0, rulerH, W, Math.round(FLAGS * d));
  if (!s) return { complete: false, flags: [] };
  const doc = s.doc;
  const sel = s.selection;
  const selCols: [number, number] | null =
    sel.end > sel.start ? [Math.max(0, xOf(s, sel.start)), Math.min(W, Math.ceil((sel.end - s.viewStart) / s.spp))] : null;
  const f: Frame = {
    ctx, s, W, H, d, rulerH,
    loopY: H - Math.round(LOOPS * d),
    lanes: detailLanes(H, d, doc.channels),
    selCols,
    selLane: (c) => selectsLane(doc.channels, sel.channel, c),
    step: rulerStep(s.spp * d, doc.rate, 90, s.framesMode),
  };
  drawLanes(f);
  const complete = drawWave(f);
  drawRuler(f);
  drawLoops(f);
  const flags = drawMarkers(f);
  drawCursors(f);
  return { complete, flags };
}

/** Lanes: background, inverse selection, grid, centre line. */
function drawLanes({ ctx, s, W, lanes, selCols, selLane, step }: Frame): void {
  const lastCol = Math.min(W, Math.ceil((s.doc.length - s.viewStart) / s.spp));
  for (let c = 0; c < lanes.length; c++) {
    const { y, h } = lanes[c];
    ctx.fillStyle = C.laneBg;
    ctx.fillRect(0, y, lastCol, h);
    ctx.fillStyle = C.grid;
    for (let f = Math.ceil(s.viewStart / step) * step; f < s.viewEnd; f += step) ctx.fillRect(xOf(s, f), y, 1, h);
    for (const q of [0.25, 0.75]) ctx.fillRect(0, Math.round(y + h * q), lastCol, 1);
    if (selCols && selLane(c)) {
      ctx.fillStyle = C.selBg;
      ctx.fillRect(selCols[0], y, Math.max(1, selCols[1] - selCols[0]), h);
    }
    ctx.fillStyle = C.centre;
    ctx.fillRect(0, Math.floor(y + h / 2), lastCol, 1);
  }
}

/** The waveform, tile by tile; whether every tile was there and current. */
function drawWave({ ctx, s, W, lanes, selCols, selLane }: Frame): boolean {
  const firstCol = s.viewStart / s.spp;
  let complete = true;
  for (const t of tilesFor(firstCol, W, s.spp, s.doc.length)) {
    const p = s.peaks.get(s.doc, t.start, t.end, t.buckets);
    if (!p || !s.peaks.current(s.doc, t.start, t.end, t.buckets)) complete = false;
    if (!p) continue;
    const from = Math.max(t.firstColumn, firstCol);
    const to = Math.min(t.firstColumn + t.buckets, firstCol + W);
    drawLaneColumns(ctx, { peaks: p, x0: from - firstCol, firstBucket: from - t.firstColumn, count: to - from },
      { lanes, selCols, selLane, colour: C.wave, selColour: C.selWave });
  }
  return complete;
}

function drawRuler({ ctx, s, W, d, rulerH, step }: Frame): void {
  ctx.fillStyle = C.rulerTick;
  ctx.fillRect(0, rulerH - 1, W, 1);
  ctx.font = `${Math.round(10.5 * d)}px system-ui, sans-serif`;
  ctx.textBaseline = "top";
  const minor = step / 5;
  for (let f = Math.ceil(s.viewStart / minor) * minor; f < s.viewEnd; f += minor) {
    const x = xOf(s, f);
    const major = Math.abs(f / step - Math.round(f / step)) < 1e-6;
    const th = Math.round((major ? 9 : 4) * d);
    ctx.fillStyle = C.rulerTick;
    ctx.fillRect(x, rulerH - 1 - th, 1, th);
    if (major) {
      ctx.fillStyle = C.rulerText;
      ctx.fillText(rulerLabel(f, s.doc.rate, step, s.framesMode), x + Math.round(3 * d), Math.round(2 * d));
    }
  }
}

/** Loops: a bracket along the bottom strip. */
function drawLoops({ ctx, s, W, d, loopY, lanes }: Frame): void {
  for (const l of s.doc.loops) {
    const x0 = xOf(s, l.start);
    const x1 = xOf(s, l.end);
    if (x1 < 0 || x0 > W) continue;
    ctx.fillStyle = C.loop;
    ctx.fillRect(x0, loopY + Math.round(5 * d), Math.max(1, x1 - x0), Math.max(1, Math.round(2 * d)));
    ctx.fillRect(x0, loopY + Math.round(2 * d), Math.max(1, Math.round(d)), Math.round(8 * d));
    ctx.fillRect(x1, loopY + Math.round(2 * d), Math.max(1, Math.round(d)), Math.round(8 * d));
    ctx.globalAlpha = 0.12;
    ctx.fillRect(x0, lanes[0].y, Math.max(1, x1 - x0), loopY - lanes[0].y);
    ctx.globalAlpha = 1;
  }
}

/** Markers: a flag with its label and a dotted line through the lanes. */
function drawMarkers({ ctx, s, W, d, rulerH, loopY, lanes }: Frame): FlagRect[] {
  const flags: FlagRect[] = [];
  const flagY = rulerH;
  const flagH = Math.round(FLAGS * d);
  for (const m of s.doc.markers) {
    const x = xOf(s, s.markerFrame(m));
    if (x < -400 * d || x > W) continue;
    const selected = m.id === s.selectedMarker;
    const label = m.label || String(m.id);
    const tw = Math.ceil(ctx.measureText(label).width) + Math.round(8 * d);
    ctx.fillStyle = selected ? C.markerSel : C.marker;
    ctx.fillRect(x, flagY + Math.round(2 * d), tw, flagH - Math.round(4 * d));
    ctx.fillStyle = "#1b1408";
    ctx.fillText(label, x + Math.round(4 * d), flagY + Math.round(4 * d));
    ctx.fillStyle = selected ? C.markerSel : C.marker;
    for (let y = lanes[0].y; y < loopY; y += Math.round(4 * d)) ctx.fillRect(x, y, Math.max(1, Math.round(d)), Math.round(2 * d));
    flags.push({ m, x: x / d, w: tw / d });
  }
  return flags;
}

function drawCursors({ ctx, s, W, H, d, rulerH, loopY, lanes }: Frame): void {
  const cx = xOf(s, s.doc.cursor);
  if (cx >= 0 && cx < W) {
    ctx.fillStyle = C.cursor;
    ctx.fillRect(cx, lanes[0].y, Math.max(1, Math.round(d)), loopY - lanes[0].y);
    ctx.fillRect(cx - Math.round(4 * d), rulerH - Math.round(5 * d), Math.round(9 * d), Math.round(4 * d));
  }
  if (s.playHead !== null) {
    const px = xOf(s, s.playHead);
    if (px >= 0 && px < W) {
      ctx.fillStyle = C.play;
      ctx.fillRect(px, 0, Math.max(1, Math.round(d)), H);
    }
  }
}
