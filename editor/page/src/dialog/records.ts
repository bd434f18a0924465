// The records of the server's dialog API: the template it reads from the
// loaded module, the controls' state it answers with, the presets.

export interface DialogSummary {
  serial: number;
  doc: string;
  operation: string;
  index: number;
  title: string;
}
export interface TemplateControl {
  class: string;
  kind: string;
  style: string;
  id: number;
  text: string;
  name: string;
  tabstop: boolean;
  group: boolean;
  x: number;
  y: number;
  cx: number;
  cy: number;
}
export interface ControlState {
  id: number;
  text: string;
  enabled: boolean;
  check: number;
  range?: { min: number; max: number; pos: number };
  buddy?: number;
}
export interface Presets {
  builtIn: { row: number; name: string }[];
  user: string[];
  warnings: string[];
}
export interface Answer {
  serial: number;
  controls: ControlState[];
  presets?: Presets;
  previewSerial?: number;
  /** Why the preview asked for with an action was not made (the action was). */
  previewError?: string;
}
export interface Description extends Answer {
  template: { caption: string; cx: number; cy: number; font: { face: string; points: number }; controls: TemplateControl[] };
  title: string;
  operation: string;
  preview: boolean;
  presets: Presets;
}

/** Scroll codes of the platform, as a fader sends them. */
export const SB = { LINEUP: 0, LINEDOWN: 1, PAGEUP: 2, PAGEDOWN: 3, THUMBPOSITION: 4, THUMBTRACK: 5, TOP: 6, BOTTOM: 7 };
