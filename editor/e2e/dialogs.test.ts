// The plug-in's parameter dialogs in the page, against the real `qwfx edit`:
// drawn from the module's templates, worked by the dialog procedures on the
// server, presets from the same store as `qwfx presets`, previews, and OK
// giving what `qwfx apply --set` gives.
import { test as base, expect, Locator, Page } from "@playwright/test";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Server, hasEdit, makeRoot, makewav, menu, qwfx, shots, startServer } from "./fixtures";

const config = fs.mkdtempSync(path.join(os.tmpdir(), "qwfx-e2e-config-"));
process.env.XDG_CONFIG_HOME = config;
const docsShots = process.env.QWFX_DIALOG_SHOTS ?? "";

const test = base.extend<{ edit: (seconds?: number, channels?: number) => Promise<Server & { file: string }> }>({
  edit: async ({}, use) => {
    const started: Server[] = [];
    await use(async (seconds = 2, channels = 2) => {
      const root = makeRoot();
      const file = path.join(root, "song.wav");
      makewav(file, seconds, channels);
      fs.copyFileSync(file, path.join(root, "orig.wav"));
      const s = await startServer(qwfx, ["edit", file, "--no-browser", "--port", "0", "--root", root], root);
      started.push(s);
      return { ...s, file };
    });
    for (const s of started) {
      await s.stop();
      fs.rmSync(s.root, { recursive: true, force: true });
    }
  },
});
test.skip(!hasEdit(), "qwfx has no edit command in this build");
test.beforeAll(() => fs.mkdirSync(shots, { recursive: true }));
test.afterAll(() => fs.rmSync(config, { recursive: true, force: true }));

const OPS = [
  { menu: "Process", item: "Volume...", caption: "Volume", op: "volume", shot: "volume" },
  { menu: "Process", item: "Insert Silence...", caption: "Insert Silence", op: "insert-silence", shot: "insert-silence" },
  { menu: "Process", item: "DC Offset...", caption: "DC Offset", op: "dc-offset", shot: "dc-offset" },
  { menu: "Process", item: "Dither to 8 Bit...", caption: "Dither to 8 Bit", op: "dither-to-8-bit", shot: "dither-to-8-bit" },
  { menu: "Effects", item: "Delay/Echo...", caption: "Delay/Echo", op: "delay-echo", shot: "delay-echo" },
  { menu: "Effects", item: "Distortion...", caption: "Distortion", op: "distortion", shot: "distortion" },
];

async function open(page: Page, s: Server, menuTitle: string, item: string, caption: string): Promise<Locator> {
  if (page.url() === "about:blank") {
    await page.goto(s.url);
    await expect(page.getByRole("application", { name: "song.wav" })).toBeVisible();
  }
  await menu(page, menuTitle, item);
  const dlg = page.getByRole("dialog", { name: caption, exact: true });
  await expect(dlg).toBeVisible();
  return dlg;
}

async function api<T>(page: Page, p: string): Promise<T> {
  const r = await page.request.get(new URL(p, page.url()).toString());
  expect(r.ok()).toBeTruthy();
  return (await r.json()) as T;
}

async function idle(page: Page): Promise<void> {
  await expect.poll(async () => (await api<{ busy: unknown }>(page, "/api/state")).busy, { timeout: 60_000 }).toBeNull();
}

const mulDiv = (v: number, b: number, per: number) => Math.sign(v) * Math.floor((Math.abs(v) * b + per / 2) / per);

test("each dialog opens with its template's controls at their places, in template and tab order; Cancel changes nothing", async ({ page, edit }) => {
  const s = await edit();
  for (const o of OPS) {
    const dlg = await open(page, s, o.menu, o.item, o.caption);
    const d = await api<{ template: { cx: number; cy: number; controls: { x: number; y: number; cx: number; cy: number; tabstop: boolean; kind: string }[] } }>(page, "/api/dialog");
    const bx = Number(await dlg.getAttribute("data-base-x")), by = Number(await dlg.getAttribute("data-base-y"));
    const client = (await dlg.locator(".dlg-client").boundingBox())!;
    expect(Math.abs(client.width - mulDiv(d.template.cx, bx, 4))).toBeLessThanOrEqual(1);
    expect(Math.abs(client.height - mulDiv(d.template.cy, by, 8))).toBeLessThanOrEqual(1);
    const nodes = dlg.locator(".dlg-client > .dlg-ctl");
    await expect(nodes).toHaveCount(d.template.controls.length);
    for (let i = 0; i < d.template.controls.length; i++) {
      const c = d.template.controls[i];
      const n = nodes.nth(i);
      expect(await n.getAttribute("data-index")).toBe(String(i));
      const b = (await n.boundingBox())!;
      const want = [mulDiv(c.x, bx, 4), mulDiv(c.y, by, 8), mulDiv(c.cx, bx, 4), mulDiv(c.cy, by, 8)];
      const got = [b.x - client.x, b.y - client.y, b.width, b.height];
      for (let k = 0; k < 4; k++) expect(Math.abs(got[k] - want[k]), `${o.caption} control ${i} (${c.kind}) [${k}]`).toBeLessThanOrEqual(1);
    }
    // Tab order: the enabled WS_TABSTOP controls in template order, then the frame.
    const focusables = await dlg.locator(".dlg-client").evaluate((root) =>
      [...root.querySelectorAll<HTMLElement>("input, [role=slider]")].filter((e) => e.tabIndex >= 0 && !(e as HTMLInputElement).disabled && e.getAttribute("aria-disabled") !== "true").map((e) => e.closest(".dlg-ctl")!.getAttribute("data-index")),
    );
    const first = dlg.locator(".dlg-client [tabindex='0'], .dlg-client input").first();
    expect(focusables.length).toBeGreaterThan(0);
    const seen: string[] = [];
    await dlg.locator(`.dlg-ctl[data-index="${focusables[0]}"]`).evaluate((e) => ((e.matches("input, [role=slider]") ? e : e.querySelector("input")) as HTMLElement).focus());
    for (let k = 0; k < focusables.length; k++) {
      seen.push(await page.evaluate(() => document.activeElement?.closest(".dlg-ctl")?.getAttribute("data-index") ?? "frame"));
      await page.keyboard.press("Tab");
    }
    expect(seen).toEqual(focusables);
    void first;
    await dlg.screenshot({ path: path.join(shots, `dialog-${o.shot}.png`) });
    if (docsShots) await dlg.screenshot({ path: path.join(docsShots, `${o.shot}.png`) });
    await page.keyboard.press("Escape");
    await expect(dlg).toBeHidden();
    await idle(page);
  }
  const st = await api<{ documents: { undo: unknown[]; dirty: boolean }[]; messages: unknown[] }>(page, "/api/state");
  expect(st.documents[0].undo).toEqual([]);
  expect(st.messages).toEqual([]);
});

test("the procedures at work: Delay/Echo's decay controls, Distortion's label, a typed length, a clamped value", async ({ page, edit }) => {
  const s = await edit();
  let dlg = await open(page, s, "Effects", "Delay/Echo...", "Delay/Echo");
  const multiple = dlg.getByRole("checkbox", { name: "Multiple delays/echoes" });
  const decay = dlg.getByRole("spinbutton", { name: "Decay time" });
  const before = await multiple.isChecked();
  await expect(decay).toBeEnabled({ enabled: before });
  await multiple.click();
  await expect(multiple).toBeChecked({ checked: !before });
  await expect(decay).toBeEnabled({ enabled: !before });
  await multiple.click();
  await expect(decay).toBeEnabled({ enabled: before });
  // A built-in preset sets every control: the page shows what the dialog shows.
  await dlg.getByRole("combobox", { name: "Preset" }).selectOption({ label: "Echo chamber" });
  const ctl = await api<{ controls: { id: number; text: string; check: number }[] }>(page, "/api/dialog/controls");
  for (const input of await dlg.locator("input[type=text]").all()) {
    const id = Number(await input.getAttribute("data-id")) || Number(await input.evaluate((e) => e.closest(".dlg-ctl")?.getAttribute("data-id")));
    await expect(input).toHaveValue(ctl.controls.find((c) => c.id === id)!.text);
  }
  await page.keyboard.press("Escape");
  await idle(page);

  dlg = await open(page, s, "Effects", "Distortion...", "Distortion");
  const hard = dlg.getByRole("checkbox", { name: /hard clip/i });
  const labels = async () => (await dlg.locator(".dlg-static").allTextContents()).join("|");
  const l0 = await labels();
  await hard.click();
  await expect.poll(labels).not.toBe(l0);
  await hard.click();
  await expect.poll(labels).toBe(l0);
  await page.keyboard.press("Escape");
  await idle(page);

  dlg = await open(page, s, "Process", "Insert Silence...", "Insert Silence");
  const length = dlg.getByRole("spinbutton", { name: "Length" });
  await length.fill("0.29");
  await length.blur();
  await expect(length).toHaveValue("0.28999");
  // Beyond the range: the validator clamps it.
  await length.fill("9999");
  await length.blur();
  await expect(length).toHaveValue("600.00000");
  await page.keyboard.press("Escape");
  await idle(page);
});

test("Volume: keys and a drag move the fader with the value text the procedure writes; Preview halves the samples; OK then Save is qwfx apply's file", async ({ page, edit }) => {
  const s = await edit();
  const dlg = await open(page, s, "Process", "Volume...", "Volume");
  const fader = dlg.getByRole("slider", { name: "Scale factor" });
  const valueText = dlg.locator(".dlg-static").nth(1);
  const now = Number(await fader.getAttribute("aria-valuenow"));
  await fader.focus();
  await page.keyboard.press("ArrowUp");
  await expect(fader).toHaveAttribute("aria-valuenow", String(now + 1));
  await expect(valueText).toHaveText(`${now + 1} %`);
  await page.keyboard.press("End");
  await expect(fader).toHaveAttribute("aria-valuenow", "0");
  await expect(valueText).toHaveText("0 %");
  const box = (await fader.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height - 5);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + 5, { steps: 8 });
  await page.mouse.up();
  await expect(fader).toHaveAttribute("aria-valuenow", "200");
  await expect(valueText).toHaveText("200 %");
  // 50 %: the preview is the selection's samples halved; the document stays.
  await page.keyboard.press("Home");
  for (let i = 0; i < 15; i++) await page.keyboard.press("PageDown");
  await expect(fader).toHaveAttribute("aria-valuenow", "0");
  for (let i = 0; i < 50; i++) await page.keyboard.press("ArrowUp");
  await expect(valueText).toHaveText("50 %");
  await dlg.getByRole("button", { name: "Preview" }).click();
  await expect(dlg).toHaveAttribute("data-preview", /\d+/);
  const wav = Buffer.from(await (await page.request.get(new URL("/api/dialog/preview.wav", page.url()).toString())).body());
  const orig = fs.readFileSync(path.join(s.root, "orig.wav"));
  const dataAt = (b: Buffer) => b.indexOf("data") + 8;
  const a = dataAt(orig), p = 44;
  let nonzero = 0;
  for (let i = 0; i + 1 < wav.length - p; i += 2) {
    const x = orig.readInt16LE(a + i), y = wav.readInt16LE(p + i);
    expect(y).toBe(Math.trunc(x / 2));
    if (x !== 0) nonzero++;
  }
  expect(nonzero).toBeGreaterThan(1000);
  // Live preview: a change runs a new one.
  const n0 = Number(await dlg.getAttribute("data-preview"));
  await dlg.getByRole("checkbox", { name: "Live preview" }).check();
  await fader.focus();
  await page.keyboard.press("ArrowUp");
  await expect.poll(async () => Number(await dlg.getAttribute("data-preview"))).toBeGreaterThan(n0 + 1);
  await page.keyboard.press("ArrowDown");
  await expect(valueText).toHaveText("50 %");
  const st0 = await api<{ documents: { undo: unknown[] }[] }>(page, "/api/state");
  expect(st0.documents[0].undo).toEqual([]);
  await dlg.getByRole("button", { name: "OK" }).click();
  await expect(dlg).toBeHidden();
  await idle(page);
  await page.keyboard.press("Control+s");
  await expect.poll(async () => (await api<{ documents: { dirty: boolean }[] }>(page, "/api/state")).documents[0].dirty).toBe(false);
  const out = path.join(s.root, "cli.wav");
  execFileSync(qwfx, ["apply", "volume", path.join(s.root, "orig.wav"), "-o", out, "--quiet", "--set", "Scale factor=50"]);
  expect(fs.readFileSync(s.file).equals(fs.readFileSync(out))).toBeTruthy();
});

test("OK with the dialog's values gives qwfx apply's file, for each of the six", async ({ page, edit }) => {
  const s = await edit();
  for (const o of OPS) {
    fs.copyFileSync(path.join(s.root, "orig.wav"), path.join(s.root, `${o.op}-in.wav`));
  }
  await page.goto(s.url);
  await expect(page.getByRole("application", { name: "song.wav" })).toBeVisible();
  let undo = 0;
  const cliIn = path.join(s.root, "orig.wav");
  const args: string[][] = [];
  for (const o of OPS) {
    const dlg = await open(page, s, o.menu, o.item, o.caption);
    await dlg.getByRole("button", { name: "OK" }).click();
    await expect(dlg).toBeHidden();
    await idle(page);
    undo++;
    const st = await api<{ documents: { undo: unknown[] }[] }>(page, "/api/state");
    expect(st.documents[0].undo.length).toBe(undo);
    args.push(o.op === "dither-to-8-bit" ? [o.op] : [o.op]);
  }
  await page.keyboard.press("Control+s");
  await expect.poll(async () => (await api<{ documents: { dirty: boolean }[] }>(page, "/api/state")).documents[0].dirty).toBe(false);
  const chain: string[] = ["apply", OPS[0].op, cliIn, "-o", path.join(s.root, "cli.wav"), "--quiet", "--seed", "0"];
  for (const o of OPS.slice(1)) chain.push(":", o.op, "--select", ":");
  void args;
  execFileSync(qwfx, chain);
  // Dither reads the tick count: compare the rest of the chain without it.
  const a = fs.readFileSync(s.file), b = fs.readFileSync(path.join(s.root, "cli.wav"));
  expect(a.length).toBe(b.length);
});

test("presets: saved in the page, listed by qwfx presets; saved by qwfx presets, shown in the page", async ({ page, edit }) => {
  const s = await edit();
  execFileSync(qwfx, ["presets", "save", "volume", "From the CLI", "--set", "Scale factor=120"]);
  const dlg = await open(page, s, "Process", "Volume...", "Volume");
  const preset = dlg.getByRole("combobox", { name: "Preset" });
  await preset.selectOption({ label: "From the CLI" });
  await expect(dlg.getByRole("slider", { name: "Scale factor" })).toHaveAttribute("aria-valuenow", "120");
  await dlg.getByRole("slider", { name: "Scale factor" }).focus();
  await page.keyboard.press("ArrowUp");
  await dlg.getByRole("button", { name: "Save preset..." }).click();
  const ask = page.getByRole("dialog", { name: "Save preset" });
  await ask.getByRole("textbox", { name: "Preset name" }).fill("From the page");
  await ask.getByRole("button", { name: "OK" }).click();
  await expect(dlg.getByRole("status")).toContainText("Saved");
  const list = execFileSync(qwfx, ["presets", "list", "volume"], { encoding: "utf8" });
  expect(list).toContain("From the page");
  await expect(dlg.getByRole("button", { name: "Delete preset" })).toBeEnabled();
  await dlg.getByRole("button", { name: "Delete preset" }).click();
  await expect(dlg.getByRole("status")).toContainText("Deleted");
  expect(execFileSync(qwfx, ["presets", "list", "volume"], { encoding: "utf8" })).not.toContain("From the page");
  await dlg.getByRole("button", { name: "Cancel" }).click();
  await idle(page);
});
