// Starting the real `qwfx edit` for a test, on port 0 in a temporary root of
// generated files; the URL is the first line it prints.
import { test as base, expect, Page } from "@playwright/test";
import { ChildProcess, execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

export const qwfx = process.env.QWFX ?? "";
export const binDir = qwfx ? path.dirname(qwfx) : "";
export const buildDir = process.env.QWFX_BUILD ?? (binDir ? path.dirname(binDir) : "");
export const pageDir = path.join(buildDir, "share/qwfx/editor");
export const shots = path.join(buildDir, "e2e-screenshots");

export interface Server {
  url: string;
  root: string;
  proc: ChildProcess;
  stop(): Promise<void>;
}

/**
 * Starts CMD ARGS and waits for the URL it prints. Unless env names a TMPDIR of its own, the
 * server gets a private one, removed when it stops: the work a stopped server leaves (a new
 * document's is offered at every start) reaches no other test.
 */
export async function startServer(cmd: string, args: string[], root: string, env: NodeJS.ProcessEnv = process.env): Promise<Server> {
  const work = env.TMPDIR === process.env.TMPDIR ? fs.mkdtempSync(path.join(os.tmpdir(), "qwfx-e2e-work-")) : null;
  if (work) env = { ...env, TMPDIR: work };
  const proc = spawn(cmd, args, { stdio: ["ignore", "pipe", "pipe"], env });
  let stderr = "";
  proc.stderr!.on("data", (d) => {
    stderr += d;
    if (process.env.QWFX_E2E_VERBOSE) process.stderr.write(d);
  });
  const url = await new Promise<string>((resolve, reject) => {
    let out = "";
    proc.stdout!.on("data", (d) => {
      out += d;
      const nl = out.indexOf("\n");
      if (nl >= 0) resolve(out.slice(0, nl).trim());
    });
    proc.on("exit", (code) => reject(new Error(`${cmd} exited (${code}) before printing its URL: ${stderr}`)));
  });
  const stop = async () => {
    if (proc.exitCode === null && proc.signalCode === null) {
      const gone = new Promise((r) => proc.once("exit", r));
      proc.kill("SIGTERM");
      const t = setTimeout(() => proc.kill("SIGKILL"), 10_000);
      await gone;
      clearTimeout(t);
    }
    if (work) fs.rmSync(work, { recursive: true, force: true });
  };
  return { url, root, proc, stop };
}

export function makeRoot(): string {
  return fs.mkdtempSync(path.join(os.tmpdir(), "qwfx-e2e-"));
}

/** Whether the built qwfx (and its test build) have the edit command. */
export function hasEdit(): boolean {
  if (!qwfx) return false;
  try {
    execFileSync(qwfx, ["edit", "--help"], { stdio: "ignore" });
    execFileSync(path.join(binDir, "qwfx-test"), ["edit", "--help"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

export function makewav(out: string, seconds: number, channels: number, extra: string[] = []): void {
  execFileSync(path.join(binDir, "makewav"), [out, "--seconds", String(seconds), "--channels", String(channels), ...extra]);
}

/** The test build of qwfx (its test switches, QWFX_TEST_EDITOR_HOLD among them), beside qwfx. */
export const qwfxTest = binDir ? path.join(binDir, "qwfx-test") : "";

export interface Editor extends Server {
  /** Goes to the page and opens FILE (relative to the root) through File > Open. */
  open(page: Page, file: string): Promise<void>;
}

/**
 * `qwfx-test edit --root ROOT --no-browser --port 0` on a root of generated files:
 * stereo.wav (20 s, 44100 Hz, two markers without names at 5 s and 12 s, a loop 12..16 s)
 * and mono.wav (8 s, 22050 Hz). Options: hold (QWFX_TEST_EDITOR_HOLD=1: every run waits
 * at its first progress update until cancelled).
 */
export async function startEditor(opts: { hold?: boolean } = {}): Promise<Editor> {
  const root = makeRoot();
  makewav(path.join(root, "stereo.wav"), 20, 2, ["--cue", "220500", "--cue", "529200", "--loop", "529200:705600"]);
  makewav(path.join(root, "mono.wav"), 8, 1, ["--rate", "22050"]);
  const env = { ...process.env, QWFX_TEST_EDITOR_HOLD: opts.hold ? "1" : "0" };
  const s = await startServer(qwfxTest, ["edit", "--root", root, "--no-browser", "--port", "0"], root, env);
  return {
    ...s,
    async stop() {
      await s.stop();
      fs.rmSync(root, { recursive: true, force: true });
    },
    async open(page: Page, file: string) {
      await page.goto(s.url);
      await openFile(page, file);
    },
  };
}

type Fixtures = { editor: Editor; held: Editor };

/** Tests with the real editor: `editor` runs operations, `held` holds every run at its first progress update. */
export const test = base.extend<Fixtures>({
  editor: async ({}, use) => {
    const e = await startEditor();
    await use(e);
    await e.stop();
  },
  held: async ({}, use) => {
    const e = await startEditor({ hold: true });
    await use(e);
    await e.stop();
  },
});

/** File > Open..., pick the file, Open; waits until the waveform names it. */
export async function openFile(page: Page, file: string): Promise<void> {
  await page.getByRole("menuitem", { name: "File", exact: true }).click();
  await page.getByRole("menuitem", { name: "Open...", exact: true }).click();
  const dlg = page.getByRole("dialog", { name: "Open" });
  await dlg.getByRole("option", { name: new RegExp(`^${file.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&")}`) }).click();
  await dlg.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.getByRole("application", { name: path.basename(file) })).toBeVisible();
}

export async function menu(page: Page, title: string, ...path: string[]): Promise<void> {
  await page.getByRole("menuitem", { name: title, exact: true }).click();
  for (const p of path) await page.getByRole("menuitem", { name: p, exact: true }).click();
}

/** The undo steps' names of the active document as the server has them (a run has finished once its step is there). */
export async function undoSteps(page: Page): Promise<string[]> {
  const r = await page.request.get(new URL("/api/state", page.url()).toString());
  const s = (await r.json()) as { active: string | null; documents: { id: string; undo: { text: string }[] }[] };
  return s.documents.find((d) => d.id === s.active)?.undo.map((u) => u.text) ?? [];
}

/** A drag across the middle of the detail view, from x0 to x1 (CSS pixels from its left). */
export async function dragSelect(page: Page, x0: number, x1: number): Promise<void> {
  const box = (await page.locator("canvas.detail").boundingBox())!;
  const y = box.y + 40 + (box.height - 52) / 2;
  await page.mouse.move(box.x + x0, y);
  await page.mouse.down();
  await page.mouse.move(box.x + x1, y, { steps: 6 });
  await page.mouse.up();
}

/** The status bar's position fields. */
export const fields = (page: Page) => ({
  start: page.getByRole("textbox", { name: "Selection start" }),
  end: page.getByRole("textbox", { name: "Selection end" }),
  cursor: page.getByRole("textbox", { name: "Cursor" }),
});

/** Waits until the status bar shows the document's length as seconds. */
export const lengthIs = (page: Page, seconds: number) => expect(page.locator(".doc-info")).toContainText(`\u00B7 ${seconds.toFixed(3)} s`);

/** The chunks of a RIFF WAVE file by id (the first of each). */
export function chunks(file: string): Map<string, Buffer> {
  const b = fs.readFileSync(file);
  expect(b.toString("latin1", 0, 4) + b.toString("latin1", 8, 12)).toBe("RIFFWAVE");
  const out = new Map<string, Buffer>();
  for (let o = 12; o + 8 <= b.length; ) {
    const id = b.toString("latin1", o, o + 4);
    const n = b.readUInt32LE(o + 4);
    if (!out.has(id)) out.set(id, b.subarray(o + 8, o + 8 + n));
    o += 8 + n + (n & 1);
  }
  return out;
}

/**
 * Makes the server's answers late and out of order, as on a loaded machine: each
 * selection, cursor or position request reaches the server after a random delay
 * (so that two sent together may arrive swapped), and each state reaches the page
 * a random while after the server gave it (so that it may come after the answers
 * of requests the server handled later).
 */
export async function lateAnswers(page: Page, maxMs = 150): Promise<void> {
  const wait = () => new Promise((r) => setTimeout(r, Math.random() * maxMs));
  await page.route(/\/api\/doc\/[^/]+\/(select|cursor|position)$/, async (route) => {
    await wait();
    await route.continue();
  });
  await page.route(/\/api\/state(\?|$)/, async (route) => {
    const answer = await route.fetch({ timeout: 60_000 }).catch(() => null);
    if (!answer) return route.abort().catch(() => undefined);
    await wait();
    await route.fulfill({ response: answer }).catch(() => undefined);
  });
}

/** Waits until the server has answered every selection and cursor request the page has asked for. */
export async function answered(page: Page): Promise<void> {
  const marks = () => page.evaluate(() => (window as unknown as { __qwfxMarks: { at: Record<string, number> } }).__qwfxMarks.at);
  await expect.poll(async () => { const at = await marks(); return !at.asked || at.answered > at.asked; }).toBe(true);
}

export { expect };

