// The plug-in's parameter dialogs in the page, against the real `qwfx edit`:
// drawn from the module's templates, worked by the dialog procedures on the
// server, presets from the same store as `qwfx presets`, previews, and OK
// giving what `qwfx apply --set` gives.
import { test as base, expect, Locator, Page } from "@playwright/test";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Server, hasEdit, makeRoot, makewav, menu, qwfx, qwfxTest, shots, startServer } from "./fixtures";

// A preset store of the tests' own, for the server and for `qwfx presets`.
const config = fs.mkdtempSync(path.join(os.tmpdir(), "qwfx-e2e-config-"));
process.env.XDG_CONFIG_HOME = config;
const docsShots = process.env.QWFX_DIALOG_SHOTS ?? "";
const SEED = "7";

type Edit = Server & { file: string; orig: string };
const test = base.extend<{ edit: (seconds?: number, extra?: string[]) => Promise<Edit> }>({
  edit: async ({}, use) => {
    const started: Server[] = [];
    await use(async (seconds = 2, extra: string[] = []) => {
      const root = makeRoot();
      const file = path.join(root, "song.wav");
      const orig = path.join(root, "orig.wav");
      makewav(file, seconds, 2);
      fs.copyFileSync(file, orig);
      // The test build, its tick count fixed as `qwfx apply --seed` fixes it.
      const env = { ...process.env, QWFX_TEST_EDITOR_SEED: SEED };
      const s = await startServer(qwfxTest, ["edit", file, "--no-browser", "--port", "0", "--root", root, ...extra], root, env);
      started.push(s);
      return { ...s, file, orig };
    });
    for (const s of started) {
      await s.stop();
      fs.rmSync(s.root, { recursive: true, force: true });
    }
  },
});
test.skip(!hasEdit(), "qwfx has no edit command in this build");
// Crisp pictures; boxes are measured in CSS pixels all the same.
test.use({ deviceScaleFactor: 2 });
test.beforeAll(() => fs.mkdirSync(shots, { recursive: true }));
test.afterAll(() => fs.rmSync(config, { recursive: true, force: true }));

// The six dialogs: their templates' sizes in dialog units, and whether the
// host's frame offers a preview (dwFlags 0x00000008).
const OPS = [
  { menu: "Process", item: "Volume...", caption: "Volume", op: "volume", du: [155, 108], preview: true },
  { menu: "Process", item: "Insert Silence...", caption: "Insert Silence", op: "insert-silence", du: [197, 98], preview: false },
  { menu: "Process", item: "DC Offset...", caption: "DC Offset", op: "dc-offset", du: [174, 71], preview: false },
  { menu: "Process", item: "Dither to 8 Bit...", caption: "Dither to 8 Bit", op: "dither-to-8-bit", du: [174, 71], preview: true },
  { menu: "Effects", item: "Delay/Echo...", caption: "Delay/Echo", op: "delay-echo", du: [193, 127], preview: true },
  { menu: "Effects", item: "Distortion...", caption: "Distortion", op: "distortion", du: [202, 135], preview: true },
];
const opOf = (op: string) => OPS.find((o) => o.op === op)!;

interface TemplateControl { x: number; y: number; cx: number; cy: number; tabstop: boolean; kind: string; name: string; text: string; id: number }
interface Description { template: { caption: string; cx: number; cy: number; controls: TemplateControl[] }; preview: boolean }
interface Controls { controls: { id: number; text: string; check: number; enabled: boolean }[] }

async function open(page: Page, s: Server, op: string): Promise<Locator> {
  const o = opOf(op);
  if (page.url() === "about:blank") {
    await page.goto(s.url);
    await expect(page.getByRole("application", { name: "song.wav" })).toBeVisible();
  }
  await menu(page, o.menu, o.item);
  const dlg = page.getByRole("dialog", { name: o.caption, exact: true });
  await expect(dlg).toBeVisible();
  return dlg;
}

async function api<T>(page: Page, p: string): Promise<T> {
  const r = await page.request.get(new URL(p, page.url()).toString());
  expect(r.ok(), p).toBeTruthy();
  return (await r.json()) as T;
}

async function idle(page: Page): Promise<void> {
  await expect.poll(async () => (await api<{ busy: unknown }>(page, "/api/state")).busy, { timeout: 60_000 }).toBeNull();
}

async function undoDepth(page: Page): Promise<number> {
  return (await api<{ documents: { undo: unknown[] }[] }>(page, "/api/state")).documents[0].undo.length;
}

async function save(page: Page): Promise<void> {
  // Ctrl+S does nothing while the page still shows the run as going: wait
  // until the page, not only the server, is idle (Save enabled again).
  await expect(page.getByRole("button", { name: "Save", exact: true })).toBeEnabled();
  await page.keyboard.press("Control+s");
  await expect.poll(async () => (await api<{ documents: { dirty: boolean }[] }>(page, "/api/state")).documents[0].dirty).toBe(false);
}

/** The 16-bit samples of a WAV file's data chunk. */
function samples(b: Buffer): Int16Array {
  let at = 12;
  while (at + 8 <= b.length && b.toString("latin1", at, at + 4) !== "data") at += 8 + b.readUInt32LE(at + 4);
  const n = Math.min(b.readUInt32LE(at + 4), b.length - at - 8) >> 1;
  return new Int16Array(b.buffer.slice(b.byteOffset + at + 8, b.byteOffset + at + 8 + n * 2));
}

/** The first index where two sample arrays differ, -1 when equal. */
function firstDifference(a: Int16Array, b: Int16Array): number {
  if (a.length !== b.length) return Math.min(a.length, b.length);
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return i;
  return -1;
}

function cliApply(s: Edit, op: string, args: string[]): Buffer {
  const out = path.join(s.root, `cli-${op}.wav`);
  execFileSync(qwfx, ["apply", op, s.orig, "-o", out, "--quiet", "--seed", SEED, ...args]);
  return fs.readFileSync(out);
}

const mulDiv = (v: number, b: number, per: number) => Math.sign(v) * Math.floor((Math.abs(v) * b + per / 2) / per);

test("each dialog opens with its template's controls at their places, named, in template and tab order; Esc changes nothing", async ({ page, edit }) => {
  const s = await edit();
  for (const o of OPS) {
    const dlg = await open(page, s, o.op);
    const d = await api<Description>(page, "/api/dialog");
    expect(d.template.caption).toBe(o.caption);
    expect([d.template.cx, d.template.cy]).toEqual(o.du);
    expect(d.preview).toBe(o.preview);
    // The base units of the font in use, as the page measured them.
    const bx = Number(await dlg.getAttribute("data-base-x")), by = Number(await dlg.getAttribute("data-base-y"));
    expect(bx).toBeGreaterThanOrEqual(5);
    expect(bx).toBeLessThanOrEqual(8);
    expect(by).toBeGreaterThanOrEqual(11);
    expect(by).toBeLessThanOrEqual(16);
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
      // Each field's control is named by its field name.
      if (!c.name) continue;
      if (c.kind === "fader") {
        const f = dlg.getByRole("slider", { name: c.name, exact: true });
        await expect(f).toHaveAttribute("aria-valuemin", /^-?\d+$/);
        await expect(f).toHaveAttribute("aria-valuemax", /^-?\d+$/);
        await expect(f).toHaveAttribute("aria-valuenow", /^-?\d+$/);
      } else if (c.kind === "edit") {
        await expect(dlg.getByRole("spinbutton", { name: c.name, exact: true })).toHaveCount(1);
      } else if (c.kind === "check") {
        await expect(dlg.getByRole("checkbox", { name: c.name, exact: true })).toHaveCount(1);
      }
    }
    // The host's frame.
    for (const name of ["OK", "Cancel", "Save preset...", "Delete preset"]) await expect(dlg.getByRole("button", { name, exact: true })).toHaveCount(1);
    await expect(dlg.getByRole("combobox", { name: "Preset" })).toHaveCount(1);
    await expect(dlg.getByRole("button", { name: "Preview", exact: true })).toHaveCount(o.preview ? 1 : 0);
    await expect(dlg.getByRole("checkbox", { name: "Live preview" })).toHaveCount(o.preview ? 1 : 0);
    // Tab order: the enabled WS_TABSTOP controls in template order, then
    // round through the frame back to the first.
    const enabled = (await api<Controls>(page, "/api/dialog/controls")).controls;
    const tabbable = d.template.controls
      .map((c, i) => ({ c, i }))
      .filter(({ c, i }) => c.tabstop && enabled[i].enabled && ["edit", "check", "radio", "fader"].includes(c.kind))
      // Of a group of radio buttons only the checked one (or the first) takes Tab.
      .filter(({ c, i }) => c.kind !== "radio" || enabled[i].check === 1)
      .map(({ i }) => String(i));
    expect(tabbable.length).toBeGreaterThan(0);
    const where = () => page.evaluate(() => document.activeElement?.closest(".dlg-ctl")?.getAttribute("data-index") ?? document.activeElement?.textContent ?? "");
    await expect.poll(where).toBe(tabbable[0]);
    const seen = [await where()];
    for (let k = 1; k < tabbable.length; k++) {
      await page.keyboard.press("Tab");
      seen.push(await where());
    }
    expect(seen).toEqual(tabbable);
    for (let k = 0; k < 12 && (await where()) !== "OK"; k++) await page.keyboard.press("Tab");
    expect(await where()).toBe("OK");
    for (let k = 0; k < 12 && (await where()) !== tabbable[0]; k++) await page.keyboard.press("Tab");
    expect(await where()).toBe(tabbable[0]);

    await dlg.screenshot({ path: path.join(shots, `dialog-${o.op}.png`) });
    if (docsShots) await dlg.screenshot({ path: path.join(docsShots, `${o.op}.png`) });
    await page.keyboard.press("Escape");
    await expect(dlg).toBeHidden();
    await idle(page);
  }
  const st = await api<{ documents: { undo: unknown[]; dirty: boolean }[]; messages: unknown[] }>(page, "/api/state");
  expect(st.documents[0].undo).toEqual([]);
  expect(st.documents[0].dirty).toBe(false);
  expect(st.messages).toEqual([]);
});

test("the procedures at work: Delay/Echo's decay controls, an accelerator, Distortion's label, a typed length, a clamped value, a spinner", async ({ page, edit }) => {
  const s = await edit();
  let dlg = await open(page, s, "delay-echo");
  const multiple = dlg.getByRole("checkbox", { name: "Multiple delays/echoes" });
  const decay = dlg.getByRole("spinbutton", { name: "Decay time" });
  const decayLabel = dlg.locator(".dlg-static", { hasText: "Decay time" });
  await expect(multiple).not.toBeChecked();
  await expect(decay).toBeDisabled();
  await expect(decayLabel).toHaveClass(/disabled/);
  await multiple.click();
  await expect(multiple).toBeChecked();
  await expect(decay).toBeEnabled();
  await expect(decayLabel).not.toHaveClass(/disabled/);
  // Alt and the label's underlined letter: "&Multiple delays/echoes".
  await page.keyboard.press("Alt+m");
  await expect(multiple).not.toBeChecked();
  await expect(decay).toBeDisabled();
  await page.keyboard.press("Escape");
  await expect(dlg).toBeHidden();
  await idle(page);

  dlg = await open(page, s, "distortion");
  const hard = dlg.getByRole("checkbox", { name: "Hard clip for maximum speaker thrashing" });
  const label = dlg.locator('.dlg-ctl[data-id="106"]');
  await expect(label).toHaveText(/^Curvature/);
  await hard.click();
  await expect(hard).toBeChecked();
  await expect(label).toHaveText(/^Clamp level/);
  await hard.click();
  await expect(label).toHaveText(/^Curvature/);
  await page.keyboard.press("Escape");
  await idle(page);

  dlg = await open(page, s, "insert-silence");
  const length = dlg.getByRole("spinbutton", { name: "Length" });
  const total = dlg.locator('.dlg-ctl[data-id="110"]');
  // What the dialog keeps of 0.29 (its fixed-point reading) and the frames
  // that make at 44100 Hz.
  await length.fill("0.29");
  await length.blur();
  await expect(length).toHaveValue("0.28999");
  await expect(total).toHaveText("12,788");
  // Beyond the range: held at its end when the field is left.
  await length.fill("9999");
  await length.press("Tab");
  await expect(length).toHaveValue("600.00000");
  await expect(total).toHaveText("26,460,000");
  // The spinner steps its buddy edit by 0.1 s; arrow keys in the edit too.
  await dlg.locator('.dlg-ctl[data-id="101"] .dlg-spin-down').click();
  await expect(length).toHaveValue("599.90000");
  await length.focus();
  await page.keyboard.press("ArrowUp");
  await expect(length).toHaveValue("600.00000");
  await page.keyboard.press("ArrowUp");
  await expect(length).toHaveValue("600.00000");
  // A radio button: one of the group.
  await dlg.getByRole("radio", { name: "Start of sample" }).click();
  await expect(dlg.getByRole("radio", { name: "Start of sample" })).toBeChecked();
  await expect(dlg.getByRole("radio", { name: "Cursor" })).not.toBeChecked();
  // What the page shows is what the windows hold on the server.
  const ctl = await api<Controls>(page, "/api/dialog/controls");
  expect(ctl.controls.find((c) => c.id === 100)!.text).toBe("600.00000");
  expect(ctl.controls.find((c) => c.id === 150)!.check).toBe(1);
  await dlg.getByRole("button", { name: "Cancel" }).click();
  await expect(dlg).toBeHidden();
  await idle(page);
  expect(await undoDepth(page)).toBe(0);
});

test("Volume: keys and a drag move the fader with the value text the procedure writes; Preview is apply's result and leaves the document; live preview re-runs", async ({ page, edit }) => {
  const s = await edit();
  const dlg = await open(page, s, "volume");
  const fader = dlg.getByRole("slider", { name: "Scale factor" });
  const valueText = dlg.locator('.dlg-ctl[data-id="100"]');
  await expect(fader).toHaveAttribute("aria-valuenow", "50");
  await expect(valueText).toHaveText("50 %");
  await expect(fader).toBeFocused();
  await page.keyboard.press("ArrowUp");
  await expect(fader).toHaveAttribute("aria-valuenow", "51");
  await expect(valueText).toHaveText("51 %");
  await expect(fader).toHaveAttribute("aria-valuetext", "51 %");
  await page.keyboard.press("End");
  await expect(fader).toHaveAttribute("aria-valuenow", "0");
  await expect(valueText).toHaveText("0 %");
  await page.keyboard.press("Home");
  await expect(valueText).toHaveText("200 %");
  await page.keyboard.press("PageDown");
  await expect.poll(async () => Number(await fader.getAttribute("aria-valuenow"))).toBeLessThan(200);
  // A drag from the bottom to the top, then to the middle.
  const box = (await fader.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height - 2);
  await page.mouse.down();
  await expect(valueText).toHaveText("0 %");
  await page.mouse.move(box.x + box.width / 2, box.y + 2, { steps: 6 });
  await expect(valueText).toHaveText("200 %");
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  // Near the middle once the drag's last message is answered.
  await expect
    .poll(async () => {
      const v = Number(await fader.getAttribute("aria-valuenow"));
      return Math.abs(v - 100) < 20 && (await valueText.textContent()) === `${v} %`;
    })
    .toBe(true);
  // To 50 % by keys.
  await page.keyboard.press("End");
  await expect(valueText).toHaveText("0 %");
  for (let i = 0; i < 50; i++) await page.keyboard.press("ArrowUp");
  await expect(valueText).toHaveText("50 %");

  await dlg.getByRole("button", { name: "Preview" }).click();
  await expect(dlg).toHaveAttribute("data-preview", "1");
  const audio = dlg.locator("audio");
  await expect(audio).toHaveAttribute("src", /preview\.wav\?n=1$/);
  expect(await audio.evaluate((a: HTMLAudioElement) => a.loop)).toBe(false);
  const preview = samples(Buffer.from(await (await page.request.get(new URL("/api/dialog/preview.wav", page.url()).toString())).body()));
  const orig = samples(fs.readFileSync(s.orig));
  // The preview is what apply makes of the whole (short) document: the samples halved.
  const cli = samples(cliApply(s, "volume", ["--set", "Scale factor=50"]));
  expect(firstDifference(preview, cli)).toBe(-1);
  let off = 0, nonzero = 0;
  for (let i = 0; i < orig.length; i++) {
    if (Math.abs(preview[i] - orig[i] / 2) > 1) off++;
    if (orig[i] !== 0) nonzero++;
  }
  expect(off).toBe(0);
  expect(nonzero).toBeGreaterThan(1000);
  // The document itself is as it was.
  const doc = samples(Buffer.from(await (await page.request.get(new URL("/api/doc/d1/audio.wav", page.url()).toString())).body()));
  expect(firstDifference(doc, orig)).toBe(-1);
  expect(await undoDepth(page)).toBe(0);

  // Live preview: a change runs a new one, which plays in a loop.
  await dlg.getByRole("checkbox", { name: "Live preview" }).check();
  await expect.poll(async () => Number(await dlg.getAttribute("data-preview"))).toBeGreaterThanOrEqual(2);
  const n = Number(await dlg.getAttribute("data-preview"));
  await fader.focus();
  await page.keyboard.press("ArrowUp");
  await expect(valueText).toHaveText("51 %");
  await expect.poll(async () => Number(await dlg.getAttribute("data-preview"))).toBeGreaterThan(n);
  expect(await audio.evaluate((a: HTMLAudioElement) => a.loop)).toBe(true);
  const live = samples(Buffer.from(await (await page.request.get(new URL("/api/dialog/preview.wav", page.url()).toString())).body()));
  expect(firstDifference(live, samples(cliApply(s, "volume", ["--set", "Scale factor=51"])))).toBe(-1);
  await page.keyboard.press("Escape");
  await expect(dlg).toBeHidden();
  await idle(page);
  expect(await undoDepth(page)).toBe(0);
});

// OK with given values, then Save: the file qwfx apply makes with the same
// values. Each case sets its values through the page as a person would.
const OK_CASES: { op: string; set: (dlg: Locator, page: Page) => Promise<void>; args: string[] }[] = [
  {
    op: "volume",
    args: ["--set", "Scale factor=30"],
    set: async (dlg, page) => {
      await dlg.getByRole("slider", { name: "Scale factor" }).focus();
      for (let i = 0; i < 20; i++) await page.keyboard.press("ArrowDown");
      await expect(dlg.locator('.dlg-ctl[data-id="100"]')).toHaveText("30 %");
    },
  },
  {
    op: "insert-silence",
    args: ["--set", "Length=0.29", "--set", "Insert at=Start of sample"],
    set: async (dlg) => {
      await dlg.getByRole("spinbutton", { name: "Length" }).fill("0.29");
      await dlg.getByRole("radio", { name: "Start of sample" }).click();
      await expect(dlg.getByRole("radio", { name: "Start of sample" })).toBeChecked();
    },
  },
  {
    op: "dc-offset",
    args: ["--set", "DC Offset=-1234"],
    set: async (dlg) => {
      await dlg.getByRole("spinbutton", { name: "DC Offset" }).fill("-1234");
    },
  },
  {
    op: "dither-to-8-bit",
    args: ["--set", "Dither depth=0.70"],
    set: async (dlg) => {
      await dlg.getByRole("spinbutton", { name: "Dither depth" }).fill("0.7");
    },
  },
  {
    op: "delay-echo",
    args: ["--preset", "Echo chamber", "--set", "Pre-delay/echo=on", "--set", "Decay time=1.5"],
    set: async (dlg) => {
      await dlg.getByRole("combobox", { name: "Preset" }).selectOption({ label: "Echo chamber" });
      await expect(dlg.getByRole("checkbox", { name: "Multiple delays/echoes" })).toBeChecked();
      await dlg.getByRole("checkbox", { name: "Pre-delay/echo" }).click();
      await expect(dlg.getByRole("checkbox", { name: "Pre-delay/echo" })).toBeChecked();
      await dlg.getByRole("spinbutton", { name: "Decay time" }).fill("1.5");
    },
  },
  {
    op: "distortion",
    args: ["--preset", "Fuzz", "--set", "Threshold level=5"],
    set: async (dlg, page) => {
      await dlg.getByRole("combobox", { name: "Preset" }).selectOption({ label: "Fuzz" });
      const t = dlg.getByRole("slider", { name: "Threshold level" });
      await expect(t).toHaveAttribute("aria-valuetext", "2 %");
      await t.focus();
      for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowUp");
      await expect(t).toHaveAttribute("aria-valuetext", "5 %");
    },
  },
];

for (const c of OK_CASES) {
  test(`OK then Save gives qwfx apply's file: ${c.op} ${c.args.join(" ")}`, async ({ page, edit }) => {
    const s = await edit();
    const dlg = await open(page, s, c.op);
    await c.set(dlg, page);
    await dlg.getByRole("button", { name: "OK" }).click();
    await expect(dlg).toBeHidden();
    await idle(page);
    expect(await undoDepth(page)).toBe(1);
    await save(page);
    const got = fs.readFileSync(s.file), want = cliApply(s, c.op, c.args);
    expect(firstDifference(samples(got), samples(want))).toBe(-1);
    expect(got.equals(want)).toBeTruthy();
  });
}

test("Enter is OK: the operation runs with the dialog's values", async ({ page, edit }) => {
  const s = await edit();
  const dlg = await open(page, s, "dc-offset");
  const v = dlg.getByRole("spinbutton", { name: "DC Offset" });
  await v.fill("99999");
  await v.press("Enter");
  await expect(dlg).toBeHidden();
  await idle(page);
  await save(page);
  // Beyond the range: the dialog held it at 32767.
  expect(fs.readFileSync(s.file).equals(cliApply(s, "dc-offset", ["--set", "DC Offset=32767"]))).toBeTruthy();
});

test("presets: a built-in one sets every control; saved in the page, listed by qwfx presets; saved by qwfx presets, shown in the page", async ({ page, edit }) => {
  const s = await edit();
  // Every field of "Slap-back echo" as `qwfx params` lists it.
  const params = execFileSync(qwfx, ["params", "delay-echo"], { encoding: "utf8" });
  const line = params.split("\n").find((l) => l.trim().startsWith("Slap-back echo"))!;
  const values = Object.fromEntries(line.trim().replace(/^Slap-back echo\s+/, "").split(", ").map((kv) => kv.split("=")));
  expect(Object.keys(values).length).toBe(6);
  let dlg = await open(page, s, "delay-echo");
  await dlg.getByRole("checkbox", { name: "Multiple delays/echoes" }).click();
  await dlg.getByRole("spinbutton", { name: "Delay time" }).fill("3");
  await dlg.getByRole("combobox", { name: "Preset" }).selectOption({ label: "Slap-back echo" });
  for (const f of ["Dry out", "Delay out"]) await expect(dlg.getByRole("slider", { name: f })).toHaveAttribute("aria-valuetext", values[f]);
  for (const f of ["Multiple delays/echoes", "Pre-delay/echo"]) await expect(dlg.getByRole("checkbox", { name: f })).toBeChecked({ checked: values[f] === "on" });
  for (const f of ["Delay time", "Decay time"]) await expect(dlg.getByRole("spinbutton", { name: f })).toHaveValue(values[f]);
  await expect(dlg.getByRole("button", { name: "Delete preset" })).toBeDisabled();
  await page.keyboard.press("Escape");
  await idle(page);

  execFileSync(qwfx, ["presets", "save", "volume", "From the CLI", "--set", "Scale factor=120"]);
  dlg = await open(page, s, "volume");
  const preset = dlg.getByRole("combobox", { name: "Preset" });
  const fader = dlg.getByRole("slider", { name: "Scale factor" });
  await preset.selectOption({ label: "From the CLI" });
  await expect(fader).toHaveAttribute("aria-valuenow", "120");
  await fader.focus();
  await page.keyboard.press("ArrowUp");
  await expect(fader).toHaveAttribute("aria-valuetext", "121 %");
  // The store's rules: a built-in name is refused, with the reason shown.
  await dlg.getByRole("button", { name: "Save preset..." }).click();
  let ask = page.getByRole("dialog", { name: "Save preset" });
  await ask.getByRole("textbox", { name: "Preset name" }).fill("");
  await ask.getByRole("button", { name: "OK" }).click();
  await expect(dlg.getByRole("status")).not.toBeEmpty();
  await dlg.getByRole("button", { name: "Save preset..." }).click();
  ask = page.getByRole("dialog", { name: "Save preset" });
  await ask.getByRole("textbox", { name: "Preset name" }).fill("From the page");
  await ask.getByRole("button", { name: "OK" }).click();
  await expect(dlg.getByRole("status")).toContainText("Saved");
  const list = execFileSync(qwfx, ["presets", "list", "volume"], { encoding: "utf8" });
  expect(list).toMatch(/From the page\s+Scale factor=121 %/);
  await expect(dlg.getByRole("button", { name: "Delete preset" })).toBeEnabled();
  await dlg.getByRole("button", { name: "Delete preset" }).click();
  await expect(dlg.getByRole("status")).toContainText("Deleted");
  expect(execFileSync(qwfx, ["presets", "list", "volume"], { encoding: "utf8" })).not.toContain("From the page");
  await expect(preset.locator("option", { hasText: "From the page" })).toHaveCount(0);
  await dlg.getByRole("button", { name: "Cancel" }).click();
  await idle(page);
  expect(await undoDepth(page)).toBe(0);
});
