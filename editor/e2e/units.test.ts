// The page's pure logic: positions, the ruler, peak buckets and the cache, keys.
import { test, expect } from "@playwright/test";
import { formatTime, formatPosition, rulerStep, rulerLabel } from "../page/src/format";
import { keyMatches } from "../page/src/shortcut";
import { PeakCache, TILE_COLUMNS, bucketFrames, decodePeaks, tilesFor } from "../page/src/peaks";

test("clock times round to the nearest millisecond and carry over", () => {
  const cases: [number, number, string][] = [
    [0, 44100, "00:00.000"],
    [44100, 44100, "00:01.000"],
    [66150, 44100, "00:01.500"],
    [22, 44100, "00:00.000"],
    [23, 44100, "00:00.001"],
    [44099, 44100, "00:01.000"],
    [60 * 44100 - 1, 44100, "01:00.000"],
    [3600 * 44100 + 62 * 44100 + 22050, 44100, "1:01:02.500"],
    [7, 0, "7"],
  ];
  for (const [f, r, want] of cases) expect(formatTime(f, r), `${f}@${r}`).toBe(want);
  expect(formatPosition(12345, 44100, true)).toBe("12345");
});

test("ruler steps are round and keep ticks apart", () => {
  for (const frames of [false, true])
    for (const fpp of [0.25, 1, 3, 17, 100, 999, 44100, 1e6]) {
      const s = rulerStep(fpp, 44100, 80, frames);
      expect(s / fpp).toBeGreaterThanOrEqual(80);
      // the next smaller round step would be too close
      if (frames) expect(String(s)).toMatch(/^[125]0*$/);
    }
  expect(rulerLabel(44100 * 75, 44100, 44100 * 15, false)).toBe("01:15");
  expect(rulerLabel(44100 * 1.5, 44100, 4410 * 5, false)).toBe("00:01.5");
  expect(rulerLabel(441, 44100, 441, false)).toBe("00:00.01");
});

test("tiles cover the view once, aligned to the zoom, and clip at the end", () => {
  const rnd = (n: number) => Math.floor(Math.random() * n);
  for (let k = 0; k < 200; k++) {
    const spp = 1 + rnd(5000);
    const length = 1 + rnd(50_000_000);
    const cols = 1 + rnd(4000);
    const first = rnd(Math.ceil(length / spp));
    const tiles = tilesFor(first, cols, spp, length);
    const lastCol = Math.min(first + cols, Math.ceil(length / spp));
    // every column of the view is in exactly one tile, and the frames are the column's
    for (const c of [first, lastCol - 1, first + rnd(lastCol - first)]) {
      const owners = tiles.filter((t) => c >= t.firstColumn && c < t.firstColumn + t.buckets);
      expect(owners.length).toBe(1);
      const t = owners[0];
      const [a] = bucketFrames(t.start, t.end, t.buckets, c - t.firstColumn);
      // full tiles are exact; the clipped last one squeezes its buckets by less than a column in all
      if (t.end - t.start === TILE_COLUMNS * spp) expect(a).toBe(c * spp);
      else expect(Math.abs(a - c * spp)).toBeLessThan(spp);
    }
    for (const t of tiles) {
      expect(t.start % (TILE_COLUMNS * spp)).toBe(0);
      expect(t.end).toBeLessThanOrEqual(length);
      expect(t.buckets).toBeGreaterThan(0);
      expect(t.buckets).toBeLessThanOrEqual(8192);
    }
  }
  expect(tilesFor(0, 100, 1, 0)).toEqual([]);
});

test("buckets split their range as the server does and peaks decode little-endian", () => {
  expect(bucketFrames(0, 10, 3, 0)).toEqual([0, 3]);
  expect(bucketFrames(0, 10, 3, 2)).toEqual([6, 10]);
  const buf = new ArrayBuffer(8);
  const v = new DataView(buf);
  [-32768, 32767, -1, 256].forEach((x, i) => v.setInt16(i * 2, x, true));
  const p = decodePeaks(buf, 1, 2);
  expect([...p.data]).toEqual([-32768, 32767, -1, 256]);
  // a short answer leaves the missing buckets empty, not garbage
  expect([...decodePeaks(buf.slice(0, 4), 2, 1).data]).toEqual([-32768, 32767, 0, 0]);
});

test("the peak cache asks once per key, forgets failures and is bounded", async () => {
  const c = new PeakCache(3);
  let loads = 0;
  const load = () => (loads++, Promise.resolve(decodePeaks(new ArrayBuffer(4), 1, 1)));
  await c.get(1, 0, 10, 1, load);
  await c.get(1, 0, 10, 1, load);
  expect(loads).toBe(1);
  await c.get(2, 0, 10, 1, load);
  expect(loads).toBe(2);
  await c.get(3, 0, 10, 1, () => Promise.reject(new Error("x"))).catch(() => {});
  expect(c.has(3, 0, 10, 1)).toBe(false);
  for (let i = 0; i < 10; i++) await c.get(9, i, 10, 1, load);
  expect(c.size).toBe(3);
});

test("keys match as the menus show them: modifiers exactly, Shift only beside Ctrl or Alt", () => {
  const press = (key: string, mods = "") => ({
    key,
    ctrlKey: mods.includes("c"),
    metaKey: mods.includes("m"),
    altKey: mods.includes("a"),
    shiftKey: mods.includes("s"),
  });
  const cases: [string, ReturnType<typeof press>, boolean][] = [
    ["Ctrl+Z", press("z", "c"), true],
    ["Ctrl+Z", press("Z", "cs"), false], // that is Redo's
    ["Ctrl+Shift+Z", press("Z", "cs"), true],
    ["Ctrl+Z", press("z", "m"), true], // Cmd is Ctrl
    ["Ctrl+Z", press("z"), false],
    ["Ctrl+Alt+W", press("w", "ca"), true],
    ["Ctrl+Alt+W", press("w", "c"), false], // Ctrl+W stays the browser's
    ["Ctrl+S", press("s", "ca"), false],
    ["M", press("M", "s"), true],
    ["M", press("m", "c"), false],
    ["+", press("+", "s"), true],
    ["+", press("="), false],
    ["Del", press("Delete"), true],
    ["Space", press(" "), true],
    ["F2", press("F2"), true],
    ["F2", press("f"), false],
  ];
  for (const [shortcut, e, want] of cases) expect(keyMatches(shortcut, e), `${shortcut} against ${JSON.stringify(e)}`).toBe(want);
});
