// A menu bar as a desktop editor has it: menus open on click or from the
// keyboard (arrows, Enter, Esc, Home/End, first letters), items show a
// picture, a shortcut and a description on the status line; submenus open
// to the right. Entries are built at the moment a menu opens, so that their
// texts (Undo Reverse) and disabled states are current.

export interface MenuEntry {
  label: string;
  picture?: string; // image URL
  description?: string;
  shortcut?: string;
  separator?: boolean;
  checked?: boolean;
  disabled?: () => boolean;
  action?: () => void;
  children?: () => MenuEntry[];
}

export interface TopMenu {
  title: string;
  entries: () => MenuEntry[];
}

interface Rendered {
  el: HTMLElement;
  entry: MenuEntry;
}

interface Open {
  menu: HTMLElement;
  items: Rendered[];
  parentItem: HTMLElement; // the top item or the submenu's item
}

export class MenuBar {
  readonly el: HTMLElement;
  private tops: HTMLElement[] = [];
  private stack: Open[] = [];
  private topIndex = -1;

  constructor(
    private menus: TopMenu[],
    private describe: (text: string) => void,
  ) {
    this.el = document.createElement("div");
    this.el.className = "menubar";
    this.el.setAttribute("role", "menubar");
    this.el.setAttribute("aria-label", "Menu");
    menus.forEach((m, i) => {
      const b = document.createElement("div");
      b.className = "menubar-item";
      b.setAttribute("role", "menuitem");
      b.setAttribute("aria-haspopup", "menu");
      b.setAttribute("aria-expanded", "false");
      b.tabIndex = i === 0 ? 0 : -1;
      b.textContent = m.title;
      b.addEventListener("mousedown", (e) => {
        e.preventDefault();
        if (this.topIndex === i && this.stack.length) this.close();
        else this.openTop(i, false);
      });
      b.addEventListener("mouseenter", () => {
        if (this.stack.length && this.topIndex !== i) this.openTop(i, false);
      });
      b.addEventListener("keydown", (e) => this.topKey(e, i));
      this.tops.push(b);
      this.el.appendChild(b);
    });
    document.addEventListener("mousedown", (e) => {
      if (!this.stack.length) return;
      const t = e.target as Node;
      if (this.el.contains(t) || this.stack.some((o) => o.menu.contains(t))) return;
      this.close();
    });
    window.addEventListener("blur", () => this.close());
    window.addEventListener("resize", () => this.close());
  }

  get isOpen(): boolean {
    return this.stack.length > 0;
  }

  /** Focuses the menu bar (F10 / Alt) at its first menu. */
  focusBar(): void {
    this.tops[0]?.focus();
  }

  /** Re-evaluates the disabled states of the open menus. */
  refresh(): void {
    if (this.stack.length === 1) {
      // A top menu is built again when its texts follow the document (Undo
      // Reverse); a state that changes none of them leaves it as it is.
      const o = this.stack[0];
      const texts = (es: MenuEntry[]) => es.map((e) => `${e.label}\t${e.shortcut ?? ""}\t${e.checked ?? ""}`).join("\n");
      if (texts(o.items.map((r) => r.entry)) === texts(this.menus[this.topIndex].entries().filter((e) => !e.separator))) {
        for (const r of o.items) this.applyDisabled(r);
        return;
      }
      const focused = o.items.findIndex((r) => r.el === document.activeElement);
      const onTop = document.activeElement === this.tops[this.topIndex];
      this.openTop(this.topIndex, false);
      if (focused >= 0) this.stack[0]?.items[focused]?.el.focus();
      else if (!onTop) this.tops[this.topIndex]?.blur();
      return;
    }
    for (const o of this.stack) for (const r of o.items) this.applyDisabled(r);
  }

  close(): void {
    while (this.stack.length) this.popMenu();
    if (this.topIndex >= 0) this.tops[this.topIndex].setAttribute("aria-expanded", "false");
    this.el.classList.remove("active");
    this.topIndex = -1;
    this.describe("");
  }

  private setRoving(i: number): void {
    this.tops.forEach((t, k) => (t.tabIndex = k === i ? 0 : -1));
  }

  private openTop(i: number, focusFirst: boolean): void {
    this.close();
    this.topIndex = i;
    this.setRoving(i);
    const top = this.tops[i];
    top.setAttribute("aria-expanded", "true");
    this.el.classList.add("active");
    const r = top.getBoundingClientRect();
    this.pushMenu(this.menus[i].entries(), top, r.left, r.bottom, this.menus[i].title);
    if (focusFirst) this.focusItem(0, 1);
    else top.focus();
  }

  private pushMenu(entries: MenuEntry[], parentItem: HTMLElement, x: number, y: number, label: string): void {
    const menu = document.createElement("div");
    menu.className = "menu";
    menu.setAttribute("role", "menu");
    menu.setAttribute("aria-label", label);
    const items: Rendered[] = [];
    const open: Open = { menu, items, parentItem };
    for (const entry of entries) {
      if (entry.separator) {
        const s = document.createElement("div");
        s.className = "menu-separator";
        s.setAttribute("role", "separator");
        menu.appendChild(s);
        continue;
      }
      const el = document.createElement("div");
      el.className = "menu-item";
      el.setAttribute("role", entry.checked === undefined ? "menuitem" : "menuitemcheckbox");
      if (entry.checked !== undefined) el.setAttribute("aria-checked", String(entry.checked));
      el.tabIndex = -1;
      const icon = document.createElement("span");
      icon.className = "menu-icon";
      if (entry.picture) {
        const img = document.createElement("img");
        img.src = entry.picture;
        img.alt = "";
        img.width = 16;
        img.height = 16;
        img.draggable = false;
        icon.appendChild(img);
      } else if (entry.checked) icon.classList.add("checked");
      el.appendChild(icon);
      const text = document.createElement("span");
      text.className = "menu-text";
      text.textContent = entry.label;
      el.appendChild(text);
      const key = document.createElement("span");
      key.className = "menu-key";
      key.setAttribute("aria-hidden", "true");
      key.textContent = entry.children ? "\u25B8" : (entry.shortcut ?? "");
      el.appendChild(key);
      if (entry.description) el.title = entry.description;
      if (entry.children) {
        el.setAttribute("aria-haspopup", "menu");
        el.setAttribute("aria-expanded", "false");
      }
      const rendered = { el, entry };
      this.applyDisabled(rendered);
      items.push(rendered);
      const index = items.length - 1;
      el.addEventListener("mouseenter", () => {
        const depth = this.stack.indexOf(open);
        while (this.stack.length > depth + 1) this.popMenu();
        el.focus();
        if (entry.children && !this.isDisabled(entry)) this.openSub(open, index, false);
      });
      el.addEventListener("focus", () => this.describe(entry.description ?? ""));
      el.addEventListener("mousedown", (e) => e.preventDefault());
      el.addEventListener("click", () => this.activate(open, index, false));
      el.addEventListener("keydown", (e) => this.menuKey(e, open, index));
      menu.appendChild(el);
    }
    if (!items.length) {
      const empty = document.createElement("div");
      empty.className = "menu-empty";
      empty.textContent = "(empty)";
      menu.appendChild(empty);
    }
    document.body.appendChild(menu);
    // Keep the menu on the screen.
    const r = menu.getBoundingClientRect();
    const left = Math.max(0, Math.min(x, window.innerWidth - r.width - 2));
    const top = Math.max(0, Math.min(y, window.innerHeight - r.height - 2));
    menu.style.left = `${Math.round(left)}px`;
    menu.style.top = `${Math.round(top)}px`;
    this.stack.push(open);
  }

  private popMenu(): void {
    const o = this.stack.pop();
    if (!o) return;
    o.menu.remove();
    if (o.parentItem.classList.contains("menu-item")) o.parentItem.setAttribute("aria-expanded", "false");
  }

  private isDisabled(entry: MenuEntry): boolean {
    return entry.disabled ? entry.disabled() : false;
  }

  private applyDisabled(r: Rendered): void {
    const d = this.isDisabled(r.entry);
    if (d) r.el.setAttribute("aria-disabled", "true");
    else r.el.removeAttribute("aria-disabled");
  }

  private openSub(open: Open, index: number, focusFirst: boolean): void {
    const item = open.items[index];
    if (!item.entry.children) return;
    const depth = this.stack.indexOf(open);
    while (this.stack.length > depth + 1) this.popMenu();
    const r = item.el.getBoundingClientRect();
    item.el.setAttribute("aria-expanded", "true");
    this.pushMenu(item.entry.children(), item.el, r.right - 2, r.top - 3, item.entry.label);
    if (focusFirst) this.focusItem(0, 1);
  }

  private activate(open: Open, index: number, fromKey: boolean): void {
    const { entry } = open.items[index];
    if (this.isDisabled(entry)) return;
    if (entry.children) {
      this.openSub(open, index, fromKey);
      return;
    }
    this.close();
    entry.action?.();
  }

  /** Focuses the item at or after i (in direction dir) of the innermost menu. */
  private focusItem(i: number, dir: number): void {
    const o = this.stack[this.stack.length - 1];
    if (!o || !o.items.length) return;
    const n = o.items.length;
    const k = ((i % n) + n) % n;
    o.items[k].el.focus();
    void dir;
  }

  private topKey(e: KeyboardEvent, i: number): void {
    const n = this.tops.length;
    switch (e.key) {
      case "ArrowRight":
      case "ArrowLeft": {
        const j = (i + (e.key === "ArrowRight" ? 1 : n - 1)) % n;
        if (this.stack.length) this.openTop(j, true);
        else {
          this.setRoving(j);
          this.tops[j].focus();
        }
        break;
      }
      case "ArrowDown":
      case "Enter":
      case " ":
        this.openTop(i, true);
        break;
      case "ArrowUp":
        this.openTop(i, false);
        this.focusItem(-1, -1);
        break;
      case "Escape":
        this.close();
        this.exitBar();
        break;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
  }

  /** Leaving the menu bar returns the focus to where work happens. */
  onExit: () => void = () => {};
  private exitBar(): void {
    this.onExit();
  }

  private menuKey(e: KeyboardEvent, open: Open, index: number): void {
    const depth = this.stack.indexOf(open);
    const n = open.items.length;
    switch (e.key) {
      case "ArrowDown":
        open.items[(index + 1) % n].el.focus();
        break;
      case "ArrowUp":
        open.items[(index + n - 1) % n].el.focus();
        break;
      case "Home":
        open.items[0].el.focus();
        break;
      case "End":
        open.items[n - 1].el.focus();
        break;
      case "Enter":
      case " ":
        this.activate(open, index, true);
        break;
      case "ArrowRight":
        if (open.items[index].entry.children && !this.isDisabled(open.items[index].entry)) this.openSub(open, index, true);
        else this.openTop((this.topIndex + 1) % this.tops.length, true);
        break;
      case "ArrowLeft":
        if (depth > 0) {
          this.popMenu();
          open.parentItem.focus();
        } else this.openTop((this.topIndex + this.tops.length - 1) % this.tops.length, true);
        break;
      case "Escape":
        if (this.stack.length > depth + 1) {
          while (this.stack.length > depth + 1) this.popMenu();
          open.items[index].el.focus();
        } else if (depth > 0) {
          this.popMenu();
          open.parentItem.focus();
        } else {
          const t = this.topIndex;
          this.close();
          this.tops[t]?.focus();
        }
        break;
      case "Tab":
        this.close();
        this.exitBar();
        break;
      default:
        if (e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) {
          const c = e.key.toLowerCase();
          for (let k = 1; k <= n; k++) {
            const r = open.items[(index + k) % n];
            if (r.entry.label.toLowerCase().startsWith(c)) {
              r.el.focus();
              break;
            }
          }
          break;
        }
        return;
    }
    e.preventDefault();
    e.stopPropagation();
  }
}
