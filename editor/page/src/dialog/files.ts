// The page's file boxes: Open lists the audio files under the root folder,
// Save As asks for a name under it.
import type { RootFiles, SaveFormat } from "../api";
import { el } from "../dom";
import { messageBox } from "./box";
import { formatChooser } from "./newdoc";

/** Presses the default button of the box that holds node. */
function pressDefault(node: HTMLElement): void {
  (node.closest(".box")?.querySelector(".btn.default") as HTMLButtonElement | null)?.click();
}

/** The Open box: the file chosen, or null. */
export async function chooseFile(files: RootFiles): Promise<string | null> {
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
      pressDefault(body);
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
    else if (e.key === "Enter") pressDefault(body);
    else return;
    e.preventDefault();
  });
  if (options.length) pick(0);
  else list.append(el("div", "file-none", "No audio files under the root folder."));
  body.append(list);
  const b = await messageBox({ title: "Open", text: `Files under ${files.root}`, buttons: ["Open", "Cancel"], role: "dialog", body });
  if (b !== "Open" || !files.files[chosen]) return null;
  return files.files[chosen].path;
}

/** The Save As box for a document at path: the name given, or null. The
 * format list is every format the command line writes. */
export async function askSaveName(name: string, path: string, formats: SaveFormat[] = []): Promise<string | null> {
  const body = el("div", "box-form");
  const lab = el("label", "form-row", "File name");
  const input = el("input", "form-input");
  input.type = "text";
  input.value = path;
  input.setAttribute("aria-label", "File name");
  lab.append(input);
  body.append(lab);
  if (formats.length) body.append(formatChooser(formats, input));
  body.append(el("div", "form-hint", "Relative to the root folder, or a full path under it; the extension chooses the format."));
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") pressDefault(body);
  });
  const b = await messageBox({ title: "Save As", text: `Save ${name} as:`, buttons: ["Save", "Cancel"], role: "dialog", body });
  if (b !== "Save" || !input.value.trim()) return null;
  return input.value.trim();
}
