// Dialog units to CSS pixels, through the font's base units as the
// platform measures them.

export const FONT = '11px "Liberation Sans", Arial, "DejaVu Sans", sans-serif';

/** The font's base units as the platform computes them: the average width
 * of the 52 letters (rounded as the platform rounds it) and the height. */
export function baseUnits(font = FONT): { x: number; y: number } {
  const c = document.createElement("canvas").getContext("2d");
  if (!c) return { x: 6, y: 13 };
  c.font = font;
  const m = c.measureText("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const x = Math.floor((Math.round(m.width) / 26 + 1) / 2);
  const y = Math.round(m.fontBoundingBoxAscent + m.fontBoundingBoxDescent);
  return { x: x || 6, y: y || 13 };
}
/** v * base / per, rounded half away from zero as the platform rounds it (dialog units to pixels). */
export const mulDiv = (v: number, base: number, per: number) => Math.sign(v) * Math.floor((Math.abs(v) * base + per / 2) / per);
