// Advanced SubStation (.ass) text to cues, with ASS styles mapped onto caption style overrides.
// Unsupported features are dropped and summed up in warnings; malformed cues are skipped and counted.
import { isBlankText } from '@/base/utils/blank-text';
import type { ParseSubtitleResult, SubtitleCue, SubtitleStyleOverrides } from './types';

export const ASS_DEFAULT_PLAY_RES_X = 384;
export const ASS_DEFAULT_PLAY_RES_Y = 288;

const round3 = (n: number) => Math.round(n * 1000) / 1000;

/** &HAABBGGRR to "#rrggbb" when opaque, else "rgba(r, g, b, a)"; null when it is not eight hex digits. */
export function parseAssColor(raw: string | undefined): string | null {
  if (raw === undefined) return null;
  let text = raw.trim();
  if (/^&h/i.test(text)) text = text.slice(2);
  else if (/^h/i.test(text)) text = text.slice(1);
  text = text.padStart(8, '0');
  if (!/^[0-9a-f]{8}$/i.test(text)) return null;
  const [aa, bb, gg, rr] = [0, 2, 4, 6].map((i) => text.slice(i, i + 2).toLowerCase());
  const alpha = 1 - parseInt(aa, 16) / 255;
  if (alpha === 1) return `#${rr}${gg}${bb}`;
  return `rgba(${parseInt(rr, 16)}, ${parseInt(gg, 16)}, ${parseInt(bb, 16)}, ${round3(alpha)})`;
}

function parseAssBool(raw: string | undefined): boolean | undefined {
  const text = raw?.trim() ?? '';
  if (!/^[-+]?\d+$/.test(text)) return undefined;
  return Number(text) !== 0;
}

function numeric(raw: string | undefined): number | undefined {
  const text = raw?.trim() ?? '';
  if (text === '') return undefined;
  const n = Number(text);
  return Number.isFinite(n) ? n : undefined;
}

const ALIGNMENTS: Record<string, [SubtitleStyleOverrides['textAlign'], 'top' | 'middle' | 'bottom']> = {
  '1': ['left', 'bottom'],
  '2': ['center', 'bottom'],
  '3': ['right', 'bottom'],
  '4': ['left', 'middle'],
  '5': ['center', 'middle'],
  '6': ['right', 'middle'],
  '7': ['left', 'top'],
  '8': ['center', 'top'],
  '9': ['right', 'top'],
};

/** One ASS style (fields by lower-cased name) as overrides, and whether it used unsupported features. */
export function mapAssStyle(fields: Record<string, string>, playResX: number, playResY: number): { style: SubtitleStyleOverrides; unsupported: boolean } {
  const style: SubtitleStyleOverrides = {};
  const fontName = fields.fontname?.trim();
  if (fontName) style.fontFamily = fontName;
  const fontSize = numeric(fields.fontsize);
  if (fontSize !== undefined && fontSize > 0) style.fontSizeRatioOfPlayHeight = round3(fontSize / playResY);
  const color = parseAssColor(fields.primarycolour);
  if (color) style.color = color;
  const bold = parseAssBool(fields.bold);
  if (bold !== undefined) style.fontWeight = bold ? 'bold' : 'normal';
  const italic = parseAssBool(fields.italic);
  if (italic !== undefined) style.fontStyle = italic ? 'italic' : 'normal';
  const underline = parseAssBool(fields.underline);
  const strike = parseAssBool(fields.strikeout);
  if (underline !== undefined || strike !== undefined) {
    style.textDecoration = underline ? 'underline' : strike ? 'line-through' : 'none';
  }
  const spacing = numeric(fields.spacing);
  if (spacing !== undefined) style.letterSpacing = spacing;
  const [textAlign, verticalAlign] = ALIGNMENTS[fields.alignment?.trim() ?? ''] ?? ALIGNMENTS['2'];
  style.textAlign = textAlign;
  const marginL = numeric(fields.marginl);
  const marginR = numeric(fields.marginr);
  const marginV = numeric(fields.marginv);
  if (marginL !== undefined || marginR !== undefined || marginV !== undefined || verticalAlign !== 'bottom') {
    style.placement = {
      verticalAlign,
      ...(marginL !== undefined ? { marginLeftRatio: marginL / playResX } : {}),
      ...(marginR !== undefined ? { marginRightRatio: marginR / playResX } : {}),
      ...(marginV !== undefined ? { marginVerticalRatio: marginV / playResY } : {}),
    };
  }
  const borderStyle = numeric(fields.borderstyle);
  const border = borderStyle === undefined ? undefined : Math.round(borderStyle);
  if (border === 3) {
    const back = parseAssColor(fields.backcolour);
    if (back) {
      const transparent = back.startsWith('rgba(') && back.endsWith(', 0)');
      style.background = { enabled: !transparent, color: transparent ? 'transparent' : back };
    }
  }
  const outline = numeric(fields.outline) ?? 0;
  const shadow = numeric(fields.shadow) ?? 0;
  const angle = numeric(fields.angle) ?? 0;
  const scaleX = numeric(fields.scalex);
  const scaleY = numeric(fields.scaley);
  const unsupported =
    (border !== 1 && border !== 3) ||
    outline > 0 ||
    shadow > 0 ||
    angle !== 0 ||
    (scaleX !== undefined && scaleX !== 100) ||
    (scaleY !== undefined && scaleY !== 100) ||
    (underline === true && strike === true);
  return { style, unsupported };
}

const ASS_TIME = /^(\d+):(\d{2}):(\d{2})\.(\d{1,3})$/;

export function parseAssTime(text: string): number | null {
  const match = ASS_TIME.exec(text.trim());
  if (!match) return null;
  const [, h, m, s, frac] = match;
  return Number(h) * 3600 + Number(m) * 60 + Number(s) + Number(frac.padEnd(3, '0')) / 1000;
}

/** The value after "Key:" split into exactly `count` fields, the last taking the rest; null on another count. */
function splitFields(value: string, count: number): string[] | null {
  const parts = value.split(',');
  if (parts.length < count) return null;
  const fields = parts.slice(0, count - 1);
  fields.push(parts.slice(count - 1).join(','));
  return fields.length === count ? fields.map((f) => f.trim()) : null;
}

export function parseAss({ input }: { input: string }): ParseSubtitleResult {
  const text = input.replace(/\r\n?/g, '\n').trim();
  const captions: SubtitleCue[] = [];
  let skippedCueCount = 0;
  if (!text) return { captions, skippedCueCount, warnings: [] };
  let playResX = ASS_DEFAULT_PLAY_RES_X;
  let playResY = ASS_DEFAULT_PLAY_RES_Y;
  let section = '';
  let styleFormat: string[] | null = null;
  let eventFormat: string[] | null = null;
  const styles = new Map<string, SubtitleStyleOverrides>();
  let unsupportedStyles = false;
  let overrides = 0;
  let effects = 0;
  let missingStyles = 0;
  let nonDialogue = 0;

  for (const rawLine of text.split('\n')) {
    const line = rawLine.trim();
    if (line === '' || line.startsWith(';')) continue;
    const header = /^\[(.*)\]$/.exec(line);
    if (header) {
      section = header[1].trim().toLowerCase();
      continue;
    }
    const colon = line.indexOf(':');
    const key = colon >= 0 ? line.slice(0, colon).trim().toLowerCase() : '';
    const value = colon >= 0 ? line.slice(colon + 1) : '';
    if (section === 'script info') {
      if (colon < 0) continue;
      const n = Number(value.trim());
      if (!Number.isFinite(n) || n <= 0) continue;
      if (key === 'playresx') playResX = n;
      else if (key === 'playresy') playResY = n;
    } else if (section === 'v4 styles' || section === 'v4+ styles') {
      if (key === 'format') styleFormat = value.split(',').map((f) => f.trim().toLowerCase());
      else if (key === 'style' && styleFormat) {
        const fields = splitFields(value, styleFormat.length);
        if (!fields) continue;
        const record = Object.fromEntries(styleFormat.map((name, i) => [name, fields[i]]));
        const name = record.name?.trim();
        if (!name) continue;
        const mapped = mapAssStyle(record, playResX, playResY);
        if (mapped.unsupported) unsupportedStyles = true;
        styles.set(name.toLowerCase(), mapped.style);
      }
    } else if (section === 'events') {
      if (key === 'format') {
        eventFormat = value.split(',').map((f) => f.trim().toLowerCase());
        continue;
      }
      if (!eventFormat) continue;
      if (key !== 'dialogue') {
        if (colon >= 0) nonDialogue += 1;
        continue;
      }
      const fields = splitFields(value, eventFormat.length);
      if (!fields) {
        skippedCueCount += 1;
        continue;
      }
      const event = Object.fromEntries(eventFormat.map((name, i) => [name, fields[i]]));
      const start = parseAssTime(event.start ?? '');
      const end = parseAssTime(event.end ?? '');
      if (start === null || end === null || end - start <= 0) {
        skippedCueCount += 1;
        continue;
      }
      const rawText = event.text ?? '';
      const stripped = rawText.replace(/\{[^}]*\}/g, '');
      const body = stripped.replace(/\\[Nn]/g, '\n').replace(/\\h/g, ' ').trim();
      if (isBlankText(body)) {
        skippedCueCount += 1;
        continue;
      }
      if (stripped !== rawText) overrides += 1;
      if ((event.effect ?? '').trim() !== '') effects += 1;
      const cue: SubtitleCue = { text: body, startTime: start, duration: end - start };
      const styleName = (event.style ?? '').trim().toLowerCase();
      let style = styles.get(styleName);
      if (!style) {
        missingStyles += 1;
        style = styles.get('default');
      }
      if (style) cue.style = style;
      captions.push(cue);
    }
  }

  const warnings: string[] = [];
  if (overrides > 0) warnings.push(`Stripped unsupported ASS inline override tags from ${overrides} subtitle cue(s).`);
  if (effects > 0) warnings.push(`Ignored ASS event effects in ${effects} subtitle cue(s).`);
  if (missingStyles > 0) warnings.push(`Fell back to default subtitle styling for ${missingStyles} cue(s) that referenced missing ASS styles.`);
  if (nonDialogue > 0) warnings.push(`Ignored ${nonDialogue} non-dialogue ASS event(s).`);
  if (unsupportedStyles) warnings.push('Ignored unsupported ASS style features such as outline, shadow, rotation, or scaling.');
  return { captions, skippedCueCount, warnings };
}
