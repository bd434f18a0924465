// The page with the real `qwfx edit` (its test build) on generated files:
// menus, selection, fields, keyboard, progress and message boxes, undo
// naming, the questions before closing, the canvas at every pixel ratio.
import fs from "node:fs";
import path from "node:path";
import { Page } from "@playwright/test";
import { test, expect, answered, hasEdit, lateAnswers, menu, shots } from "./fixtures";

test.skip(!hasEdit(), "qwfx has no edit command in this build");
test.beforeAll(() => fs.mkdirSync(shots, { recursive: true }));

/** The detail canvas's lanes: they start below the ruler and the flags (40 px) and end above the loop strip (12 px). */
async function lanes(page: Page) {
  const box = (await page.locator("canvas.detail").boundingBox())!;
  const top = box.y + 40;
  const laneH = (box.height - 40 - 12) / 2;
  const drag = async (x0: number, x1: number, y: number) => {
    await page.mouse.move(box.x + x0, y);
    await page.mouse.down();
    await page.mouse.move(box.x + (x0 + x1) / 2, y, { steps: 3 });
    await page.mouse.move(box.x + x1, y, { steps: 3 });
    await page.mouse.up();
  };
  return { box, top, laneH, drag };
}

test("menus are the plug-in's, in table order, with pictures and the right items disabled", async ({ page, editor }) => {
  const errors: string[] = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(String(e)));
  await editor.open(page, "stereo.wav");
  const bar = page.getByRole("menubar");
  await expect(bar.getByRole("menuitem")).toHaveText(["File", "Edit", "View", "Process", "Effects"]);
  const { top, laneH, drag } = await lanes(page);
  await drag(330, 760, top + laneH);
  await expect(page.getByRole("textbox", { name: "Selection end" })).not.toHaveValue("00:00.000");
  await menu(page, "Process");
  const proc = page.getByRole("menu", { name: "Process" });
  await expect(proc.getByRole("menuitem")).toHaveText([
    "Volume...", "Insert Silence...", "DC Offset...", "Normalize", "Invert/Flip", "Mute", "Reverse", "Smooth",
    "Fade", "Pan", "Swap Channels", "Dither to 8 Bit...",
  ].map((t) => new RegExp(`^${t.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&")}`)));
  const imgs = proc.locator("img");
  await expect(imgs).toHaveCount(12);
  // every picture loaded, at the scale of the screen, 16 CSS pixels square
  for (const img of await imgs.all()) {
    await expect.poll(() => img.evaluate((i: HTMLImageElement) => i.complete && i.naturalWidth)).toBe(16);
    expect(await img.evaluate((i: HTMLImageElement) => [i.getBoundingClientRect().width, getComputedStyle(i).imageRendering])).toEqual([16, "pixelated"]);
  }
  for (const [name, disabled] of [["Volume...", false], ["Reverse", false], ["Swap Channels", false], ["Dither to 8 Bit...", false]] as const)
    expect(await proc.getByRole("menuitem", { name, exact: true }).getAttribute("aria-disabled"), name).toBe(disabled ? "true" : null);
  await expect(proc.getByRole("menuitem", { name: "Reverse", exact: true })).toHaveAttribute("title", "Reverses the selected data.");
  // the picture of the editor in README.md: a selection, the Process menu open
  await page.screenshot({ path: path.join(__dirname, "../../docs/editor-screenshot.png") });
  await page.getByRole("menuitem", { name: "Fade", exact: true }).hover();
  await expect(page.getByRole("menu", { name: "Fade" }).getByRole("menuitem")).toHaveText(["In", "Out"]);
  await page.getByRole("menuitem", { name: "Pan", exact: true }).hover();
  await expect(page.getByRole("menu", { name: "Pan" }).getByRole("menuitem")).toHaveText(["Left to Right", "Right to Left"]);
  // keyboard: Esc closes the submenu, then the menu; arrows walk the bar
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  await expect(page.getByRole("menu")).toHaveCount(0);
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowDown");
  const fx = page.getByRole("menu", { name: "Effects" });
  await expect(fx.getByRole("menuitem")).toHaveText(["Delay/Echo...", "Distortion..."]);
  await expect(fx.getByRole("menuitem", { name: "Delay/Echo...", exact: true })).toBeFocused();
  await page.keyboard.press("ArrowLeft");
  await expect(page.getByRole("menu", { name: "Process" })).toBeVisible();
  await page.keyboard.press("Escape");

  // a mono document: Pan and Swap Channels are disabled, the channel control too
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await page.getByRole("option", { name: /^mono\.wav/ }).dblclick();
  await expect(page.getByRole("application", { name: "mono.wav" })).toBeVisible();
  await menu(page, "Process");
  const p2 = page.getByRole("menu", { name: "Process" });
  await expect(p2.getByRole("menuitem", { name: "Swap Channels", exact: true })).toHaveAttribute("aria-disabled", "true");
  await expect(p2.getByRole("menuitem", { name: "Pan", exact: true })).toHaveAttribute("aria-disabled", "true");
  expect(await p2.getByRole("menuitem", { name: "Reverse", exact: true }).getAttribute("aria-disabled")).toBeNull();
  await expect(page.getByRole("combobox", { name: "Channel" })).toBeDisabled();
  await page.screenshot({ path: path.join(shots, "menus-mono.png") });
  expect(errors).toEqual([]);
});

test("dragging selects by channel, the fields show and take positions, the keys work", async ({ page, editor }) => {
  await editor.open(page, "stereo.wav");
  const wave = page.getByRole("application", { name: "stereo.wav" });
  const { box, top, laneH, drag } = await lanes(page);
  const start = page.getByRole("textbox", { name: "Selection start" });
  const end = page.getByRole("textbox", { name: "Selection end" });
  const channel = page.getByRole("combobox", { name: "Channel" });
  await drag(200, 500, top + laneH * 0.1);
  await expect(channel).toHaveValue("left");
  await drag(200, 500, top + laneH * 1.95);
  await expect(channel).toHaveValue("right");
  await drag(100, 700, top + laneH * 0.6);
  await expect(channel).toHaveValue("both");
  const a = await start.inputValue();
  expect(a).toMatch(/^\d\d:\d\d\.\d{3}$/);
  expect(await end.inputValue()).not.toBe(a);

  // positions in every notation, Enter applies
  await start.fill("1.5s");
  await start.press("Enter");
  await expect(start).toHaveValue("00:01.500");
  // a marker's name: M adds "Marker 3" at the cursor (the file has two markers without names)
  const cursor = page.getByRole("textbox", { name: "Cursor" });
  await cursor.fill("12s");
  await cursor.press("Enter");
  await expect(cursor).toHaveValue("00:12.000");
  await wave.focus();
  await page.keyboard.press("m");
  await expect(page).toHaveTitle("* stereo.wav - qwfx");
  await end.fill("Marker 3");
  await end.press("Enter");
  await expect(end).toHaveValue("00:12.000");
  await page.getByRole("button", { name: "Frames" }).click();
  await expect(start).toHaveValue("66150");
  await expect(end).toHaveValue("529200");
  await page.getByRole("button", { name: "Frames" }).click();
  await cursor.fill("0:03.25");
  await cursor.press("Enter");
  await expect(cursor).toHaveValue("00:03.250");
  await cursor.fill("nowhere");
  await cursor.press("Enter");
  await expect(cursor).toHaveClass(/invalid/);
  await expect(page.locator(".status-text")).toContainText("'nowhere' is not a position");
  await cursor.press("Escape");

  // keyboard on the waveform
  await wave.focus();
  await page.keyboard.press("Control+a");
  await expect(start).toHaveValue("00:00.000");
  await expect(end).toHaveValue("00:20.000");
  await page.keyboard.press("End");
  await expect(cursor).toHaveValue("00:20.000");
  await page.keyboard.press("Home");
  await expect(cursor).toHaveValue("00:00.000");
  await page.keyboard.press("Shift+End");
  await expect(end).toHaveValue("00:20.000");
  await page.keyboard.press("Home");
  await expect(end).toHaveValue("00:00.000");
  await page.keyboard.press("Shift+ArrowRight");
  await page.keyboard.press("Shift+ArrowRight");
  await expect(end).not.toHaveValue("00:20.000");
  await expect(start).toHaveValue("00:00.000");
  // shift-click extends the selection
  await page.mouse.click(box.x + 300, top + laneH);
  await expect.poll(async () => new Set([await start.inputValue(), await end.inputValue(), await cursor.inputValue()]).size).toBe(1);
  await expect(cursor).not.toHaveValue("00:20.000");
  await page.keyboard.down("Shift");
  await page.mouse.click(box.x + 600, top + laneH);
  await page.keyboard.up("Shift");
  await expect.poll(async () => (await start.inputValue()) < (await end.inputValue())).toBe(true);
  await page.getByRole("menuitem", { name: "Edit", exact: true }).click();
  await page.screenshot({ path: path.join(shots, "selection-edit-menu.png") });
});

test("a run shows its progress, keeps the menus disabled, and is cancelled with the host's message", async ({ page, held }) => {
  // every run of this server waits at its first progress update until it is cancelled
  await held.open(page, "stereo.wav");
  await menu(page, "Process", "Reverse");
  // held at its first phase, the host's copy for undo: the operation's name, the phase's caption, the percentage
  const dlg = page.getByRole("dialog", { name: "Progress" });
  await expect(dlg.locator(".box-title")).toHaveText("Reverse");
  const bar = dlg.getByRole("progressbar", { name: "Creating Undo" });
  await expect(bar).toBeVisible();
  await expect(bar).toHaveAttribute("aria-valuenow", "0");
  await expect(dlg).toContainText("0%");
  // the menus open from the keyboard to look at, and every operation in them is disabled while it runs
  await page.keyboard.press("F10");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowDown");
  await expect(page.getByRole("menuitem", { name: "Select All", exact: true })).toBeVisible();
  await expect(page.getByRole("menuitem", { name: "Undo", exact: true })).toHaveAttribute("aria-disabled", "true");
  await page.keyboard.press("ArrowRight");
  await expect(page.getByRole("menu", { name: "View" })).toBeVisible();
  await page.keyboard.press("ArrowRight");
  const proc = page.getByRole("menu", { name: "Process" });
  for (const name of ["Reverse", "Normalize", "Smooth", "Swap Channels", "Fade", "Pan"])
    await expect(proc.getByRole("menuitem", { name, exact: true }), name).toHaveAttribute("aria-disabled", "true");
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: "Cancel" }).click();
  const box = page.getByRole("alertdialog", { name: "Reverse" });
  await expect(box).toContainText("Reverse was stopped; the document is as it was");
  await page.screenshot({ path: path.join(shots, "stopped.png") });
  await box.getByRole("button", { name: "OK" }).click();
  await expect(box).toHaveCount(0);
  await expect(page.getByRole("progressbar")).toHaveCount(0);
  await expect(page).toHaveTitle("stereo.wav - qwfx");
  await menu(page, "Edit");
  await expect(page.getByRole("menuitem", { name: "Undo", exact: true })).toHaveAttribute("aria-disabled", "true");
  await page.keyboard.press("Escape");
});

test("operations are undone and redone by name, History lists them, closing asks first", async ({ page, editor }) => {
  await editor.open(page, "stereo.wav");
  await menu(page, "Process", "Normalize");
  await expect(page).toHaveTitle("* stereo.wav - qwfx");
  await expect(page.getByRole("progressbar")).toHaveCount(0);
  await menu(page, "Edit");
  await expect(page.getByRole("menuitem", { name: "Undo Normalize", exact: true })).toBeVisible();
  await page.getByRole("menuitem", { name: "Undo Normalize", exact: true }).click();
  await menu(page, "Edit");
  await expect(page.getByRole("menuitem", { name: "Redo Normalize", exact: true })).toBeVisible();
  await page.keyboard.press("Escape");
  await page.getByRole("application", { name: "stereo.wav" }).focus();
  await page.keyboard.press("Control+Shift+Z");
  await menu(page, "Edit");
  await expect(page.getByRole("menuitem", { name: "Undo Normalize", exact: true })).toBeVisible();
  await page.getByRole("menuitem", { name: "History", exact: true }).click();
  await expect(page.getByRole("menu", { name: "History" }).getByRole("menuitemcheckbox")).toHaveText(["Opened", "Normalize"]);
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");

  // closing asks first; Cancel keeps the document, Don't Save closes it
  await menu(page, "File", "Close");
  const ask = page.getByRole("alertdialog", { name: "qwfx" });
  await expect(ask).toContainText("Save the changes to stereo.wav");
  await ask.getByRole("button", { name: "Cancel" }).click();
  await expect(page.getByRole("application", { name: "stereo.wav" })).toBeVisible();
  await menu(page, "File", "Close");
  await ask.getByRole("button", { name: "Don't Save" }).click();
  await expect(page.getByRole("application")).toBeHidden();
  await expect(page).toHaveTitle("qwfx");
});

test("the waveform is crisp at device pixel ratios 1, 2 and 3", async ({ browser, editor }) => {
  for (const dpr of [1, 2, 3]) {
    const ctx = await browser.newContext({ deviceScaleFactor: dpr, viewport: { width: 1000, height: 600 } });
    const page = await ctx.newPage();
    await editor.open(page, "stereo.wav");
    const c = page.locator("canvas.detail");
    // both canvases have one device pixel per pixel of the screen
    for (const cv of [c, page.locator("canvas.overview")]) {
      const [w, h, cssW, cssH] = await cv.evaluate((e: HTMLCanvasElement) => [e.width, e.height, e.getBoundingClientRect().width, e.getBoundingClientRect().height]);
      expect(cssW).toBeGreaterThan(100);
      expect(Math.abs(w - cssW * dpr), `width at ${dpr}`).toBeLessThanOrEqual(1);
      expect(Math.abs(h - cssH * dpr), `height at ${dpr}`).toBeLessThanOrEqual(1);
    }
    const img = page.locator(".menu img");
    await menu(page, "Process");
    await expect.poll(() => img.first().evaluate((i: HTMLImageElement) => i.naturalWidth)).toBe(16 * dpr);
    await page.keyboard.press("Escape");
    await page.screenshot({ path: path.join(shots, `dpr${dpr}.png`) });
    await ctx.close();
  }
});

test("Start, End and Cursor typed one after another without waiting build on each other", async ({ page, editor }) => {
  await editor.open(page, "stereo.wav");
  const start = page.getByRole("textbox", { name: "Selection start" });
  const end = page.getByRole("textbox", { name: "Selection end" });
  const cursor = page.getByRole("textbox", { name: "Cursor" });
  await expect(end).toHaveValue("00:20.000");
  // no waits between the steps, and the server's answers late and out of
  // order: each Enter goes out before the server has answered the one before
  await lateAnswers(page);
  await start.fill("1s");
  await start.press("Enter");
  await end.fill("12s");
  await end.press("Enter");
  await start.fill("44100");
  await start.press("Enter");
  await end.fill("0:03.5");
  await end.press("Enter");
  await cursor.fill("2s");
  await cursor.press("Enter");
  await start.fill("1.5s");
  await start.press("Enter");
  await expect(start).toHaveValue("00:01.500");
  await expect(end).toHaveValue("00:03.500");
  await expect(cursor).toHaveValue("00:02.000");
  // what the server holds, not only what the page shows
  await answered(page);
  await page.reload();
  await expect(page.getByRole("application", { name: "stereo.wav" })).toBeVisible();
  await expect(start).toHaveValue("00:01.500");
  await expect(end).toHaveValue("00:03.500");
});
