// Builds the country dataset (public/data/countries.json) and one flag SVG per code
// (public/flags/{code}.svg) from the world-countries and flag-icons packages. Flag colours are read
// from each flag's SVG fills and named by the nearest basic colour.
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

const require = createRequire(import.meta.url);

/** The editor's region for a world-countries subregion (Central Europe splits by UN regional group). */
function regionOf(country) {
  const sub = country.subregion;
  const direct = {
    'Western Europe': 'Western Europe',
    'Eastern Europe': 'Eastern Europe',
    'Northern Europe': 'Northern Europe',
    'Southern Europe': 'Southern Europe',
    'Southeast Europe': 'Southern Europe',
    'Southern Asia': 'South Asia',
    'South-Eastern Asia': 'Southeast Asia',
    'Eastern Asia': 'East Asia',
    'Central Asia': 'Central Asia',
    'Western Asia': 'Middle East',
    'Northern Africa': 'North Africa',
    'Middle Africa': 'Sub-Saharan Africa',
    'Eastern Africa': 'Sub-Saharan Africa',
    'Western Africa': 'Sub-Saharan Africa',
    'Southern Africa': 'Sub-Saharan Africa',
    'North America': 'North America',
    'South America': 'South America',
    'Central America': 'Central America',
    Caribbean: 'Caribbean',
    'Australia and New Zealand': 'Oceania',
    Melanesia: 'Oceania',
    Micronesia: 'Oceania',
    Polynesia: 'Oceania',
  };
  if (sub === 'Central Europe') return country.unRegionalGroup === 'Eastern European Group' ? 'Eastern Europe' : 'Western Europe';
  if (direct[sub]) return direct[sub];
  if (country.region === 'Antarctic') return 'Antarctica';
  return undefined;
}

const BASIC_COLORS = {
  red: [206, 17, 38],
  white: [255, 255, 255],
  blue: [0, 56, 168],
  green: [0, 122, 61],
  yellow: [252, 209, 22],
  black: [0, 0, 0],
  orange: [255, 130, 0],
};
const NAMED = { white: '#ffffff', black: '#000000', red: '#ff0000', blue: '#0000ff', green: '#008000', yellow: '#ffff00', orange: '#ffa500', navy: '#000080' };

function hexRgb(text) {
  let h = text.replace('#', '').toLowerCase();
  if (h.length === 3) h = [...h].map((c) => c + c).join('');
  if (!/^[0-9a-f]{6}/.test(h)) return null;
  return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
}

function nearestName(rgb) {
  let best = null;
  for (const [name, ref] of Object.entries(BASIC_COLORS)) {
    const d = (rgb[0] - ref[0]) ** 2 + (rgb[1] - ref[1]) ** 2 + (rgb[2] - ref[2]) ** 2;
    if (!best || d < best.d) best = { name, d };
  }
  return best.name;
}

/** Basic colour names of a flag, in order of first appearance in its SVG. */
export function flagColors(svg) {
  const names = [];
  const re = /(?:fill|stop-color)\s*[:=]\s*"?\s*(#[0-9a-fA-F]{3,8}|[a-z]+)/g;
  for (const m of svg.matchAll(re)) {
    const value = m[1].toLowerCase();
    const rgb = hexRgb(NAMED[value] ?? value);
    if (!rgb) continue;
    const name = nearestName(rgb);
    if (!names.includes(name)) names.push(name);
  }
  return names;
}

/**
 * Gives an SVG that has only a viewBox the same width and height, so that the image has a natural
 * size (an image without one would be placed as a 200 x 200 square).
 */
export function withIntrinsicSize(svg) {
  return svg.replace(/<svg\b[^>]*>/, (tag) => {
    if (/\swidth=/.test(tag) || /\sheight=/.test(tag)) return tag;
    const box = /viewBox="\s*[-\d.]+[\s,]+[-\d.]+[\s,]+([\d.]+)[\s,]+([\d.]+)\s*"/.exec(tag);
    return box ? tag.replace(/<svg\b/, `<svg width="${box[1]}" height="${box[2]}"`) : tag;
  });
}

/** Flag-icons' two-letter places without a world-countries record that the sticker set shows too. */
const EXTRA_CODES = ['ic', 'cp', 'dg', 'eu'];

export function buildCountries({ publicDir, log = () => {} }) {
  const countries = require('world-countries');
  const flagIcons = require('flag-icons/country.json');
  const flagsRoot = join(dirname(require.resolve('flag-icons/package.json')), 'flags', '4x3');
  const records = [];
  for (const c of countries) {
    records.push({
      name: c.name.common,
      code: c.cca2.toUpperCase(),
      languages: Object.values(c.languages ?? {}),
      flag_colors: [],
      ...(regionOf(c) ? { region: regionOf(c) } : {}),
    });
  }
  for (const code of EXTRA_CODES) {
    const entry = flagIcons.find((f) => f.code === code);
    if (entry) records.push({ name: entry.name, code: code.toUpperCase(), languages: [], flag_colors: [] });
  }
  const flagsDir = join(publicDir, 'flags');
  rmSync(flagsDir, { recursive: true, force: true });
  mkdirSync(flagsDir, { recursive: true });
  const available = new Set(readdirSync(flagsRoot));
  const kept = [];
  for (const record of records) {
    const file = `${record.code.toLowerCase()}.svg`;
    if (!available.has(file)) continue;
    const svg = readFileSync(join(flagsRoot, file), 'utf8');
    writeFileSync(join(flagsDir, file), withIntrinsicSize(svg));
    record.flag_colors = flagColors(svg);
    kept.push(record);
  }
  kept.sort((a, b) => a.name.localeCompare(b.name));
  mkdirSync(join(publicDir, 'data'), { recursive: true });
  writeFileSync(join(publicDir, 'data', 'countries.json'), JSON.stringify(kept));
  writeFileSync(
    join(publicDir, 'data', 'countries.NOTICE.txt'),
    'countries.json is derived from the world-countries package (Mohammed Le Doze, Open Database License 1.0)\n' +
      'and the flag-icons package (MIT); flags/*.svg are the flag-icons 4x3 flags.\n',
  );
  log(`countries: ${kept.length} records and flags`);
  return kept;
}
