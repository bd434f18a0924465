// The keyboard: on the waveform the cursor, the selection, playback, zoom
// and markers; anywhere the file and undo commands and the menu bar.
import { addMarker, closeDoc, deleteMarker, openDialog, quit, redo, save, undo } from "./commands";
import { moveOrExtend, movingEnd, selectAll, wave } from "./docview";
import { MenuBar } from "./menus";
import { isPlaying, play, stop } from "./playback";
import { activeDoc, page } from "./store";
import { chosenChannel } from "./toolbar";

function waveKey(e: KeyboardEvent): void {
  const d = activeDoc();
  if (!d) return;
  const ctrl = e.ctrlKey || e.metaKey;
  const k = e.key;
  const step = wave.spp * Math.round(window.devicePixelRatio || 1) * (ctrl ? 50 : 1);
  if (ctrl && k.toLowerCase() === "a") selectAll(chosenChannel());
  else if (k === "Home") moveOrExtend(d, 0, e.shiftKey, chosenChannel());
  else if (k === "End") moveOrExtend(d, d.length, e.shiftKey, chosenChannel());
  else if (k === "ArrowLeft" || k === "ArrowRight") {
    const dir = k === "ArrowLeft" ? -1 : 1;
    const from = e.shiftKey ? movingEnd(d) : d.cursor;
    moveOrExtend(d, from + dir * step, e.shiftKey, chosenChannel());
  } else if (k === " ") isPlaying() ? stop() : play();
  else if (!ctrl && (k === "m" || k === "M")) void addMarker();
  else if (k === "Delete" || k === "Backspace") void deleteMarker();
  else if (!ctrl && (k === "+" || k === "=")) wave.zoomBy(0.5);
  else if (!ctrl && (k === "-" || k === "_")) wave.zoomBy(2);
  else if (k === "F2" && wave.selectedMarker !== null) {
    const m = d.markers.find((x) => x.id === wave.selectedMarker);
    if (m) wave.editLabel(m);
  } else if (k === "Escape" && isPlaying()) stop();
  else return;
  e.preventDefault();
  e.stopPropagation();
}

function pageKey(e: KeyboardEvent, menubar: MenuBar): void {
  if (page.stopped || document.querySelector(".shade:not(.shade-light)")) return;
  const t = e.target as HTMLElement;
  const inField = t instanceof HTMLInputElement || t instanceof HTMLSelectElement;
  const ctrl = e.ctrlKey || e.metaKey;
  const k = e.key.toLowerCase();
  if (e.key === "F10" || (e.key === "Alt" && !menubar.isOpen)) {
    e.preventDefault();
    menubar.focusBar();
    return;
  }
  if (!ctrl) return;
  if (k === "s") void save();
  else if (k === "o") void openDialog();
  else if (k === "q") void quit();
  else if (k === "w") void closeDoc();
  else if (inField) return;
  else if (k === "z" && !e.shiftKey) void undo();
  else if (k === "y" || (k === "z" && e.shiftKey)) void redo();
  else return;
  e.preventDefault();
}

export function bindKeys(menubar: MenuBar): void {
  wave.el.addEventListener("keydown", waveKey);
  document.addEventListener("keydown", (e) => pageKey(e, menubar));
}
