// Line wrapping of caption text for Chinese and Latin script: Chinese breaks between characters,
// Latin words stay whole, with a width limit, an optional character limit and a line limit; no word
// or space is ever dropped and no line is wider than the width limit.

const CJK = /[\u3040-\u30ff\u3400-\u9fff\uf900-\ufaff]/;

interface Token {
  text: string;
  /** Whether white space stood before it in the text. */
  spaced: boolean;
}

/** Pieces between white space; a piece with Chinese or Japanese characters is cut per character, keeping ASCII word runs whole. */
export function tokenizeSubtitleText(paragraph: string): Token[] {
  const tokens: Token[] = [];
  for (const piece of paragraph.split(/\s+/).filter((p) => p !== '')) {
    if (!CJK.test(piece)) {
      tokens.push({ text: piece, spaced: true });
      continue;
    }
    const parts = piece.match(/[A-Za-z0-9_-]+|[\s\S]/gu) ?? [];
    parts.forEach((text, i) => tokens.push({ text, spaced: i === 0 }));
  }
  return tokens;
}

/** The separator between a line and the next token: none next to a CJK character, a space only where the text had one. */
function separator(line: string, token: Token): string {
  if (line === '') return '';
  const last = line.slice(-1);
  if (CJK.test(token.text.charAt(0)) || CJK.test(last)) return '';
  return token.spaced ? ' ' : '';
}

const visibleCount = (line: string) => line.replace(/\s/g, '').length;

export interface WrapOptions {
  maxWidth: number;
  maxCharsPerLine: number | null;
  maxLines: number;
  measure: (line: string) => number;
}

/** A token wider than the line cut at characters into pieces that each fit; the pieces join without a separator. */
function splitWideToken(token: Token, maxWidth: number, measure: (line: string) => number): Token[] {
  if (measure(token.text) <= maxWidth) return [token];
  const pieces: Token[] = [];
  let piece = '';
  for (const ch of Array.from(token.text)) {
    if (piece !== '' && measure(piece + ch) > maxWidth) {
      pieces.push({ text: piece, spaced: pieces.length === 0 ? token.spaced : false });
      piece = '';
    }
    piece += ch;
  }
  pieces.push({ text: piece, spaced: pieces.length === 0 ? token.spaced : false });
  return pieces;
}

/** Greedy filling: a token joins the line while the joined line fits the width and the optional character limit. */
function fill(tokens: Token[], maxWidth: number, maxCharsPerLine: number | null, measure: (line: string) => number): string[] {
  const lines: string[] = [];
  let line = '';
  for (const token of tokens) {
    const joined = line + separator(line, token) + token.text;
    const fits = measure(joined) <= maxWidth && (maxCharsPerLine === null || visibleCount(joined) <= maxCharsPerLine);
    if (line === '' || fits) {
      line = line === '' ? token.text : joined;
      continue;
    }
    lines.push(line);
    line = token.text;
  }
  lines.push(line);
  return lines;
}

/**
 * One paragraph's lines. Every word and space is kept and no line is wider than `maxWidth`: a word
 * wider than the line is cut at characters. When the lines exceed the line limit, the character
 * limit gives way first; when even width alone needs more lines, the extra lines are kept rather
 * than merged into one line that would run off the canvas.
 */
function wrapParagraph(paragraph: string, { maxWidth, maxCharsPerLine, maxLines, measure }: WrapOptions): string[] {
  const tokens = tokenizeSubtitleText(paragraph).flatMap((t) => splitWideToken(t, maxWidth, measure));
  if (tokens.length === 0) return [''];
  const limit = Math.max(1, Math.floor(maxLines));
  const lines = fill(tokens, maxWidth, maxCharsPerLine, measure);
  if (lines.length <= limit || maxCharsPerLine === null) return lines;
  return fill(tokens, maxWidth, null, measure);
}

/** The wrapped text: each paragraph (line feed) wrapped on its own, the line limit applying per paragraph. */
export function wrapSubtitleText(text: string, options: WrapOptions): string {
  const paragraphs = text.trim().replace(/\r\n/g, '\n').split('\n');
  return paragraphs.map((p) => wrapParagraph(p, options).join('\n')).join('\n');
}
