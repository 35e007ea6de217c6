// Builds the font catalogue (public/fonts/font-atlas.json) and its preview sprites
// (public/fonts/font-chunk-N.avif) from the fonts that the Debian font packages below installed.
// Each family's name is drawn in its own face on a 40 px row; a missing package is skipped.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createCanvas, GlobalFonts } from '@napi-rs/canvas';

/** Debian packages whose fonts make up the catalogue; keep in step with scripts/deps.txt. */
export const FONT_PACKAGES = [
  'fonts-noto-cjk',
  'fonts-dejavu-core',
  'fonts-dejavu-extra',
  'fonts-liberation2',
  'fonts-wqy-microhei',
  'fonts-lxgw-wenkai',
  'fonts-roboto-unhinted',
  'fonts-open-sans',
];

export const ROW_HEIGHT = 40;
export const ROWS_PER_CHUNK = 128;
const PREVIEW_FONT_PX = 24;
const MAX_PREVIEW_WIDTH = 360;

// fontconfig weights to CSS weights.
const WEIGHTS = [[0, 100], [40, 200], [50, 300], [80, 400], [100, 500], [180, 600], [200, 700], [205, 800], [210, 900]];
const cssWeight = (fc) => WEIGHTS.reduce((best, [f, css]) => (Math.abs(f - fc) < Math.abs(best[0] - fc) ? [f, css] : best))[1];

function packageFontFiles(pkg) {
  try {
    return execFileSync('dpkg', ['-L', pkg], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
      .split('\n')
      .filter((p) => /\.(ttf|otf|ttc)$/i.test(p) && existsSync(p));
  } catch {
    return [];
  }
}

/** family → { styles: Set("400", "700i"...), file } from fontconfig's reading of each file. */
export function collectFamilies(packages = FONT_PACKAGES, log = () => {}) {
  const families = new Map();
  for (const pkg of packages) {
    const files = packageFontFiles(pkg);
    if (files.length === 0) log(`font package ${pkg} is not installed; skipped`);
    for (const file of files) {
      const out = execFileSync('fc-query', ['--format', '%{family[0]}|%{weight}|%{slant}\n', file], { encoding: 'utf8' });
      for (const line of out.split('\n').filter(Boolean)) {
        const [family, weight, slant] = line.split('|');
        if (!family) continue;
        const style = `${cssWeight(Number(weight))}${Number(slant) > 0 ? 'i' : ''}`;
        const entry = families.get(family) ?? { styles: new Set(), file };
        // Previews are drawn from the regular face when the family has one.
        if (style === '400' && !entry.styles.has('400')) entry.file = file;
        entry.styles.add(style);
        families.set(family, entry);
      }
    }
  }
  return families;
}

const styleOrder = (a, b) => parseInt(a, 10) - parseInt(b, 10) || a.length - b.length;

export async function buildFontAtlas({ outDir, log = () => {} }) {
  const families = collectFamilies(FONT_PACKAGES, log);
  const names = [...families.keys()].sort((a, b) => a.localeCompare(b));
  const known = new Set(GlobalFonts.families.map((f) => f.family));
  for (const name of names) {
    if (!known.has(name)) GlobalFonts.registerFromPath(families.get(name).file, name);
  }
  mkdirSync(outDir, { recursive: true });
  for (const f of readdirSync(outDir)) if (/^font-chunk-\d+\.avif$/.test(f)) rmSync(join(outDir, f));

  const measure = createCanvas(1, 1).getContext('2d');
  const fonts = {};
  const chunks = Math.ceil(names.length / ROWS_PER_CHUNK);
  for (let ch = 0; ch < chunks; ch += 1) {
    const rows = names.slice(ch * ROWS_PER_CHUNK, (ch + 1) * ROWS_PER_CHUNK);
    const widths = rows.map((name) => {
      measure.font = `${PREVIEW_FONT_PX}px "${name}"`;
      return Math.min(MAX_PREVIEW_WIDTH, Math.ceil(measure.measureText(name).width) + 4);
    });
    const canvas = createCanvas(Math.max(1, ...widths), rows.length * ROW_HEIGHT);
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#000000';
    ctx.textBaseline = 'middle';
    rows.forEach((name, i) => {
      ctx.font = `${PREVIEW_FONT_PX}px "${name}"`;
      ctx.fillText(name, 2, i * ROW_HEIGHT + ROW_HEIGHT / 2, MAX_PREVIEW_WIDTH - 4);
      fonts[name] = { x: 0, y: i * ROW_HEIGHT, w: widths[i], ch, s: [...families.get(name).styles].sort(styleOrder) };
    });
    writeFileSync(join(outDir, `font-chunk-${ch}.avif`), await canvas.encode('avif'));
  }
  writeFileSync(join(outDir, 'font-atlas.json'), JSON.stringify({ fonts }));
  log(`font atlas: ${names.length} families in ${chunks} sprite images`);
  return { families: names.length, chunks };
}
