// The status line: the description of the menu item or marker at hand, a
// position field's complaint, the state of the connection.
import { el } from "./dom";

export const statusText = el("span", "status-text");
statusText.setAttribute("aria-live", "polite");

export function describe(text: string): void {
  statusText.textContent = text;
}
