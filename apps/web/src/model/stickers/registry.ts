// The sticker providers by id: logos, flags and shapes.
import { DefinitionRegistry } from '@/model/params/registry';
import { flagsProvider } from './providers/flags';
import { logosProvider } from './providers/logos';
import { shapesProvider } from './providers/shapes';
import type { StickerProvider } from './types';

export const stickerProviders = new DefinitionRegistry<string, StickerProvider>('sticker provider');

/** Registers logos, flags and shapes, in that order, keeping ids already registered. */
export function registerDefaultStickerProviders(): void {
  for (const provider of [logosProvider, flagsProvider, shapesProvider]) {
    if (!stickerProviders.has(provider.id)) stickerProviders.register({ key: provider.id, definition: provider });
  }
}

export function getStickerProvider(id: string): StickerProvider {
  registerDefaultStickerProviders();
  return stickerProviders.get(id);
}

export function getStickerProviders(): StickerProvider[] {
  registerDefaultStickerProviders();
  return stickerProviders.getAll();
}

/** Which provider serves a category ("all" has none of its own). */
export const CATEGORY_PROVIDER: Readonly<Record<string, string>> = Object.freeze({ flags: 'flags', shapes: 'shapes' });
export const PROVIDER_CATEGORY: Readonly<Record<string, 'flags' | 'shapes'>> = Object.freeze({ flags: 'flags', shapes: 'shapes' });
