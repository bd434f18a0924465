// The waveform's colours and the detail view's strips (CSS pixels).

export const C = {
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

/** The time ruler along the top. */
export const RULER = 22;
/** The markers' flags under the ruler. */
export const FLAGS = 18;
/** The loops' brackets along the bottom. */
export const LOOPS = 12;
