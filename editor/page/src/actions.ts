// The page's own commands as one table: the menu and text of each, its keys
// (the first is shown in the menu), where the keys work, when it is enabled
// and what it does. The menus and the keyboard are both built from it, so
// that a command and its key are one entry here.
import type { Doc } from "./api";
import { addMarker, closeDoc, deleteMarker, openDialog, quit, redo, save, saveAs, undo } from "./commands";
import { renameMarker, selectAll, wave, zoomToSelection } from "./docview";
import { edit, hasClipboard, hasSelection, newDocument, pasteAsNew, selectNone } from "./editing";
import { historyEntries, redoText, undoText } from "./history";
import { MenuEntry } from "./menus";
import { isPlaying, play } from "./playback";
import { activeDoc, busy, page } from "./store";
import { chosenChannel } from "./toolbar";

export type MenuTitle = "File" | "Edit" | "View";

export interface Action {
  menu: MenuTitle;
  /** The menu text; a function where it follows the document (Undo Reverse). */
  label: string | ((d: Doc | null) => string);
  description?: string;
  keys?: string[];
  /** Where the keys work: anywhere (also in a text field), outside the text
   * fields (which keep Ctrl+Z and Ctrl+Y for their own text), or on the
   * waveform only. */
  scope?: "anywhere" | "page" | "wave";
  /** Whether it can run now, a run aside (a document, a selected marker). */
  enabled?: () => boolean;
  /** Waits for no run: it works while an operation runs. */
  duringRun?: boolean;
  /** Works on the active document while it is being read, just opened (not during a run). */
  duringReading?: boolean;
  /** A key pressed while an operation runs queues it for when the run ends
   * (else the key is refused, and the page says so). */
  queues?: boolean;
  run?: () => void;
  children?: () => MenuEntry[];
  separator?: boolean;
}

const hasDoc = () => !!activeDoc();
const noMarker = () => wave.selectedMarker === null;
const sep = (menu: MenuTitle): Action => ({ menu, label: "", separator: true });

export const ACTIONS: Action[] = [
  // The browser keeps Ctrl+N, Ctrl+T and Ctrl+W for itself (and desktops
  // Ctrl+Alt+T): New, Close and Trim (Keep) take Ctrl+Alt+N, W and K.
  { menu: "File", label: "New...", keys: ["Ctrl+Alt+N"], scope: "anywhere", description: "Makes a new, empty document (rate, channels and bits asked)", run: () => void newDocument() },
  { menu: "File", label: "Open...", keys: ["Ctrl+O"], scope: "anywhere", duringRun: true, description: "Opens an audio file under the root folder", run: () => void openDialog() },
  { menu: "File", label: "Save", keys: ["Ctrl+S"], scope: "anywhere", queues: true, enabled: hasDoc, description: "Saves the document", run: () => void save() },
  { menu: "File", label: "Save As...", enabled: hasDoc, description: "Saves the document under another name", run: () => void saveAs() },
  // Ctrl+W stays the browser's (it closes the tab).
  { menu: "File", label: "Close", keys: ["Ctrl+Alt+W"], scope: "anywhere", duringReading: true, enabled: hasDoc, description: "Closes the document", run: () => void closeDoc() },
  sep("File"),
  { menu: "File", label: "Quit", keys: ["Ctrl+Q"], scope: "anywhere", duringRun: true, description: "Stops qwfx edit", run: () => void quit() },

  { menu: "Edit", label: undoText, keys: ["Ctrl+Z"], enabled: () => !!activeDoc()?.undo.length, description: "Undoes the last step", run: () => void undo() },
  { menu: "Edit", label: redoText, keys: ["Ctrl+Y", "Ctrl+Shift+Z"], enabled: () => !!activeDoc()?.redo.length, description: "Redoes the step undone last", run: () => void redo() },
  { menu: "Edit", label: "History", duringRun: true, enabled: hasDoc, description: "Every step of the document; choose one to go back or forward to it", children: historyEntries },
  sep("Edit"),
  { menu: "Edit", label: "Cut", keys: ["Ctrl+X"], enabled: hasSelection, description: "Moves the selection to the clipboard", run: () => void edit("cut") },
  { menu: "Edit", label: "Copy", keys: ["Ctrl+C"], enabled: hasSelection, description: "Copies the selection to the clipboard", run: () => void edit("copy") },
  { menu: "Edit", label: "Paste", keys: ["Ctrl+V"], enabled: hasClipboard, description: "Inserts the clipboard at the cursor, or puts it in place of the selection", run: () => void edit("paste") },
  { menu: "Edit", label: "Delete", keys: ["Del"], scope: "wave", enabled: () => hasSelection() && noMarker(), description: "Removes the selection", run: () => void edit("delete") },
  { menu: "Edit", label: "Trim to Selection", keys: ["Ctrl+Alt+K"], enabled: hasSelection, description: "Keeps the selection and removes the rest", run: () => void edit("trim") },
  { menu: "Edit", label: "Duplicate", keys: ["Ctrl+D"], enabled: hasSelection, description: "Puts a copy of the selection just after it", run: () => void edit("duplicate") },
  { menu: "Edit", label: "Paste as New", keys: ["Ctrl+Alt+V"], enabled: () => !!page.state?.clipboard, description: "Makes a new document of the clipboard", run: () => void pasteAsNew() },
  sep("Edit"),
  { menu: "Edit", label: "Select All", keys: ["Ctrl+A"], scope: "wave", duringRun: true, enabled: hasDoc, description: "Selects the whole document", run: () => selectAll(chosenChannel()) },
  { menu: "Edit", label: "Select None", keys: ["Esc"], scope: "wave", duringRun: true, enabled: hasSelection, description: "Leaves nothing selected (the cursor stays)", run: selectNone },
  { menu: "Edit", label: "Add Marker", keys: ["M"], scope: "wave", enabled: hasDoc, description: "Adds a marker at the cursor", run: () => void addMarker() },
  { menu: "Edit", label: "Delete Marker", keys: ["Del", "Backspace"], scope: "wave", enabled: () => hasDoc() && wave.selectedMarker !== null, description: "Deletes the selected marker", run: () => void deleteMarker() },
  { menu: "Edit", label: "Rename Marker", keys: ["F2"], scope: "wave", duringRun: true, enabled: () => hasDoc() && wave.selectedMarker !== null, description: "Renames the selected marker (or double-click its flag)", run: renameMarker },

  { menu: "View", label: () => (isPlaying() ? "Stop" : "Play"), keys: ["Space"], scope: "wave", duringRun: true, enabled: hasDoc, description: "Plays the selection, or from the cursor; stops playing", run: () => play() },
  { menu: "View", label: "Play All", duringRun: true, enabled: hasDoc, description: "Plays the whole document", run: () => play(true) },
  sep("View"),
  { menu: "View", label: "Zoom In", keys: ["+", "="], scope: "wave", duringRun: true, enabled: hasDoc, description: "Shows less of the document, in more detail", run: () => wave.zoomBy(0.5) },
  { menu: "View", label: "Zoom Out", keys: ["-", "_"], scope: "wave", duringRun: true, enabled: hasDoc, description: "Shows more of the document", run: () => wave.zoomBy(2) },
  { menu: "View", label: "Zoom to Selection", duringRun: true, enabled: () => { const d = activeDoc(); return !!d && d.selection.end > d.selection.start; }, description: "Fits the selection to the view", run: zoomToSelection },
  { menu: "View", label: "Zoom All", duringRun: true, enabled: hasDoc, description: "Shows the whole document", run: () => wave.zoomAll() },
];

export const actionLabel = (a: Action, d: Doc | null) => (typeof a.label === "string" ? a.label : a.label(d));
export const actionEnabled = (a: Action) =>
  (a.enabled?.() ?? true) && (!!a.duringRun || !busy() || (!!a.duringReading && !!page.state?.busy?.reading && page.state.busy.doc === activeDoc()?.id));

/** A menu of the table as the menu bar shows it. */
export function actionEntries(menu: MenuTitle): MenuEntry[] {
  const d = activeDoc();
  return ACTIONS.filter((a) => a.menu === menu).map((a) =>
    a.separator
      ? { label: "", separator: true }
      : {
          label: actionLabel(a, d),
          shortcut: a.keys?.[0],
          description: a.description,
          disabled: () => !actionEnabled(a),
          action: a.run,
          children: a.children,
        },
  );
}
