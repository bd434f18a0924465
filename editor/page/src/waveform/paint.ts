// Painting peaks into lanes: one device column per bucket, min to max, in
// the selection's inverse colours where the column is selected.
import type { Peaks } from "../peaks";
import type { Lane } from "./scene";

export interface Columns {
  peaks: Peaks;
  /** The first device column to paint and its bucket, and how many. */
  x0: number;
  firstBucket: number;
  count: number;
}

export interface Look {
  lanes: Lane[];
  /** The selected device columns [from, to), if any, and the lanes they are selected in. */
  selCols: [number, number] | null;
  selLane: (c: number) => boolean;
  colour: string;
  selColour: string;
}

export function drawLaneColumns(ctx: CanvasRenderingContext2D, { peaks, x0, firstBucket, count }: Columns, look: Look): void {
  const { lanes, selCols, selLane } = look;
  for (let c = 0; c < lanes.length; c++) {
    const { y, h } = lanes[c];
    const mid = y + h / 2;
    const scale = (h / 2 - 1) / 32768;
    for (const inv of [false, true]) {
      ctx.fillStyle = inv ? look.selColour : look.colour;
      for (let i = 0; i < count; i++) {
        const b = firstBucket + i;
        if (b < 0 || b >= peaks.buckets) continue;
        const x = x0 + i;
        const inSel = !!selCols && selLane(c) && x >= selCols[0] && x < selCols[1];
        if (inSel !== inv) continue;
        const k = 2 * (b * peaks.channels + Math.min(c, peaks.channels - 1));
        const lo = peaks.data[k];
        const hi = peaks.data[k + 1];
        if (lo > hi) continue;
        const yTop = Math.floor(mid - hi * scale);
        const yBot = Math.ceil(mid - lo * scale);
        ctx.fillRect(x, yTop, 1, Math.max(1, yBot - yTop));
      }
    }
  }
}
