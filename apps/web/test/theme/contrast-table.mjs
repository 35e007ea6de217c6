// The table of every text colour against the surface it is drawn on, computed from the style sheets
// themselves: the theme's tokens in globals.css (light, dark and their editor-panel shades), the
// translucent tints the sources lay over a surface (composed over it, as the eye sees them, in their
// resting and hovered states), and the toasts (sonner's own rules as the page injects them, with the
// overrides of globals.css). Shared by the contrast test and the browser journey that reads the
// same pairs from the rendered page.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { formatHex, parse, wcagContrast } from 'culori';

const webDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const SOURCE_DIR = join(webDir, 'src');
const globals = readFileSync(join(SOURCE_DIR, 'app', 'globals.css'), 'utf8');

/** WCAG AA for normal-size text. */
export const MIN_CONTRAST = 4.5;

/** The rules of a style sheet outside at-rule blocks: selector (whitespace folded, quotes dropped) → declarations. */
function rules(sheet) {
  const found = [];
  for (const m of sheet.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    // Text before a selector up to the last ";" belongs to at-rules without a block (@import).
    const selector = m[1].split(';').pop().trim().replace(/\s+/g, ' ').replace(/["']/g, '');
    const declarations = Object.fromEntries([...m[2].matchAll(/(--[\w-]+|[a-z-]+)\s*:\s*([^;]+)/g)].map((d) => [d[1], d[2].trim()]));
    found.push({ selector, declarations });
  }
  return found;
}

/** The custom properties a rule with exactly this selector sets. */
function variables(sheet, selector) {
  const rule = rules(sheet).find((r) => r.selector === selector);
  if (!rule) throw new Error(`no rule for ${selector}`);
  return Object.fromEntries(Object.entries(rule.declarations).filter(([name]) => name.startsWith('--')).map(([name, value]) => [name.slice(2), value]));
}

/** A value with its `var(--name)` references resolved against `vars`. */
function resolve(value, vars) {
  return value.replace(/var\(--([\w-]+)\)/g, (_, name) => {
    if (!(name in vars)) throw new Error(`--${name} is not set`);
    return resolve(vars[name], vars);
  });
}

/** A colour as #rrggbb; a translucent one (its own alpha times `alpha`) laid over `under` first, as the page blends it. */
export function opaque(color, under = '#fff', alpha = 1) {
  const top = parse(color);
  if (!top) throw new Error(`not a colour: ${color}`);
  const a = (top.alpha ?? 1) * alpha;
  if (a >= 1) return formatHex(top);
  const base = parse(opaque(under));
  return formatHex({ mode: 'rgb', r: top.r * a + base.r * (1 - a), g: top.g * a + base.g * (1 - a), b: top.b * a + base.b * (1 - a) });
}

export function contrast(text, surface) {
  return wcagContrast(opaque(text, surface), opaque(surface));
}

// The cascade: a panel inside the light theme, the dark theme, a panel inside the dark theme.
const root = variables(globals, ':root');
export const THEMES = {
  light: root,
  'light panel': { ...root, ...variables(globals, '.panel') },
  dark: { ...root, ...variables(globals, '.dark') },
  'dark panel': { ...root, ...variables(globals, '.panel'), ...variables(globals, '.dark'), ...variables(globals, '.dark .panel, .dark.panel') },
};
export const TOKENS = Object.keys(root);

/** Tailwind's colour utilities named by the theme (`--color-card-foreground: var(--foreground)`): class name → token. */
export const THEME_COLORS = Object.fromEntries(
  Object.entries(variables(globals, '@theme inline'))
    .filter(([name]) => name.startsWith('color-'))
    .map(([name, value]) => [name.slice('color-'.length), /var\(--([\w-]+)\)/.exec(value)?.[1] ?? name]),
);

/** Fills: every token with a `-foreground` partner (primary, destructive, constructive, muted, ...). */
export const FILLS = TOKENS.filter((t) => TOKENS.includes(`${t}-foreground`));
/** The neutral surfaces that hold the page's text: the page, cards, menus, hovered rows and fields. */
export const PAGE_SURFACES = ['background', 'card', 'popover', 'popover-hover', 'accent', 'input'];
/** What a translucent tint is laid over: the page, a card, a menu or dialog. */
export const UNDER_TINTS = ['background', 'card', 'popover'];
/** The page's own text colours; labels in them also sit on the muted fill. */
const PLAIN_TEXT = ['foreground', 'muted-foreground'];

/** The sources (tests aside): path under src → text. */
export function sourceFiles() {
  const files = {};
  for (const file of readdirSync(SOURCE_DIR, { recursive: true })) {
    if (/\.tsx?$/.test(file) && !/\.test\.tsx?$/.test(file)) files[file] = readFileSync(join(SOURCE_DIR, file), 'utf8');
  }
  return files;
}

/**
 * The class lists written in the sources that lay a theme colour behind text: every string literal
 * holding a `bg-<token>` or `bg-<token>/<alpha>`, with the text colour of each of its states (the
 * resting one and each variant prefix such as `hover:`); a state without its own text colour keeps
 * the resting one, and a tint without any shows the inherited `foreground`.
 */
export function themeBackgrounds(files = sourceFiles()) {
  const found = [];
  for (const [file, text] of Object.entries(files)) {
    for (const literal of text.matchAll(/'([^'\n]*)'|"([^"\n]*)"|`([^`]*)`/g)) {
      const classes = (literal[1] ?? literal[2] ?? literal[3]).split(/\s+/);
      const bg = {};
      const fg = {};
      for (const cls of classes) {
        const m = /^((?:[^\s:]+:)*)(bg|text)-([a-z]+(?:-[a-z]+)*)(?:\/(\d+))?$/.exec(cls);
        if (!m || !(m[3] in THEME_COLORS)) continue;
        const [, prefix, kind, name, alpha] = m;
        (kind === 'bg' ? bg : fg)[prefix] = { token: THEME_COLORS[name], alpha: alpha ? Number(alpha) / 100 : 1 };
      }
      if (Object.keys(bg).length === 0) continue;
      for (const state of new Set([...Object.keys(bg), ...Object.keys(fg)])) {
        const back = bg[state] ?? bg[''];
        const text = (fg[state] ?? fg[''])?.token;
        // A fill without a text colour of its own is a shape (a handle, a bar); its text, if any,
        // is checked where that text's colour is named.
        if (!back || (!text && back.alpha === 1)) continue;
        found.push({ file, state: state || 'rest', text: text ?? 'foreground', ...back });
      }
    }
  }
  return found;
}

/** Every `text-<colour>` class in the sources with the file it is in: theme names and palette names alike. */
export function textColorUses(files = sourceFiles(), isPaletteColor = () => false) {
  const uses = [];
  for (const [file, text] of Object.entries(files)) {
    for (const m of text.matchAll(/(?<![\w-])text-([a-z]+(?:-[a-z0-9]+)*(?:\/\d+)?)(?![\w-])/g)) {
      const name = m[1];
      if (name in THEME_COLORS || isPaletteColor(name)) uses.push({ name, file });
    }
  }
  return uses;
}

/** The theme pairs to check: fills with their foregrounds, plain text on the surfaces, and each token the sources write text in. */
function tokenPairs(files) {
  const list = FILLS.map((fill) => [`${fill}-foreground`, fill]);
  for (const text of PLAIN_TEXT) for (const surface of [...PAGE_SURFACES, 'muted']) list.push([text, surface]);
  for (const { name } of textColorUses(files)) {
    const token = THEME_COLORS[name];
    if (!token || !TOKENS.includes(token)) continue;
    // A foreground of a fill sits on its fill; `background` is written on the inverted `foreground`.
    if (token === 'background') list.push(['background', 'foreground']);
    else if (!(token.endsWith('-foreground') && FILLS.includes(token.slice(0, -'-foreground'.length))))
      for (const surface of PAGE_SURFACES) list.push([token, surface]);
  }
  return list;
}

// The toasts: sonner injects its rules when its module loads; the same text is read here.
const sonnerSheet = JSON.parse(/__insertCSS\(("(?:[^"\\]|\\.)*")\)/.exec(readFileSync(join(webDir, 'node_modules', 'sonner', 'dist', 'index.mjs'), 'utf8'))[1]);
export const TOAST_TYPES = ['success', 'info', 'warning', 'error'];

/** The toaster's custom properties in a theme: sonner's, then those globals.css sets for that theme. */
export function toastVariables(theme) {
  const own = rules(globals).filter((r) => r.selector.includes(`[data-sonner-theme=${theme}]`) && !r.selector.includes('[data-sonner-toast]'));
  const vars = { ...variables(sonnerSheet, '[data-sonner-toaster]'), ...variables(sonnerSheet, `[data-sonner-toaster][data-sonner-theme=${theme}]`) };
  for (const rule of own) for (const [name, value] of Object.entries(rule.declarations)) if (name.startsWith('--')) vars[name.slice(2)] = value;
  return vars;
}

/** What a toast draws: its title and description in the type's text colour on its fill; an action button inverts the plain colours. */
function toastPairs(theme) {
  const vars = toastVariables(theme);
  const color = (name) => resolve(`var(--${name})`, vars);
  const pairs = [...TOAST_TYPES, 'normal'].map((type) => ({ text: `toast ${type}`, surface: `toast ${type}`, textColor: color(`${type}-text`), surfaceColor: color(`${type}-bg`) }));
  pairs.push({ text: 'toast action', surface: 'toast action', textColor: color('normal-bg'), surfaceColor: color('normal-text') });
  return pairs;
}

/**
 * The table: per theme, each text against each surface it sits on, with the colours as drawn, their
 * contrast and where the sources draw a tinted pair (`uses`). `surface` names a token,
 * `<token>/<alpha> over <token>` for a tint, or a toast.
 */
export function contrastTable(files = sourceFiles()) {
  const rows = new Map();
  const add = ({ state, file, ...row }) => {
    const key = `${row.theme}|${row.text}|${row.surface}`;
    const kept = rows.get(key) ?? { ...row, ratio: contrast(row.textColor, row.surfaceColor), uses: [] };
    if (file) kept.uses.push(`${state} in ${file}`);
    rows.set(key, kept);
  };
  for (const [theme, values] of Object.entries(THEMES)) {
    for (const [text, surface] of tokenPairs(files)) add({ theme, text, surface, textColor: values[text], surfaceColor: values[surface] });
    for (const { text, token, alpha, state, file } of themeBackgrounds(files)) {
      if (state.includes('dark:') && !theme.startsWith('dark')) continue;
      if (alpha === 1) {
        add({ theme, text, surface: token, textColor: values[text], surfaceColor: opaque(values[token]), state, file });
        continue;
      }
      for (const under of UNDER_TINTS) {
        const surfaceColor = opaque(values[token], values[under], alpha);
        add({ theme, text, surface: `${token}/${Math.round(alpha * 100)} over ${under}`, textColor: values[text], surfaceColor, state, file });
      }
    }
  }
  for (const theme of ['light', 'dark']) for (const pair of toastPairs(theme)) add({ theme, ...pair });
  return [...rows.values()];
}

/** One row of the table as a line: `light | destructive on destructive/10 over background | 4.28`. */
export function describeRow(row) {
  const where = row.uses.length ? ` (${row.uses.join('; ')})` : '';
  return `${row.theme} | ${row.text} ${opaque(row.textColor)} on ${row.surface} ${opaque(row.surfaceColor)} | ${row.ratio.toFixed(2)}${where}`;
}
