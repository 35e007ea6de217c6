// Draws the app's icons (a play mark on an ink-to-teal tile) and writes them as PNG files under
// public/icons/ plus public/favicon.ico. Everything is drawn here, pixel by pixel with 4x4
// supersampling, and encoded with Node's zlib: no image library and no copied artwork.
import { deflateSync } from 'node:zlib';
import { existsSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const publicDir = join(webRoot, 'public');
const iconsDir = join(publicDir, 'icons');

/** Every icon file the page names: manifest icons, favicons, Apple touch icons and tile images. */
export const ICONS = [
  ...[36, 48, 72, 96, 144, 192].map((size) => ({ name: `android-icon-${size}x${size}.png`, size })),
  ...[57, 60, 72, 76, 114, 120, 144, 152, 180].map((size) => ({ name: `apple-icon-${size}x${size}.png`, size })),
  { name: 'apple-icon.png', size: 192 },
  { name: 'apple-icon-precomposed.png', size: 192 },
  ...[16, 32, 96].map((size) => ({ name: `favicon-${size}x${size}.png`, size })),
  ...[144, 150].map((size) => ({ name: `ms-icon-${size}x${size}.png`, size })),
];
const FAVICON_SIZES = [16, 32, 48];

const TOP = [17, 24, 39]; // ink
const BOTTOM = [15, 118, 110]; // teal

function insideRoundedSquare(x, y, radius) {
  // Unit square [0,1]², corners rounded by `radius`.
  const cx = Math.min(Math.max(x, radius), 1 - radius);
  const cy = Math.min(Math.max(y, radius), 1 - radius);
  return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius;
}

function insidePlay(x, y) {
  // A triangle pointing right, its centroid a little right of the middle.
  const [ax, ay, bx, by, cx, cy] = [0.38, 0.28, 0.38, 0.72, 0.74, 0.5];
  const sign = (px, py, qx, qy, rx, ry) => (px - rx) * (qy - ry) - (qx - rx) * (py - ry);
  const d1 = sign(x, y, ax, ay, bx, by);
  const d2 = sign(x, y, bx, by, cx, cy);
  const d3 = sign(x, y, cx, cy, ax, ay);
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

function insideStroke(x, y) {
  // A brush stroke under the play mark: a thick arc that thins towards its ends.
  const dx = x - 0.5;
  const arcY = 0.8 + 0.35 * dx * dx;
  const half = 0.035 * (1 - Math.min(1, Math.abs(dx) / 0.3));
  return Math.abs(dx) <= 0.3 && Math.abs(y - arcY) <= half;
}

export function drawIcon(size) {
  const rgba = new Uint8Array(size * size * 4);
  const n = 4;
  for (let py = 0; py < size; py += 1) {
    for (let px = 0; px < size; px += 1) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < n; sy += 1) {
        for (let sx = 0; sx < n; sx += 1) {
          const x = (px + (sx + 0.5) / n) / size;
          const y = (py + (sy + 0.5) / n) / size;
          if (!insideRoundedSquare(x, y, 0.22)) continue;
          let c;
          if (insidePlay(x, y)) c = [255, 255, 255];
          else if (insideStroke(x, y)) c = [94, 234, 212];
          else c = TOP.map((t, i) => t + (BOTTOM[i] - t) * y);
          r += c[0]; g += c[1]; b += c[2]; a += 1;
        }
      }
      const o = (py * size + px) * 4;
      if (a > 0) {
        rgba[o] = Math.round(r / a);
        rgba[o + 1] = Math.round(g / a);
        rgba[o + 2] = Math.round(b / a);
      }
      rgba[o + 3] = Math.round((a / (n * n)) * 255);
    }
  }
  return rgba;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

export function encodePng(size, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y += 1) {
    raw[y * (size * 4 + 1)] = 0; // no filter
    Buffer.from(rgba.buffer, y * size * 4, size * 4).copy(raw, y * (size * 4 + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** An ICO file whose images are PNGs (allowed since Windows Vista and read by every browser). */
export function encodeIco(pngs) {
  const header = Buffer.alloc(6 + 16 * pngs.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(pngs.length, 4);
  let offset = header.length;
  pngs.forEach(({ size, png }, i) => {
    const e = 6 + 16 * i;
    header[e] = size >= 256 ? 0 : size;
    header[e + 1] = size >= 256 ? 0 : size;
    header.writeUInt16LE(1, e + 4); // planes
    header.writeUInt16LE(32, e + 6); // bits per pixel
    header.writeUInt32LE(png.length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += png.length;
  });
  return Buffer.concat([header, ...pngs.map((p) => p.png)]);
}

function upToDate(file) {
  return existsSync(file) && statSync(file).mtimeMs >= statSync(fileURLToPath(import.meta.url)).mtimeMs;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  mkdirSync(iconsDir, { recursive: true });
  const pngs = new Map();
  const pngOf = (size) => {
    if (!pngs.has(size)) pngs.set(size, encodePng(size, drawIcon(size)));
    return pngs.get(size);
  };
  let written = 0;
  for (const { name, size } of ICONS) {
    const file = join(iconsDir, name);
    if (upToDate(file)) continue;
    writeFileSync(file, pngOf(size));
    written += 1;
  }
  const favicon = join(publicDir, 'favicon.ico');
  if (!upToDate(favicon)) {
    writeFileSync(favicon, encodeIco(FAVICON_SIZES.map((size) => ({ size, png: pngOf(size) }))));
    written += 1;
  }
  console.log(`build-icons: ${written} file(s) written`);
}
