// The page's habits as a person meets them, against the real `qwfx edit`:
// every key shown in the menus and the browser's own keys left alone, the
// cursor at the start of a new selection, lengths in the End field, a click
// during playback, keys pressed while an operation runs, closing with
// unsaved work, a message answered in another tab.
import fs from "node:fs";
import path from "node:path";
import { Page } from "@playwright/test";
import { test, expect, answered, dragSelect, fields, hasEdit, lateAnswers, menu, shots, undoSteps } from "./fixtures";

test.skip(!hasEdit(), "qwfx has no edit command in this build");
test.beforeAll(() => fs.mkdirSync(shots, { recursive: true }));

test("every key is shown in the menus; Close is Ctrl+Alt+W, and Ctrl+W is left to the browser", async ({ page, editor }) => {
  await editor.open(page, "stereo.wav");
  const shown: [string, string, string][] = [
    ["File", "New...", "Ctrl+Alt+N"],
    ["File", "Open...", "Ctrl+O"],
    ["File", "Save", "Ctrl+S"],
    ["File", "Close", "Ctrl+Alt+W"],
    ["File", "Quit", "Ctrl+Q"],
    ["Edit", "Undo", "Ctrl+Z"],
    ["Edit", "Redo", "Ctrl+Y"],
    ["Edit", "Cut", "Ctrl+X"],
    ["Edit", "Copy", "Ctrl+C"],
    ["Edit", "Paste", "Ctrl+V"],
    ["Edit", "Delete", "Del"],
    ["Edit", "Trim to Selection", "Ctrl+Alt+K"],
    ["Edit", "Duplicate", "Ctrl+D"],
    ["Edit", "Paste as New", "Ctrl+Alt+V"],
    ["Edit", "Select All", "Ctrl+A"],
    ["Edit", "Select None", "Esc"],
    ["Edit", "Add Marker", "M"],
    ["Edit", "Delete Marker", "Del"],
    ["Edit", "Rename Marker", "F2"],
    ["View", "Play", "Space"],
    ["View", "Zoom In", "+"],
    ["View", "Zoom Out", "-"],
  ];
  for (const [title, item, key] of shown) {
    await menu(page, title);
    await expect(page.getByRole("menu", { name: title }).getByRole("menuitem", { name: item, exact: true }).locator(".menu-key"), `${title} > ${item}`).toHaveText(key);
    await page.keyboard.press("Escape");
  }
  await menu(page, "View");
  await page.screenshot({ path: path.join(shots, "habits-view-menu.png") });
  await page.keyboard.press("Escape");

  // the keys do what their items do
  const wave = page.getByRole("application", { name: "stereo.wav" });
  const zoom = page.locator(".zoom-info");
  const before = await zoom.textContent();
  await wave.focus();
  await page.keyboard.press("+");
  await expect(zoom).not.toHaveText(before!);
  await page.keyboard.press("-");
  await expect(zoom).toHaveText(before!);
  await page.keyboard.press("m");
  await expect(page).toHaveTitle("* stereo.wav - qwfx");
  // the new marker's flag: select it, F2 renames it
  const { start, cursor } = fields(page);
  await expect(cursor).toHaveValue("00:00.000");
  const box = (await page.locator("canvas.detail").boundingBox())!;
  await page.mouse.click(box.x + 6, box.y + 30);
  await page.keyboard.press("F2");
  const label = page.getByRole("textbox", { name: "Marker name" });
  await label.fill("Intro");
  await label.press("Enter");
  await start.fill("Intro");
  await start.press("Enter");
  await expect(page.locator(".status-text")).not.toContainText("not a position");

  // Ctrl+W is not the page's: the document stays
  await wave.focus();
  await page.keyboard.press("Control+w");
  await expect(wave).toBeVisible();
  await page.keyboard.press("Control+Alt+w");
  const ask = page.getByRole("alertdialog", { name: "qwfx" });
  await expect(ask).toContainText("Save the changes to stereo.wav before closing?");
  await ask.getByRole("button", { name: "Don't Save" }).click();
  await expect(page.getByRole("application")).toBeHidden();
});

test("a new selection puts the cursor at its start, by drag, Shift+arrow and Select All", async ({ page, editor }) => {
  await editor.open(page, "stereo.wav");
  const { start, end, cursor } = fields(page);
  const wave = page.getByRole("application", { name: "stereo.wav" });
  // right to left
  await dragSelect(page, 700, 300);
  await expect(start).not.toHaveValue("00:00.000");
  const dragStart = await start.inputValue();
  await expect(cursor).toHaveValue(dragStart);
  // a click, then Shift+Left twice, each waited for: the selection grows
  // leftwards from the point clicked and the cursor is at its start
  const box = (await page.locator("canvas.detail").boundingBox())!;
  await page.mouse.click(box.x + 500, box.y + 200);
  await expect.poll(async () => new Set([await start.inputValue(), await end.inputValue(), await cursor.inputValue()]).size).toBe(1);
  const clicked = await cursor.inputValue();
  expect(clicked).not.toBe(dragStart);
  await page.keyboard.press("Shift+ArrowLeft");
  await expect(start).not.toHaveValue(clicked);
  const oneStep = await start.inputValue();
  await page.keyboard.press("Shift+ArrowLeft");
  await expect(start).not.toHaveValue(oneStep);
  const twoSteps = await start.inputValue();
  await expect(end).toHaveValue(clicked);
  await expect(cursor).toHaveValue(twoSteps);
  // the same without waiting, the server's answers late and out of order:
  // each key builds on the one before, not on a state still on its way
  await lateAnswers(page);
  await page.mouse.click(box.x + 300, box.y + 200);
  await page.mouse.click(box.x + 500, box.y + 200);
  await page.keyboard.press("Shift+ArrowLeft");
  await page.keyboard.press("Shift+ArrowLeft");
  await expect(end).toHaveValue(clicked);
  await expect(start).toHaveValue(twoSteps);
  await expect(cursor).toHaveValue(twoSteps);
  await answered(page);
  await page.screenshot({ path: path.join(shots, "habits-quick-shift-arrows.png") });
  await page.reload();
  await expect(end).toHaveValue(clicked);
  await expect(start).toHaveValue(twoSteps);
  await expect(cursor).toHaveValue(twoSteps);
  await cursor.fill("5s");
  await cursor.press("Enter");
  await expect(cursor).toHaveValue("00:05.000");
  await wave.focus();
  await page.keyboard.press("Control+a");
  await expect(end).toHaveValue("00:20.000");
  await expect(cursor).toHaveValue("00:00.000");
  // what the server holds
  await answered(page);
  await page.reload();
  await expect(cursor).toHaveValue("00:00.000");
});

test("the End field takes a length from the start, in every notation; past the end it is held there", async ({ page, editor }) => {
  await editor.open(page, "stereo.wav");
  const { start, end } = fields(page);
  const cases: [string, string, string][] = [
    // start, end as typed, end shown
    ["2s", "+1.5s", "00:03.500"],
    ["2s", "+44100", "00:03.000"],
    ["1.25s", "+0:02.5", "00:03.750"],
    ["2s", "4.5s", "00:04.500"],
    ["15s", "+10s", "00:20.000"],
  ];
  for (const [s, e, want] of cases) {
    await start.fill(s);
    await start.press("Enter");
    await end.fill(e);
    await end.press("Enter");
    await expect(end, `${s} then ${e}`).toHaveValue(want);
  }
  await expect(page.locator(".status-text")).toContainText("+10s goes past the end; the selection ends there.");
  await page.screenshot({ path: path.join(shots, "habits-end-length.png") });
  await end.fill("+nothing");
  await end.press("Enter");
  await expect(end).toHaveClass(/invalid/);
});

test("a click in the waveform during playback plays on from there", async ({ page, editor }) => {
  await editor.open(page, "stereo.wav");
  const asked: number[] = [];
  page.on("request", (r) => {
    const m = /audio\.wav\?start=(\d+)&end=(\d+)/.exec(r.url());
    if (m) asked.push(Number(m[1]));
  });
  await page.getByRole("button", { name: "Play", exact: true }).click();
  await expect(page.getByRole("button", { name: "Play", exact: true })).toHaveClass(/on/);
  await expect.poll(() => asked.length).toBe(1);
  expect(asked[0]).toBe(0);
  const box = (await page.locator("canvas.detail").boundingBox())!;
  await page.mouse.click(box.x + box.width / 2, box.y + 200);
  const { cursor } = fields(page);
  await expect(cursor).not.toHaveValue("00:00.000");
  await expect.poll(() => asked.length).toBe(2);
  // it plays from the frame clicked, which is where the cursor now is
  await page.getByRole("button", { name: "Frames" }).click();
  expect(asked[1]).toBe(Number(await cursor.inputValue()));
  await expect(page.getByRole("button", { name: "Play", exact: true })).toHaveClass(/on/);
  await page.getByRole("button", { name: "Stop" }).click();
  await expect(page.getByRole("button", { name: "Play", exact: true })).not.toHaveClass(/on/);
  // stopped, a click only moves the cursor
  await page.mouse.click(box.x + 100, box.y + 200);
  await expect(cursor).not.toHaveValue(String(asked[1]));
  expect(asked.length).toBe(2);
});

test("keys pressed while an operation runs: Save is queued for its end, Undo is refused, both with a word", async ({ page, held }) => {
  await held.open(page, "stereo.wav");
  const wave = page.getByRole("application", { name: "stereo.wav" });
  await wave.focus();
  await page.keyboard.press("m");
  await expect(page).toHaveTitle("* stereo.wav - qwfx");
  await menu(page, "Process", "Reverse");
  const dlg = page.getByRole("dialog", { name: "Progress" });
  await expect(dlg.getByRole("progressbar")).toBeVisible();
  await page.keyboard.press("Control+z");
  await expect(dlg).toContainText("Reverse is running: Undo Add Marker waits until it has finished (or Cancel it).");
  await page.keyboard.press("Control+s");
  await expect(dlg).toContainText("Save will follow when Reverse has finished.");
  await page.screenshot({ path: path.join(shots, "habits-save-queued.png") });
  await dlg.getByRole("button", { name: "Cancel" }).click();
  const box = page.getByRole("alertdialog", { name: "Reverse" });
  await expect(box).toBeVisible();
  // the run over, the queued save has saved the marker
  await expect(page).toHaveTitle("stereo.wav - qwfx");
  await box.getByRole("button", { name: "OK" }).click();
  // the undo was refused, not queued: the marker is still there
  await menu(page, "Edit");
  await expect(page.getByRole("menuitem", { name: "Undo Add Marker", exact: true })).toBeVisible();
  await page.keyboard.press("Escape");
});

test("closing the page with unsaved work asks first; a message answered in one tab leaves the others", async ({ browser, held }) => {
  const ctx = await browser.newContext();
  const [a, b] = [await ctx.newPage(), await ctx.newPage()];
  await held.open(a, "stereo.wav");
  await b.goto(held.url);
  await expect(b.getByRole("application", { name: "stereo.wav" })).toBeVisible();
  // a run cancelled in one tab: both show the host's message; answered in a, it leaves b
  await menu(a, "Process", "Reverse");
  await a.getByRole("dialog", { name: "Progress" }).getByRole("button", { name: "Cancel" }).click();
  for (const p of [a, b]) await expect(p.getByRole("alertdialog", { name: "Reverse" })).toBeVisible();
  await a.getByRole("alertdialog", { name: "Reverse" }).getByRole("button", { name: "OK" }).click();
  await expect(b.getByRole("alertdialog", { name: "Reverse" })).toHaveCount(0);
  await expect(a.getByRole("alertdialog", { name: "Reverse" })).toHaveCount(0);

  // clean: closing asks nothing
  const asked: string[] = [];
  for (const p of [a, b]) p.on("dialog", (d) => (asked.push(d.type()), void d.dismiss()));
  await b.close({ runBeforeUnload: true });
  await expect.poll(() => b.isClosed()).toBe(true);
  expect(asked).toEqual([]);
  // unsaved work: the browser asks, and staying keeps the page
  await a.getByRole("application", { name: "stereo.wav" }).focus();
  await a.keyboard.press("m");
  await expect(a).toHaveTitle("* stereo.wav - qwfx");
  await a.close({ runBeforeUnload: true });
  await expect.poll(() => asked).toEqual(["beforeunload"]);
  expect(a.isClosed()).toBe(false);
  await ctx.close();
});

test("Edit > Undo and History name each step as its menu item: Fade In, Pan Left to Right, Delete", async ({ page, editor }) => {
  await editor.open(page, "stereo.wav");
  await menu(page, "Process", "Fade", "In");
  await expect.poll(() => undoSteps(page)).toEqual(["Fade In"]);
  await menu(page, "Process", "Pan", "Left to Right");
  await expect.poll(() => undoSteps(page)).toEqual(["Fade In", "Pan Left to Right"]);
  await dragSelect(page, 200, 400);
  await menu(page, "Edit", "Delete");
  await menu(page, "Edit");
  await expect(page.getByRole("menuitem", { name: "Undo Delete", exact: true })).toBeVisible();
  await page.getByRole("menuitem", { name: "History", exact: true }).click();
  const history = page.getByRole("menu", { name: "History" }).getByRole("menuitemcheckbox");
  await expect(history).toHaveText(["Opened", "Fade In", "Pan Left to Right", "Delete"]);
  await page.screenshot({ path: path.join(shots, "habits-history-names.png") });
  // back to just after the fade: the later steps are there to redo, by name
  await page.getByRole("menu", { name: "History" }).getByRole("menuitemcheckbox", { name: "Fade In", exact: true }).click();
  await menu(page, "Edit");
  await expect(page.getByRole("menuitem", { name: "Undo Fade In", exact: true })).toBeVisible();
  await expect(page.getByRole("menuitem", { name: "Redo Pan Left to Right", exact: true })).toBeVisible();
  await page.getByRole("menuitem", { name: "History", exact: true }).click();
  await expect(history).toHaveText(["Opened", "Fade In", "Pan Left to Right", "Delete"]);
  await expect(history.nth(1)).toHaveAttribute("aria-checked", "true");
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
});

test("Save As to a format that loses something asks first; Cancel writes nothing, Export writes a copy; full paths under the root are taken", async ({ page, editor }) => {
  await editor.open(page, "stereo.wav");
  await menu(page, "Process", "Invert/Flip");
  await expect.poll(() => undoSteps(page)).toEqual(["Invert/Flip"]);
  await expect(page).toHaveTitle("* stereo.wav - qwfx");
  const saveAs = async (name: string, shown?: string) => {
    await menu(page, "File", "Save As...");
    const box = page.getByRole("dialog", { name: "Save As" });
    if (shown) await expect(box.getByRole("textbox", { name: "File name" })).toHaveValue(shown);
    await box.getByRole("textbox", { name: "File name" }).fill(name);
    await box.getByRole("button", { name: "Save" }).click();
  };
  const ask = page.getByRole("alertdialog", { name: "Save As" });

  // FLAC keeps the samples but no markers: named, and Cancel changes nothing
  await saveAs("copy.flac", "stereo.wav");  // the box starts from the file's name under the root
  await expect(ask).toContainText("copy.flac will be written as FLAC");
  await expect(ask).toContainText("It keeps no markers or loops: the 2 markers and 1 loop will be left out.");
  await expect(ask).not.toContainText("lossy");
  await page.screenshot({ path: path.join(shots, "habits-save-as-export.png") });
  await ask.getByRole("button", { name: "Cancel" }).click();
  await expect(ask).toHaveCount(0);
  expect(fs.existsSync(path.join(editor.root, "copy.flac"))).toBe(false);
  await expect(page).toHaveTitle("* stereo.wav - qwfx");

  // Ogg Vorbis is lossy too; Export writes the copy and the document stays stereo.wav, unsaved
  await saveAs(path.join(editor.root, "copy.ogg"));
  await expect(ask).toContainText("The format is lossy");
  await expect(ask).toContainText("the 2 markers and 1 loop will be left out");
  await ask.getByRole("button", { name: "Export" }).click();
  await expect(ask).toHaveCount(0);
  await expect.poll(() => fs.existsSync(path.join(editor.root, "copy.ogg"))).toBe(true);
  // what the writer then says names the file as it was typed
  const notices = page.getByRole("alertdialog", { name: "qwfx" });
  await expect(notices).toHaveCount(2);
  await expect(notices.first()).toContainText(`${path.join(editor.root, "copy.ogg")}: `);
  await expect(notices.last()).toContainText("2 cue point(s) and 1 loop(s) were not written");
  for (const n of [notices.first(), notices.last()]) await expect(n).not.toContainText("/proc/self");
  while ((await notices.count()) > 0) await notices.last().getByRole("button", { name: "OK" }).click();
  await expect(page).toHaveTitle("* stereo.wav - qwfx");

  // a full path under the root is a Save As like any other; one outside it is refused
  fs.mkdirSync(path.join(editor.root, "sub"));
  await saveAs(path.join(editor.root, "sub", "full.wav"));
  await expect(page).toHaveTitle("full.wav - qwfx");
  expect(fs.statSync(path.join(editor.root, "sub", "full.wav")).size).toBeGreaterThan(1000);
  const outside = path.join(path.dirname(editor.root), "qwfx-e2e-outside.wav");
  await saveAs(outside, "sub/full.wav");
  const refused = page.getByRole("alertdialog", { name: "qwfx" });
  await expect(refused).toContainText("lies outside the root");
  await page.screenshot({ path: path.join(shots, "habits-save-as-outside.png") });
  await refused.getByRole("button", { name: "OK" }).click();
  expect(fs.existsSync(outside)).toBe(false);
  await saveAs("../up.wav");
  await expect(refused).toContainText("lies outside the root");
  await refused.getByRole("button", { name: "OK" }).click();
  await expect(page).toHaveTitle("full.wav - qwfx");
});
