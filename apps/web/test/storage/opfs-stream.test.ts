import 'fake-indexeddb/auto';
import { describe, expect, it } from 'vitest';
import { OPFSAdapter, STREAM_WRITE_BYTES, writeInBatches } from '@/editor/storage/opfs-adapter';
import { createFakeOPFS } from './fake-opfs';

/** `total` bytes in pieces of `size`, every byte of piece k being k % 251. */
function pieces(total: number, size: number): ReadableStream<Uint8Array> {
  let at = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= total) return controller.close();
      const n = Math.min(size, total - at);
      controller.enqueue(new Uint8Array(n).fill((at / size) % 251));
      at += n;
    },
  });
}

describe('streamed writes to the file store', () => {
  it('gathers small reads into few large writes with the bytes in order', async () => {
    const total = 2 * STREAM_WRITE_BYTES + 12345;
    const writes: Uint8Array[] = [];
    const written = await writeInBatches({ write: async (data) => void writes.push(data as Uint8Array) }, pieces(total, 65536 + 7));
    expect(written).toBe(total);
    expect(writes.map((w) => w.byteLength)).toEqual([STREAM_WRITE_BYTES, STREAM_WRITE_BYTES, 12345]);
    const pieceAt = (offset: number) => Math.floor(offset / (65536 + 7)) % 251;
    expect(writes[1][0]).toBe(pieceAt(STREAM_WRITE_BYTES));
    expect(writes[2][0]).toBe(pieceAt(2 * STREAM_WRITE_BYTES));
    expect(writes[2][12344]).toBe(pieceAt(total - 1));
  });

  it('a failed write or source leaves no file under the key', async () => {
    const opfs = createFakeOPFS();
    const files = new OPFSAdapter('media-files-p', async () => opfs.root);
    const ok = await files.writeStream({ key: 'a', stream: pieces(1000, 100) });
    expect(ok?.size).toBe(1000);

    let sent = 0;
    const broken = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (sent++ === 0) controller.enqueue(new Uint8Array(10));
        else controller.error(new Error('source went away'));
      },
    });
    await expect(files.writeStream({ key: 'b', stream: broken })).rejects.toThrow('source went away');
    expect(await files.list()).toEqual(['a']);

    const readOnly = new OPFSAdapter('media-files-q', async () => createFakeOPFS({ writable: false }).root);
    expect(await readOnly.writeStream({ key: 'c', stream: pieces(10, 10) })).toBeNull();
  });

  it.each([
    ['fewer bytes than the stream gave', 400],
    ['none of them', 0],
  ])('a copy the store kept with %s is refused as incomplete, and no file is left under the key', async (_what, kept) => {
    const opfs = createFakeOPFS();
    const files = new OPFSAdapter('media-files-p', async () => opfs.root);
    opfs.cutShort(kept);
    await expect(files.writeStream({ key: 'short', stream: pieces(1000, 100) })).rejects.toMatchObject({
      code: 'storage_unavailable',
      message: expect.stringContaining(`只存下 ${kept} / 1000 字节`),
    });
    expect(await files.list()).toEqual([]);
    opfs.cutShort(null);
    expect((await files.writeStream({ key: 'whole', stream: pieces(1000, 100) }))?.size).toBe(1000);
  });
});
