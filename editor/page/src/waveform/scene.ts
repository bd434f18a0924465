// What the views draw: the document and the view's range, zoom, selection,
// markers and play head at the moment of a draw, and the geometry both the
// drawing and the pointer use.
import type { Channel, Doc, Marker } from "../api";
import { FLAGS, LOOPS, RULER } from "./style";
import { TilePeaks } from "./tiles";

export interface Lane {
  y: number;
  h: number;
}

export interface Scene {
  doc: Doc;
  dpr: number;
  /** Frames per device column, and the first frame shown (a multiple of it). */
  spp: number;
  viewStart: number;
  viewEnd: number;
  framesMode: boolean;
  /** The selection shown (while dragging, the page's own ahead of the server). */
  selection: { start: number; end: number; channel: Channel };
  markerFrame(m: Marker): number;
  selectedMarker: string | number | null;
  playHead: number | null;
  peaks: TilePeaks;
}

/** The device column of a frame in the detail view. */
export const xOf = (s: Scene, frame: number) => Math.floor((frame - s.viewStart) / s.spp);

/** The detail view's channel lanes (device pixels) between the flags and the loop strip. */
export function detailLanes(height: number, dpr: number, channels: number): Lane[] {
  const top = Math.round((RULER + FLAGS) * dpr);
  const bottom = height - Math.round(LOOPS * dpr);
  const n = channels === 2 ? 2 : 1;
  const gap = n === 2 ? Math.max(1, Math.round(dpr)) : 0;
  const h = Math.floor((bottom - top - gap * (n - 1)) / n);
  const out = [];
  for (let c = 0; c < n; c++) out.push({ y: top + c * (h + gap), h });
  return out;
}

/** Whether lane c shows the selection of a channel. */
export const selectsLane = (channels: number, channel: Channel, c: number) =>
  channels !== 2 || channel === "both" || (channel === "left" ? c === 0 : c === 1);
