// The Recover/Discard prompt as a person meets it: qwfx edit is killed
// (kill -9) with unsaved work; the next `qwfx edit` of the same file offers
// "Recover" or "Discard". SIGTERM keeps the work the same way.
import fs from "node:fs";
import path from "node:path";
import { test, expect, fields, hasEdit, lengthIs, makeRoot, makewav, menu, qwfxTest, shots, startServer, Server, undoSteps } from "./fixtures";

test.skip(!hasEdit(), "qwfx has no edit command in this build");
test.beforeAll(() => fs.mkdirSync(shots, { recursive: true }));

test("after kill -9 the next start offers Recover or Discard; Recover brings back the cut with its history", async ({ page }) => {
  const root = makeRoot();
  const work = path.join(root, "work");
  fs.mkdirSync(work);
  makewav(path.join(root, "stereo.wav"), 20, 2);
  const env = { ...process.env, TMPDIR: work };
  const start = () => startServer(qwfxTest, ["edit", path.join(root, "stereo.wav"), "--root", root, "--no-browser", "--port", "0"], root, env);
  let server: Server = await start();
  try {
    await page.goto(server.url);
    await expect(page.getByRole("application", { name: "stereo.wav" })).toBeVisible();
    const { start: startField, end: endField } = fields(page);
    await startField.fill("3s");
    await startField.press("Enter");
    await expect(startField).toHaveValue("00:03.000");
    await endField.fill("4.5s");
    await endField.press("Enter");
    await expect(endField).toHaveValue("00:04.500");
    await menu(page, "Edit", "Cut");
    await lengthIs(page, 18.5);

    const gone = new Promise((r) => server.proc.once("exit", r));
    server.proc.kill("SIGKILL");
    await gone;
    server = await start();
    await page.goto(server.url);
    const ask = page.getByRole("alertdialog", { name: "Unsaved work of stereo.wav" });
    await expect(ask).toContainText('1 step, the last "Cut"');
    await expect(ask.getByRole("button")).toHaveText(["Recover", "Discard"]);
    await page.screenshot({ path: path.join(shots, "recovery-prompt.png") });
    await ask.getByRole("button", { name: "Recover" }).click();
    await expect(page.getByRole("application", { name: "stereo.wav" })).toBeVisible();
    await lengthIs(page, 18.5);
    await expect(page).toHaveTitle("* stereo.wav - qwfx");
    await menu(page, "Edit");
    await expect(page.getByRole("menuitem", { name: "Undo Cut", exact: true })).toBeVisible();
    await page.keyboard.press("Escape");

    // SIGTERM keeps it too; Discard then opens the file as it is on disk.
    await server.stop();
    server = await start();
    await page.goto(server.url);
    const again = page.getByRole("alertdialog", { name: "Unsaved work of stereo.wav" });
    await again.getByRole("button", { name: "Discard" }).click();
    await lengthIs(page, 20);
    await expect(page).toHaveTitle("stereo.wav - qwfx");
  } finally {
    await server.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test("a new document's work is offered at the next start too: Paste as New, a fade, kill -9, Recover", async ({ page }) => {
  const root = makeRoot();
  const work = path.join(root, "work");
  fs.mkdirSync(work);
  makewav(path.join(root, "stereo.wav"), 6, 2);
  const env = { ...process.env, TMPDIR: work };
  const start = (...file: string[]) => startServer(qwfxTest, ["edit", ...file, "--root", root, "--no-browser", "--port", "0"], root, env);
  let server: Server = await start(path.join(root, "stereo.wav"));
  try {
    await page.goto(server.url);
    await expect(page.getByRole("application", { name: "stereo.wav" })).toBeVisible();
    const { start: startField, end: endField } = fields(page);
    await startField.fill("1s");
    await startField.press("Enter");
    await endField.fill("3s");
    await endField.press("Enter");
    await expect(endField).toHaveValue("00:03.000");
    await menu(page, "Edit", "Copy");
    await menu(page, "Edit", "Paste as New");
    await expect(page.getByRole("application", { name: "Untitled 1" })).toBeVisible();
    await menu(page, "Process", "Fade", "Out");
    await expect.poll(() => undoSteps(page)).toEqual(["Fade Out"]);

    const gone = new Promise((r) => server.proc.once("exit", r));
    server.proc.kill("SIGKILL");
    await gone;
    server = await start();
    await page.goto(server.url);
    const ask = page.getByRole("alertdialog", { name: "Unsaved work of a new document" });
    await expect(ask).toContainText("before a new document (File > New or Paste as New) was saved");
    await expect(ask).toContainText('1 step, the last "Fade Out"');
    await expect(ask.getByRole("button")).toHaveText(["Recover", "Discard"]);
    await page.screenshot({ path: path.join(shots, "recovery-untitled-prompt.png") });
    await ask.getByRole("button", { name: "Recover" }).click();
    await expect(page.getByRole("application", { name: "Untitled 1" })).toBeVisible();
    await lengthIs(page, 2);
    await expect(page).toHaveTitle("* Untitled 1 - qwfx");
    await menu(page, "Edit");
    await expect(page.getByRole("menuitem", { name: "Undo Fade Out", exact: true })).toBeVisible();
    await page.keyboard.press("Escape");

    // Discard leaves nothing to offer at the start after
    await server.stop();
    server = await start();
    await page.goto(server.url);
    await page.getByRole("alertdialog", { name: "Unsaved work of a new document" }).getByRole("button", { name: "Discard" }).click();
    await expect(page.getByRole("alertdialog")).toHaveCount(0);
    await server.stop();
    server = await start();
    await page.goto(server.url);
    await expect(page.getByRole("menuitem", { name: "File", exact: true })).toBeVisible();
    await expect(page.getByRole("alertdialog")).toHaveCount(0);
  } finally {
    await server.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
