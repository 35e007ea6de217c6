// The logos provider: no items of its own; its ids are their own image addresses.
import type { StickerProvider } from '../types';

export const logosProvider: StickerProvider = {
  id: 'logos',
  search: async () => ({ items: [], total: 0, hasMore: false }),
  browse: async () => ({ sections: [] }),
  resolveUrl: ({ stickerId }) => stickerId,
};
