// What the menus hold: File and Edit, built each time a menu opens so that
// texts and disabled states are current, and the plug-in's menus as a host
// builds them from its descriptor.
import type { Item, PluginMenu } from "./api";
import { addMarker, closeDoc, deleteMarker, openDialog, quit, redo, redoText, run, save, saveAs, stepText, undo, undoText } from "./commands";
import { selectAll, wave } from "./docview";
import { MenuEntry } from "./menus";
import { activeDoc, busy } from "./store";
import { chosenChannel } from "./toolbar";

const pictureScale = () => Math.max(1, Math.min(3, Math.round(window.devicePixelRatio || 1)));
const pictureUrl = (n: number) => `/api/picture/${n}?scale=${pictureScale()}`;

function itemDisabled(it: Item): boolean {
  const d = activeDoc();
  return !d || busy() || (it.stereoOnly && d.channels !== 2);
}
function itemEntry(it: Item, label: string): MenuEntry {
  return {
    label,
    picture: pictureUrl(it.picture),
    description: it.description,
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
export const fileMenu = (): MenuEntry[] => [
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
export const editMenu = (): MenuEntry[] => {
  const d = activeDoc();
  return [
    { label: undoText(d), shortcut: "Ctrl+Z", description: "Undoes the last step", disabled: () => !activeDoc()?.undo.length || busy(), action: () => void undo() },
    { label: redoText(d), shortcut: "Ctrl+Y", description: "Redoes the step undone last", disabled: () => !activeDoc()?.redo.length || busy(), action: () => void redo() },
    { label: "History", description: "Every step of the document; choose one to go back or forward to it", disabled: noDoc, children: historyEntries },
    { label: "", separator: true },
    { label: "Select All", shortcut: "Ctrl+A", description: "Selects the whole document", disabled: noDoc, action: () => selectAll(chosenChannel()) },
    { label: "Add Marker", shortcut: "M", description: "Adds a marker at the cursor", disabled: () => noDoc() || busy(), action: () => void addMarker() },
    { label: "Delete Marker", shortcut: "Del", description: "Deletes the selected marker", disabled: () => noDoc() || busy() || wave.selectedMarker === null, action: () => void deleteMarker() },
  ];
};
