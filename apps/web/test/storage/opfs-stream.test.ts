import 'fake-indexeddb/auto';
import { describe, expect, it } from 'vitest';
import { OPFSAdapter, STREAM_WRITE_BYTES, writeInBatches } from '@/services/storage/opfs-adapter';
import { createFakeOPFS } from './fake-opfs';

function pieces(total: number, size: number): ReadableStream<Uint8Array> {
  let at = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= total) return controller.close();
      const n = Math.min(size, total - at);
      controller.enqueue(Uint8Array.from({ length: n }, (_, i) => (at + i) % 251));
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
    const last = writes[2];
    expect(last[0]).toBe((2 * STREAM_WRITE_BYTES) % 251);
    expect(last[12344]).toBe((total - 1) % 251);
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
});
