/**
 * What the font picker needs of the font catalogue: the families with how to preview each, and a
 * way to load a family's full font. Until the web-font atlas is wired in, the picker offers the
 * system families, written in their own face.
 */

export interface FontSpritePreview {
  /** Address of the sprite image holding the family's preview row. */
  src: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface FontPickerFamily {
  family: string;
  system: boolean;
  preview?: FontSpritePreview;
}

export interface FontPickerSource {
  /** The families, or null when the catalogue could not be loaded (the picker offers a retry). */
  loadFamilies(): Promise<FontPickerFamily[] | null>;
  /** Clears a failed load so that the next `loadFamilies` tries again. */
  reset?(): void;
  /** Loads a non-system family's full font before it is used. */
  loadFont(family: string): Promise<void>;
}

export const SYSTEM_FONT_FAMILIES = [
  'Arial',
  'Helvetica',
  'Times New Roman',
  'Courier New',
  'Verdana',
  'Georgia',
  'monospace',
  'sans-serif',
  'serif',
] as const;

export const systemFontSource: FontPickerSource = {
  loadFamilies: async () => SYSTEM_FONT_FAMILIES.map((family) => ({ family, system: true })),
  loadFont: async () => {},
};

/** Families whose name holds the query, case-insensitively. */
export function filterFontFamilies(families: readonly FontPickerFamily[], query: string): FontPickerFamily[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [...families];
  return families.filter((f) => f.family.toLowerCase().includes(needle));
}
