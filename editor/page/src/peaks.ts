// The detail view asks the server for min/max peaks, one bucket per device
// pixel column. Columns are grouped into tiles aligned to the zoom, so that
// scrolling asks only for the tiles that come into view and the rest come
// from the cache, keyed by (peaksVersion, start, end, buckets).

export const TILE_COLUMNS = 512;

export interface TileRequest {
  tile: number; // index of the tile
  start: number; // first frame
  end: number; // exclusive
  buckets: number;
  firstColumn: number; // the tile's first column, counted from frame 0
}

/**
 * The tiles that cover the device columns [firstColumn, firstColumn+columns)
 * at framesPerColumn (an integer >= 1), clipped to a document of length frames.
 */
export function tilesFor(firstColumn: number, columns: number, framesPerColumn: number, length: number): TileRequest[] {
  const out: TileRequest[] = [];
  if (columns <= 0 || length <= 0) return out;
  const spp = Math.max(1, Math.floor(framesPerColumn));
  const lastColumn = Math.min(firstColumn + columns, Math.ceil(length / spp)); // exclusive
  const t0 = Math.floor(Math.max(0, firstColumn) / TILE_COLUMNS);
  const t1 = Math.ceil(lastColumn / TILE_COLUMNS);
  for (let t = t0; t < t1; t++) {
    const start = t * TILE_COLUMNS * spp;
    if (start >= length) break;
    const end = Math.min(length, start + TILE_COLUMNS * spp);
    const buckets = Math.ceil((end - start) / spp);
    out.push({ tile: t, start, end, buckets, firstColumn: t * TILE_COLUMNS });
  }
  return out;
}

/** The frames [a, b) of bucket b of n over [start, end), as the server cuts them. */
export function bucketFrames(start: number, end: number, n: number, b: number): [number, number] {
  const span = end - start;
  return [start + Math.floor((b * span) / n), start + Math.floor(((b + 1) * span) / n)];
}

/** Peaks of one request: for bucket b and channel c, min at [2*(b*ch+c)], max after it. */
export interface Peaks {
  buckets: number;
  channels: number;
  data: Int16Array;
}

export function decodePeaks(buf: ArrayBuffer, buckets: number, channels: number): Peaks {
  const view = new DataView(buf);
  const count = Math.min(buckets * channels * 2, Math.floor(buf.byteLength / 2));
  const data = new Int16Array(buckets * channels * 2);
  for (let i = 0; i < count; i++) data[i] = view.getInt16(i * 2, true);
  return { buckets, channels, data };
}

/** A bounded cache of peak requests; a new peaksVersion drops the old entries. */
export class PeakCache {
  private map = new Map<string, Promise<Peaks>>();
  constructor(private limit = 256) {}

  static key(version: number | string, start: number, end: number, buckets: number): string {
    return `${version}:${start}:${end}:${buckets}`;
  }

  get(version: number | string, start: number, end: number, buckets: number, load: () => Promise<Peaks>): Promise<Peaks> {
    const key = PeakCache.key(version, start, end, buckets);
    let p = this.map.get(key);
    if (p) {
      this.map.delete(key); // most recently used goes last
      this.map.set(key, p);
      return p;
    }
    p = load();
    this.map.set(key, p);
    p.catch(() => this.map.delete(key));
    while (this.map.size > this.limit) {
      const oldest = this.map.keys().next().value as string;
      this.map.delete(oldest);
    }
    return p;
  }

  has(version: number | string, start: number, end: number, buckets: number): boolean {
    return this.map.has(PeakCache.key(version, start, end, buckets));
  }

  dropOtherVersions(docPrefix: string, version: number | string): void {
    for (const k of [...this.map.keys()]) if (k.startsWith(docPrefix) && !k.startsWith(`${docPrefix}${version}:`)) this.map.delete(k);
  }

  get size(): number {
    return this.map.size;
  }
}

/** A y coordinate (device pixels, within a lane of height h from top y0) of a sample value. */
export function sampleY(v: number, y0: number, h: number): number {
  const mid = y0 + h / 2;
  return Math.round(mid - (v / 32768) * (h / 2 - 1));
}
