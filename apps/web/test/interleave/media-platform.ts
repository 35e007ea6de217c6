// The file-reading seam of media intake: the browser facilities that processing pastes and drops
// uses, with each file taking as long (virtual time) as the schedule says, and a file the schedule
// marks unreadable failing once that time has passed. The test file hands this platform to the
// page's own wiring in place of the browser's.
import type { MediaProcessingPlatform } from '@/editor/media/process-media';

/** Seconds every read video and audio file lasts; a picture gets the editor's default length. */
export const FILE_SECONDS = 30;

const readMs = new Map<string, number>();
/** The virtual clock's zero. */
let epoch = 0;
const unreadable = new Set<string>();
const started = new Set<string>();
/** When each file finished reading (virtual ms). */
const finished = new Map<string, number>();

export const mediaTiming = {
  /** Files about to be pasted or dropped, with how long each takes to read. */
  expect(files: ReadonlyArray<{ name: string; ms: number; fails?: string }>): void {
    for (const f of files) {
      readMs.set(f.name, f.ms);
      if (f.fails === 'read') unreadable.add(f.name);
    }
  },
  /** Whether every one of these files has been read (or none of them was ever started). */
  done(names: ReadonlyArray<string>): boolean {
    return names.every((n) => finished.has(n) || !started.has(n));
  },
  /** When the last of these files finished reading (virtual ms); undefined while one is still being read. */
  readBy(names: ReadonlyArray<string>): number | undefined {
    if (!names.every((n) => finished.has(n) || !started.has(n))) return undefined;
    return Math.max(0, ...names.map((n) => finished.get(n) ?? 0));
  },
  reset(now = Date.now()): void {
    epoch = now;
    readMs.clear();
    unreadable.clear();
    started.clear();
    finished.clear();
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
  loadImage: (url) => reading(nameOfUrl(url), { width: 640, height: 360, image: {} as CanvasImageSource }),
  renderThumbnail: () => 'data:image/jpeg;t',
  readVideoFile: (file) =>
    reading((file as File).name, { duration: FILE_SECONDS, width: 640, height: 360, fps: 30, hasAudio: true, codec: 'avc1', canDecode: true, thumbnailUrl: 'data:image/jpeg;t' }),
  readMediaDuration: (url) => reading(nameOfUrl(url), FILE_SECONDS),
  yieldToEventLoop: async () => {},
};
