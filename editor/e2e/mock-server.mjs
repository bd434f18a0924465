// A stand-in for `qwfx edit` that speaks the page's API from memory, with
// generated sound (no samples, only peaks) and the plug-in's real menus and
// pictures taken from the built qwfx (`qwfx list`, `qwfx icons`). The page's
// own tests run against it, so that they test the page alone; the tests of
// the real server are in editor.spec.ts.
//
//   node mock-server.mjs --page DIR --qwfx PATH   prints http://127.0.0.1:PORT/?token=T
import http from "node:http";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";

const arg = (n, d) => {
  const i = process.argv.indexOf(n);
  return i > 0 ? process.argv[i + 1] : d;
};
const pageDir = arg("--page");
const qwfx = arg("--qwfx");
const opMs = Number(arg("--op-ms", "400"));
const token = crypto.randomBytes(32).toString("hex");
const iconDirs = {};
for (const s of [1, 2, 3]) {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), "qwfx-mock-icons-"));
  execFileSync(qwfx, ["icons", d, "--scale", String(s)]);
  iconDirs[s] = d;
}
process.on("exit", () => Object.values(iconDirs).forEach((d) => fs.rmSync(d, { recursive: true, force: true })));
// The test runner ends the server with a signal: exit, so that the icons go.
for (const sig of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(sig, () => process.exit(0));
// The table: qwfx list gives name, menu, text, description in table order.
const table = execFileSync(qwfx, ["list"], { encoding: "utf8" })
  .split("\n")
  .filter((l) => /^[a-z0-9-]+\s+(Process|Effects)\s/.test(l))
  .map((l, index) => {
    const m = l.match(/^(\S+)\s+(Process|Effects)\s+(.+?)\s{2,}(.+)$/);
    const label = m[3];
    let text = label;
    let sub = "";
    for (const [t, s] of [["Fade", ["In", "Out"]], ["Pan", ["Left to Right", "Right to Left"]]])
      for (const x of s) if (label === `${t} ${x}`) [text, sub] = [t, x];
    return {
      index, name: m[1], menu: m[2] === "Process" ? 100 : 101, text, sub, label, description: m[4], picture: index,
      dialog: label.endsWith("..."), stereoOnly: ["pan-left-to-right", "pan-right-to-left", "swap-channels"].includes(m[1]),
    };
  });

const files = [
  { path: "stereo.wav", size: 4 * 44100 * 20, channels: 2, length: 44100 * 20 },
  { path: "mono.wav", size: 2 * 22050 * 8, channels: 1, length: 22050 * 8, rate: 22050 },
  { path: "long/hour.wav", size: 4 * 44100 * 3600, channels: 2, length: 44100 * 3600 },
];
let version = 1;
let nextId = 1;
const docs = [];
let active = null;
let busy = null;
let messages = [];
let waiters = [];
const bump = () => {
  version++;
  const w = waiters;
  waiters = [];
  w.forEach((f) => f());
};
const pub = (d) => ({ ...d, ops: undefined });
const stateJson = () => ({
  version, documents: docs.map(pub), active, busy, messages, root: "/mock/root", undoLimit: 1 << 30, workBytes: 0,
});
function open(p) {
  const f = files.find((x) => x.path === p);
  if (!f) throw [404, "No such file"];
  const d = {
    id: `d${nextId++}`, name: path.basename(p), path: p, dirty: false, rate: f.rate ?? 44100, channels: f.channels, bits: 16,
    length: f.length, selection: { start: 0, end: 0, channel: "both" }, cursor: 0,
    markers: [{ id: "m1", frame: Math.floor(f.length * 0.25), label: "verse" }, { id: "m2", frame: Math.floor(f.length * 0.6), label: "chorus" }],
    loops: [{ start: Math.floor(f.length * 0.6), end: Math.floor(f.length * 0.8), kind: "forward" }],
    undo: [], redo: [], peaksVersion: 1,
  };
  docs.push(d);
  active = d.id;
  bump();
  return d;
}
function amp(d, f, c) {
  const t = f / d.rate;
  const beat = 0.35 + 0.65 * Math.abs(Math.sin(t * Math.PI * 0.9 + c));
  const env = Math.min(1, t * 2) * Math.min(1, (d.length - f) / d.rate);
  return Math.max(0, Math.min(1, beat * env * (0.55 + 0.25 * Math.sin(t * 0.21))));
}
function peaks(d, start, end, n) {
  const buf = Buffer.alloc(n * d.channels * 4);
  let o = 0;
  for (let b = 0; b < n; b++) {
    const a = start + Math.floor((b * (end - start)) / n);
    for (let c = 0; c < d.channels; c++) {
      let v = amp(d, a, c) * (d.peaksVersion % 2 ? 1 : 0.6);
      const jitter = 0.85 + 0.15 * Math.sin(a * 0.013 + c);
      v = Math.round(v * jitter * 32000);
      buf.writeInt16LE(-v, o);
      buf.writeInt16LE(v, o + 2);
      o += 4;
    }
  }
  return buf;
}
function position(d, text) {
  let m;
  if (/^\d+$/.test(text)) return Number(text);
  if ((m = text.match(/^(\d+(?:\.\d+)?)s$/))) return Math.round(Number(m[1]) * d.rate);
  if ((m = text.match(/^(?:(\d+):)?(\d+):(\d+(?:\.\d+)?)$/))) return Math.round(((Number(m[1] ?? 0) * 60 + Number(m[2])) * 60 + Number(m[3])) * d.rate);
  const mk = d.markers.find((x) => x.label === text);
  if (mk) return mk.frame;
  throw [400, `"${text}" is not a position: no marker has that name (there are ${d.markers.map((x) => x.label).join(", ")})`];
}
function run(d, item) {
  if (busy) throw [409, "busy"];
  busy = { doc: d.id, operation: item.label, caption: item.label, percent: 0, timeLeft: null };
  bump();
  const steps = 20;
  let k = 0;
  const timer = setInterval(() => {
    if (!busy) return clearInterval(timer);
    if (busy.stop) {
      clearInterval(timer);
      busy = null;
      messages.push({ id: `msg${nextId++}`, kind: "warning", title: item.label, text: `${item.label} was stopped; the document is as it was.`, buttons: ["OK"] });
      bump();
      return;
    }
    k++;
    busy.percent = Math.round((k / steps) * 100);
    busy.timeLeft = `0:${String(Math.ceil(((steps - k) * opMs) / steps / 1000)).padStart(2, "0")}`;
    if (k >= steps) {
      clearInterval(timer);
      busy = null;
      d.undo.push({ text: item.label });
      d.redo = [];
      d.dirty = true;
      d.peaksVersion++;
    }
    bump();
  }, opMs / steps);
}

function send(res, code, body, type = "application/json") {
  const data = type === "application/json" ? JSON.stringify(body) : body;
  res.writeHead(code, {
    "Content-Type": type,
    "Content-Security-Policy":
      "default-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; style-src 'self'; script-src 'self'; object-src 'none'; frame-ancestors 'none'; base-uri 'none'",
    "X-Content-Type-Options": "nosniff",
    "Cache-Control": "no-store",
  });
  res.end(data);
}
const server = http.createServer(async (req, res) => {
  const url = new URL(req.url, "http://x");
  const p = url.pathname;
  try {
    if (p === "/" && url.searchParams.get("token")) {
      if (url.searchParams.get("token") !== token) throw [403, "bad token"];
      res.writeHead(303, { Location: "/", "Set-Cookie": `qwfx_token=${token}; HttpOnly; SameSite=Strict; Path=/` });
      return res.end();
    }
    if (!(req.headers.cookie ?? "").includes(`qwfx_token=${token}`)) throw [401, "no token"];
    if (!p.startsWith("/api/")) {
      const file = path.join(pageDir, p === "/" ? "index.html" : path.normalize(p).replace(/^\/+/, ""));
      const type = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" }[path.extname(file)] ?? "application/octet-stream";
      return send(res, 200, fs.readFileSync(file), type);
    }
    let body = {};
    if (req.method !== "GET") {
      let s = "";
      for await (const c of req) s += c;
      body = s ? JSON.parse(s) : {};
    }
    const seg = p.split("/").slice(2);
    const doc = seg[0] === "doc" ? docs.find((d) => d.id === seg[1]) : null;
    if (seg[0] === "doc" && !doc) throw [404, "no such document"];
    const q = (n) => Number(url.searchParams.get(n));
    const r = `${req.method} ${seg[0] === "doc" ? seg.slice(2).join("/").replace(/^markers\/.+/, "markers/ID") : seg.join("/")}`;
    switch (r) {
      case "GET state": {
        const since = url.searchParams.get("since");
        if (since !== null && Number(since) >= version) await new Promise((f) => { waiters.push(f); setTimeout(f, 25000); });
        return send(res, 200, stateJson());
      }
      case "GET plugin":
        return send(res, 200, { name: "Effects", menus: [100, 101].map((id) => ({ id, title: id === 100 ? "Process" : "Effects", items: table.filter((t) => t.menu === id) })) });
      case "GET files":
        return send(res, 200, { root: "/mock/root", files: files.map(({ path, size }) => ({ path, size })) });
      case "POST open": return send(res, 200, open(body.path));
      case "POST activate": active = body.id; bump(); return send(res, 200, {});
      case "POST close": {
        const d = docs.find((x) => x.id === body.id);
        if (d.dirty && !body.force) throw [409, "unsaved changes", { dirty: true }];
        docs.splice(docs.indexOf(d), 1);
        active = docs[0]?.id ?? null;
        bump();
        return send(res, 200, {});
      }
      case "POST quit": {
        const dirty = docs.filter((d) => d.dirty).map((d) => d.name);
        if (dirty.length && !body.force) throw [409, "unsaved changes", { dirty }];
        send(res, 200, {});
        return setTimeout(() => process.exit(0), 50);
      }
      case "POST cancel": if (busy) busy.stop = true; return send(res, 200, {});
      default: break;
    }
    if (seg[0] === "picture") {
      const item = table.find((t) => t.picture === Number(seg[1]));
      const s = Math.max(1, Math.min(3, q("scale") || 1));
      return send(res, 200, fs.readFileSync(path.join(iconDirs[s], `${item.name}.png`)), "image/png");
    }
    if (seg[0] === "messages") {
      messages = messages.filter((m) => m.id !== seg[1]);
      bump();
      return send(res, 200, {});
    }
    const d = doc;
    switch (r) {
      case "GET peaks": return send(res, 200, peaks(d, q("start"), q("end"), q("buckets")), "application/octet-stream");
      case "POST select": d.selection = { start: body.start, end: body.end, channel: body.channel ?? "both" }; break;
      case "POST cursor": d.cursor = body.frame; break;
      case "POST position": return send(res, 200, { frame: position(d, String(body.text)) });
      case "POST run": run(d, table.find((t) => t.index === body.index)); return send(res, 202, {});
      case "POST undo": if (d.undo.length) { d.redo.push(d.undo.pop()); d.peaksVersion++; d.dirty = true; } break;
      case "POST redo": if (d.redo.length) { d.undo.push(d.redo.pop()); d.peaksVersion++; d.dirty = true; } break;
      case "POST save": d.dirty = false; break;
      case "POST saveas": d.path = body.path; d.name = path.basename(body.path); d.dirty = false; break;
      case "POST markers": { const m = { id: `m${nextId++}`, frame: body.frame, label: body.label }; d.markers.push(m); d.dirty = true; bump(); return send(res, 200, m); }
      case "PATCH markers/ID": Object.assign(d.markers.find((m) => m.id === seg[3]), body); d.dirty = true; break;
      case "DELETE markers/ID": d.markers = d.markers.filter((m) => m.id !== seg[3]); d.dirty = true; break;
      default: throw [404, `no such request ${r}`];
    }
    bump();
    return send(res, 200, {});
  } catch (e) {
    if (Array.isArray(e)) return send(res, e[0], { error: e[1], ...(e[2] ?? {}) });
    process.stderr.write(`mock: ${req.method} ${req.url}: ${e?.stack ?? e}\n`);
    return send(res, 500, { error: String(e) });
  }
});
server.listen(0, "127.0.0.1", () => {
  process.stdout.write(`http://127.0.0.1:${server.address().port}/?token=${token}\n`);
});
