// Positions and the time ruler: pure functions, shared by the status bar,
// the ruler and the tests.

/** A frame as a clock time mm:ss.fff (h:mm:ss.fff from an hour on). */
export function formatTime(frame: number, rate: number): string {
  if (!(rate > 0)) return String(frame);
  const ms = Math.round((frame / rate) * 1000);
  const h = Math.floor(ms / 3600000);
  const m = Math.floor((ms % 3600000) / 60000);
  const s = Math.floor((ms % 60000) / 1000);
  const f = ms % 1000;
  const mm = h > 0 ? String(m).padStart(2, "0") : String(m).padStart(2, "0");
  const body = `${mm}:${String(s).padStart(2, "0")}.${String(f).padStart(3, "0")}`;
  return h > 0 ? `${h}:${body}` : body;
}

/** A frame in the notation the user chose: frames or clock time. */
export function formatPosition(frame: number, rate: number, frames: boolean): string {
  return frames ? String(frame) : formatTime(frame, rate);
}

/** A length of frames as a short duration for the status bar ("1:02.500", "0.250 s"). */
export function formatDuration(frames: number, rate: number): string {
  if (!(rate > 0)) return `${frames}`;
  const seconds = frames / rate;
  if (seconds < 60) return `${seconds.toFixed(3)} s`;
  return formatTime(frames, rate);
}

const TIME_STEPS = [
  0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600,
];

/**
 * The ruler's major tick step: the smallest "round" step whose ticks lie at
 * least minPixels apart. framesPerPixel is in CSS pixels. In frames mode the
 * steps are 1, 2, 5 times powers of ten frames; else round times.
 */
export function rulerStep(framesPerPixel: number, rate: number, minPixels: number, frames: boolean): number {
  const need = framesPerPixel * minPixels;
  if (frames) {
    let p = 1;
    for (;;) {
      for (const k of [1, 2, 5]) if (k * p >= need) return k * p;
      p *= 10;
    }
  }
  for (const s of TIME_STEPS) if (s * rate >= need) return s * rate;
  let s = 3600 * rate;
  while (s < need) s *= 2;
  return s;
}

/** The ruler's label of a tick: clock time trimmed to the step's precision, or frames. */
export function rulerLabel(frame: number, rate: number, step: number, frames: boolean): string {
  if (frames) return String(Math.round(frame));
  const t = formatTime(Math.round(frame), rate);
  const stepSeconds = step / rate;
  if (stepSeconds >= 1) return t.replace(/\.\d{3}$/, "");
  if (stepSeconds >= 0.1) return t.replace(/\d{2}$/, "");
  if (stepSeconds >= 0.01) return t.replace(/\d$/, "");
  return t;
}
