// Editing sound as a person does it, against the real `qwfx edit`: select by
// the status fields, Cut, Paste back, Save, and the file is the original;
// the editing keys; Paste as New, File > New and Save As's formats (the
// menus' keys are habits.test.ts's table).
import fs from "node:fs";
import path from "node:path";
import { Page } from "@playwright/test";
import { test, expect, chunks, fields, hasEdit, lengthIs, menu, shots } from "./fixtures";

test.skip(!hasEdit(), "qwfx has no edit command in this build");
test.beforeAll(() => fs.mkdirSync(shots, { recursive: true }));

/** "00:03.500" for 3.5 s, as the fields show it. */
const shown = (seconds: number) => `00:${seconds.toFixed(3).padStart(6, "0")}`;

/** Types the selection into the Start and End fields, as seconds, each answered before the next. */
async function selectByFields(page: Page, from: number, to: number): Promise<void> {
  const { start, end } = fields(page);
  await start.fill(`${from}s`);
  await start.press("Enter");
  await expect(start).toHaveValue(shown(from));
  await end.fill(`${to}s`);
  await end.press("Enter");
  await expect(end).toHaveValue(shown(to));
}


test("select by the fields, Cut, Paste back, Save: the file holds the original's samples and cue points", async ({ page, editor }) => {
  const file = path.join(editor.root, "stereo.wav");
  const before = chunks(file);
  await editor.open(page, "stereo.wav");
  const wave = page.getByRole("application", { name: "stereo.wav" });
  const { start, end, cursor } = fields(page);

  // 3 s to 4.5 s, by the fields; Cut from the menu
  await selectByFields(page, 3, 4.5);
  await menu(page, "Edit");
  await expect(page.getByRole("menuitem", { name: "Paste", exact: true })).toBeDisabled();
  await page.screenshot({ path: path.join(shots, "editing-edit-menu.png") });
  await page.getByRole("menuitem", { name: "Cut", exact: true }).click();
  await lengthIs(page, 18.5);
  await expect(page).toHaveTitle("* stereo.wav - qwfx");
  await expect(cursor).toHaveValue("00:03.000");
  await expect(start).toHaveValue("00:03.000");
  await expect(end).toHaveValue("00:03.000");
  await menu(page, "Edit");
  await expect(page.getByRole("menuitem", { name: "Undo Cut", exact: true })).toBeVisible();
  await page.keyboard.press("Escape");

  // Paste back with its key at the cursor: the pasted sound is selected
  await wave.focus();
  await page.keyboard.press("Control+v");
  await lengthIs(page, 20.0);
  await expect(start).toHaveValue("00:03.000");
  await expect(end).toHaveValue("00:04.500");
  await page.screenshot({ path: path.join(shots, "editing-pasted.png") });
  await menu(page, "Edit", "History");
  await expect(page.getByRole("menuitem", { name: "Cut", exact: true })).toBeVisible();
  await expect(page.getByRole("menuitem", { name: "Paste", exact: true }).last()).toBeVisible();
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");

  await wave.focus();
  await page.keyboard.press("Control+s");
  await expect(page).toHaveTitle("stereo.wav - qwfx");
  const after = chunks(file);
  expect(after.get("data")!.equals(before.get("data")!)).toBe(true);
  expect(after.get("cue ")?.toString("hex")).toBe(before.get("cue ")?.toString("hex"));
});

test("Delete, Duplicate, Trim by keys; Shift+click extends; Esc selects nothing", async ({ page, editor }) => {
  await editor.open(page, "stereo.wav");
  const wave = page.getByRole("application", { name: "stereo.wav" });
  const { start, end } = fields(page);
  await selectByFields(page, 1, 2);
  await wave.focus();
  await page.keyboard.press("Control+d");
  await lengthIs(page, 21.0);
  await expect(start).toHaveValue("00:02.000");
  await expect(end).toHaveValue("00:03.000");
  await page.keyboard.press("Delete");
  await lengthIs(page, 20.0);
  // Shift+click: the selection reaches to the click
  await selectByFields(page, 0, 1);
  const box = (await page.locator("canvas.detail").boundingBox())!;
  await page.keyboard.down("Shift");
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await page.keyboard.up("Shift");
  await expect(start).toHaveValue("00:00.000");
  await expect(end).not.toHaveValue("00:01.000");
  const extended = await end.inputValue();
  await wave.focus();
  await page.keyboard.press("Control+Alt+k");
  await expect(page.locator(".doc-info")).toContainText(`\u00B7 ${extended.replace(/^00:0?/, "")} s`);
  await page.keyboard.press("Escape");
  await expect(end).toHaveValue("00:00.000");
  await menu(page, "Edit");
  await expect(page.getByRole("menuitem", { name: "Undo Trim to Selection", exact: true })).toBeVisible();
  await expect(page.getByRole("menuitem", { name: "Cut", exact: true })).toBeDisabled();
  await page.keyboard.press("Escape");
});

test("File > New asks 44,100 Hz stereo 16-bit; Copy, Paste into it; Save As offers the formats; Paste as New", async ({ page, editor }) => {
  await editor.open(page, "stereo.wav");
  await selectByFields(page, 1, 2);
  const wave = page.getByRole("application", { name: "stereo.wav" });
  await wave.focus();
  await page.keyboard.press("Control+c");

  await page.keyboard.press("Control+Alt+n");
  const box = page.getByRole("dialog", { name: "New" });
  await expect(box.getByRole("combobox", { name: "Rate" })).toHaveValue("44100");
  await expect(box.getByRole("combobox", { name: "Channels" })).toHaveValue("2");
  await expect(box.getByRole("combobox", { name: "Bits" })).toHaveValue("16");
  await page.screenshot({ path: path.join(shots, "editing-new.png") });
  await box.getByRole("button", { name: "OK" }).click();
  const untitled = page.getByRole("application", { name: "Untitled 1" });
  await expect(untitled).toBeVisible();
  await untitled.focus();
  await page.keyboard.press("Control+v");
  await lengthIs(page, 1.0);
  await expect(page.locator(".zoom-info")).not.toHaveText(/^1 frame/);  // the whole second shown

  // Save of an untitled document asks for its name; the formats are the command line's
  await page.keyboard.press("Control+s");
  const save = page.getByRole("dialog", { name: "Save As" });
  const format = save.getByRole("combobox", { name: "Format" });
  await expect(format.locator("option")).toContainText(["WAV (Microsoft) (.wav)", "AIFF (Apple/SGI) (.aiff)", "FLAC (Free Lossless Audio Codec) (.flac)"]);
  await format.selectOption("flac");
  await expect(save.getByRole("textbox", { name: "File name" })).toHaveValue("Untitled 1.flac");
  await page.screenshot({ path: path.join(shots, "editing-save-as.png") });
  await save.getByRole("button", { name: "Save" }).click();
  await expect(page.getByRole("application", { name: "Untitled 1.flac" })).toBeVisible();
  expect(fs.statSync(path.join(editor.root, "Untitled 1.flac")).size).toBeGreaterThan(1000);

  await menu(page, "Edit", "Paste as New");
  await expect(page.getByRole("application", { name: "Untitled 2" })).toBeVisible();
  await expect(page).toHaveTitle("* Untitled 2 - qwfx");
});
