// The peaks the views draw from: asked for tile by tile, kept by document,
// range and bucket count, and known to be current or of an older version
// of the document (drawn until the new ones are in).
import type { Doc } from "../api";
import { PeakCache, Peaks } from "../peaks";

export type LoadPeaks = (doc: Doc, start: number, end: number, buckets: number) => Promise<Peaks>;

export class TilePeaks {
  private ready = new Map<string, { version: number; peaks: Peaks }>();
  private requested = new PeakCache(512);

  constructor(
    private load: LoadPeaks,
    private loaded: () => void,
  ) {}

  /** The peaks held for a range (maybe of an older version), asking for the current ones. */
  get(doc: Doc, start: number, end: number, buckets: number): Peaks | null {
    const key = `${doc.id}:${start}:${end}:${buckets}`;
    const have = this.ready.get(key);
    if (!have || have.version !== doc.peaksVersion) {
      const version = doc.peaksVersion;
      const vkey = `${doc.id}@${version}`;
      if (!this.requested.has(vkey, start, end, buckets)) {
        this.requested
          .get(vkey, start, end, buckets, () => this.load(doc, start, end, buckets))
          .then((peaks) => {
            const cur = this.ready.get(key);
            if (!cur || cur.version <= version) this.ready.set(key, { version, peaks });
            while (this.ready.size > 400) this.ready.delete(this.ready.keys().next().value as string);
            this.loaded();
          })
          .catch(() => {});
      }
    }
    return have ? have.peaks : null;
  }

  /** Whether the peaks held for a range are of the document's current version. */
  current(doc: Doc, start: number, end: number, buckets: number): boolean {
    return this.ready.get(`${doc.id}:${start}:${end}:${buckets}`)?.version === doc.peaksVersion;
  }
}
