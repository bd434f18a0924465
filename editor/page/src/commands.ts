// The page's commands on documents: run an operation, undo and redo, open,
// save, close, quit, markers. Each asks the server; the state it then
// publishes shows the result.
import { ApiError, Doc, ExportLoss, RootFiles, Item, SaveFormat, docPath, get, post, send } from "./api";
import { attempt, messageBox } from "./dialog/box";
import { askSaveName, chooseFile } from "./dialog/files";
import { el } from "./dom";
import { wave } from "./docview";
import { mark } from "./marks";
import { stop } from "./playback";
import { activeDoc, busy, page, refresh } from "./store";

export async function run(item: Item): Promise<void> {
  const d = activeDoc();
  if (!d || busy()) return;
  stop();
  page.runPending = true;
  refresh();
  try {
    mark("run");
    await post(docPath(d.id, "run"), { index: item.index });
  } catch (e) {
    page.runPending = false;
    refresh();
    await messageBox({ title: item.label || item.text, text: (e as Error).message, buttons: ["OK"], kind: "error" });
  }
}

export async function undo(times = 1): Promise<void> {
  const d = activeDoc();
  if (!d || busy()) return;
  for (let i = 0; i < times; i++) if ((await attempt(() => post(docPath(d.id, "undo")))) === undefined) break;
}
export async function redo(times = 1): Promise<void> {
  const d = activeDoc();
  if (!d || busy()) return;
  for (let i = 0; i < times; i++) if ((await attempt(() => post(docPath(d.id, "redo")))) === undefined) break;
}

/** Saves the document; an untitled one (File > New, Paste as New) asks for a name. */
export async function save(): Promise<boolean> {
  const d = activeDoc();
  if (!d || busy()) return false;
  if (!d.path) return saveAs();
  return (await attempt(() => post(docPath(d.id, "save")))) !== undefined;
}
let saveFormats: SaveFormat[] | null = null;
export async function saveAs(): Promise<boolean> {
  const d = activeDoc();
  if (!d || busy()) return false;
  saveFormats ??= (await attempt(() => get<{ formats: SaveFormat[] }>("/api/formats")))?.formats ?? null;
  // The box shows the file as it lies under the root; a full path is taken too.
  const root = page.state?.root;
  const shown = root && d.path.startsWith(`${root}/`) ? d.path.slice(root.length + 1) : d.path;
  const path = await askSaveName(d.name, shown || `${d.name}.wav`, saveFormats ?? []);
  if (path === null) return false;
  try {
    await post(docPath(d.id, "saveas"), { path });
    return true;
  } catch (e) {
    const loss = e instanceof ApiError && e.status === 409 ? (e.body.export as ExportLoss | undefined) : undefined;
    if (!loss) return (await attempt(() => Promise.reject(e))) !== undefined;
    if (!(await confirmExport(d, path, loss))) return false;
    return (await attempt(() => post(docPath(d.id, "saveas"), { path, export: true }))) !== undefined;
  }
}

const counted = (n: number, what: string) => (n === 1 ? `1 ${what}` : `${n} ${what}s`);

/** Asks before a Save As that exports a copy, naming what the copy leaves out; false: Cancel. */
async function confirmExport(d: Doc, path: string, loss: ExportLoss): Promise<boolean> {
  const lost: string[] = [];
  if (loss.lossy) lost.push("The format is lossy: the copy's samples will not be exactly the document's.");
  const marks = [loss.markers && counted(loss.markers, "marker"), loss.loops && counted(loss.loops, "loop")].filter(Boolean);
  if (marks.length) lost.push(`It keeps no markers or loops: the ${marks.join(" and ")} will be left out.`);
  const file = path.split("/").pop() ?? path;
  const stays = d.path ? `${d.name} stays open as it is, and its own file is not changed` : `${d.name} stays open, not saved`;
  const b = await messageBox({
    title: "Save As",
    text: `${file} will be written as ${loss.format}. ${lost.join(" ")} Save As exports it as a copy: ${stays}.`,
    buttons: ["Export", "Cancel"],
    kind: "warning",
  });
  return b === "Export";
}
export async function openDialog(): Promise<void> {
  const files = await attempt(() => get<RootFiles>("/api/files"));
  if (!files) return;
  const path = await chooseFile(files);
  if (path === null) return;
  mark("open");
  await attempt(() => post("/api/open", { path }));
}
export async function closeDoc(d: Doc | null = activeDoc()): Promise<void> {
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
export async function quit(): Promise<void> {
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
      for (const d of page.state?.documents ?? []) if (d.dirty && !(await attempt(() => post(docPath(d.id, "save"))))) return;
    if (!(await attempt(() => post("/api/quit", { force: true })))) return;
  }
  page.stopped = true;
  stop();
  document.title = "qwfx";
  document.body.replaceChildren(el("div", "stopped", "qwfx edit has stopped. You can close this tab."));
}

export async function addMarker(): Promise<void> {
  const d = activeDoc();
  if (!d || busy()) return;
  let n = d.markers.length + 1;
  while (d.markers.some((m) => m.label === `Marker ${n}`)) n++;
  await attempt(() => post(docPath(d.id, "markers"), { frame: d.cursor, label: `Marker ${n}` }));
}
export async function deleteMarker(): Promise<void> {
  const d = activeDoc();
  if (!d || wave.selectedMarker === null || busy()) return;
  const id = wave.selectedMarker;
  wave.selectedMarker = null;
  await attempt(() => send("DELETE", docPath(d.id, `markers/${id}`)));
}
