// Stickers: ids, providers, search and browse, the store and the stickers view.
export * from './types';
export * from './ids';
export * from './countries';
export { stickerProviders, registerDefaultStickerProviders, getStickerProvider, getStickerProviders } from './registry';
export * from './service';
export { useStickersStore, sanitizeStickerSettings, STICKERS_SETTINGS_KEY } from './store';
export { flagUrl } from './providers/flags';
export { getShapePresets, resolveShapePreset } from './providers/shapes';
