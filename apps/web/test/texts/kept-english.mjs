// The English texts the design keeps, read from README.md's list under "English texts the design
// keeps", and the rule that tells a text of ours in English from a Chinese one. Shared by the unit
// test that reads the sources and the browser journey that reads the rendered screens: a text a
// person reads is Chinese, or one of the listed texts (or a piece of one).
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const README = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', '..', 'README.md');
const HEADING = '## English texts the design keeps';

/** Unit symbols that stand beside numbers and are no English words. */
const UNITS = new Set(['ms', 'px', 'fps', 'dB', 'Hz']);

/**
 * The kept texts, each with where it shows: the back-quoted texts of the list's lines ("- where:
 * `text`, `text`", a line's texts may go on over the lines indented under it). A `{name}` in a text
 * stands for a value.
 */
export function keptEnglishTexts(readme = readFileSync(README, 'utf8')) {
  const start = `\n${readme}`.indexOf(`\n${HEADING}\n`);
  if (start < 0) throw new Error(`README.md has no section "${HEADING}"`);
  const rest = readme.slice(start + HEADING.length + 1);
  const end = rest.search(/\n## /);
  const kept = [];
  let where = null;
  for (const line of (end < 0 ? rest : rest.slice(0, end)).split('\n')) {
    const item = /^- ([^:`]+):/.exec(line);
    if (item) where = item[1].trim();
    else if (!/^\s/.test(line)) where = null;
    if (!where) continue;
    for (const m of line.matchAll(/`([^`]+)`/g)) kept.push({ text: m[1], where });
  }
  return kept;
}

const fold = (text) => text.replace(/\s+/g, ' ').trim();

/**
 * Whether a text reads as English: no Chinese character, and a word of two Latin letters or more
 * (a run of letters and digits that holds a digit, such as an id, a hex colour or "MP4", is none).
 */
export function isEnglish(text) {
  if (/\p{Script=Han}/u.test(text)) return false;
  return (text.match(/[\p{L}\p{N}_]+/gu) ?? []).some((word) => /^[A-Za-z]{2,}$/.test(word) && !UNITS.has(word));
}

const escape = (text) => text.replace(/[.*+?^$()|[\]\\{}]/g, '\\$&');
const MONTHS = 'Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec';
/** What a value stands for in a kept text: `{n}` a number, `{month}` an abbreviated month, else any text. */
const VALUE = { n: '-?[\\d,]+(?:\\.\\d+)?', month: `(?:${MONTHS})` };

/** Whether a text is a kept one with its values filled in, or a piece of one. */
export function isKept(text, kept) {
  const shown = fold(text);
  return kept.some(({ text: entry }) => {
    const folded = fold(entry);
    const pattern = folded.split(/(\{[^}]*\})/).map((part) => (/^\{.*\}$/.test(part) ? VALUE[part.slice(1, -1)] ?? '.+?' : escape(part)));
    if (new RegExp(`^${pattern.join('')}$`, 's').test(shown)) return true;
    return folded.split(/\{[^}]*\}/).some((part) => part.trim() && part.includes(shown));
  });
}

/** The texts of `texts` that are English and not kept, each once. */
export function unkeptEnglish(texts, kept = keptEnglishTexts()) {
  return [...new Set(texts.map(fold))].filter((text) => isEnglish(text) && !isKept(text, kept));
}
