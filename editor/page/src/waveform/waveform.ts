// The waveform: an overview strip of the whole document and a detail view
// that zooms and scrolls, drawn on canvases in device pixels so that every
// line is one device pixel at any devicePixelRatio. The samples never come
// to the page: the view asks for min/max peaks, one bucket per column.

import type { Channel, Doc, Marker } from "../api";
import { drawn, mark } from "../marks";
import { TILE_COLUMNS, tilesFor } from "../peaks";
import { FlagRect, drawDetail } from "./detail";
import { editMarkerLabel } from "./label";
import { drawOverview } from "./overview";
import { Scene, detailLanes } from "./scene";
import { FLAGS, RULER } from "./style";
import { LoadPeaks, TilePeaks } from "./tiles";

export interface WaveHandlers {
  loadPeaks: LoadPeaks;
  select(start: number, end: number, channel: Channel): void;
  cursor(frame: number): void;
  markerMoved(m: Marker, frame: number): void;
  markerRenamed(m: Marker, label: string): void;
  markerSelected(m: Marker | null): void;
  viewChanged(): void;
}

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
  private peaks: TilePeaks;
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
  private flagRects: FlagRect[] = [];

  constructor(private h: WaveHandlers) {
    this.peaks = new TilePeaks(h.loadPeaks, () => this.draw());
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
    // Another document, or sound in one that was empty (File > New, then
    // Paste): the whole of it is shown.
    const changed = doc?.id !== this.doc?.id || (this.doc?.length === 0 && !!doc?.length);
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
  private overviewFrame(cssX: number): number {
    if (!this.doc) return 0;
    const w = this.overview.width / this.dpr;
    return Math.max(0, Math.min(this.doc.length, Math.round((cssX / w) * this.doc.length)));
  }
  private lanes() {
    return detailLanes(this.detail.height, this.dpr, this.doc?.channels ?? 1);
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
    const scene = this.scene();
    const detail = drawDetail(this.detail, this.dpr, scene);
    this.flagRects = detail.flags;
    const complete = detail.complete;
    if (drawOverview(this.overview, this.dpr, scene) && this.overviewShown !== `${this.doc!.id}@${this.doc!.peaksVersion}`) {
      const doc = this.doc!;
      if (!this.overviewShown.startsWith(`${doc.id}@`)) mark("waveformShown");
      // the first draw of the whole document's current waveform, once it is all read
      this.overviewShown = `${doc.id}@${doc.peaksVersion}`;
      if (doc.overviewRead >= doc.length) mark("overviewDrawn");
    }
    this.updateThumb();
    this.h.viewChanged();
    drawn(performance.now() - t0, complete && !!this.doc);
  }

  /** What a draw shows, as of now. */
  private scene(): Scene | null {
    const doc = this.doc;
    if (!doc) return null;
    const local = this.localMarker;
    return {
      doc,
      dpr: this.dpr,
      spp: this.spp,
      viewStart: this.viewStart,
      viewEnd: this.viewEnd,
      framesMode: this.framesMode,
      selection: this.localSel ?? doc.selection,
      markerFrame: (m) => (local && local.id === m.id ? local.frame : m.frame),
      selectedMarker: this.selectedMarker,
      playHead: this.playHead,
      peaks: this.peaks,
    };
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
    this.editBox = editMarkerLabel(this.detail.parentElement!, m, r ? r.x : 0, (label) => this.h.markerRenamed(m, label), () => {
      this.editBox = null;
      this.el.focus();
    });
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
