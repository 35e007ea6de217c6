// Every text colour the sources use against the surfaces it is drawn on, in the light and dark
// themes and their editor-panel shades, read from the style sheet itself: each pair must reach the
// 4.5:1 contrast that normal-size text needs (WCAG AA). The pairs follow from the theme's names and
// the sources' class names, so a new token pair or a new coloured text is checked without touching
// this file; a fixed palette colour (`text-amber-500`) is refused unless the table below says which
// fixed surface it sits on, since it cannot follow the theme.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { wcagContrast } from 'culori';
import { describe, expect, it } from 'vitest';
import { TRACK_BODY_COLORS, TRACK_LABEL_COLORS } from '@/model/timeline/view/geometry';

const css = readFileSync(join(__dirname, 'globals.css'), 'utf8');

function block(selector: string): Record<string, string> {
  const escaped = selector.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const match = new RegExp(`(?:^|\\n)${escaped}\\s*\\{([^}]*)\\}`).exec(css);
  if (!match) throw new Error(`no rule for ${selector}`);
  return Object.fromEntries([...match[1]!.matchAll(/--([\w-]+):\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim()]));
}

export function contrast(a: string, b: string): number {
  return wcagContrast(a === 'gray' ? '#808080' : a, b === 'gray' ? '#808080' : b);
}

// The cascade: a panel inside the light theme, the dark theme, a panel inside the dark theme.
const root = block(':root');
const THEMES: Record<string, Record<string, string>> = {
  light: root,
  'light panel': { ...root, ...block('.panel') },
  dark: { ...root, ...block('.dark') },
  'dark panel': { ...root, ...block('.panel'), ...block('.dark'), ...block('.dark .panel,\n.dark.panel') },
};

/** Tailwind's colour utilities named by the theme (`--color-card-foreground: var(--foreground)`): class name → token. */
const THEME_COLORS: Record<string, string> = Object.fromEntries(
  Object.entries(block('@theme inline'))
    .filter(([name]) => name.startsWith('color-'))
    .map(([name, value]) => [name.slice('color-'.length), /var\(--([\w-]+)\)/.exec(value)?.[1] ?? name]),
);

const tokens = Object.keys(root);
/** Fills: every token with a `-foreground` partner (primary, destructive, constructive, muted, ...). */
const FILLS = tokens.filter((t) => tokens.includes(`${t}-foreground`));
/** The neutral surfaces that hold the page's text: the page, cards, menus, hovered rows and fields. */
const PAGE_SURFACES = ['background', 'card', 'popover', 'popover-hover', 'accent', 'input'];
/** The page's own text colours; labels in them also sit on the muted fill. */
const PLAIN_TEXT = ['foreground', 'muted-foreground'];

/** Tailwind's palette (oklch values), for the fixed colours below. */
const palette = readFileSync(join(__dirname, '../../node_modules/tailwindcss/theme.css'), 'utf8');
function paletteColor(name: string): string {
  const match = new RegExp(`--color-${name}:\\s*([^;]+);`).exec(palette);
  if (!match) throw new Error(`no palette colour ${name}`);
  return match[1]!.trim();
}
const isPaletteColor = (name: string) => new RegExp(`--color-${name.replace(/\/\d+$/, '')}:`).test(palette);

/** A translucent black ("black/70") laid over a backdrop, as the eye sees it. */
function surfaceColor(surface: string): string {
  const [name, alpha] = surface.split('/');
  const base = name!.startsWith('#') ? name! : paletteColor(name!);
  if (!alpha) return base;
  const a = Number(alpha) / 100;
  // Worst case: the backdrop under a translucent badge (a picture, a clip's body) is white.
  const level = Math.round(255 * (1 - a));
  return `rgb(${level}, ${level}, ${level})`;
}

/**
 * Fixed colours of text drawn on fixed surfaces, which look the same in every theme: where each may
 * be used (a file path's start) and what it sits on. Anything not listed must use a theme token.
 */
const FIXED_TEXT: Array<{ text: string; files: string[]; surfaces: string[] }> = [
  // The timeline panel is dark in both themes (bg-neutral-950, hovered buttons neutral-800).
  { text: 'neutral-200', files: ['ui/timeline/'], surfaces: ['neutral-950', 'neutral-800'] },
  { text: 'neutral-300', files: ['ui/timeline/', 'ui/shell/graph-editor/'], surfaces: ['neutral-950', 'neutral-800'] },
  { text: 'neutral-400', files: ['ui/timeline/'], surfaces: ['neutral-950', 'neutral-800'] },
  // The storage prompt is a dark dialog of its own.
  { text: 'neutral-100', files: ['editor/storage/storage-persistence-dialog'], surfaces: ['neutral-900'] },
  { text: 'neutral-300', files: ['editor/storage/storage-persistence-dialog'], surfaces: ['neutral-900'] },
  // Badges over pictures and clips, on translucent black, and the handles' white knobs.
  {
    text: 'white',
    files: ['ui/projects/project-item', 'ui/panels/assets/MediaView', 'ui/timeline/', 'ui/preview/PreviewPanel'],
    surfaces: ['black/60', 'black/70', 'black/80'],
  },
  { text: 'black', files: ['ui/preview/interaction/'], surfaces: ['white'] },
];

interface TextUse {
  name: string;
  file: string;
  surface?: string;
}

/** Every `text-<colour>` class in the sources (tests aside), with the file it is in. */
function textColorUses(): TextUse[] {
  const src = join(__dirname, '..');
  const uses: TextUse[] = [];
  for (const file of readdirSync(src, { recursive: true }) as string[]) {
    if (!/\.tsx?$/.test(file) || /\.test\.tsx?$/.test(file)) continue;
    for (const m of readFileSync(join(src, file), 'utf8').matchAll(/(?<![\w-])text-([a-z]+(?:-[a-z0-9]+)*(?:\/\d+)?)(?![\w-])/g)) {
      const name = m[1]!;
      if (name in THEME_COLORS || isPaletteColor(name)) uses.push({ name, file });
    }
  }
  return uses;
}

/** The token pairs to check: fills with their foregrounds, plain text on the surfaces, and each token the sources write text in. */
function tokenPairs(): Array<[text: string, surface: string]> {
  const list: Array<[string, string]> = FILLS.map((fill) => [`${fill}-foreground`, fill]);
  for (const text of PLAIN_TEXT) for (const surface of [...PAGE_SURFACES, 'muted']) list.push([text, surface]);
  for (const { name } of textColorUses()) {
    const token = THEME_COLORS[name];
    if (!token || !tokens.includes(token)) continue;
    // A foreground of a fill sits on its fill; `background` is written on the inverted `foreground`.
    if (token === 'background') list.push(['background', 'foreground']);
    else if (!(token.endsWith('-foreground') && FILLS.includes(token.slice(0, -'-foreground'.length))))
      for (const surface of PAGE_SURFACES) list.push([token, surface]);
  }
  return [...new Map(list.map((pair) => [pair.join(' on '), pair])).values()];
}

describe('theme contrast', () => {
  it('finds the fills and the coloured texts the sources draw', () => {
    expect(FILLS.length).toBeGreaterThan(4);
    const names = new Set(textColorUses().map((u) => u.name));
    for (const name of ['destructive', 'caution-text', 'constructive', 'muted-foreground', 'white']) expect(names).toContain(name);
  });

  for (const [theme, values] of Object.entries(THEMES)) {
    it(`every token text colour reaches 4.5:1 on its surfaces in the ${theme} theme`, () => {
      const failing: string[] = [];
      for (const [text, surface] of tokenPairs()) {
        const ratio = contrast(values[text]!, values[surface]!);
        if (ratio < 4.5) failing.push(`${text} ${values[text]} on ${surface} ${values[surface]}: ${ratio.toFixed(2)}`);
      }
      expect(failing).toEqual([]);
    });
  }

  it('uses fixed palette colours for text only on the fixed surfaces listed, each reaching 4.5:1', () => {
    const refused: string[] = [];
    for (const { name, file } of textColorUses()) {
      if (name in THEME_COLORS) continue;
      const allowed = FIXED_TEXT.some((entry) => entry.text === name && entry.files.some((start) => file.startsWith(start)));
      if (!allowed) refused.push(`text-${name} in ${file}: use a theme token`);
    }
    for (const { text, surfaces } of FIXED_TEXT)
      for (const surface of surfaces) {
        const ratio = contrast(paletteColor(text), surfaceColor(surface));
        if (ratio < 4.5) refused.push(`text-${text} on ${surface}: ${ratio.toFixed(2)}`);
      }
    expect(refused).toEqual([]);
  });

  it('writes element names in a colour that reads on every track colour of the timeline', () => {
    const failing = Object.entries(TRACK_LABEL_COLORS).flatMap(([track, label]) => {
      // A video body is transparent: the name sits on the dark timeline row.
      const body = TRACK_BODY_COLORS[track as keyof typeof TRACK_BODY_COLORS];
      const ratio = contrast(label, body === 'transparent' ? paletteColor('neutral-950') : body);
      return ratio < 4.5 ? [`${track}: ${label} on ${body} ${ratio.toFixed(2)}`] : [];
    });
    expect(failing).toEqual([]);
  });
});
