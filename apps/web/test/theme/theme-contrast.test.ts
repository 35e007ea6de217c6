// Every text colour against the surface it sits on reaches the 4.5:1 that normal-size text needs
// (WCAG AA), in the light and dark themes and their editor-panel shades: the theme's own pairs, the
// translucent tints the sources lay behind text (resting and hovered, composed over the surface
// beneath), and the toasts. The pairs come from the style sheets and the sources' class names
// (contrast-table.mjs), so a new tint or a new coloured text is checked without touching this file;
// a fixed palette colour (`text-amber-500`) is refused unless the table below says which fixed
// surface it sits on, since it cannot follow the theme.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { TRACK_BODY_COLORS, TRACK_LABEL_COLORS } from '@/model/timeline/view/geometry';
import { contrast, contrastTable, describeRow, FILLS, MIN_CONTRAST, themeBackgrounds, textColorUses, THEME_COLORS, THEMES, type ContrastRow } from './contrast-table.mjs';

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

const table = contrastTable();
const failing = (rows: ContrastRow[]) => rows.filter((row) => row.ratio < MIN_CONTRAST).map(describeRow);

describe('theme contrast', () => {
  it('finds the fills, the coloured texts, the tints behind text and the toasts', () => {
    expect(FILLS.length).toBeGreaterThan(4);
    const names = new Set(textColorUses().map((u) => u.name));
    for (const name of ['destructive', 'caution-text', 'constructive', 'muted-foreground']) expect(names).toContain(name);
    const tints = themeBackgrounds().map((b) => `${b.state} ${b.text} on ${b.token}/${Math.round(b.alpha * 100)} in ${b.file}`);
    // The captions panel's error box, the bookmark popover's Delete, and the button variants' hovers.
    expect(tints).toEqual(
      expect.arrayContaining([
        'rest destructive on destructive/10 in ui/panels/subtitles/Captions.tsx',
        expect.stringMatching(/^rest destructive on destructive\/\d+ in ui\/timeline\/bookmark-popover\.tsx$/),
        expect.stringMatching(/^hover: destructive on destructive\/\d+ in ui\/timeline\/bookmark-popover\.tsx$/),
        'hover: destructive-foreground on destructive/90 in ui/kit/button.tsx',
        'hover: destructive on destructive/10 in ui/kit/button.tsx',
        'hover: background on foreground/90 in ui/kit/button.tsx',
      ]),
    );
    const toasts = table.filter((row) => row.text.startsWith('toast ')).map((row) => `${row.theme} ${row.text}`);
    for (const theme of ['light', 'dark'])
      for (const type of ['success', 'info', 'warning', 'error', 'normal', 'action']) expect(toasts).toContain(`${theme} toast ${type}`);
  });

  it('reads each state of a class list and composes a tint over the surface beneath it as the page blends it', () => {
    const files = { 'probe.tsx': `<b className="bg-destructive/10 text-destructive hover:bg-destructive/25" /><i className='bg-foreground/10' />` };
    expect(themeBackgrounds(files).map(({ state, text, token, alpha }) => [state, text, token, alpha])).toEqual([
      ['rest', 'destructive', 'destructive', 0.1],
      ['hover:', 'destructive', 'destructive', 0.25],
      ['rest', 'foreground', 'foreground', 0.1],
    ]);
    // 10 % of #1c1c1c over white: 0.1 × 28 + 0.9 × 255 = 232.3 on every channel.
    const row = contrastTable(files).find((r) => r.theme === 'light' && r.surface === 'foreground/10 over background');
    expect(row?.surfaceColor).toBe('#e8e8e8');
  });

  for (const theme of Object.keys(THEMES)) {
    it(`every text reaches 4.5:1 on the surface it sits on in the ${theme} theme`, () => {
      expect(failing(table.filter((row) => row.theme === theme && !row.text.startsWith('toast ')))).toEqual([]);
    });
  }

  it('every toast reads at 4.5:1 in both themes', () => {
    expect(failing(table.filter((row) => row.text.startsWith('toast ')))).toEqual([]);
  });

  it('uses fixed palette colours for text only on the fixed surfaces listed, each reaching 4.5:1', () => {
    const refused: string[] = [];
    for (const { name, file } of textColorUses(undefined, isPaletteColor)) {
      if (name in THEME_COLORS) continue;
      const allowed = FIXED_TEXT.some((entry) => entry.text === name && entry.files.some((start) => file.startsWith(start)));
      if (!allowed) refused.push(`text-${name} in ${file}: use a theme token`);
    }
    for (const { text, surfaces } of FIXED_TEXT)
      for (const surface of surfaces) {
        const ratio = contrast(paletteColor(text), surfaceColor(surface));
        if (ratio < MIN_CONTRAST) refused.push(`text-${text} on ${surface}: ${ratio.toFixed(2)}`);
      }
    expect(refused).toEqual([]);
  });

  it('writes element names in a colour that reads on every track colour of the timeline', () => {
    const failing = Object.entries(TRACK_LABEL_COLORS).flatMap(([track, label]) => {
      // A video body is transparent: the name sits on the dark timeline row.
      const body = TRACK_BODY_COLORS[track as keyof typeof TRACK_BODY_COLORS];
      const ratio = contrast(label, body === 'transparent' ? paletteColor('neutral-950') : body);
      return ratio < MIN_CONTRAST ? [`${track}: ${label} on ${body} ${ratio.toFixed(2)}`] : [];
    });
    expect(failing).toEqual([]);
  });
});
