// Keys as the menus show them ("Ctrl+S", "Ctrl+Alt+W", "Del", "Space",
// "+"), and whether a key press is one of them. Ctrl is Ctrl or Cmd. Shift
// counts only together with Ctrl or Alt, so that "+" is the key whichever
// way the layout makes it and "M" is M with or without Shift.

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const NAMES: Record<string, string> = { Del: "Delete", Space: " ", Esc: "Escape" };

export function keyMatches(shortcut: string, e: KeyPress): boolean {
  const parts = shortcut === "+" ? ["+"] : shortcut.split("+").map((p) => (p === "" ? "+" : p));
  const key = parts[parts.length - 1];
  const mods = new Set(parts.slice(0, -1));
  const ctrl = mods.has("Ctrl");
  const alt = mods.has("Alt");
  if (ctrl !== (e.ctrlKey || e.metaKey) || alt !== e.altKey) return false;
  if ((ctrl || alt) && mods.has("Shift") !== e.shiftKey) return false;
  const want = NAMES[key] ?? key;
  return want.length === 1 ? e.key.toLowerCase() === want.toLowerCase() : e.key === want;
}
