// The page of qwfx edit: menus built from the plug-in's descriptor, the
// waveform, the status bar's position fields, the progress display and
// message boxes, playback. The server owns every document; the page keeps
// only what it shows and follows /api/state by long polling.

import { ApiError, Channel, Doc, Item, Plugin, PluginMenu, State, docPath, get, getBinary, post, send } from "./api";
import { Progress, el, messageBox } from "./dialogs";
import { formatDuration, formatPosition } from "./format";
import { mark } from "./marks";
import { MenuBar, MenuEntry } from "./menus";
import { decodePeaks } from "./peaks";
import { Waveform } from "./waveform";

let state: State | null = null;
let plugin: Plugin | null = null;
let runPending = false;
let stopped = false;
let framesMode = false;
let anchor: number | null = null;
const shownMessages = new Set<string>();

const pictureScale = () => Math.max(1, Math.min(3, Math.round(window.devicePixelRatio || 1)));
const pictureUrl = (n: number) => `/api/picture/${n}?scale=${pictureScale()}`;

function activeDoc(): Doc | null {
  if (!state) return null;
  return state.documents.find((d) => d.id === state!.active) ?? state.documents[0] ?? null;
}
const busy = () => !!state?.busy || runPending;

function describe(text: string): void {
  statusText.textContent = text;
}

async function attempt<T>(f: () => Promise<T>): Promise<T | undefined> {
  try {
    return await f();
  } catch (e) {
    const msg = e instanceof Error ? e.message : String(e);
    await messageBox({ title: "qwfx", text: msg, buttons: ["OK"], kind: "error" });
    return undefined;
  }
}

// ---- the layout ----
const root = el("div", "app");
const menuHost = el("div", "menuhost");
const toolbar = el("div", "toolbar");
toolbar.setAttribute("role", "toolbar");
toolbar.setAttribute("aria-label", "Tools");
const tabs = el("div", "tabs");
tabs.setAttribute("role", "tablist");
const statusBar = el("div", "statusbar");
const statusText = el("span", "status-text");
statusText.setAttribute("aria-live", "polite");
const empty = el("div", "empty", "No document open. Choose File > Open...");

const wave = new Waveform({
  async loadPeaks(doc, start, end, buckets) {
    const buf = await getBinary(docPath(doc.id, `peaks?start=${start}&end=${end}&buckets=${buckets}`));
    return decodePeaks(buf, buckets, doc.channels);
  },
  select(start, end, channel) {
    const d = activeDoc();
    if (d) void selectRange(d, start, end, channel);
  },
  cursor(frame) {
    const d = activeDoc();
    if (!d) return;
    anchor = frame;
    intend(d, { cursor: frame });
    void (async () => {
      await track(() => attempt(() => post(docPath(d.id, "cursor"), { frame })));
      await selectRange(d, frame, frame, d.selection.channel);
    })();
  },
  markerMoved(m, frame) {
    const d = activeDoc();
    if (d) void attempt(() => send("PATCH", docPath(d.id, `markers/${m.id}`), { frame })).then(() => wave.settle());
  },
  markerRenamed(m, label) {
    const d = activeDoc();
    if (d) void attempt(() => send("PATCH", docPath(d.id, `markers/${m.id}`), { label }));
  },
  markerSelected(m) {
    describe(m ? `Marker ${m.label} at ${formatPosition(m.frame, activeDoc()?.rate ?? 1, framesMode)} (Delete removes it)` : "");
  },
  viewChanged() {
    updateZoomInfo();
  },
});

// The selection and cursor the page has asked for and the server may not
// have answered yet: keys that come quickly build on it, not on an older
// state still on its way.
let intended: { doc: string; selection?: Doc["selection"]; cursor?: number } | null = null;
let inflight = 0;
async function track<T>(f: () => Promise<T>): Promise<T> {
  inflight++;
  try {
    return await f();
  } finally {
    inflight--;
  }
}
function intend(d: Doc, what: { selection?: Doc["selection"]; cursor?: number }): void {
  if (!intended || intended.doc !== d.id) intended = { doc: d.id };
  Object.assign(intended, what);
  Object.assign(d, what);
}
async function selectRange(d: Doc, start: number, end: number, channel: Channel): Promise<void> {
  const s = Math.max(0, Math.min(start, end));
  const e = Math.min(d.length, Math.max(start, end));
  intend(d, { selection: { start: s, end: e, channel } });
  await track(() => attempt(() => post(docPath(d.id, "select"), { start: s, end: e, channel })));
  wave.settle();
}

// Toolbar.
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
    audio.loop = on;
  }, true),
  zoomIn: toolButton("Zoom In", "+", () => wave.zoomBy(0.5)),
  zoomOut: toolButton("Zoom Out", "\u2212", () => wave.zoomBy(2)),
  zoomSel: toolButton("Zoom to Selection", "[ ]", () => {
    const d = activeDoc();
    if (d && d.selection.end > d.selection.start) wave.zoomTo(d.selection.start, d.selection.end);
  }),
  zoomAll: toolButton("Zoom All", "\u2194", () => wave.zoomAll()),
  frames: toolButton("Frames", "#", () => {
    framesMode = !framesMode;
    tb.frames.setAttribute("aria-pressed", String(framesMode));
    wave.framesMode = framesMode;
    wave.draw();
    refresh();
  }, true),
};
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
const channelLabel = el("label", "tool-label", "Channel");
channelLabel.append(channelSelect);
const zoomInfo = el("span", "zoom-info");
toolbar.append(tb.open, tb.save, sep(), tb.undo, tb.redo, sep(), tb.play, tb.playAll, tb.stop, tb.loop, sep(),
  tb.zoomIn, tb.zoomOut, tb.zoomSel, tb.zoomAll, sep(), tb.frames, channelLabel, zoomInfo);

// Status bar: position fields. Their requests (the position, then the
// selection or cursor it gives) go one at a time, in the order of the keys,
// and count as in flight from the key on, so that the selection asked for
// stays what the page builds on until every answer is in.
let fieldQueue: Promise<void> = Promise.resolve();
function fieldRequest(job: () => Promise<void>): Promise<void> {
  inflight++;
  const next = fieldQueue.then(job).finally(() => inflight--);
  fieldQueue = next.catch(() => undefined);
  return next;
}
function field(name: string, short: string, apply: (frame: number) => Promise<void>): HTMLInputElement {
  const wrap = el("label", "field");
  wrap.append(el("span", "field-label", short));
  const input = el("input", "field-input");
  input.type = "text";
  input.spellcheck = false;
  input.setAttribute("aria-label", name);
  input.title = `${name}: frames, seconds (1.5s), mm:ss.fff or a marker's name; Enter applies`;
  input.addEventListener("keydown", async (e) => {
    if (e.key === "Escape") {
      input.blur();
      refresh();
      wave.el.focus();
    }
    if (e.key !== "Enter") return;
    e.preventDefault();
    const text = input.value.trim();
    // One after another: the End typed right after a Start builds on that Start.
    void fieldRequest(async () => {
      const d = activeDoc();
      if (!d) return;
      try {
        const r = await post<{ frame: number }>(docPath(d.id, "position"), { text });
        await apply(r.frame);
        input.classList.remove("invalid");
        if (document.activeElement === input) input.blur();
        refresh();
      } catch (err) {
        input.classList.add("invalid");
        describe(err instanceof Error ? err.message : String(err));
      }
    });
  });
  input.addEventListener("blur", () => setTimeout(() => refresh(), 0));
  wrap.append(input);
  statusBar.append(wrap);
  return input;
}
async function postSelection(d: Doc, start: number, end: number): Promise<void> {
  const selection = { start, end, channel: d.selection.channel };
  intend(d, { selection });
  await post(docPath(d.id, "select"), selection);
  wave.settle();
}
const selStart = field("Selection start", "Start", async (f) => {
  const d = activeDoc()!;
  await postSelection(d, f, Math.max(f, d.selection.end));
});
const selEnd = field("Selection end", "End", async (f) => {
  const d = activeDoc()!;
  await postSelection(d, Math.min(f, d.selection.start), f);
});
const cursorField = field("Cursor", "Cursor", async (f) => {
  const d = activeDoc()!;
  intend(d, { cursor: f });
  await post(docPath(d.id, "cursor"), { frame: f });
  wave.reveal(f);
});
const selLength = el("span", "status-cell sel-length");
const docInfo = el("span", "status-cell doc-info");
statusBar.append(selLength, docInfo, statusText);

const progress = new Progress(() => void attempt(() => post("/api/cancel")));

// ---- commands ----
async function run(item: Item): Promise<void> {
  const d = activeDoc();
  if (!d || busy()) return;
  stop();
  runPending = true;
  refresh();
  try {
    mark("run");
    await post(docPath(d.id, "run"), { index: item.index });
  } catch (e) {
    runPending = false;
    refresh();
    await messageBox({ title: item.label || item.text, text: (e as Error).message, buttons: ["OK"], kind: "error" });
  }
}
const stepText = (t: string, verb: string) => (t.startsWith(`${verb} `) ? t.slice(verb.length + 1) : t);
const undoText = (d: Doc | null) => (d && d.undo.length ? `Undo ${stepText(d.undo[d.undo.length - 1].text, "Undo")}` : "Undo");
const redoText = (d: Doc | null) => (d && d.redo.length ? `Redo ${stepText(d.redo[d.redo.length - 1].text, "Redo")}` : "Redo");
async function undo(times = 1): Promise<void> {
  const d = activeDoc();
  if (!d || busy()) return;
  for (let i = 0; i < times; i++) if ((await attempt(() => post(docPath(d.id, "undo")))) === undefined) break;
}
async function redo(times = 1): Promise<void> {
  const d = activeDoc();
  if (!d || busy()) return;
  for (let i = 0; i < times; i++) if ((await attempt(() => post(docPath(d.id, "redo")))) === undefined) break;
}
async function save(): Promise<boolean> {
  const d = activeDoc();
  if (!d || busy()) return false;
  return (await attempt(() => post(docPath(d.id, "save")))) !== undefined;
}
async function saveAs(): Promise<void> {
  const d = activeDoc();
  if (!d || busy()) return;
  const body = el("div", "box-form");
  const lab = el("label", "form-row", "File name");
  const input = el("input", "form-input");
  input.type = "text";
  input.value = d.path;
  input.setAttribute("aria-label", "File name");
  lab.append(input);
  body.append(lab, el("div", "form-hint", "Relative to the root folder; the extension chooses the format (.wav, .aiff, .flac, ...)."));
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") (body.closest(".box")?.querySelector(".btn.default") as HTMLButtonElement | null)?.click();
  });
  const b = await messageBox({ title: "Save As", text: `Save ${d.name} as:`, buttons: ["Save", "Cancel"], role: "dialog", body });
  if (b !== "Save" || !input.value.trim()) return;
  await attempt(() => post(docPath(d.id, "saveas"), { path: input.value.trim() }));
}
async function openDialog(): Promise<void> {
  const files = await attempt(() => get<{ root: string; files: { path: string; size: number }[] }>("/api/files"));
  if (!files) return;
  const body = el("div", "box-form");
  const list = el("div", "file-list");
  list.setAttribute("role", "listbox");
  list.setAttribute("aria-label", "Files");
  list.tabIndex = 0;
  let chosen = 0;
  const options = files.files.map((f, i) => {
    const o = el("div", "file");
    o.setAttribute("role", "option");
    o.id = `file-${i}`;
    o.append(el("span", "file-name", f.path), el("span", "file-size", `${(f.size / 1048576).toFixed(1)} MB`));
    o.addEventListener("click", () => pick(i));
    o.addEventListener("dblclick", () => {
      pick(i);
      (body.closest(".box")?.querySelector(".btn.default") as HTMLButtonElement | null)?.click();
    });
    list.append(o);
    return o;
  });
  const pick = (i: number) => {
    chosen = Math.max(0, Math.min(options.length - 1, i));
    options.forEach((o, k) => o.setAttribute("aria-selected", String(k === chosen)));
    list.setAttribute("aria-activedescendant", options[chosen]?.id ?? "");
    options[chosen]?.scrollIntoView({ block: "nearest" });
  };
  list.addEventListener("keydown", (e) => {
    if (e.key === "ArrowDown") pick(chosen + 1);
    else if (e.key === "ArrowUp") pick(chosen - 1);
    else if (e.key === "Home") pick(0);
    else if (e.key === "End") pick(options.length - 1);
    else if (e.key === "Enter") (body.closest(".box")?.querySelector(".btn.default") as HTMLButtonElement | null)?.click();
    else return;
    e.preventDefault();
  });
  if (options.length) pick(0);
  else list.append(el("div", "file-none", "No audio files under the root folder."));
  body.append(list);
  const b = await messageBox({ title: "Open", text: `Files under ${files.root}`, buttons: ["Open", "Cancel"], role: "dialog", body });
  if (b !== "Open" || !files.files[chosen]) return;
  mark("open");
  await attempt(() => post("/api/open", { path: files.files[chosen].path }));
}
async function closeDoc(d: Doc | null = activeDoc()): Promise<void> {
  if (!d) return;
  try {
    await post("/api/close", { id: d.id, force: false });
  } catch (e) {
    if (!(e instanceof ApiError) || e.status !== 409) return void (await attempt(() => Promise.reject(e)));
    const b = await messageBox({
      title: "qwfx",
      text: `Save the changes to ${d.name} before closing?`,
      buttons: ["Save", "Don't Save", "Cancel"],
      kind: "question",
    });
    if (b === "Cancel") return;
    if (b === "Save" && !(await attempt(() => post(docPath(d.id, "save"))))) return;
    await attempt(() => post("/api/close", { id: d.id, force: true }));
  }
}
async function quit(): Promise<void> {
  try {
    await post("/api/quit", { force: false });
  } catch (e) {
    if (!(e instanceof ApiError) || e.status !== 409) return void (await attempt(() => Promise.reject(e)));
    const names = (e.body.dirty as string[] | undefined)?.join(", ") ?? "some documents";
    const b = await messageBox({
      title: "qwfx",
      text: `Save the changes to ${names} before quitting?`,
      buttons: ["Save All", "Don't Save", "Cancel"],
      kind: "question",
    });
    if (b === "Cancel") return;
    if (b === "Save All")
      for (const d of state?.documents ?? []) if (d.dirty && !(await attempt(() => post(docPath(d.id, "save"))))) return;
    if (!(await attempt(() => post("/api/quit", { force: true })))) return;
  }
  stopped = true;
  stop();
  document.title = "qwfx";
  document.body.replaceChildren(el("div", "stopped", "qwfx edit has stopped. You can close this tab."));
}
async function addMarker(): Promise<void> {
  const d = activeDoc();
  if (!d || busy()) return;
  let n = d.markers.length + 1;
  while (d.markers.some((m) => m.label === `Marker ${n}`)) n++;
  await attempt(() => post(docPath(d.id, "markers"), { frame: d.cursor, label: `Marker ${n}` }));
}
async function deleteMarker(): Promise<void> {
  const d = activeDoc();
  if (!d || wave.selectedMarker === null || busy()) return;
  const id = wave.selectedMarker;
  wave.selectedMarker = null;
  await attempt(() => send("DELETE", docPath(d.id, `markers/${id}`)));
}
function selectAll(): void {
  const d = activeDoc();
  if (d) void selectRange(d, 0, d.length, channelSelect.value as Channel);
}

// ---- playback ----
const audio = new Audio();
audio.preload = "auto";
let playing: { start: number; end: number; rate: number } | null = null;
function play(all = false): void {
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
  audio.loop = tb.loop.getAttribute("aria-pressed") === "true";
  void audio.play().catch((e) => {
    if (e?.name !== "AbortError") describe(`Cannot play: ${e?.message ?? e}`);
    stop();
  });
  tb.play.classList.add("on");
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
function stop(): void {
  playing = null;
  audio.pause();
  audio.removeAttribute("src");
  audio.load();
  wave.playHead = null;
  tb.play.classList.remove("on");
  wave.draw();
}
audio.addEventListener("ended", () => stop());
audio.addEventListener("playing", () => mark("playing"));

// ---- menus ----
function itemDisabled(it: Item): boolean {
  const d = activeDoc();
  return !d || busy() || it.dialog || (it.stereoOnly && d.channels !== 2);
}
function itemEntry(it: Item, label: string): MenuEntry {
  return {
    label,
    picture: pictureUrl(it.picture),
    description: it.dialog ? `${it.description} (its dialog comes in a later version)` : it.description,
    disabled: () => itemDisabled(it),
    action: () => void run(it),
  };
}
/** A plug-in menu as a host builds it: table order, consecutive sub-items form a submenu. */
export function pluginEntries(menu: PluginMenu): MenuEntry[] {
  const out: MenuEntry[] = [];
  const items = menu.items;
  for (let i = 0; i < items.length; ) {
    const it = items[i];
    if (!it.sub) {
      out.push(itemEntry(it, it.text));
      i++;
      continue;
    }
    const group: Item[] = [];
    while (i < items.length && items[i].text === it.text && items[i].sub) group.push(items[i++]);
    out.push({
      label: it.text,
      picture: pictureUrl(it.picture),
      description: group.map((g) => g.description).join(" / "),
      disabled: () => group.every(itemDisabled),
      children: () => group.map((g) => itemEntry(g, g.sub)),
    });
  }
  return out;
}
const noDoc = () => !activeDoc();
const fileMenu = (): MenuEntry[] => [
  { label: "Open...", shortcut: "Ctrl+O", description: "Opens an audio file under the root folder", action: () => void openDialog() },
  { label: "Save", shortcut: "Ctrl+S", description: "Saves the document", disabled: () => noDoc() || busy(), action: () => void save() },
  { label: "Save As...", description: "Saves the document under another name", disabled: () => noDoc() || busy(), action: () => void saveAs() },
  { label: "Close", shortcut: "Ctrl+W", description: "Closes the document", disabled: () => noDoc() || busy(), action: () => void closeDoc() },
  { label: "", separator: true },
  { label: "Quit", shortcut: "Ctrl+Q", description: "Stops qwfx edit", disabled: busy, action: () => void quit() },
];
function historyEntries(): MenuEntry[] {
  const d = activeDoc();
  if (!d) return [];
  const n = d.undo.length;
  const out: MenuEntry[] = [
    { label: "Opened", checked: n === 0, description: "The document as it was opened", disabled: busy, action: () => void undo(n) },
  ];
  d.undo.forEach((u, i) =>
    out.push({ label: stepText(u.text, "Undo"), checked: i === n - 1, description: "Goes back to the state after this step", disabled: busy, action: () => void undo(n - 1 - i) }),
  );
  const redos = [...d.redo].reverse();
  redos.forEach((r, j) =>
    out.push({ label: stepText(r.text, "Redo"), checked: false, description: "Redoes up to this step", disabled: busy, action: () => void redo(j + 1) }),
  );
  return out;
}
const editMenu = (): MenuEntry[] => {
  const d = activeDoc();
  return [
    { label: undoText(d), shortcut: "Ctrl+Z", description: "Undoes the last step", disabled: () => !activeDoc()?.undo.length || busy(), action: () => void undo() },
    { label: redoText(d), shortcut: "Ctrl+Y", description: "Redoes the step undone last", disabled: () => !activeDoc()?.redo.length || busy(), action: () => void redo() },
    { label: "History", description: "Every step of the document; choose one to go back or forward to it", disabled: noDoc, children: historyEntries },
    { label: "", separator: true },
    { label: "Select All", shortcut: "Ctrl+A", description: "Selects the whole document", disabled: noDoc, action: selectAll },
    { label: "Add Marker", shortcut: "M", description: "Adds a marker at the cursor", disabled: () => noDoc() || busy(), action: () => void addMarker() },
    { label: "Delete Marker", shortcut: "Del", description: "Deletes the selected marker", disabled: () => noDoc() || busy() || wave.selectedMarker === null, action: () => void deleteMarker() },
  ];
};
let menubar: MenuBar;

// ---- refresh from the state ----
function fmt(f: number): string {
  return formatPosition(f, activeDoc()?.rate ?? 1, framesMode);
}
function updateZoomInfo(): void {
  const d = activeDoc();
  zoomInfo.textContent = d ? `${wave.spp} frame${wave.spp === 1 ? "" : "s"}/pixel` : "";
}
function refresh(): void {
  const d = activeDoc();
  document.title = d ? `${d.dirty ? "* " : ""}${d.name} - qwfx` : "qwfx";
  empty.hidden = !!d;
  wave.el.hidden = !d;
  const b = busy();
  tb.save.disabled = !d || b;
  tb.undo.disabled = !d || b || !d.undo.length;
  tb.redo.disabled = !d || b || !d.redo.length;
  tb.undo.title = undoText(d);
  tb.redo.title = redoText(d);
  for (const t of [tb.play, tb.playAll, tb.stop, tb.zoomIn, tb.zoomOut, tb.zoomSel, tb.zoomAll]) t.disabled = !d;
  channelSelect.disabled = !d || d.channels !== 2;
  if (d) {
    if (document.activeElement !== channelSelect) channelSelect.value = d.channels === 2 ? d.selection.channel : "both";
    const set = (i: HTMLInputElement, v: number) => {
      if (document.activeElement !== i) {
        i.value = fmt(v);
        i.classList.remove("invalid");
      }
    };
    set(selStart, d.selection.start);
    set(selEnd, d.selection.end);
    set(cursorField, d.cursor);
    const len = d.selection.end - d.selection.start;
    selLength.textContent = `Length ${framesMode ? len : formatDuration(len, d.rate)}`;
    docInfo.textContent = `${d.rate} Hz \u00B7 ${d.bits}-bit \u00B7 ${d.channels === 2 ? "Stereo" : d.channels === 1 ? "Mono" : `${d.channels} ch`} \u00B7 ${framesMode ? `${d.length} frames` : formatDuration(d.length, d.rate)}`;
  } else {
    for (const i of [selStart, selEnd, cursorField]) i.value = "";
    selLength.textContent = "";
    docInfo.textContent = "";
  }
  for (const i of [selStart, selEnd, cursorField]) i.disabled = !d;
  // Document tabs when more than one is open.
  const docs = state?.documents ?? [];
  tabs.hidden = docs.length < 2;
  tabs.replaceChildren(
    ...docs.map((doc) => {
      const t = el("button", "tab", `${doc.dirty ? "* " : ""}${doc.name}`);
      t.type = "button";
      t.setAttribute("role", "tab");
      t.setAttribute("aria-selected", String(doc.id === d?.id));
      t.addEventListener("click", () => void attempt(() => post("/api/activate", { id: doc.id })));
      return t;
    }),
  );
  menubar?.refresh();
  updateZoomInfo();
}

async function showMessages(s: State): Promise<void> {
  for (const m of s.messages) {
    const key = String(m.id);
    if (shownMessages.has(key)) continue;
    shownMessages.add(key);
    void messageBox({ title: m.title, text: m.text, buttons: m.buttons.length ? m.buttons : ["OK"], kind: m.kind }).then((button) =>
      attempt(() => post(`/api/messages/${encodeURIComponent(key)}/answer`, { button })),
    );
  }
}

function applyState(s: State): void {
  const prev = state;
  state = s;
  if (prev?.busy && !s.busy) mark("idle");
  if (prev && prev.version !== s.version) runPending = false;
  if (!prev) runPending = false;
  const d = activeDoc();
  if (inflight === 0) intended = null;
  else if (d && intended?.doc === d.id) Object.assign(d, { selection: intended.selection ?? d.selection, cursor: intended.cursor ?? d.cursor });
  if (d && !d.markers.some((m) => m.id === wave.selectedMarker)) wave.selectedMarker = null;
  wave.setDoc(d);
  wave.settle();
  if (s.busy) {
    const name = s.busy.operation || "Working";
    progress.show(name, s.busy.caption || name, s.busy.percent, s.busy.timeLeft);
  } else progress.hide();
  refresh();
  void showMessages(s);
}

async function poll(): Promise<void> {
  let since: number | null = null;
  while (!stopped) {
    try {
      const s: State = await get<State>(since === null ? "/api/state" : `/api/state?since=${since}`);
      since = s.version;
      applyState(s);
    } catch (e) {
      if (stopped) return;
      if (e instanceof ApiError && (e.status === 401 || e.status === 403)) {
        describe("Not signed in: open the address that qwfx edit printed.");
      } else describe("Lost the connection to qwfx edit; trying again...");
      await new Promise((r) => setTimeout(r, 1000));
    }
  }
}

// ---- keyboard ----
function moveOrExtend(d: Doc, to: number, extend: boolean): void {
  to = Math.max(0, Math.min(d.length, to));
  if (!extend) {
    anchor = to;
    intend(d, { cursor: to });
    void track(() => attempt(() => post(docPath(d.id, "cursor"), { frame: to })));
    void selectRange(d, to, to, d.selection.channel);
    wave.reveal(to);
    return;
  }
  const sel = d.selection;
  if (sel.end <= sel.start) anchor = d.cursor;
  else if (anchor !== sel.start && anchor !== sel.end) anchor = sel.start;
  void selectRange(d, anchor!, to, sel.end > sel.start ? sel.channel : (channelSelect.value as Channel));
  wave.reveal(to);
}
function movingEnd(d: Doc): number {
  const sel = d.selection;
  if (sel.end <= sel.start) return d.cursor;
  return anchor === sel.end ? sel.start : sel.end;
}
wave.el.addEventListener("keydown", (e) => {
  const d = activeDoc();
  if (!d) return;
  const ctrl = e.ctrlKey || e.metaKey;
  const k = e.key;
  const step = wave.spp * Math.round(window.devicePixelRatio || 1) * (ctrl ? 50 : 1);
  if (ctrl && k.toLowerCase() === "a") selectAll();
  else if (k === "Home") moveOrExtend(d, 0, e.shiftKey);
  else if (k === "End") moveOrExtend(d, d.length, e.shiftKey);
  else if (k === "ArrowLeft" || k === "ArrowRight") {
    const dir = k === "ArrowLeft" ? -1 : 1;
    const from = e.shiftKey ? movingEnd(d) : d.cursor;
    moveOrExtend(d, from + dir * step, e.shiftKey);
  } else if (k === " ") playing ? stop() : play();
  else if (!ctrl && (k === "m" || k === "M")) void addMarker();
  else if (k === "Delete" || k === "Backspace") void deleteMarker();
  else if (!ctrl && (k === "+" || k === "=")) wave.zoomBy(0.5);
  else if (!ctrl && (k === "-" || k === "_")) wave.zoomBy(2);
  else if (k === "F2" && wave.selectedMarker !== null) {
    const m = d.markers.find((x) => x.id === wave.selectedMarker);
    if (m) wave.editLabel(m);
  } else if (k === "Escape" && playing) stop();
  else return;
  e.preventDefault();
  e.stopPropagation();
});
document.addEventListener("keydown", (e) => {
  if (stopped || document.querySelector(".shade:not(.shade-light)")) return;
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
});

// ---- start ----
async function start(): Promise<void> {
  document.body.append(root);
  root.append(menuHost, toolbar, tabs, empty, wave.el, statusBar);
  plugin = await get<Plugin>("/api/plugin").catch(() => null);
  const menus = [
    { title: "File", entries: fileMenu },
    { title: "Edit", entries: editMenu },
  ];
  for (const id of [100, 101]) {
    const m = plugin?.menus.find((x) => x.id === id);
    if (m) menus.push({ title: m.title, entries: () => pluginEntries(m) });
  }
  menubar = new MenuBar(menus, describe);
  menubar.onExit = () => (activeDoc() ? wave.el.focus() : undefined);
  menuHost.append(menubar.el);
  refresh();
  void poll();
}
void start();
