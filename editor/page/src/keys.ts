// The keyboard: the commands' keys from the table of actions, the
// waveform's own movement keys (cursor and selection), and the way to the
// menu bar. A command's key pressed while an operation runs is queued or
// refused with a word, never dropped.
import { ACTIONS, Action, actionEnabled, actionLabel } from "./actions";
import { moveOrExtend, movingEnd, wave } from "./docview";
import { keyMatches } from "./shortcut";
import { MenuBar } from "./menus";
import { isPlaying, stop } from "./playback";
import { activeDoc, busy, page, whenIdle } from "./store";
import { runNotice } from "./sync";
import { chosenChannel } from "./toolbar";

/** The cursor and the selection by keys: Home, End, the arrows (Shift extends, Ctrl goes further), Esc stops playing. */
function moveKey(e: KeyboardEvent): boolean {
  const d = activeDoc();
  if (!d) return false;
  const k = e.key;
  const step = wave.spp * Math.round(window.devicePixelRatio || 1) * (e.ctrlKey || e.metaKey ? 50 : 1);
  if (k === "Home") moveOrExtend(d, 0, e.shiftKey, chosenChannel());
  else if (k === "End") moveOrExtend(d, d.length, e.shiftKey, chosenChannel());
  else if (k === "ArrowLeft" || k === "ArrowRight") {
    const dir = k === "ArrowLeft" ? -1 : 1;
    const from = e.shiftKey ? movingEnd(d) : d.cursor;
    moveOrExtend(d, from + dir * step, e.shiftKey, chosenChannel());
  } else if (k === "Escape" && isPlaying()) stop();
  else return false;
  return true;
}

/** Runs the command of a key, if it has one here; whether it had. */
function commandKey(e: KeyboardEvent, where: { wave: boolean; field: boolean }): boolean {
  const matching = ACTIONS.filter((a) => {
    const scope = a.scope ?? "page";
    if (scope === "wave" ? !where.wave : scope === "page" && where.field) return false;
    return a.run && a.keys?.some((k) => keyMatches(k, e));
  });
  if (!matching.length) return false;
  const ready = matching.find(actionEnabled);
  if (ready) ready.run!();
  else {
    const waiting = matching.find((a) => (a.enabled?.() ?? true) && busy());
    if (waiting) duringRun(waiting);
  }
  return true;
}

/** A command's key while an operation runs: queued for its end, or refused. */
function duringRun(a: Action): void {
  const name = actionLabel(a, activeDoc());
  const b = page.state?.busy;
  const reading = b?.reading ? (page.state?.documents.find((d) => d.id === b.doc)?.name ?? "the document") : null;
  const running = reading ? `the reading of ${reading}` : b?.operation || "an operation";
  if (a.queues) {
    whenIdle(a.run!);
    runNotice(`${name} will follow when ${running} has finished.`);
  } else if (reading) runNotice(`${name} waits until ${running} has finished (Cancel closes it).`);
  else runNotice(`${running.charAt(0).toUpperCase()}${running.slice(1)} is running: ${name} waits until it has finished (or Cancel it).`);
}

export function bindKeys(menubar: MenuBar): void {
  wave.el.addEventListener("keydown", (e) => {
    if (!moveKey(e) && !commandKey(e, { wave: true, field: false })) return;
    e.preventDefault();
    e.stopPropagation();
  });
  document.addEventListener("keydown", (e) => {
    if (page.stopped || document.querySelector(".shade:not(.shade-light)")) return;
    // Alt alone goes to the menu bar; Alt after Ctrl is the start of Ctrl+Alt+KEY.
    if (e.key === "F10" || (e.key === "Alt" && !e.ctrlKey && !e.metaKey && !menubar.isOpen)) {
      e.preventDefault();
      menubar.focusBar();
      return;
    }
    const t = e.target as HTMLElement;
    const field = t instanceof HTMLInputElement || t instanceof HTMLSelectElement;
    if (commandKey(e, { wave: false, field })) e.preventDefault();
  });
}
