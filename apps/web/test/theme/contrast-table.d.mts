// The types of contrast-table.mjs, for the TypeScript tests that read it.
export const SOURCE_DIR: string;
export const MIN_CONTRAST: number;
export const THEMES: Record<'light' | 'light panel' | 'dark' | 'dark panel', Record<string, string>>;
export const TOKENS: string[];
export const THEME_COLORS: Record<string, string>;
export const FILLS: string[];
export const PAGE_SURFACES: string[];
export const UNDER_TINTS: string[];
export const TOAST_TYPES: string[];
export interface ContrastRow {
  theme: string;
  text: string;
  surface: string;
  textColor: string;
  surfaceColor: string;
  ratio: number;
  /** Where the sources draw this pair over a tint: `hover: in ui/kit/button.tsx`. */
  uses: string[];
}
export interface ThemeBackground {
  file: string;
  state: string;
  text: string;
  token: string;
  alpha: number;
}
export function opaque(color: string, under?: string, alpha?: number): string;
export function contrast(text: string, surface: string): number;
export function sourceFiles(): Record<string, string>;
export function themeBackgrounds(files?: Record<string, string>): ThemeBackground[];
export function textColorUses(files?: Record<string, string>, isPaletteColor?: (name: string) => boolean): Array<{ name: string; file: string }>;
export function toastVariables(theme: 'light' | 'dark'): Record<string, string>;
export function contrastTable(files?: Record<string, string>): ContrastRow[];
export function describeRow(row: ContrastRow): string;
