// The page with the real server: `qwfx edit FILE --no-browser --port 0 --root DIR`.
// Skipped where the built qwfx has no edit command.
import { test as base, expect } from "@playwright/test";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { Server, chunks, dragSelect, hasEdit, makeRoot, makewav, menu, qwfx, qwfxTest, shots, startServer } from "./fixtures";

// hold: the test build with every run held at its first progress update
// until it is cancelled, however fast the machine.
const test = base.extend<{ edit: (file: string, seconds: number, channels: number, hold?: boolean) => Promise<Server> }>({
  edit: async ({}, use) => {
    const started: Server[] = [];
    await use(async (file, seconds, channels, hold = false) => {
      const root = makeRoot();
      makewav(path.join(root, file), seconds, channels);
      const args = ["edit", path.join(root, file), "--no-browser", "--port", "0", "--root", root];
      const s = hold
        ? await startServer(qwfxTest, args, root, { ...process.env, QWFX_TEST_EDITOR_HOLD: "1" })
        : await startServer(qwfx, args, root);
      started.push(s);
      return s;
    });
    for (const s of started) {
      await s.stop();
      fs.rmSync(s.root, { recursive: true, force: true });
    }
  },
});
test.skip(!hasEdit(), "qwfx has no edit command in this build");
test.beforeAll(() => fs.mkdirSync(shots, { recursive: true }));

test("select, reverse, undo, redo, marker, save: the samples are qwfx apply's, byte for byte, the marker where it was put", async ({ page, edit }) => {
  const s = await edit("song.wav", 6, 2);
  await page.goto(s.url);
  const wave = page.getByRole("application", { name: "song.wav" });
  await expect(wave).toBeVisible();
  await dragSelect(page, 200, 600);
  const start = page.getByRole("textbox", { name: "Selection start" });
  await start.fill("1s");
  await start.press("Enter");
  await expect(start).toHaveValue("00:01.000");
  const end = page.getByRole("textbox", { name: "Selection end" });
  await end.fill("3.5s");
  await end.press("Enter");
  await expect(end).toHaveValue("00:03.500");
  await menu(page, "Process", "Reverse");
  await expect(page).toHaveTitle("* song.wav - qwfx");
  await menu(page, "Edit", "Undo Reverse");
  await menu(page, "Edit", "Redo Reverse");
  await menu(page, "Edit");
  await expect(page.getByRole("menuitem", { name: "Undo Reverse", exact: true })).toBeVisible();
  await page.screenshot({ path: path.join(shots, "editor-edit-menu.png") });
  await page.keyboard.press("Escape");
  // a marker at the cursor, 2.25 s in
  const cursor = page.getByRole("textbox", { name: "Cursor" });
  await cursor.fill("99225");
  await cursor.press("Enter");
  await expect(cursor).toHaveValue("00:02.250");
  await wave.focus();
  await page.keyboard.press("m");
  await menu(page, "Edit");
  await expect(page.getByRole("menuitem", { name: "Undo Add Marker", exact: true })).toBeVisible();
  await page.keyboard.press("Escape");
  await wave.focus();
  await page.keyboard.press("Control+s");
  await expect(page).toHaveTitle("song.wav - qwfx");
  const saved = path.join(s.root, "song.wav");
  const want = path.join(s.root, "want.wav");
  const orig = path.join(s.root, "orig.wav");
  makewav(orig, 6, 2);
  execFileSync(qwfx, ["apply", "reverse", orig, "-o", want, "--select", "1s:3.5s", "--quiet"]);
  const [got, exp] = [chunks(saved), chunks(want)];
  expect(got.get("fmt ")!.equals(exp.get("fmt ")!)).toBe(true);
  expect(got.get("data")!.length).toBe(exp.get("data")!.length);
  expect(got.get("data")!.equals(exp.get("data")!)).toBe(true);
  expect(exp.has("cue ")).toBe(false);
  // the cue chunk: one point, at the cursor's frame
  const cue = got.get("cue ")!;
  expect(cue.readUInt32LE(0)).toBe(1);
  expect(cue.readUInt32LE(4 + 20)).toBe(99225);
  const info = execFileSync(qwfx, ["info", saved], { encoding: "utf8" });
  expect(info).toMatch(/^markers:\s+1$/m);
  expect(info).toMatch(/^\s+1\s+frame 99225\s+00:02\.250\s+"Marker 1"$/m);
});

test("a long operation shows its progress and is cancelled", async ({ page, edit }) => {
  const s = await edit("long.wav", 600, 2, true);
  await page.goto(s.url);
  await expect(page.getByRole("application", { name: "long.wav" })).toBeVisible();
  await menu(page, "Process", "Smooth");
  const bar = page.getByRole("progressbar", { name: /.+/ });
  await expect(bar).toBeVisible();
  await page.screenshot({ path: path.join(shots, "editor-progress.png") });
  await page.getByRole("button", { name: "Cancel" }).click();
  const box = page.getByRole("alertdialog");
  await expect(box).toBeVisible();
  await box.getByRole("button").first().click();
  await expect(page).toHaveTitle("long.wav - qwfx");
});

test("a 60-minute file opens and scrolls", async ({ page, edit }) => {
  const s = await edit("hour.wav", 3600, 2);
  await page.goto(s.url);
  const wave = page.getByRole("application", { name: "hour.wav" });
  await expect(wave).toBeVisible();
  await page.getByRole("button", { name: "Zoom In" }).click();
  for (let i = 0; i < 8; i++) await page.getByRole("button", { name: "Zoom In" }).click();
  await page.locator("canvas.detail").hover();
  for (let i = 0; i < 10; i++) await page.mouse.wheel(0, 400);
  await wave.focus();
  await page.keyboard.press("End");
  await expect(page.getByRole("textbox", { name: "Cursor" })).toHaveValue("1:00:00.000");
  await page.screenshot({ path: path.join(shots, "editor-hour.png") });
});
