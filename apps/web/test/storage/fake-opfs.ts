import { File as NodeFile } from 'node:buffer';

/**
 * A small in-memory origin-private file system; `writable: false` mimics web views without writable
 * streams. Its files are node's, which can be read back (as a real file system's can) under jsdom too.
 */
export function createFakeOPFS({ writable = true }: { writable?: boolean } = {}) {
  const dirs = new Map<string, Map<string, File>>();
  // When set, a written file keeps only its first bytes, as a copy cut off by a full disk does.
  let keptBytes: number | null = null;
  // When set, a written file keeps its size with the byte at this offset (from the end when
  // negative) changed, as a copy the store garbled does.
  let changedAt: number | null = null;
  // When set, the disk refuses the copy with this error at the step named.
  let refusal: { at: 'write' | 'close'; error: Error } | null = null;
  // Writables opened and neither closed nor aborted.
  let open = 0;
  const notFound = () => Object.assign(new Error('not found'), { name: 'NotFoundError' });

  const fileHandle = (files: Map<string, File>, name: string) => {
    const handle: Record<string, unknown> = {
      kind: 'file',
      name,
      async getFile() {
        const file = files.get(name);
        if (!file) throw notFound();
        return file;
      },
    };
    if (writable) {
      handle.createWritable = async () => {
        const chunks: BlobPart[] = [];
        open += 1;
        return {
          async write(data: BlobPart) {
            if (refusal?.at === 'write') throw refusal.error;
            chunks.push(data);
          },
          async close() {
            if (refusal?.at === 'close') throw refusal.error;
            open -= 1;
            let whole = new NodeFile(chunks as never[], name);
            if (changedAt !== null && whole.size > 0) {
              const bytes = new Uint8Array(await whole.arrayBuffer());
              bytes[(changedAt + bytes.length) % bytes.length] ^= 0xff;
              whole = new NodeFile([bytes], name);
            }
            files.set(name, (keptBytes === null ? whole : new NodeFile([whole.slice(0, keptBytes)], name)) as unknown as File);
          },
          async abort() {
            open -= 1;
          },
        };
      };
    }
    return handle;
  };

  const directory = (files: Map<string, File>) => ({
    kind: 'directory',
    async getFileHandle(name: string, options?: { create?: boolean }) {
      if (!files.has(name)) {
        if (!options?.create) throw notFound();
        if (writable) files.set(name, new NodeFile([], name) as unknown as File);
      }
      return fileHandle(files, name);
    },
    async removeEntry(name: string) {
      if (!files.delete(name)) throw notFound();
    },
    async *keys() {
      for (const name of [...files.keys()]) yield name;
    },
  });

  const root = {
    async getDirectoryHandle(name: string, options?: { create?: boolean }) {
      let files = dirs.get(name);
      if (!files) {
        if (!options?.create) throw notFound();
        files = new Map();
        dirs.set(name, files);
      }
      return directory(files);
    },
    async removeEntry(name: string) {
      if (!dirs.delete(name)) throw notFound();
    },
    async *keys() {
      for (const name of [...dirs.keys()]) yield name;
    },
  };
  return {
    root: root as unknown as FileSystemDirectoryHandle,
    dirs,
    /** Files written from now on keep only their first `bytes` (null: whole again). */
    cutShort(bytes: number | null) {
      keptBytes = bytes;
    },
    /** Files written from now on keep their size with the byte at `offset` changed (negative: from the end; null: whole again). */
    changeByteAt(offset: number | null) {
      changedAt = offset;
    },
    /** From now on the disk refuses every copy with `error` at its `at` step (null: takes them again). */
    refuse(fault: { at: 'write' | 'close'; error: Error } | null) {
      refusal = fault;
    },
    /** Writables opened and neither closed nor aborted: each holds the file as a real one does. */
    openWritables: () => open,
  };
}
