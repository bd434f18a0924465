// The server's API: the records of /api/state and /api/plugin, and fetch helpers.

export type Channel = "left" | "right" | "both";

export interface Marker {
  id: string | number;
  frame: number;
  label: string;
}
export interface Loop {
  start: number;
  end: number;
  kind: string;
}
/** An undo or redo step: its text, and the operation's name when the server gives it. */
export interface Step {
  text: string; // as the menu names the step: "Fade In", "Paste"
}
export interface Doc {
  id: string;
  name: string;
  path: string;
  dirty: boolean;
  rate: number;
  channels: number;
  bits: number;
  length: number;
  selection: { start: number; end: number; channel: Channel };
  cursor: number;
  markers: Marker[];
  loops: Loop[];
  undo: Step[];
  redo: Step[];
  peaksVersion: number;
  /** The overview holds frames [0, overviewRead): the length once the file is read. */
  overviewRead: number;
}
export interface Busy {
  doc: string;
  operation: string;
  caption: string;
  percent: number;
  timeLeft: string | null;
  dialog?: boolean; // the operation's parameter dialog is open
  reading?: boolean; // no run: the waveform of a document just opened is being read
}
export interface Message {
  id: string | number;
  kind: "information" | "warning" | "error";
  title: string;
  text: string;
  buttons: string[];
}
export interface State {
  version: number;
  documents: Doc[];
  active: string | null;
  busy: Busy | null;
  dialog?: { serial: number; doc: string; operation: string; index: number; title: string } | null;
  messages: Message[];
  root: string;
  undoLimit: number;
  workBytes: number;
  /** Unsaved work that an ended qwfx edit left, offered to Recover or Discard. */
  recoverable: Recoverable[];
  /** The sound that Cut and Copy keep, shared by every document and tab. */
  clipboard: { frames: number; rate: number; channels: number } | null;
}
export interface Recoverable {
  id: string;
  name: string;
  path: string;
  rate: number;
  channels: number;
  frames: number;
  undo: string[];
  when: number;
}
export interface SaveFormat {
  extension: string;
  aliases: string[];
  description: string;
  lossy: boolean;
}
/** What a Save As to another format would leave out (it then exports a copy). */
export interface ExportLoss {
  format: string;
  lossy: boolean;
  markers: number;
  loops: number;
}
export interface RootFiles {
  root: string;
  files: { path: string; size: number }[];
}
export interface Item {
  index: number;
  text: string;
  sub: string;
  label: string;
  name: string;
  description: string;
  picture: number;
  dialog: boolean;
  stereoOnly: boolean; // refuses a mono document
  runsEmpty: boolean; // runs on a document without frames
}
export interface PluginMenu {
  id: number;
  title: string;
  items: Item[];
}
export interface Plugin {
  name: string;
  menus: PluginMenu[];
}

export class ApiError extends Error {
  constructor(
    public status: number,
    message: string,
    public body: Record<string, unknown>,
  ) {
    super(message);
  }
}

async function parse(r: Response): Promise<unknown> {
  const text = await r.text();
  let body: Record<string, unknown> = {};
  try {
    body = text ? JSON.parse(text) : {};
  } catch {
    body = { error: text };
  }
  if (!r.ok) throw new ApiError(r.status, String(body.error ?? r.statusText), body);
  return body;
}

export async function get<T>(path: string, signal?: AbortSignal): Promise<T> {
  const r = await fetch(path, { credentials: "same-origin", signal });
  return (await parse(r)) as T;
}

export async function send<T>(method: string, path: string, body?: unknown): Promise<T> {
  const r = await fetch(path, {
    method,
    credentials: "same-origin",
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return (await parse(r)) as T;
}

export const post = <T = unknown>(path: string, body?: unknown) => send<T>("POST", path, body ?? {});

export async function getBinary(path: string): Promise<ArrayBuffer> {
  const r = await fetch(path, { credentials: "same-origin" });
  if (!r.ok) await parse(r);
  return r.arrayBuffer();
}

export const docPath = (id: string, rest: string) => `/api/doc/${encodeURIComponent(id)}/${rest}`;
