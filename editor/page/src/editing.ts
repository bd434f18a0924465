// The page's editing commands: Cut, Copy, Paste, Delete, Trim to Selection
// and Duplicate on the active document, with the server's one clipboard
// (shared by every document and tab), Paste as New, File > New and Select
// None. The server moves the markers, the cursor and the selection (after
// Paste the pasted sound is selected); the state it publishes shows them.
import { docPath, post } from "./api";
import { attempt } from "./dialog/box";
import { askNewFormat } from "./dialog/newdoc";
import { inOrder, selectRange, wave } from "./docview";
import { stop } from "./playback";
import { activeDoc, busy, page } from "./store";

export type EditCommand = "cut" | "copy" | "paste" | "delete" | "trim" | "duplicate";

export async function edit(command: EditCommand): Promise<void> {
  const d = activeDoc();
  if (!d || busy()) return;
  if (command !== "copy") stop();
  // After the selection and cursor asked for before it: the edit meets them.
  await inOrder(() => attempt(() => post(docPath(d.id, `edit/${command}`))));
  wave.settle();
}

export async function pasteAsNew(): Promise<void> {
  if (busy()) return;
  await attempt(() => post("/api/pasteasnew"));
}

export async function newDocument(): Promise<void> {
  const format = await askNewFormat();
  if (format) await attempt(() => post("/api/new", format));
}

export function selectNone(): void {
  const d = activeDoc();
  if (d) void selectRange(d, d.cursor, d.cursor, d.selection.channel);
}

export const hasSelection = () => {
  const d = activeDoc();
  return !!d && d.selection.end > d.selection.start;
};
export const hasClipboard = () => !!activeDoc() && !!page.state?.clipboard;
