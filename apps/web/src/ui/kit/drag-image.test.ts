import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

/** An image whose decoding the test finishes by hand. */
class HeldImage {
  static last: HeldImage | null = null;
  src = '';
  naturalWidth = 0;
  private settle: ((ok: boolean) => void) | null = null;
  constructor() {
    HeldImage.last = this;
  }
  decode(): Promise<void> {
    return new Promise((resolve, reject) => {
      this.settle = (ok) => (ok ? resolve() : reject(new Error('EncodingError')));
    });
  }
  finish(ok: boolean): void {
    if (ok) this.naturalWidth = 1;
    this.settle?.(ok);
  }
}

async function freshModule() {
  vi.resetModules();
  return import('./drag-image');
}

describe('the blank drag image', () => {
  beforeEach(() => vi.stubGlobal('Image', HeldImage));
  afterEach(() => vi.unstubAllGlobals());

  it('is handed to a drag only once decoded, never while it still loads', async () => {
    const { hideDragImage, prepareBlankDragImage } = await freshModule();
    prepareBlankDragImage();
    const transfer = { setDragImage: vi.fn() };
    expect(hideDragImage(transfer)).toBe(false);
    expect(transfer.setDragImage).not.toHaveBeenCalled();
    HeldImage.last!.finish(true);
    await Promise.resolve();
    expect(hideDragImage(transfer)).toBe(true);
    expect(transfer.setDragImage).toHaveBeenCalledWith(HeldImage.last, 0, 0);
  });

  it('is never handed over when it cannot be decoded', async () => {
    const { hideDragImage } = await freshModule();
    const transfer = { setDragImage: vi.fn() };
    hideDragImage(transfer);
    HeldImage.last!.finish(false);
    await Promise.resolve();
    expect(hideDragImage(transfer)).toBe(false);
    expect(transfer.setDragImage).not.toHaveBeenCalled();
  });
});
