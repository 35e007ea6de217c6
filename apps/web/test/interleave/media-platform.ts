// The file-reading seam of media intake: the browser facilities that processing pastes and drops
// uses, with each file taking as long (virtual time) as the schedule says, and a file the schedule
// marks unreadable failing once that time has passed. The test file hands this platform to the
// page's own wiring in place of the browser's.
import type { MediaProcessingPlatform } from '@/editor/media/process-media';

/** Seconds every read video and audio file lasts; a picture gets the editor's default length. */
export const FILE_SECONDS = 30;
/** The size of every picture and video the person brings in. */
export const FILE_FRAME = { width: 640, height: 360 } as const;

const readMs = new Map<string, number>();
/** The virtual clock's zero. */
let epoch = 0;
const unreadable = new Set<string>();
const started = new Set<string>();
/** When each file finished reading (virtual ms). */
const finished = new Map<string, number>();
/** Files whose bytes are being stored, and when each store ended (stored or refused). */
const storing = new Set<string>();
const stored = new Map<string, number>();

/** Whether every file of these that began reading has been read, and every one whose bytes began to be stored has been. */
const over = (names: ReadonlyArray<string>) => names.every((n) => (finished.has(n) || !started.has(n)) && (stored.has(n) || !storing.has(n)));

export const mediaTiming = {
  /** Files about to be pasted or dropped, with how long each takes to read. */
  expect(files: ReadonlyArray<{ name: string; ms: number; fails?: string }>): void {
    for (const f of files) {
      readMs.set(f.name, f.ms);
      if (f.fails === 'read') unreadable.add(f.name);
    }
  },
  /** Whether every one of these files has been read and stored (or never began to be). */
  done(names: ReadonlyArray<string>): boolean {
    return over(names);
  },
  /** When the last of these files was read and stored (virtual ms); undefined while one still is being read or stored. */
  doneBy(names: ReadonlyArray<string>): number | undefined {
    if (!over(names)) return undefined;
    return Math.max(0, ...names.map((n) => Math.max(finished.get(n) ?? 0, stored.get(n) ?? 0)));
  },
  /** Whether the file's bytes are being stored now. */
  inStore(name: string): boolean {
    return storing.has(name) && !stored.has(name);
  },
  /** The store began writing a file's bytes, or ended (storeClock's hooks). */
  storeBegan(name: string): void {
    storing.add(name);
    stored.delete(name);
  },
  storeEnded(name: string): void {
    stored.set(name, Date.now() - epoch);
  },
  reset(now = Date.now()): void {
    epoch = now;
    readMs.clear();
    unreadable.clear();
    started.clear();
    finished.clear();
    storing.clear();
    stored.clear();
  },
};

async function reading<T>(name: string, value: T): Promise<T> {
  started.add(name);
  await new Promise((resolve) => setTimeout(resolve, readMs.get(name) ?? 0));
  finished.set(name, Date.now() - epoch);
  if (unreadable.has(name)) throw new Error(`${name} could not be read`);
  return value;
}

const nameOfUrl = (url: string) => url.replace(/^blob:/, '');

export const timedPlatform: MediaProcessingPlatform = {
  canStoreFile: async () => ({ canStore: true, reason: 'enough-space', availableBytes: null }),
  createObjectUrl: (file) => `blob:${(file as File).name}`,
  revokeObjectUrl: () => {},
  loadImage: (url) => reading(nameOfUrl(url), { ...FILE_FRAME, image: {} as CanvasImageSource }),
  renderThumbnail: () => 'data:image/jpeg;t',
  readVideoFile: (file) =>
    reading((file as File).name, { duration: FILE_SECONDS, ...FILE_FRAME, fps: 30, hasAudio: true, codec: 'avc1', canDecode: true, thumbnailUrl: 'data:image/jpeg;t' }),
  readMediaDuration: (url) => reading(nameOfUrl(url), FILE_SECONDS),
  yieldToEventLoop: async () => {},
};
