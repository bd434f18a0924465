// The toolbar: file and undo commands, transport, zoom, the frames/time
// switch, the selection's channel and the zoom's readout.
import type { Channel } from "./api";
import { openDialog, redo, save, undo } from "./commands";
import { redoText, undoText } from "./history";
import { el } from "./dom";
import { onViewChanged, selectRange, wave } from "./docview";
import { onPlayingChanged, play, setLoop, stop } from "./playback";
import { activeDoc, busy, onRefresh, page, refresh } from "./store";

function toolButton(label: string, glyph: string, action: () => void, toggle = false): HTMLButtonElement {
  const b = el("button", "tool");
  b.type = "button";
  b.setAttribute("aria-label", label);
  b.title = label;
  const g = el("span", "tool-glyph", glyph);
  g.setAttribute("aria-hidden", "true");
  b.append(g, el("span", "tool-text", label));
  if (toggle) b.setAttribute("aria-pressed", "false");
  b.addEventListener("click", action);
  return b;
}
const sep = () => el("span", "tool-sep");
const tb = {
  open: toolButton("Open", "\u25A4", () => void openDialog()),
  save: toolButton("Save", "\u2193", () => void save()),
  undo: toolButton("Undo", "\u21B6", () => void undo()),
  redo: toolButton("Redo", "\u21B7", () => void redo()),
  play: toolButton("Play", "\u25B6", () => play()),
  playAll: toolButton("Play All", "\u25B6\u25B6", () => play(true)),
  stop: toolButton("Stop", "\u25A0", () => stop()),
  loop: toolButton("Loop", "\u21BB", () => {
    const on = tb.loop.getAttribute("aria-pressed") !== "true";
    tb.loop.setAttribute("aria-pressed", String(on));
    setLoop(on);
  }, true),
  zoomIn: toolButton("Zoom In", "+", () => wave.zoomBy(0.5)),
  zoomOut: toolButton("Zoom Out", "\u2212", () => wave.zoomBy(2)),
  zoomSel: toolButton("Zoom to Selection", "[ ]", () => {
    const d = activeDoc();
    if (d && d.selection.end > d.selection.start) wave.zoomTo(d.selection.start, d.selection.end);
  }),
  zoomAll: toolButton("Zoom All", "\u2194", () => wave.zoomAll()),
  frames: toolButton("Frames", "#", () => {
    page.framesMode = !page.framesMode;
    tb.frames.setAttribute("aria-pressed", String(page.framesMode));
    wave.framesMode = page.framesMode;
    wave.draw();
    refresh();
  }, true),
};
onPlayingChanged((on) => tb.play.classList.toggle("on", on));

const channelSelect = el("select", "channel");
channelSelect.setAttribute("aria-label", "Channel");
channelSelect.title = "The channel of the selection";
for (const [v, t] of [["left", "Left"], ["right", "Right"], ["both", "Both"]]) {
  const o = el("option", undefined, t);
  o.value = v;
  channelSelect.appendChild(o);
}
channelSelect.value = "both";
channelSelect.addEventListener("change", () => {
  const d = activeDoc();
  if (d) void selectRange(d, d.selection.start, d.selection.end, channelSelect.value as Channel);
});
/** The channel chosen for a new selection. */
export const chosenChannel = () => channelSelect.value as Channel;
const channelLabel = el("label", "tool-label", "Channel");
channelLabel.append(channelSelect);
const zoomInfo = el("span", "zoom-info");

export const toolbar = el("div", "toolbar");
toolbar.setAttribute("role", "toolbar");
toolbar.setAttribute("aria-label", "Tools");
toolbar.append(tb.open, tb.save, sep(), tb.undo, tb.redo, sep(), tb.play, tb.playAll, tb.stop, tb.loop, sep(),
  tb.zoomIn, tb.zoomOut, tb.zoomSel, tb.zoomAll, sep(), tb.frames, channelLabel, zoomInfo);

function updateZoomInfo(): void {
  const d = activeDoc();
  zoomInfo.textContent = d ? `${wave.spp} frame${wave.spp === 1 ? "" : "s"}/pixel` : "";
}
onViewChanged(updateZoomInfo);
onRefresh((d) => {
  const b = busy();
  tb.save.disabled = !d || b;
  tb.undo.disabled = !d || b || !d.undo.length;
  tb.redo.disabled = !d || b || !d.redo.length;
  tb.undo.title = undoText(d);
  tb.redo.title = redoText(d);
  for (const t of [tb.play, tb.playAll, tb.stop, tb.zoomIn, tb.zoomOut, tb.zoomSel, tb.zoomAll]) t.disabled = !d;
  channelSelect.disabled = !d || d.channels !== 2;
  if (d && document.activeElement !== channelSelect) channelSelect.value = d.channels === 2 ? d.selection.channel : "both";
  updateZoomInfo();
});
