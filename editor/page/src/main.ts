// The page of qwfx edit: menus built from the plug-in's descriptor, the
// waveform, the status bar's position fields, the progress display and
// message boxes, playback. The server owns every document; the page keeps
// only what it shows and follows /api/state by long polling.
import { Plugin, get, post } from "./api";
import { attempt } from "./dialog/box";
import { el } from "./dom";
import { wave } from "./docview";
import { bindKeys } from "./keys";
import { actionEntries } from "./actions";
import { pluginEntries } from "./plugin-menus";
import { MenuBar } from "./menus";
import { statusBar } from "./statusbar";
import { describe } from "./status";
import { activeDoc, onRefresh, page, refresh } from "./store";
import { poll } from "./sync";
import { toolbar } from "./toolbar";

const root = el("div", "app");
const menuHost = el("div", "menuhost");
const tabs = el("div", "tabs");
tabs.setAttribute("role", "tablist");
const empty = el("div", "empty", "No document open. Choose File > Open...");
let menubar: MenuBar | undefined;

onRefresh((d) => {
  document.title = d ? `${d.dirty ? "* " : ""}${d.name} - qwfx` : "qwfx";
  empty.hidden = !!d;
  wave.el.hidden = !d;
  // Document tabs when more than one is open.
  const docs = page.state?.documents ?? [];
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
});

// Closing the page (or reloading it) with unsaved work asks first.
window.addEventListener("beforeunload", (e) => {
  if (page.stopped || !page.state?.documents.some((d) => d.dirty)) return;
  e.preventDefault();
  e.returnValue = "";
});

async function start(): Promise<void> {
  document.body.append(root);
  root.append(menuHost, toolbar, tabs, empty, wave.el, statusBar);
  page.plugin = await get<Plugin>("/api/plugin").catch(() => null);
  const menus = [
    { title: "File", entries: () => actionEntries("File") },
    { title: "Edit", entries: () => actionEntries("Edit") },
    { title: "View", entries: () => actionEntries("View") },
  ];
  for (const id of [100, 101]) {
    const m = page.plugin?.menus.find((x) => x.id === id);
    if (m) menus.push({ title: m.title, entries: () => pluginEntries(m) });
  }
  menubar = new MenuBar(menus, describe);
  menubar.onExit = () => (activeDoc() ? wave.el.focus() : undefined);
  menuHost.append(menubar.el);
  bindKeys(menubar);
  refresh();
  void poll();
}
void start();
