// Opening a long file: the document is there at once and its waveform fills
// in while the server reads it (slowed by QWFX_TEST_EDITOR_SLOW_OVERVIEW),
// the view works meanwhile, a command that waits for runs is refused with a
// word (Save is queued and follows), and the finished overview is the file's.
import fs from "node:fs";
import path from "node:path";
import { Page } from "@playwright/test";
import { test, expect, hasEdit, makeRoot, makewav, openFile, qwfxTest, shots, startServer } from "./fixtures";

test.skip(!hasEdit(), "qwfx has no edit command in this build");
test.beforeAll(() => fs.mkdirSync(shots, { recursive: true }));

const FRAMES = 5 << 20;

/** The overview's columns with sound drawn through the middle of its first lane, as a share of its width. */
async function drawnShare(page: Page): Promise<number> {
  return page.evaluate(() => {
    const cv = document.querySelector("canvas.overview") as HTMLCanvasElement;
    const ctx = cv.getContext("2d")!;
    const y = Math.floor((cv.height - 1) / 4);
    const row = ctx.getImageData(0, y, cv.width, 1).data;
    let n = 0;
    // The dim waveform colour (#2f7d4a) and the selected one; not the lane, the cursor or the view's frame.
    for (let x = 0; x < cv.width; x++) {
      const [r, g, b] = [row[4 * x], row[4 * x + 1], row[4 * x + 2]];
      if ((r === 0x2f && g === 0x7d && b === 0x4a) || (r === 0x0d && g === 0x3a && b === 0x1e)) n++;
    }
    return n / cv.width;
  });
}

test("a long file shows at once, its waveform filling in; commands wait for the reading; the finished overview is the file's", async ({ page }) => {
  const root = makeRoot();
  makewav(path.join(root, "long.wav"), 0, 2, ["--frames", String(FRAMES), "--seed", "5"]);
  const env = { ...process.env, QWFX_TEST_EDITOR_SLOW_OVERVIEW: "800" };
  const server = await startServer(qwfxTest, ["edit", "--root", root, "--no-browser", "--port", "0"], root, env);
  try {
    await page.goto(server.url);
    await openFile(page, "long.wav");
    const progress = page.getByRole("dialog", { name: "Progress" });
    await expect(progress).toBeVisible();
    await expect(progress).toContainText("Reading long.wav");

    // Drawn as it comes: a part first, more later, while it reads.
    await expect.poll(() => drawnShare(page)).toBeGreaterThan(0.1);
    const early = await drawnShare(page);
    expect(early).toBeLessThan(0.8);
    await page.screenshot({ path: path.join(shots, "reading-in-progress.png") });

    // The view works meanwhile: zoom, and a click places the cursor.
    const wave = page.getByRole("application", { name: "long.wav" });
    const zoom = await page.locator(".zoom-info").textContent();
    await wave.focus();
    await page.keyboard.press("+");
    await expect(page.locator(".zoom-info")).not.toHaveText(zoom!);
    const box = (await page.locator("canvas.detail").boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await expect(page.getByRole("textbox", { name: "Cursor" })).not.toHaveValue("00:00.000");

    // A command that waits for runs: refused with a word, the menus greyed.
    await wave.focus();
    await page.keyboard.press("m");
    await expect(progress).toContainText("Add Marker waits until the reading of long.wav has finished (Cancel closes it).");
    await page.getByRole("menuitem", { name: "Process", exact: true }).click();
    await expect(page.getByRole("menu", { name: "Process" }).getByRole("menuitem", { name: "Reverse", exact: true })).toBeDisabled();
    await page.keyboard.press("Escape");
    expect(await drawnShare(page)).toBeGreaterThan(early);
    // Save waits for the reading, and follows it.
    const saved = page.waitForResponse((r) => r.url().endsWith("/api/doc/d1/save"), { timeout: 30_000 });
    await wave.focus();
    await page.keyboard.press("Control+s");
    await expect(progress).toContainText("Save will follow when the reading of long.wav has finished.");
    await page.screenshot({ path: path.join(shots, "reading-command-waits.png") });

    // Finished: the box goes, the whole overview is drawn and is the file's.
    await expect(progress).toBeHidden({ timeout: 30_000 });
    expect((await saved).status()).toBe(200);
    await expect.poll(() => drawnShare(page)).toBeGreaterThan(0.97);
    await page.screenshot({ path: path.join(shots, "reading-done.png") });
    const check = await page.evaluate(async (frames) => {
      const n = (document.querySelector("canvas.overview") as HTMLCanvasElement).width;
      const peaks = new Int16Array(await (await fetch(`/api/doc/d1/peaks?start=0&end=${frames}&buckets=${n}`)).arrayBuffer());
      const wav = new Int16Array((await (await fetch("/api/doc/d1/audio.wav")).arrayBuffer()).slice(44));
      let wrong = 0;
      for (let b = 0; b < n; b++) {
        const a = Math.floor((b * frames) / n), e = Math.floor(((b + 1) * frames) / n);
        for (let c = 0; c < 2; c++) {
          let lo = 32767, hi = -32768;
          for (let f = a; f < e; f++) {
            const v = wav[2 * f + c];
            if (v < lo) lo = v;
            if (v > hi) hi = v;
          }
          // The overview rounds each bucket out to whole buckets of its level: it holds at least the bucket's own.
          const plo = peaks[4 * b + 2 * c], phi = peaks[4 * b + 2 * c + 1];
          if (plo > lo || phi < hi || plo > phi) wrong++;
        }
      }
      return { wrong, buckets: n };
    }, FRAMES);
    expect(check.wrong).toBe(0);
    expect(check.buckets).toBeGreaterThan(100);

    // Once read, a run goes as ever.
    await page.getByRole("menuitem", { name: "Process", exact: true }).click();
    await expect(page.getByRole("menu", { name: "Process" }).getByRole("menuitem", { name: "Reverse", exact: true })).toBeEnabled();
    await page.keyboard.press("Escape");

    // Cancel while a file is read closes it and leaves the other.
    makewav(path.join(root, "other.wav"), 0, 2, ["--frames", String(FRAMES), "--seed", "6"]);
    await openFile(page, "other.wav");
    await expect(progress).toContainText("Reading other.wav");
    await progress.getByRole("button", { name: "Cancel" }).click();
    await expect(progress).toBeHidden();
    await expect(page.getByRole("application", { name: "long.wav" })).toBeVisible();
    const state = await page.evaluate(async () => (await fetch("/api/state")).json());
    expect(state.documents.map((d: { name: string }) => d.name)).toEqual(["long.wav"]);
  } finally {
    await server.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
