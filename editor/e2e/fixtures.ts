// Starting a server for a test: the real `qwfx edit` or the page's mock,
// each on port 0 in a temporary root; the URL is the first line it prints.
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

export async function startServer(cmd: string, args: string[], root: string): Promise<Server> {
  const proc = spawn(cmd, args, { stdio: ["ignore", "pipe", "pipe"] });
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
  };
  return { url, root, proc, stop };
}

export function makeRoot(): string {
  return fs.mkdtempSync(path.join(os.tmpdir(), "qwfx-e2e-"));
}

/** Whether the built qwfx has the edit command (the server may be built without it). */
export function hasEdit(): boolean {
  if (!qwfx) return false;
  try {
    execFileSync(qwfx, ["edit", "--help"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

export function makewav(out: string, seconds: number, channels: number, extra: string[] = []): void {
  execFileSync(path.join(binDir, "makewav"), [out, "--seconds", String(seconds), "--channels", String(channels), ...extra]);
}

type Fixtures = { mock: Server & { open(page: Page, file: string): Promise<void> } };

/** A test with the mock server of the page's API. */
export const test = base.extend<Fixtures>({
  mock: async ({}, use) => {
    const root = makeRoot();
    const s = await startServer(process.execPath, [path.join(__dirname, "mock-server.mjs"), "--page", pageDir, "--qwfx", qwfx, "--op-ms", "1500"], root);
    await use({
      ...s,
      async open(page: Page, file: string) {
        await page.goto(s.url);
        await openFile(page, file);
      },
    });
    await s.stop();
    fs.rmSync(root, { recursive: true, force: true });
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

export { expect };
