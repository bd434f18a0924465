// The Recover/Discard prompt as a person meets it: qwfx edit is killed
// (kill -9) with unsaved work; the next `qwfx edit` of the same file offers
// "Recover" or "Discard". SIGTERM keeps the work the same way.
import fs from "node:fs";
import path from "node:path";
import { test, expect, fields, hasEdit, lengthIs, makeRoot, makewav, menu, qwfxTest, shots, startServer, Server } from "./fixtures";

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
