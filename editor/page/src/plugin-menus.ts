// The plug-in's menus as a host builds them from its descriptor: its
// operations in table order, each with its picture at the screen's scale.
import type { Item, PluginMenu } from "./api";
import { run } from "./commands";
import { MenuEntry } from "./menus";
import { activeDoc, busy } from "./store";

const pictureScale = () => Math.max(1, Math.min(3, Math.round(window.devicePixelRatio || 1)));
const pictureUrl = (n: number) => `/api/picture/${n}?scale=${pictureScale()}`;

function itemDisabled(it: Item): boolean {
  const d = activeDoc();
  return !d || busy() || (it.stereoOnly && d.channels !== 2) || (!it.runsEmpty && d.length === 0);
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
