// Fonts: the shipped catalogue with its preview sprites, and loading of families.
export * from './atlas';
export * from './load';
export { useFontAtlas, type FontAtlasStatus } from './use-font-atlas';
