// The types of kept-english.mjs, for the TypeScript tests that read it.
export const README: string;
export interface KeptText {
  text: string;
  where: string;
}
export function keptEnglishTexts(readme?: string): KeptText[];
export function isEnglish(text: string): boolean;
export function isKept(text: string, kept: KeptText[]): boolean;
export function unkeptEnglish(texts: string[], kept?: KeptText[]): string[];
