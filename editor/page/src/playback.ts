// Playback of the active document: the selection, or from the cursor to the
// end, as a WAV the server cuts; the play head follows in the waveform.
import { docPath } from "./api";
import { wave } from "./docview";
import { mark } from "./marks";
import { describe } from "./status";
import { activeDoc } from "./store";

const audio = new Audio();
audio.preload = "auto";
let playing: { start: number; end: number; rate: number } | null = null;
let looping = false;
const listeners: ((on: boolean) => void)[] = [];
/** Registers what shows whether the page is playing. */
export function onPlayingChanged(f: (on: boolean) => void): void {
  listeners.push(f);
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
  mark("play");
  playing = { start, end, rate: d.rate };
  audio.src = docPath(d.id, `audio.wav?start=${start}&end=${end}`);
  audio.loop = looping;
  void audio.play().catch((e) => {
    if (e?.name !== "AbortError") describe(`Cannot play: ${e?.message ?? e}`);
    stop();
  });
  for (const f of listeners) f(true);
  requestAnimationFrame(tick);
}
function tick(): void {
  if (!playing) return;
  const f = Math.min(playing.end, playing.start + Math.round(audio.currentTime * playing.rate));
  wave.playHead = f;
  wave.reveal(f);
  wave.draw();
  requestAnimationFrame(tick);
}
export function stop(): void {
  playing = null;
  audio.pause();
  audio.removeAttribute("src");
  audio.load();
  wave.playHead = null;
  for (const f of listeners) f(false);
  wave.draw();
}
audio.addEventListener("ended", () => stop());
audio.addEventListener("playing", () => mark("playing"));
