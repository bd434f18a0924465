// A marker's name edited in place: a small box over its flag; Enter renames,
// Esc leaves it, leaving the box renames too.
import type { Marker } from "../api";
import { RULER } from "./style";

/** Opens the box at CSS x in host; rename with a changed name, then closed. */
export function editMarkerLabel(host: HTMLElement, m: Marker, x: number, rename: (label: string) => void, closed: () => void): HTMLInputElement {
  const box = document.createElement("input");
  box.className = "marker-edit";
  box.type = "text";
  box.value = m.label;
  box.setAttribute("aria-label", "Marker name");
  box.style.left = `${Math.max(0, x)}px`;
  box.style.top = `${RULER + 1}px`;
  host.appendChild(box);
  box.focus();
  box.select();
  let finished = false;
  const finish = (apply: boolean) => {
    if (finished) return;
    finished = true;
    if (apply && box.value !== m.label) rename(box.value);
    box.remove();
    closed();
  };
  box.addEventListener("keydown", (e) => {
    e.stopPropagation();
    if (e.key === "Enter") finish(true);
    else if (e.key === "Escape") finish(false);
  });
  box.addEventListener("blur", () => finish(true));
  return box;
}
