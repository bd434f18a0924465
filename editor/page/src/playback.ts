// Playback of the active document: the selection, or from the cursor to the
// end, as a WAV the server cuts; the play head goes to whoever shows it.
import { docPath } from "./api";
import { mark } from "./marks";
import { describe } from "./status";
import { activeDoc } from "./store";

const audio = new Audio();
audio.preload = "auto";
let playing: { start: number; end: number; rate: number } | null = null;
let looping = false;
/** The latest request to play, and the play head's next animation frame. */
let generation = 0;
let tickId = 0;
const listeners: ((on: boolean) => void)[] = [];
/** Registers what shows whether the page is playing. */
export function onPlayingChanged(f: (on: boolean) => void): void {
  listeners.push(f);
}
const heads: ((frame: number | null) => void)[] = [];
/** Registers what shows the play head (null: stopped), many times a second. */
export function onPlayHead(f: (frame: number | null) => void): void {
  heads.push(f);
}
export const isPlaying = () => playing !== null;

export function setLoop(on: boolean): void {
  looping = on;
  audio.loop = on;
}

/** Plays the selection, or from the cursor (all: the whole document); when playing, stops. */
export function play(all = false): void {
  const d = activeDoc();
  if (!d || d.length === 0) return;
  if (playing) return stop();
  let start = d.cursor >= d.length ? 0 : d.cursor;
  let end = d.length;
  if (all) start = 0;
  else if (d.selection.end > d.selection.start) [start, end] = [d.selection.start, d.selection.end];
  playRange(start, end);
}

/** While playing, goes on playing from frame: to the end of what plays, or
 * from beyond it to the end of the document. */
export function playFrom(frame: number): void {
  const d = activeDoc();
  if (!playing || !d) return;
  const end = frame < playing.end ? playing.end : d.length;
  if (frame >= end) return stop();
  playRange(frame, end);
}

function playRange(start: number, end: number): void {
  const d = activeDoc()!;
  mark("play");
  playing = { start, end, rate: d.rate };
  audio.src = docPath(d.id, `audio.wav?start=${start}&end=${end}`);
  audio.loop = looping;
  const mine = ++generation;
  void audio.play().catch((e) => {
    // A request to play that a newer one replaced stops nothing.
    if (mine !== generation) return;
    if (e?.name !== "AbortError") describe(`Cannot play: ${e?.message ?? e}`);
    stop();
  });
  for (const f of listeners) f(true);
  cancelAnimationFrame(tickId);
  tickId = requestAnimationFrame(tick);
}
function tick(): void {
  if (!playing) return;
  const f = Math.min(playing.end, playing.start + Math.round(audio.currentTime * playing.rate));
  for (const h of heads) h(f);
  tickId = requestAnimationFrame(tick);
}
export function stop(): void {
  playing = null;
  generation++;
  audio.pause();
  audio.removeAttribute("src");
  audio.load();
  for (const f of listeners) f(false);
  for (const h of heads) h(null);
}
audio.addEventListener("ended", () => stop());
audio.addEventListener("playing", () => mark("playing"));
