// What jsdom cannot do for the page, and nothing else: a store that refuses bytes (the file system
// full), the network (there is none: every request fails as when offline), the cut's sound and the
// recogniser behind captions from speech, and the video analysis behind the AI workflow's
// summaries. The page's own code runs around each of them.
import { Blob as NodeBlob, File as NodeFile } from 'node:buffer';
import type { ZentuAiMediaProcessor } from '@/editor/ai-editing/automation/media-processor';
import type { TranscribeArgs } from '@/editor/services/transcription/service';
import type { TranscriptionResult } from '@/model/transcription/models';

/** Files whose bytes begin with this cannot be stored: the store answers as a full disk does. */
export const STORE_FAILS = 'STORE-FAILS';

/** Virtual ms the store takes a byte: a person's file of 40 to 4,000 bytes takes 0.1 to 10 s, an agent's about 1 s. */
export const STORE_MS_PER_BYTE = 2.5;
/** Virtual ms the store takes to write a project's record. */
export const RECORD_MS = 250;

/** A person's file names itself in its first bytes (after `STORE_FAILS` when the store refuses it): `@name@`. */
export const fileHead = (name: string) => `@${name}@`;
const HEAD = /^(?:STORE-FAILS)?@([^@]+)@/;

/**
 * Writing takes virtual time once the run's clock is on (`on`), and every write of a named file is
 * told: when it began and when it ended (stored or refused), for the checks of media in flight.
 */
export const storeClock = {
  on: false,
  began: (_name: string) => {},
  ended: (_name: string) => {},
};

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * The fake file system's root with every write of bytes beginning `STORE_FAILS` refused at its
 * close, as a full disk refuses it, each write taking `STORE_MS_PER_BYTE` a byte of virtual time.
 */
export function refusingStore(root: FileSystemDirectoryHandle): FileSystemDirectoryHandle {
  const wrapFile = (handle: Record<string, unknown>) => {
    const createWritable = handle.createWritable as (() => Promise<Record<string, (data?: unknown) => Promise<void>>>) | undefined;
    if (!createWritable) return handle;
    return {
      ...handle,
      async createWritable() {
        const inner = await createWritable();
        let head = '';
        let size = 0;
        let named: string | null = null;
        return {
          ...inner,
          async write(data: unknown) {
            const blob = new NodeBlob([data as Uint8Array]);
            size += blob.size;
            if (head.length < 64) {
              head += new TextDecoder().decode(await blob.slice(0, 64).arrayBuffer());
              if (named === null) {
                named = HEAD.exec(head)?.[1] ?? null;
                if (named) storeClock.began(named);
              }
            }
            return inner.write(data);
          },
          async close() {
            try {
              if (storeClock.on) await wait(Math.round(size * STORE_MS_PER_BYTE));
              if (head.startsWith(STORE_FAILS)) {
                await inner.abort?.();
                throw new DOMException('The disk is full.', 'QuotaExceededError');
              }
              return await inner.close();
            } finally {
              if (named) storeClock.ended(named);
            }
          },
        };
      },
    };
  };
  const wrapDir = (dir: Record<string, unknown>) => ({
    ...dir,
    async getFileHandle(name: string, options?: { create?: boolean }) {
      return wrapFile(await (dir.getFileHandle as (n: string, o?: unknown) => Promise<Record<string, unknown>>)(name, options));
    },
  });
  const r = root as unknown as Record<string, unknown>;
  return {
    ...r,
    async getDirectoryHandle(name: string, options?: { create?: boolean }) {
      return wrapDir(await (r.getDirectoryHandle as (n: string, o?: unknown) => Promise<Record<string, unknown>>)(name, options));
    },
  } as unknown as FileSystemDirectoryHandle;
}

/** The storage's project records written in `RECORD_MS` of virtual time each once the run's clock is on. */
export function timedRecords<T extends { saveProject(args: never): Promise<void> }>(storage: T): void {
  const save = storage.saveProject.bind(storage);
  storage.saveProject = (async (args: never) => {
    if (storeClock.on) await wait(RECORD_MS);
    return save(args);
  }) as T['saveProject'];
}

/** No network: every request fails as it does offline. */
export const offline = (() => Promise.reject(new TypeError('Failed to fetch'))) as typeof fetch;

/** What each caption call's recogniser hears, by call; the engine says which call runs (writes run one at a time). */
const heard = new Map<string, string>();
let running: string | null = null;
export const speech = {
  /** A caption call is taken: what its recogniser will hear. */
  expect(callId: string, text: string): void {
    heard.set(callId, text);
  },
  /** The engine starts a call's method. */
  runs(callId: string): void {
    running = callId;
  },
  reset(): void {
    heard.clear();
    running = null;
  },
};

/** The cut's sound as 16 kHz mono (silence: only its length matters) and the recogniser's answer. */
export const nativeCaptions = {
  timelineSamples: async () => new Float32Array(16_000),
  transcribe: async (_args: TranscribeArgs): Promise<TranscriptionResult> => {
    const call = running;
    await new Promise((resolve) => setTimeout(resolve, TRANSCRIBE_MS));
    const text = (call && heard.get(call)) ?? '';
    return { text, language: 'zh', segments: text ? [{ text, start: 1, end: 3 }] : [] } as TranscriptionResult;
  },
};

/** How long the page takes to probe an agent's file, to transcribe the cut's sound, and to analyse a video (virtual ms). */
export const PROCESS_MS = 1_500;
export const TRANSCRIBE_MS = 3_000;
export const ANALYSE_MS = 2_000;

/** A file's bytes, read as the page reads a file it cannot hand on (jsdom's files have no `arrayBuffer`). */
function bytesOf(file: Blob): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });
}

/**
 * The media processor behind agents' imports (the page's decodes the file, which jsdom cannot): the
 * file's bytes are its facts as JSON; the asset keeps every byte, in a file the store can stream.
 */
export const agentMediaProcessor: ZentuAiMediaProcessor = async ({ file }) => {
  // Probing a file takes the page a while (virtual time): long enough for the person to act meanwhile.
  await new Promise((resolve) => setTimeout(resolve, PROCESS_MS));
  const kind = file.type.split('/')[0];
  if (kind !== 'video' && kind !== 'audio' && kind !== 'image') return null;
  const bytes = await bytesOf(file);
  let info: Record<string, unknown>;
  try {
    info = JSON.parse(new TextDecoder().decode(bytes).replace(STORE_FAILS, ''));
  } catch {
    return null;
  }
  const stored = new NodeFile([new Uint8Array(bytes)], file.name, { type: file.type }) as unknown as File;
  return { name: file.name, type: kind, file: stored, url: `blob:${file.name}`, ...info } as Awaited<ReturnType<ZentuAiMediaProcessor>>;
};

/** What the analysis of one video reads as: enough for the workflow to plan a cut from it. */
export function analysedVideo(asset: { duration?: number; width?: number; height?: number; hasAudio?: boolean }) {
  const seconds = Number(asset.duration) || 10;
  return {
    summary: '人物讲解产品',
    durationSeconds: seconds,
    width: asset.width,
    height: asset.height,
    hasAudio: asset.hasAudio ?? true,
    analysisStatus: 'full',
    analysisWarnings: [],
    frameInsights: [{ timeSeconds: 1, description: '人物正面讲解', ocrText: '' }],
    transcript: '大家好，今天介绍这款产品。',
    transcriptSegments: [{ start: 0, end: Math.min(3, seconds), text: '大家好，今天介绍这款产品。' }],
    breathPoints: [],
    visualSuggestions: [],
    riskFlags: [],
    missingSignals: [],
    framePack: [],
    deleteCandidates: [],
    valueProfile: { openingScore: 0.8, evidenceScore: 0.7, speechScore: 0.9, rhythmScore: 0.6, overallScore: 0.8, suggestedUse: 'opening' },
    directorBrief: '口播开场',
  };
}
