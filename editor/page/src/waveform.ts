// The waveform: an overview strip of the whole document and a detail view
// that zooms and scrolls, drawn on canvases in device pixels so that every
// line is one device pixel at any devicePixelRatio. The samples never come
// to the page: the view asks for min/max peaks, one bucket per column.

import type { Channel, Doc, Marker } from "./api";
import { rulerLabel, rulerStep } from "./format";
import { drawn, mark } from "./marks";
import { Peaks, PeakCache, TILE_COLUMNS, tilesFor } from "./peaks";

export interface WaveHandlers {
  loadPeaks(doc: Doc, start: number, end: number, buckets: number): Promise<Peaks>;
  select(start: number, end: number, channel: Channel): void;
  cursor(frame: number): void;
  markerMoved(m: Marker, frame: number): void;
  markerRenamed(m: Marker, label: string): void;
  markerSelected(m: Marker | null): void;
  viewChanged(): void;
}

const C = {
  bg: "#0d1512",
  laneBg: "#0f1a16",
  grid: "#1d2b25",
  centre: "#2a3d34",
  wave: "#4fd27a",
  waveDim: "#2f7d4a",
  selBg: "#d9f2e1",
  selWave: "#0d3a1e",
  ruler: "#e4e1d8",
  rulerText: "#2b2b2b",
  rulerTick: "#6b6b6b",
  strip: "#1a2420",
  cursor: "#ffe066",
  play: "#ff6b5a",
  marker: "#f2b134",
  markerSel: "#ffffff",
  loop: "#5aa9ff",
  viewRect: "#ffe066",
};

const RULER = 22; // CSS pixels
const FLAGS = 18;
const LOOPS = 12;

export class Waveform {
  readonly el: HTMLElement;
  private overview: HTMLCanvasElement;
  private overviewShown = "";
  private detail: HTMLCanvasElement;
  private track: HTMLElement;
  private thumb: HTMLElement;
  private editBox: HTMLInputElement | null = null;
  doc: Doc | null = null;
  framesMode = false;
  /** Frames per device pixel column of the detail view (an integer >= 1). */
  spp = 1;
  /** The first frame shown (a multiple of spp). */
  viewStart = 0;
  playHead: number | null = null;
  selectedMarker: string | number | null = null;
  private dpr = 1;
  private cssW = 0;
  private ready = new Map<string, { version: number; peaks: Peaks }>();
  private requested = new PeakCache(512);
  private pending = false;
  private drag: null | {
    kind: "select" | "marker" | "overview";
    anchor: number;
    channel: Channel;
    x0: number;
    moved: boolean;
    marker?: Marker;
  } = null;
  /** The selection shown while dragging, before the server has it. */
  private localSel: { start: number; end: number; channel: Channel } | null = null;
  private localMarker: { id: string | number; frame: number } | null = null;
  private flagRects: { m: Marker; x: number; w: number }[] = [];

  constructor(private h: WaveHandlers) {
    this.el = document.createElement("div");
    this.el.className = "wave";
    this.el.tabIndex = 0;
    this.el.setAttribute("role", "application");
    this.el.setAttribute("aria-roledescription", "waveform");
    this.el.setAttribute("aria-label", "No document");
    this.overview = document.createElement("canvas");
    this.overview.className = "overview";
    this.detail = document.createElement("canvas");
    this.detail.className = "detail";
    const ovBox = document.createElement("div");
    ovBox.className = "overview-box";
    ovBox.appendChild(this.overview);
    const detBox = document.createElement("div");
    detBox.className = "detail-box";
    detBox.appendChild(this.detail);
    this.track = document.createElement("div");
    this.track.className = "scroll-track";
    this.thumb = document.createElement("div");
    this.thumb.className = "scroll-thumb";
    this.track.appendChild(this.thumb);
    this.el.append(ovBox, detBox, this.track);

    const ro = new ResizeObserver(() => this.resize());
    ro.observe(ovBox);
    ro.observe(detBox);
    this.watchDpr();
    this.detail.addEventListener("pointerdown", (e) => this.detailDown(e));
    this.detail.addEventListener("pointermove", (e) => this.detailMove(e));
    this.detail.addEventListener("pointerup", (e) => this.detailUp(e));
    this.detail.addEventListener("dblclick", (e) => this.detailDouble(e));
    this.detail.addEventListener("wheel", (e) => this.wheel(e), { passive: false });
    this.overview.addEventListener("pointerdown", (e) => {
      this.overview.setPointerCapture(e.pointerId);
      this.drag = { kind: "overview", anchor: 0, channel: "both", x0: e.offsetX, moved: false };
      this.centreOn(this.overviewFrame(e.offsetX));
    });
    this.overview.addEventListener("pointermove", (e) => {
      if (this.drag?.kind === "overview") this.centreOn(this.overviewFrame(e.offsetX));
    });
    this.overview.addEventListener("pointerup", () => (this.drag = null));
    this.thumbDrag();
  }

  private watchDpr(): void {
    const mq = window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
    mq.addEventListener("change", () => {
      this.resize();
      this.watchDpr();
    }, { once: true });
  }

  /** Device columns of the detail view. */
  get columns(): number {
    return this.detail.width;
  }

  setDoc(doc: Doc | null): void {
    const changed = doc?.id !== this.doc?.id;
    this.doc = doc;
    this.el.setAttribute("aria-label", doc ? doc.name : "No document");
    if (changed) {
      this.selectedMarker = null;
      this.localSel = null;
      this.zoomAll();
    } else this.clampView();
    this.draw();
  }

  private resize(): void {
    this.dpr = window.devicePixelRatio || 1;
    const ob = this.overview.parentElement!.getBoundingClientRect();
    const db = this.detail.parentElement!.getBoundingClientRect();
    const wasAll = this.doc ? this.viewStart === 0 && this.spp === this.allSpp() : false;
    this.cssW = db.width;
    for (const [c, w, hh] of [
      [this.overview, ob.width, ob.height],
      [this.detail, db.width, db.height],
    ] as [HTMLCanvasElement, number, number][]) {
      c.width = Math.max(1, Math.min(8192, Math.round(w * this.dpr)));
      c.height = Math.max(1, Math.round(hh * this.dpr));
      c.style.width = `${w}px`;
      c.style.height = `${hh}px`;
    }
    if (wasAll || this.cssW && this.doc && this.viewStart === 0 && this.spp === 1) this.zoomAll();
    this.clampView();
    this.drawNow();
  }

  // ---- zoom and scroll ----
  private allSpp(): number {
    if (!this.doc || !this.columns) return 1;
    return Math.max(1, Math.ceil(this.doc.length / this.columns));
  }
  zoomAll(): void {
    this.spp = this.allSpp();
    this.viewStart = 0;
    this.clampView();
    this.draw();
  }
  zoomBy(factor: number, aroundFrame?: number): void {
    if (!this.doc) return;
    const around = aroundFrame ?? this.viewStart + (this.columns * this.spp) / 2;
    const col = (around - this.viewStart) / this.spp;
    const spp = Math.max(1, Math.min(this.allSpp(), Math.round(this.spp * factor) || 1));
    if (spp === this.spp && factor < 1 && this.spp > 1) this.spp -= 1;
    else this.spp = spp;
    this.viewStart = Math.round(around - col * this.spp);
    this.clampView();
    this.draw();
  }
  zoomTo(start: number, end: number): void {
    if (!this.doc || end <= start) return;
    this.spp = Math.max(1, Math.ceil((end - start) / this.columns));
    this.viewStart = start;
    this.clampView();
    this.draw();
  }
  scrollBy(columns: number): void {
    this.viewStart += Math.round(columns) * this.spp;
    this.clampView();
    this.draw();
  }
  centreOn(frame: number): void {
    this.viewStart = Math.round(frame - (this.columns * this.spp) / 2);
    this.clampView();
    this.draw();
  }
  /** Scrolls so that frame is in view (for the cursor and the play head). */
  reveal(frame: number): void {
    const end = this.viewStart + this.columns * this.spp;
    if (frame < this.viewStart || frame >= end) {
      this.viewStart = frame - Math.floor(this.columns / 10) * this.spp;
      this.clampView();
      this.draw();
    }
  }
  get viewEnd(): number {
    return Math.min(this.doc?.length ?? 0, this.viewStart + this.columns * this.spp);
  }
  private clampView(): void {
    if (!this.doc) {
      this.viewStart = 0;
      return;
    }
    this.spp = Math.max(1, Math.min(this.spp, this.allSpp()));
    const span = this.columns * this.spp;
    const maxStart = Math.max(0, this.doc.length - span);
    let s = Math.max(0, Math.min(this.viewStart, maxStart));
    s = Math.floor(s / this.spp) * this.spp;
    this.viewStart = s;
  }

  // ---- coordinates ----
  /** The frame under a CSS x of the detail view. */
  frameAt(cssX: number): number {
    const col = Math.round(cssX * this.dpr);
    const f = this.viewStart + col * this.spp;
    return Math.max(0, Math.min(this.doc?.length ?? 0, f));
  }
  private xOf(frame: number): number {
    return Math.floor((frame - this.viewStart) / this.spp);
  }
  private overviewFrame(cssX: number): number {
    if (!this.doc) return 0;
    const w = this.overview.width / this.dpr;
    return Math.max(0, Math.min(this.doc.length, Math.round((cssX / w) * this.doc.length)));
  }
  private lanes(): { y: number; h: number }[] {
    const top = Math.round((RULER + FLAGS) * this.dpr);
    const bottom = this.detail.height - Math.round(LOOPS * this.dpr);
    const n = this.doc?.channels === 2 ? 2 : 1;
    const gap = n === 2 ? Math.max(1, Math.round(this.dpr)) : 0;
    const h = Math.floor((bottom - top - gap * (n - 1)) / n);
    const out = [];
    for (let c = 0; c < n; c++) out.push({ y: top + c * (h + gap), h });
    return out;
  }
  /** The channel a drag that starts at CSS y selects. */
  channelAt(cssY: number): Channel {
    if (this.doc?.channels !== 2) return "both";
    const y = cssY * this.dpr;
    const [l, r] = this.lanes();
    if (y >= l.y && y < l.y + l.h / 4) return "left";
    if (y >= r.y + (3 * r.h) / 4 && y < r.y + r.h) return "right";
    return "both";
  }

  // ---- peaks ----
  private peaksFor(start: number, end: number, buckets: number): Peaks | null {
    const doc = this.doc!;
    const key = `${doc.id}:${start}:${end}:${buckets}`;
    const have = this.ready.get(key);
    if (!have || have.version !== doc.peaksVersion) {
      const version = doc.peaksVersion;
      const vkey = `${doc.id}@${version}`;
      if (!this.requested.has(vkey, start, end, buckets)) {
        this.requested
          .get(vkey, start, end, buckets, () => this.h.loadPeaks(doc, start, end, buckets))
          .then((peaks) => {
            const cur = this.ready.get(key);
            if (!cur || cur.version <= version) this.ready.set(key, { version, peaks });
            while (this.ready.size > 400) this.ready.delete(this.ready.keys().next().value as string);
            this.draw();
          })
          .catch(() => {});
      }
    }
    return have ? have.peaks : null;
  }

  /** Whether the peaks held for a range are of the document's current version. */
  private current(start: number, end: number, buckets: number): boolean {
    const doc = this.doc!;
    return this.ready.get(`${doc.id}:${start}:${end}:${buckets}`)?.version === doc.peaksVersion;
  }

  // ---- drawing ----
  draw(): void {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      this.drawNow();
    });
  }

  private drawNow(): void {
    const t0 = performance.now();
    const complete = this.drawDetail();
    if (this.drawOverview() && this.overviewShown !== `${this.doc!.id}@${this.doc!.peaksVersion}`) {
      // the first draw of the whole document's current waveform
      this.overviewShown = `${this.doc!.id}@${this.doc!.peaksVersion}`;
      mark("overviewDrawn");
    }
    this.updateThumb();
    this.h.viewChanged();
    drawn(performance.now() - t0, complete && !!this.doc);
  }

  private selection(): { start: number; end: number; channel: Channel } {
    return this.localSel ?? this.doc!.selection;
  }

  private markerFrame(m: Marker): number {
    return this.localMarker && this.localMarker.id === m.id ? this.localMarker.frame : m.frame;
  }

  private drawLaneColumns(
    ctx: CanvasRenderingContext2D,
    peaks: Peaks,
    x0: number,
    firstBucket: number,
    count: number,
    lanes: { y: number; h: number }[],
    selCols: [number, number] | null,
    selLane: (c: number) => boolean,
    colour: string,
    selColour: string,
  ): void {
    for (let c = 0; c < lanes.length; c++) {
      const { y, h } = lanes[c];
      const mid = y + h / 2;
      const scale = (h / 2 - 1) / 32768;
      for (const inv of [false, true]) {
        ctx.fillStyle = inv ? selColour : colour;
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

  /** Draws the detail view; whether every tile in view was there to draw. */
  private drawDetail(): boolean {
    const cv = this.detail;
    const ctx = cv.getContext("2d")!;
    const W = cv.width;
    const H = cv.height;
    const d = this.dpr;
    ctx.fillStyle = C.bg;
    ctx.fillRect(0, 0, W, H);
    const doc = this.doc;
    const rulerH = Math.round(RULER * d);
    ctx.fillStyle = C.ruler;
    ctx.fillRect(0, 0, W, rulerH);
    ctx.fillStyle = C.strip;
    ctx.fillRect(0, rulerH, W, Math.round(FLAGS * d));
    if (!doc) return false;
    const lanes = this.lanes();
    const sel = this.selection();
    const hasSel = sel.end > sel.start;
    const selCols: [number, number] | null = hasSel
      ? [Math.max(0, this.xOf(sel.start)), Math.min(W, Math.ceil((sel.end - this.viewStart) / this.spp))]
      : null;
    const selLane = (c: number) => doc.channels !== 2 || sel.channel === "both" || (sel.channel === "left" ? c === 0 : c === 1);
    const lastCol = Math.min(W, Math.ceil((doc.length - this.viewStart) / this.spp));

    // Lanes: background, inverse selection, grid, centre line.
    const step = rulerStep(this.spp * d, doc.rate, 90, this.framesMode);
    for (let c = 0; c < lanes.length; c++) {
      const { y, h } = lanes[c];
      ctx.fillStyle = C.laneBg;
      ctx.fillRect(0, y, lastCol, h);
      ctx.fillStyle = C.grid;
      for (let f = Math.ceil(this.viewStart / step) * step; f < this.viewEnd; f += step) ctx.fillRect(this.xOf(f), y, 1, h);
      for (const q of [0.25, 0.75]) ctx.fillRect(0, Math.round(y + h * q), lastCol, 1);
      if (selCols && selLane(c)) {
        ctx.fillStyle = C.selBg;
        ctx.fillRect(selCols[0], y, Math.max(1, selCols[1] - selCols[0]), h);
      }
      ctx.fillStyle = C.centre;
      ctx.fillRect(0, Math.floor(y + h / 2), lastCol, 1);
    }

    // The waveform, tile by tile.
    const firstCol = this.viewStart / this.spp;
    let complete = true;
    for (const t of tilesFor(firstCol, W, this.spp, doc.length)) {
      const p = this.peaksFor(t.start, t.end, t.buckets);
      if (!p || !this.current(t.start, t.end, t.buckets)) complete = false;
      if (!p) continue;
      const from = Math.max(t.firstColumn, firstCol);
      const to = Math.min(t.firstColumn + t.buckets, firstCol + W);
      this.drawLaneColumns(ctx, p, from - firstCol, from - t.firstColumn, to - from, lanes, selCols, selLane, C.wave, C.selWave);
    }

    // Ruler.
    ctx.fillStyle = C.rulerTick;
    ctx.fillRect(0, rulerH - 1, W, 1);
    ctx.font = `${Math.round(10.5 * d)}px system-ui, sans-serif`;
    ctx.textBaseline = "top";
    const minor = step / 5;
    for (let f = Math.ceil(this.viewStart / minor) * minor; f < this.viewEnd; f += minor) {
      const x = this.xOf(f);
      const major = Math.abs(f / step - Math.round(f / step)) < 1e-6;
      const th = Math.round((major ? 9 : 4) * d);
      ctx.fillStyle = C.rulerTick;
      ctx.fillRect(x, rulerH - 1 - th, 1, th);
      if (major) {
        ctx.fillStyle = C.rulerText;
        ctx.fillText(rulerLabel(f, doc.rate, step, this.framesMode), x + Math.round(3 * d), Math.round(2 * d));
      }
    }

    // Loops: a bracket along the bottom strip.
    const loopY = H - Math.round(LOOPS * d);
    for (const l of doc.loops) {
      const x0 = this.xOf(l.start);
      const x1 = this.xOf(l.end);
      if (x1 < 0 || x0 > W) continue;
      ctx.fillStyle = C.loop;
      ctx.fillRect(x0, loopY + Math.round(5 * d), Math.max(1, x1 - x0), Math.max(1, Math.round(2 * d)));
      ctx.fillRect(x0, loopY + Math.round(2 * d), Math.max(1, Math.round(d)), Math.round(8 * d));
      ctx.fillRect(x1, loopY + Math.round(2 * d), Math.max(1, Math.round(d)), Math.round(8 * d));
      ctx.globalAlpha = 0.12;
      ctx.fillRect(x0, lanes[0].y, Math.max(1, x1 - x0), loopY - lanes[0].y);
      ctx.globalAlpha = 1;
    }

    // Markers: a flag with its label and a dotted line through the lanes.
    this.flagRects = [];
    const flagY = rulerH;
    const flagH = Math.round(FLAGS * d);
    for (const m of doc.markers) {
      const x = this.xOf(this.markerFrame(m));
      if (x < -400 * d || x > W) continue;
      const selected = m.id === this.selectedMarker;
      const label = m.label || String(m.id);
      const tw = Math.ceil(ctx.measureText(label).width) + Math.round(8 * d);
      ctx.fillStyle = selected ? C.markerSel : C.marker;
      ctx.fillRect(x, flagY + Math.round(2 * d), tw, flagH - Math.round(4 * d));
      ctx.fillStyle = "#1b1408";
      ctx.fillText(label, x + Math.round(4 * d), flagY + Math.round(4 * d));
      ctx.fillStyle = selected ? C.markerSel : C.marker;
      for (let y = lanes[0].y; y < loopY; y += Math.round(4 * d)) ctx.fillRect(x, y, Math.max(1, Math.round(d)), Math.round(2 * d));
      this.flagRects.push({ m, x: x / d, w: tw / d });
    }

    // Cursor and play head.
    const cx = this.xOf(doc.cursor);
    if (cx >= 0 && cx < W) {
      ctx.fillStyle = C.cursor;
      ctx.fillRect(cx, lanes[0].y, Math.max(1, Math.round(d)), loopY - lanes[0].y);
      ctx.fillRect(cx - Math.round(4 * d), rulerH - Math.round(5 * d), Math.round(9 * d), Math.round(4 * d));
    }
    if (this.playHead !== null) {
      const px = this.xOf(this.playHead);
      if (px >= 0 && px < W) {
        ctx.fillStyle = C.play;
        ctx.fillRect(px, 0, Math.max(1, Math.round(d)), H);
      }
    }
    return complete;
  }

  /** Draws the overview strip; whether the whole document's current peaks were there. */
  private drawOverview(): boolean {
    const cv = this.overview;
    const ctx = cv.getContext("2d")!;
    const W = cv.width;
    const H = cv.height;
    ctx.fillStyle = C.bg;
    ctx.fillRect(0, 0, W, H);
    const doc = this.doc;
    if (!doc || doc.length === 0) return false;
    const d = this.dpr;
    const n = doc.channels === 2 ? 2 : 1;
    const lh = Math.floor((H - (n - 1)) / n);
    const lanes = Array.from({ length: n }, (_, c) => ({ y: c * (lh + 1), h: lh }));
    const sel = this.selection();
    const toX = (f: number) => Math.floor((f / doc.length) * W);
    const selCols: [number, number] | null = sel.end > sel.start ? [toX(sel.start), Math.max(toX(sel.start) + 1, toX(sel.end))] : null;
    const selLane = (c: number) => n !== 2 || sel.channel === "both" || (sel.channel === "left" ? c === 0 : c === 1);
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
    const p = this.peaksFor(0, doc.length, Math.min(W, doc.length));
    const whole = !!p && this.current(0, doc.length, Math.min(W, doc.length));
    if (p) {
      if (p.buckets === W) this.drawLaneColumns(ctx, p, 0, 0, W, lanes, selCols, selLane, C.waveDim, C.selWave);
      else {
        // A document shorter than the strip is wide: stretch its frames.
        for (let x = 0; x < W; x++) {
          const b = Math.floor((x * p.buckets) / W);
          this.drawLaneColumns(ctx, p, x, b, 1, lanes, selCols, selLane, C.waveDim, C.selWave);
        }
      }
    }
    for (const m of doc.markers) {
      ctx.fillStyle = C.marker;
      ctx.fillRect(toX(this.markerFrame(m)), 0, Math.max(1, Math.round(d)), H);
    }
    // The detail view's range.
    const x0 = toX(this.viewStart);
    const x1 = Math.max(x0 + 2, toX(this.viewEnd));
    const lw = Math.max(1, Math.round(d));
    ctx.fillStyle = C.viewRect;
    ctx.fillRect(x0, 0, x1 - x0, lw);
    ctx.fillRect(x0, H - lw, x1 - x0, lw);
    ctx.fillRect(x0, 0, lw, H);
    ctx.fillRect(x1 - lw, 0, lw, H);
    const cx = toX(doc.cursor);
    ctx.fillStyle = C.cursor;
    ctx.fillRect(cx, 0, lw, H);
    if (this.playHead !== null) {
      ctx.fillStyle = C.play;
      ctx.fillRect(toX(this.playHead), 0, lw, H);
    }
    return whole;
  }

  private updateThumb(): void {
    const doc = this.doc;
    if (!doc || doc.length === 0) {
      this.thumb.style.left = "0";
      this.thumb.style.width = "100%";
      return;
    }
    const a = this.viewStart / doc.length;
    const b = this.viewEnd / doc.length;
    const tw = this.track.clientWidth;
    const w = Math.max(14, (b - a) * tw);
    const left = Math.min(tw - w, a * tw);
    this.thumb.style.left = `${left}px`;
    this.thumb.style.width = `${w}px`;
  }

  private thumbDrag(): void {
    let start: { x: number; view: number } | null = null;
    this.thumb.addEventListener("pointerdown", (e) => {
      e.stopPropagation();
      this.thumb.setPointerCapture(e.pointerId);
      start = { x: e.clientX, view: this.viewStart };
    });
    this.thumb.addEventListener("pointermove", (e) => {
      if (!start || !this.doc) return;
      const dx = e.clientX - start.x;
      this.viewStart = Math.round(start.view + (dx / this.track.clientWidth) * this.doc.length);
      this.clampView();
      this.draw();
    });
    this.thumb.addEventListener("pointerup", () => (start = null));
    this.track.addEventListener("pointerdown", (e) => {
      if (e.target !== this.track || !this.doc) return;
      const page = this.columns;
      const r = this.track.getBoundingClientRect();
      const f = ((e.clientX - r.left) / r.width) * this.doc.length;
      this.scrollBy(f < this.viewStart ? -page : page);
    });
  }

  // ---- pointer ----
  private flagAt(cssX: number, cssY: number): Marker | null {
    if (cssY < RULER || cssY >= RULER + FLAGS) return null;
    for (let i = this.flagRects.length - 1; i >= 0; i--) {
      const r = this.flagRects[i];
      if (cssX >= r.x - 3 && cssX < r.x + r.w) return r.m;
    }
    return null;
  }

  private detailDown(e: PointerEvent): void {
    if (!this.doc || e.button !== 0) return;
    this.el.focus();
    this.detail.setPointerCapture(e.pointerId);
    const flag = this.flagAt(e.offsetX, e.offsetY);
    if (flag) {
      this.selectedMarker = flag.id;
      this.h.markerSelected(flag);
      this.drag = { kind: "marker", anchor: flag.frame, channel: "both", x0: e.offsetX, moved: false, marker: flag };
      this.draw();
      return;
    }
    if (this.selectedMarker !== null) {
      this.selectedMarker = null;
      this.h.markerSelected(null);
    }
    const f = this.frameAt(e.offsetX);
    const sel = this.doc.selection;
    let anchor = f;
    let channel = this.channelAt(e.offsetY);
    if (e.shiftKey) {
      if (sel.end > sel.start) anchor = Math.abs(f - sel.start) < Math.abs(f - sel.end) ? sel.end : sel.start;
      else anchor = this.doc.cursor;
      channel = sel.end > sel.start ? sel.channel : channel;
      this.localSel = { start: Math.min(anchor, f), end: Math.max(anchor, f), channel };
      this.drag = { kind: "select", anchor, channel, x0: e.offsetX, moved: true };
    } else this.drag = { kind: "select", anchor, channel, x0: e.offsetX, moved: false };
    this.draw();
  }

  private detailMove(e: PointerEvent): void {
    if (!this.drag || !this.doc) {
      if (this.doc) this.detail.classList.toggle("over-flag", !!this.flagAt(e.offsetX, e.offsetY));
      return;
    }
    if (Math.abs(e.offsetX - this.drag.x0) >= 3) this.drag.moved = true;
    if (!this.drag.moved) return;
    // Dragging past an edge scrolls.
    if (e.offsetX < 0) this.scrollBy(-8 * this.dpr);
    else if (e.offsetX > this.cssW) this.scrollBy(8 * this.dpr);
    const f = this.frameAt(Math.max(0, Math.min(this.cssW, e.offsetX)));
    if (this.drag.kind === "marker" && this.drag.marker) {
      this.localMarker = { id: this.drag.marker.id, frame: f };
    } else if (this.drag.kind === "select") {
      this.localSel = { start: Math.min(this.drag.anchor, f), end: Math.max(this.drag.anchor, f), channel: this.drag.channel };
    }
    this.draw();
  }

  private detailUp(e: PointerEvent): void {
    const drag = this.drag;
    this.drag = null;
    if (!drag || !this.doc) return;
    if (drag.kind === "marker" && drag.marker) {
      if (drag.moved && this.localMarker) this.h.markerMoved(drag.marker, this.localMarker.frame);
      else this.localMarker = null;
      return;
    }
    if (drag.kind !== "select") return;
    if (!drag.moved) {
      this.localSel = null;
      this.h.cursor(this.frameAt(e.offsetX));
      return;
    }
    const s = this.localSel!;
    this.h.select(s.start, s.end, s.channel);
  }

  /** The server has answered: drop what the page showed ahead of it. */
  settle(): void {
    this.localSel = null;
    this.localMarker = null;
    this.draw();
  }

  private detailDouble(e: MouseEvent): void {
    const flag = this.flagAt(e.offsetX, e.offsetY);
    if (flag) this.editLabel(flag);
  }

  /** A small edit box over the marker's flag; Enter renames, Esc leaves it. */
  editLabel(m: Marker): void {
    this.editBox?.remove();
    const r = this.flagRects.find((f) => f.m.id === m.id);
    const box = document.createElement("input");
    box.className = "marker-edit";
    box.type = "text";
    box.value = m.label;
    box.setAttribute("aria-label", "Marker name");
    box.style.left = `${Math.max(0, r ? r.x : 0)}px`;
    box.style.top = `${RULER + 1}px`;
    this.detail.parentElement!.appendChild(box);
    this.editBox = box;
    box.focus();
    box.select();
    let done = false;
    const finish = (apply: boolean) => {
      if (done) return;
      done = true;
      if (apply && box.value !== m.label) this.h.markerRenamed(m, box.value);
      box.remove();
      this.editBox = null;
      this.el.focus();
    };
    box.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.key === "Enter") finish(true);
      else if (e.key === "Escape") finish(false);
    });
    box.addEventListener("blur", () => finish(true));
  }

  private wheel(e: WheelEvent): void {
    if (!this.doc) return;
    e.preventDefault();
    if (e.ctrlKey) {
      this.zoomBy(e.deltaY > 0 ? 2 : 0.5, this.frameAt(e.offsetX));
      return;
    }
    const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
    this.scrollBy((delta / 100) * (this.columns / 8));
  }

  /** The tiles the current view needs (for tests and prefetch). */
  tileCount(): number {
    return this.doc ? tilesFor(this.viewStart / this.spp, this.columns, this.spp, this.doc.length).length : 0;
  }
}

export { TILE_COLUMNS };
