// The editor's benchmark: `qwfx edit` and its page in chromium, driven by
// playwright, on generated files. Run by bench/editor.sh, which makes the
// files and the build; prints a Markdown report.
//
//   node bench/editor.mjs --qwfx BIN/qwfx --page editor/page --data DIR --file NAME:MINUTES... [--out FILE]
//
// The page's own marks (window.__qwfxMarks: performance.now() of the open
// request, the first draw of the whole waveform, the detail view complete,
// a run's start and end, play and playing) time what the person sees; CDP's
// Performance.getMetrics gives the tab's JS heap, /proc the renderer's and the
// server's peak resident memory (VmHWM). On the file that the operation runs
// on it also times the server's answers to Delete, Undo, Copy, Paste and Undo
// of one minute in the middle and to three saves, beside cp of what an edit
// moves and cp + sync of the file.
import { createRequire } from "node:module";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const args = process.argv.slice(2);
const opt = (n, d) => (args.includes(n) ? args[args.indexOf(n) + 1] : d);
const qwfx = opt("--qwfx");
const pageDir = opt("--page");
const data = opt("--data");
const out = opt("--out", "");
const files = args.flatMap((a, i) => (args[i - 1] === "--file" ? [a] : [])).map((s) => {
  const [name, minutes] = s.split(":");
  return { name, minutes: Number(minutes) };
});
const require = createRequire(path.join(path.resolve(pageDir), "package.json"));
const { chromium } = require("@playwright/test");

const lines = [];
const say = (s = "") => {
  lines.push(s);
  process.stdout.write(s + "\n");
};
const ms = (x) => (x === null || x === undefined ? "-" : `${x.toFixed(x < 10 ? 1 : 0)} ms`);
const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const pct = (v, p) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.floor((v.length * p) / 100))];

function status(pid, field) {
  const m = fs.readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`^${field}:\\s+(\\d+)`, "m"));
  return m ? Number(m[1]) : 0;
}
/** The renderer processes under the browser's process (their greatest VmHWM, kB). */
function rendererHwm(browserPid) {
  const kids = new Map();
  for (const p of fs.readdirSync("/proc").filter((x) => /^\d+$/.test(x))) {
    try {
      const st = fs.readFileSync(`/proc/${p}/stat`, "utf8");
      const ppid = Number(st.slice(st.lastIndexOf(")") + 2).split(" ")[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(p));
    } catch {}
  }
  let best = 0;
  const walk = (pid) => {
    for (const k of kids.get(pid) ?? []) {
      try {
        if (fs.readFileSync(`/proc/${k}/cmdline`, "utf8").includes("--type=renderer")) best = Math.max(best, status(k, "VmHWM"));
      } catch {}
      walk(k);
    }
  };
  walk(browserPid);
  return best;
}

async function startServer(root) {
  const proc = spawn(qwfx, ["edit", "--root", root, "--no-browser", "--port", "0"], { stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((resolve, reject) => {
    let s = "";
    proc.stdout.on("data", (d) => {
      s += d;
      if (s.includes("\n")) resolve(s.split("\n")[0].trim());
    });
    proc.on("exit", (c) => reject(new Error(`qwfx edit exited (${c})`)));
  });
  return { proc, url };
}
const marks = (page) => page.evaluate(() => window.__qwfxMarks);
const now = (page) => page.evaluate(() => performance.now());
async function waitMark(page, name, after, timeout = 120_000) {
  await page.waitForFunction(([n, t]) => (window.__qwfxMarks.at[n] ?? -1) > t, [name, after], { timeout, polling: 5 });
  return (await marks(page)).at[name];
}

// The live preview: Process > Volume... with Live preview on, then a change
// of the fader by a key, from the key to the preview's audio playing (the
// page's marks dialogChange and previewPlaying; previewAnswered between
// them: the server's preview answered), 5 times. Leaves the dialog with
// Cancel.
async function livePreview(page) {
  await page.getByRole("menuitem", { name: "Process", exact: true }).click();
  await page.getByRole("menuitem", { name: "Volume...", exact: true }).click();
  const dlg = page.getByRole("dialog", { name: "Volume" });
  const fader = dlg.getByRole("slider", { name: "Scale factor" });
  await fader.waitFor();
  const t0 = await now(page);
  await dlg.getByRole("checkbox", { name: "Live preview" }).check();
  await waitMark(page, "previewPlaying", t0, 30_000);
  const times = [];
  const answered = [];
  for (let i = 0; i < 5; i++) {
    await fader.focus();
    const t = await now(page);
    await page.keyboard.press(i % 2 ? "ArrowDown" : "ArrowUp");
    const c = await waitMark(page, "dialogChange", t);
    const p = await waitMark(page, "previewPlaying", c, 30_000);
    times.push(p - c);
    answered.push((await marks(page)).at.previewAnswered - c);
    await page.waitForTimeout(300);
  }
  await dlg.getByRole("button", { name: "Cancel", exact: true }).click();
  await dlg.waitFor({ state: "hidden" });
  return { times, answered };
}

// The first waveform on the screen after the open request (the page's mark
// waveformShown: the overview drawn with what the server has read so far),
// and how long cursor requests take while the rest is read.
async function firstWaveform(page, t0) {
  const first = (await waitMark(page, "waveformShown", t0)) - t0;
  const during = await page.evaluate(async () => {
    const out = [];
    for (let i = 0; i < 8; i++) {
      const s = await (await fetch("/api/state")).json();
      if (!s.busy?.reading) break;
      const t = performance.now();
      await fetch(`/api/doc/${s.busy.doc}/cursor`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ frame: 1000 * i }) });
      out.push(performance.now() - t);
    }
    return out;
  });
  return { first, during };
}

async function bench(file, browser) {
  const root = path.join(data, path.basename(file.name, ".wav"));
  const server = await startServer(root);
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1 });
  const page = await ctx.newPage();
  const peaks = [];
  page.on("response", async (r) => {
    if (!r.url().includes("/peaks?")) return;
    const u = new URL(r.url());
    try {
      const q = (n) => Number(u.searchParams.get(n));
      peaks.push({ start: q("start"), end: q("end"), buckets: q("buckets"), bytes: (await r.body()).length });
    } catch {}
  });
  await page.goto(server.url);
  await page.getByRole("menubar").waitFor();
  const r = { file, peaksOverview: null };

  // open through File > Open
  await page.getByRole("menuitem", { name: "File", exact: true }).click();
  await page.getByRole("menuitem", { name: "Open...", exact: true }).click();
  await page.getByRole("option", { name: new RegExp(`^${file.name}`) }).click();
  const opened = page.waitForResponse((x) => x.url().endsWith("/api/open"));
  await page.getByRole("dialog", { name: "Open" }).getByRole("button", { name: "Open", exact: true }).click();
  const openAnswer = await opened;
  await openAnswer.finished();
  r.serverOpen = openAnswer.request().timing().responseEnd;
  const t0 = (await marks(page)).at.open;
  const fw = await firstWaveform(page, t0);
  r.firstWave = fw.first;
  r.duringReading = fw.during;
  r.overviewMs = (await waitMark(page, "overviewDrawn", t0)) - t0;
  r.detail = (await waitMark(page, "detailComplete", t0)) - t0;
  await page.waitForTimeout(500);
  const length = (await openAnswer.json()).length;
  const ov = peaks.filter((p) => p.start === 0 && p.end === length).sort((a, b) => b.buckets - a.buckets)[0];
  r.overview = `${ov?.buckets} buckets, ${ov?.bytes} bytes`;
  const tiles = peaks.filter((p) => p !== ov);
  r.tiles = `${tiles.length}: ${tiles.map((t) => `${t.buckets} buckets ${t.bytes} bytes`).join(", ")}`;

  // zoom in step by step to one frame a pixel, scrolling at each zoom
  const wave = page.getByRole("application", { name: file.name });
  const box = await page.locator("canvas.detail").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const draws = [];
  const settle = [];
  let levels = 0;
  for (;;) {
    const spp = await page.evaluate(() => document.querySelector(".zoom-info").textContent);
    await page.evaluate(() => (window.__qwfxMarks.draws.length = 0));
    for (let i = 0; i < 8; i++) {
      const c0 = (await marks(page)).complete;
      const t = await now(page);
      await page.mouse.wheel(0, i % 2 ? -300 : 600);
      await page.waitForFunction((c) => window.__qwfxMarks.complete > c, c0, { timeout: 30_000, polling: 2 });
      settle.push((await marks(page)).at.detailComplete - t);
    }
    draws.push(...(await marks(page)).draws);
    levels++;
    if (/^1 frame\//.test(spp)) break;
    await wave.focus();
    await page.keyboard.press("+");
  }
  r.levels = levels;
  r.drawMax = Math.max(...draws);
  r.drawP95 = pct(draws, 95);
  r.drawMedian = median(draws);
  r.settleMedian = median(settle);
  r.settleMax = Math.max(...settle);

  // playback in the middle
  await page.getByRole("button", { name: "Zoom All" }).click();
  const mid = `${Math.floor(file.minutes / 2 / 60)}:${String(Math.floor(file.minutes / 2) % 60).padStart(2, "0")}:00`;
  const cursor = page.getByRole("textbox", { name: "Cursor" });
  const play = [];
  for (let i = 0; i < 3; i++) {
    await cursor.fill(mid);
    await cursor.press("Enter");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") !== "Cursor");
    await wave.focus();
    const t = await now(page);
    await page.keyboard.press(" ");
    const p0 = await waitMark(page, "play", t);
    play.push((await waitMark(page, "playing", p0, 20_000)) - p0);
    await page.keyboard.press(" ");
  }
  r.play = median(play);
  r.playMax = Math.max(...play);

  const preview = await livePreview(page);
  r.previewMedian = median(preview.times);
  r.previewMax = Math.max(...preview.times);
  r.previewAnswered = median(preview.answered);

  // an operation on the whole document
  if (file.op) {
    await page.getByRole("menuitem", { name: "Process", exact: true }).click();
    await page.getByRole("menuitem", { name: file.op, exact: true }).click();
    const tr = await waitMark(page, "run", -1);
    const ti = await waitMark(page, "idle", tr, 600_000);
    r.op = ti - tr;
    r.opCurrent = Math.max(await waitMark(page, "overviewDrawn", ti), await waitMark(page, "detailComplete", ti)) - ti;
    const saved = page.waitForResponse((x) => x.url().endsWith("/save"), { timeout: 600_000 });
    await wave.focus();
    await page.keyboard.press("Control+s");
    const savedAnswer = await saved;
    await savedAnswer.finished();
    r.save = savedAnswer.request().timing().responseEnd;

    // editing in the middle: one minute selected through the status bar's fields
    r.edits = await editTimes(page, wave, file);
  }

  const cdp = await ctx.newCDPSession(page);
  await cdp.send("Performance.enable");
  const met = Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  r.jsHeap = met.JSHeapUsedSize / 1024;
  r.jsHeapTotal = met.JSHeapTotalSize / 1024;
  r.renderer = rendererHwm(browser.process?.()?.pid ?? 0);
  r.serverHwm = status(server.proc.pid, "VmHWM");
  await ctx.close();
  server.proc.kill("SIGTERM");
  await new Promise((f) => server.proc.once("exit", f));
  return r;
}

/** The server's answer to the request whose URL ends with suffix, started by act (ms). */
async function answerTime(page, suffix, act) {
  const answered = page.waitForResponse((x) => x.url().endsWith(suffix) && x.request().method() === "POST", { timeout: 600_000 });
  await act();
  const a = await answered;
  await a.finished();
  if (!a.ok()) throw new Error(`${suffix}: ${a.status()} ${await a.text()}`);
  return a.request().timing().responseEnd;
}
async function typeField(page, name, text) {
  const f = page.getByRole("textbox", { name });
  await answerTime(page, name === "Cursor" ? "/cursor" : "/select", async () => {
    await f.fill(text);
    await f.press("Enter");
  });
  await page.waitForFunction((n) => document.activeElement?.getAttribute("aria-label") !== n, name);
}
/** Delete, Undo, Copy + Paste and Undo of one minute in the middle, then Save (each the server's answer, ms). */
async function editTimes(page, wave, file) {
  const mid = `${Math.floor(file.minutes / 2)}:00`;
  const e = {};
  const key = (k) => async () => {
    await wave.focus();
    await page.keyboard.press(k);
  };
  await typeField(page, "Selection start", mid);
  await typeField(page, "Selection end", "+1:00");
  e.del = await answerTime(page, "/edit/delete", key("Delete"));
  const undoFor = async (what) => {
    const b = page.getByRole("button", { name: "Undo", exact: true });
    await page.waitForFunction((w) => {
      const u = [...document.querySelectorAll("button[aria-label=Undo]")][0];
      return u && !u.disabled && u.title === `Undo ${w}`;
    }, what);
    return b;
  };
  await undoFor("Delete");
  e.undoDel = await answerTime(page, "/undo", key("Control+z"));
  await typeField(page, "Selection start", mid);
  await typeField(page, "Selection end", "+1:00");
  e.copy = await answerTime(page, "/edit/copy", key("Control+c"));
  // nothing selected (Esc), the cursor in the middle: Paste inserts there
  await answerTime(page, "/select", key("Escape"));
  await typeField(page, "Cursor", mid);
  // Edit > Paste once the page knows of the clipboard
  e.paste = await answerTime(page, "/edit/paste", async () => {
    for (;;) {
      await page.getByRole("menuitem", { name: "Edit", exact: true }).click();
      const item = page.getByRole("menuitem", { name: "Paste", exact: true });
      if ((await item.getAttribute("aria-disabled")) !== "true") return item.click();
      await page.keyboard.press("Escape");
      await page.waitForTimeout(20);
    }
  });
  await undoFor("Paste");
  e.undoPaste = await answerTime(page, "/undo", key("Control+z"));
  // Save three times (the disk is shared: the median)
  const saves = [];
  for (let i = 0; i < 3; i++) saves.push(await answerTime(page, "/save", key("Control+s")));
  e.save = median(saves);
  e.saves = saves;
  return e;
}
/** cp of bytes bytes of input (median of 3, warm cache), and cp + sync of the whole input over a copy of it (as a
 * save replaces the file), in its directory (ms). */
function copyTimes(input, bytes) {
  const dir = path.dirname(input);
  const part = path.join(dir, "part.bin");
  const fd = fs.openSync(input, "r");
  const buf = Buffer.alloc(bytes);
  fs.readSync(fd, buf, 0, bytes, 44);
  fs.closeSync(fd);
  fs.writeFileSync(part, buf);
  const time = (cmd, before) => {
    const t = [];
    for (let i = 0; i < 3; i++) {
      execFileSync("sh", ["-c", before]);
      const a = process.hrtime.bigint();
      execFileSync("sh", ["-c", cmd]);
      t.push(Number(process.hrtime.bigint() - a) / 1e6);
    }
    fs.rmSync(path.join(dir, "copy.bin"), { force: true });
    return median(t);
  };
  execFileSync("sync");
  const cpPart = time(`cp '${part}' '${dir}/copy.bin'`, `rm -f '${dir}/copy.bin'`);
  const cpSync = time(`cp '${input}' '${dir}/copy.bin' && sync '${dir}/copy.bin'`, `cp '${input}' '${dir}/copy.bin' && sync`);
  fs.rmSync(part, { force: true });
  return { cpPart, cpSync };
}

function applyTime(op, input, runs = 3) {
  const o = path.join(data, "apply-out.wav");
  const t = [];
  for (let i = 0; i < runs; i++) {
    const a = process.hrtime.bigint();
    execFileSync(qwfx, ["apply", op, input, "-o", o, "--quiet"]);
    t.push(Number(process.hrtime.bigint() - a) / 1e6);
  }
  fs.rmSync(o, { force: true });
  return median(t);
}

const browser = await chromium.launch({
  executablePath: process.env.QW_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--autoplay-policy=no-user-gesture-required"],
});
const results = [];
for (const f of files) {
  f.op = f.minutes === Number(opt("--op-minutes", "60")) ? "Reverse" : null;
  results.push(await bench(f, browser));
}
await browser.close();

say(`### The editor (qwfx edit, ${new Date().toISOString().slice(0, 10)}, ${results.length} files, chromium ${browser.version?.() ?? ""})`);
say();
say("| | " + results.map((r) => `${r.file.minutes} min stereo 16-bit`).join(" | ") + " |");
say("|---|" + results.map(() => "---").join("|") + "|");
const row = (t, f) => say(`| ${t} | ${results.map(f).join(" | ")} |`);
row("open: the server's answer", (r) => ms(r.serverOpen));
row("open request to the first waveform on screen (what is read so far)", (r) => ms(r.firstWave));
row("a cursor request while the rest is read: median / max (count)", (r) =>
  r.duringReading.length ? `${ms(median(r.duringReading))} / ${ms(Math.max(...r.duringReading))} (${r.duringReading.length})` : "-");
row("open request to the whole waveform drawn (overview)", (r) => ms(r.overviewMs));
row("open request to the detail view complete", (r) => ms(r.detail));
row("... per minute of sound", (r) => ms(r.overviewMs / r.file.minutes));
row("the overview's peaks request", (r) => r.overview);
row("the other peaks requests on opening (detail tiles)", (r) => r.tiles);
row("zoom levels (halving to 1 frame a pixel), 8 scrolls each", (r) => String(r.levels));
row("a draw of the waveform: median / 95th percentile / max", (r) => `${ms(r.drawMedian)} / ${ms(r.drawP95)} / ${ms(r.drawMax)}`);
row("wheel to the detail view complete (tiles fetched): median / max", (r) => `${ms(r.settleMedian)} / ${ms(r.settleMax)}`);
row("Space to playing, cursor in the middle: median / max of 3", (r) => `${ms(r.play)} / ${ms(r.playMax)}`);
row("live preview: a change in the dialog to its sound playing, median / max of 5", (r) => `${ms(r.previewMedian)} / ${ms(r.previewMax)}`);
row("... of which the server's preview answered (median)", (r) => ms(r.previewAnswered));
row("tab's JS heap used (CDP JSHeapUsedSize) / total", (r) => `${mb(r.jsHeap)} / ${mb(r.jsHeapTotal)}`);
row("renderer process, peak resident (VmHWM)", (r) => mb(r.renderer));
row("server, peak resident (VmHWM)", (r) => mb(r.serverHwm));
for (const r of results.filter((x) => x.edits)) {
  const input = path.join(data, path.basename(r.file.name, ".wav"), r.file.name);
  const e = r.edits;
  // what moves: the frames after the edit point, half the file
  const moves = Math.floor((fs.statSync(input).size - 44) / 2);
  const c = copyTimes(input, moves);
  const edit = (x) => `${ms(x)} (${(x / c.cpPart).toFixed(2)} times cp; goal 1.5 or under 150 ms: ${x <= 1.5 * c.cpPart || x < 150 ? "met" : "missed"})`;
  say();
  say(`Editing one minute in the middle of the ${r.file.minutes}-minute file (the server's answer to each request; ` +
    `\`cp\` of the ${(moves / 1e6).toFixed(0)} MB after the edit point ${ms(c.cpPart)}, \`cp\` + \`sync\` of the whole file over a copy of it ${ms(c.cpSync)}; medians of 3):`);
  say();
  say("| step | time |");
  say("|---|---|");
  say(`| Delete | ${edit(e.del)} |`);
  say(`| Undo of the Delete | ${edit(e.undoDel)} |`);
  say(`| Copy | ${ms(e.copy)} |`);
  say(`| Paste at the cursor | ${edit(e.paste)} |`);
  say(`| Undo of the Paste | ${edit(e.undoPaste)} |`);
  say(`| Save, median of 3 (${e.saves.map(ms).join(", ")}) | ${ms(e.save)} (${(e.save / c.cpSync).toFixed(2)} times cp + sync; goal 1.2: ${e.save <= 1.2 * c.cpSync ? "met" : "missed"}) |`);
}
for (const r of results.filter((x) => x.file.op)) {
  const input = path.join(data, path.basename(r.file.name, ".wav"), r.file.name);
  const apply = applyTime(r.file.op.toLowerCase(), input);
  say();
  say(`${r.file.op} of the whole ${r.file.minutes}-minute file: in the editor ${ms(r.op)} (Process menu to the state without busy), ` +
    `waveform current again ${ms(r.opCurrent)} later; the editor's Save ${ms(r.save)}. ` +
    `\`qwfx apply ${r.file.op.toLowerCase()}\` ${ms(apply)} (median of 3: start, read, operation, save): ` +
    `the editor's run is ${(r.op / apply).toFixed(2)} times the whole of it (more against apply without its save).`);
}
if (out) fs.writeFileSync(out, lines.join("\n") + "\n");
