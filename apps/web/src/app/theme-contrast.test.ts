// Every text colour of the theme against the surfaces it is drawn on, in the light and dark themes
// and their editor-panel shades, read from the style sheet itself: each pair must reach the 4.5:1
// contrast that normal-size text needs (WCAG AA). The pairs follow from the theme's names and the
// editor's classes, so a new token pair or a new coloured text is checked without touching this file.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const css = readFileSync(join(__dirname, 'globals.css'), 'utf8');

function block(selector: string): Record<string, string> {
  const escaped = selector.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const match = new RegExp(`(?:^|\\n)${escaped}\\s*\\{([^}]*)\\}`).exec(css);
  if (!match) throw new Error(`no rule for ${selector}`);
  return Object.fromEntries([...match[1]!.matchAll(/--([\w-]+):\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim()]));
}

const NAMED: Record<string, string> = { gray: '#808080', white: '#ffffff', black: '#000000' };
function rgb(value: string): [number, number, number] {
  const hex = (NAMED[value] ?? value).replace('#', '');
  const full = hex.length === 3 ? [...hex].map((c) => c + c).join('') : hex;
  if (!/^[0-9a-f]{6}$/i.test(full)) throw new Error(`not a colour: ${value}`);
  return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)) as [number, number, number];
}
function luminance(value: string): number {
  const [r, g, b] = rgb(value).map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  }) as [number, number, number];
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
export function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
}

// The cascade: a panel inside the light theme, the dark theme, a panel inside the dark theme.
const root = block(':root');
const THEMES: Record<string, Record<string, string>> = {
  light: root,
  'light panel': { ...root, ...block('.panel') },
  dark: { ...root, ...block('.dark') },
  'dark panel': { ...root, ...block('.panel'), ...block('.dark'), ...block('.dark .panel,\n.dark.panel') },
};

const tokens = Object.keys(root);
/** Fills: every token with a `-foreground` partner (primary, destructive, constructive, muted, ...). */
const FILLS = tokens.filter((t) => tokens.includes(`${t}-foreground`));
/** The neutral surfaces that hold the page's text: the page, cards, menus, hovered rows and fields. */
const PAGE_SURFACES = ['background', 'card', 'popover', 'popover-hover', 'accent', 'input'];
/** The page's own text colours; labels in them also sit on the muted fill. */
const PLAIN_TEXT = ['foreground', 'muted-foreground'];

/** Fills the editor writes text in directly (`text-destructive`, `text-primary`, ...), from its class names. */
function fillsUsedAsText(): string[] {
  const src = join(__dirname, '..');
  const used = new Set<string>();
  for (const file of readdirSync(src, { recursive: true }) as string[]) {
    if (!/\.tsx?$/.test(file) || /\.test\.tsx?$/.test(file)) continue;
    for (const m of readFileSync(join(src, file), 'utf8').matchAll(/(?<![\w-])text-([a-z]+(?:-[a-z]+)*)(?![\w-])/g)) {
      if (FILLS.includes(m[1]!)) used.add(m[1]!);
    }
  }
  return [...used].sort();
}

function pairs(): Array<[text: string, surface: string]> {
  const list: Array<[string, string]> = FILLS.map((fill) => [`${fill}-foreground`, fill]);
  for (const text of PLAIN_TEXT) for (const surface of [...PAGE_SURFACES, 'muted']) list.push([text, surface]);
  for (const fill of fillsUsedAsText()) for (const surface of PAGE_SURFACES) list.push([fill, surface]);
  return [...new Map(list.map((pair) => [pair.join(' on '), pair])).values()];
}

describe('theme contrast', () => {
  it('finds the fills and the coloured texts the editor draws', () => {
    expect(FILLS.length).toBeGreaterThan(4);
    expect(fillsUsedAsText().length).toBeGreaterThan(0);
  });

  for (const [theme, values] of Object.entries(THEMES)) {
    it(`every text colour reaches 4.5:1 on its surfaces in the ${theme} theme`, () => {
      const failing: string[] = [];
      for (const [text, surface] of pairs()) {
        const ratio = contrast(values[text]!, values[surface]!);
        if (ratio < 4.5) failing.push(`${text} ${values[text]} on ${surface} ${values[surface]}: ${ratio.toFixed(2)}`);
      }
      expect(failing).toEqual([]);
    });
  }
});
