// What jsdom cannot do for the page, and nothing else: a store that refuses bytes (the file system
// full) or keeps fewer of them than it was given while the web view still holds them all, project
// records that fail for a while (a full or read-only disk, a store that gave up), the network (there
// is none: every request fails as when offline), the cut's sound and the recogniser behind captions
// from speech, and the video analysis behind the AI workflow's summaries. The page's own code runs
// around each of them.
import { Blob as NodeBlob, File as NodeFile } from 'node:buffer';
import { PROJECTS_DB, PROJECTS_STORE } from '@/editor/storage/project-list';
import type { ZentuAiMediaProcessor } from '@/editor/ai-editing/automation/media-processor';
import type { TranscribeArgs } from '@/editor/services/transcription/service';
import type { TranscriptionResult } from '@/model/transcription/models';

/** Files whose bytes begin with this cannot be stored: the store answers as a full disk does. */
export const STORE_FAILS = 'STORE-FAILS';
/**
 * Files whose bytes begin with these are answered as stored, but the disk keeps only half of them
 * (`STORE_SHORT`) or none (`STORE_NONE`, no file at all), as a disk that filled or turned read-only
 * under the storage process: the handle they were written through reads them back whole (what the
 * web view still holds), a fresh handle and a fresh start read what the disk kept.
 */
export const STORE_SHORT = 'STORE-SHORT';
export const STORE_NONE = 'STORE-NONE';
/** The prefix of a file's bytes for how the store treats it. */
export const storeMark = (fails: string | undefined) => (fails === 'store' ? STORE_FAILS : fails === 'short' ? STORE_SHORT : fails === 'none' ? STORE_NONE : '');

/** Virtual ms the store takes a byte: a person's file of 40 to 4,000 bytes takes 0.1 to 10 s, an agent's about 1 s. */
export const STORE_MS_PER_BYTE = 2.5;
/** Virtual ms the store takes to write a project's record. */
export const RECORD_MS = 250;

/** A person's file names itself in its first bytes (after `STORE_FAILS` when the store refuses it): `@name@`. */
export const fileHead = (name: string) => `@${name}@`;
const HEAD = /^(?:STORE-(?:FAILS|SHORT|NONE))?@([^@]+)@/;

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
 * close, as a full disk refuses it, and of bytes beginning `STORE_SHORT` or `STORE_NONE` answered as
 * done while the disk keeps half of them or none (the handle written through reads back all of
 * them); each write takes `STORE_MS_PER_BYTE` a byte of virtual time.
 */
export function refusingStore(root: FileSystemDirectoryHandle): FileSystemDirectoryHandle {
  const wrapFile = (handle: Record<string, unknown>, dir: Record<string, unknown>, key: string) => {
    const createWritable = handle.createWritable as (() => Promise<Record<string, (data?: unknown) => Promise<void>>>) | undefined;
    if (!createWritable) return handle;
    // What the web view holds of a file it was told was written: read back through this handle only.
    let held: File | null = null;
    const wrapped: Record<string, unknown> = {
      ...handle,
      getFile: async () => held ?? (handle.getFile as () => Promise<File>)(),
      async createWritable() {
        const inner = await createWritable();
        let head = '';
        let size = 0;
        let named: string | null = null;
        const kept: Blob[] = [];
        const losing = () => head.startsWith(STORE_SHORT) || head.startsWith(STORE_NONE);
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
            if (losing()) return void kept.push(blob as unknown as Blob);
            return inner.write(data);
          },
          async close() {
            try {
              if (storeClock.on) await wait(Math.round(size * STORE_MS_PER_BYTE));
              if (head.startsWith(STORE_FAILS)) {
                await inner.abort?.();
                throw new DOMException('The disk is full.', 'QuotaExceededError');
              }
              if (losing()) {
                const whole = new NodeBlob(kept as never[]);
                held = new NodeFile([whole], key) as unknown as File;
                if (head.startsWith(STORE_NONE)) {
                  await inner.abort?.();
                  await (dir.removeEntry as (n: string) => Promise<void>)(key).catch(() => {});
                  return;
                }
                await inner.write(whole.slice(0, Math.floor(whole.size / 2)));
              }
              return await inner.close();
            } finally {
              if (named) storeClock.ended(named);
            }
          },
        };
      },
    };
    return wrapped;
  };
  const wrapDir = (dir: Record<string, unknown>) => ({
    ...dir,
    async getFileHandle(name: string, options?: { create?: boolean }) {
      return wrapFile(await (dir.getFileHandle as (n: string, o?: unknown) => Promise<Record<string, unknown>>)(name, options), dir, name);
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

/** How each kind of failure of a project record's write comes from the web view's IndexedDB. */
const RECORD_FAILURES = {
  full: () => new DOMException('The quota has been exceeded.', 'QuotaExceededError'),
  'read-only': () => new DOMException('attempt to write a readonly database', 'UnknownError'),
  unavailable: () => new DOMException('Connection to Indexed Database server lost. Refresh the page to try again', 'UnknownError'),
} as const;

/**
 * The project records' store failing for a while: every write of a project's record (the put into
 * the projects store) made while a window is open aborts its transaction with the web view's error
 * for that kind. `now` is the run's clock.
 */
export const recordStore = {
  windows: [] as Array<{ kind: keyof typeof RECORD_FAILURES; from: number; to: number }>,
  now: () => 0,
  /** Writes of project records fail so from now on for `ms`. */
  fail(kind: keyof typeof RECORD_FAILURES, ms: number): void {
    const from = this.now();
    this.windows.push({ kind, from, to: from + ms });
  },
  /** The kind of failure a write made now meets, if any. */
  failingNow(): keyof typeof RECORD_FAILURES | null {
    const now = this.now();
    return this.windows.find((w) => w.from <= now && now < w.to)?.kind ?? null;
  },
  reset(now: () => number): void {
    this.windows = [];
    this.now = now;
  },
};

let recordsWatched = false;

/**
 * Makes fake-indexeddb fail a project record's write while `recordStore` says so (once per process):
 * the put is taken, and the transaction that holds it fails as it would commit, rolled back and
 * aborted with the web view's error for that kind, as a disk that refuses the write does.
 */
export function watchRecordWrites(): void {
  if (recordsWatched) return;
  recordsWatched = true;
  type Failing = IDBTransaction & { error: DOMException | null; failWith?: DOMException; _state: string; _requests: Array<{ request: { readyState: string } }>; _start(): void; _abort(name: string | null): void };
  const fake = globalThis as unknown as { IDBObjectStore: { prototype: IDBObjectStore }; IDBTransaction: { prototype: Failing } };
  const store = fake.IDBObjectStore.prototype;
  const put = store.put;
  store.put = function (this: IDBObjectStore, ...args: Parameters<IDBObjectStore['put']>) {
    const kind = this.name === PROJECTS_STORE && this.transaction.db.name === PROJECTS_DB ? recordStore.failingNow() : null;
    if (kind) (this.transaction as Failing).failWith ??= RECORD_FAILURES[kind]();
    return put.apply(this, args);
  };
  const transaction = fake.IDBTransaction.prototype;
  const start = transaction._start;
  transaction._start = function (this: Failing) {
    // With nothing more to run, the transaction would commit: a failing one aborts instead.
    if (this.failWith && this._state !== 'finished' && !this._requests.some((r) => r.request.readyState !== 'done')) {
      this.error = this.failWith;
      this.failWith = undefined;
      this._state = 'active';
      this._abort(null);
      return;
    }
    start.call(this);
  };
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
/** How long a file named `…-slow-…` takes to probe: just within the page's own 45 s a file, three of them past importMedia's 120 s. */
export const SLOW_PROCESS_MS = 44_000;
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
  await new Promise((resolve) => setTimeout(resolve, file.name.includes('-slow-') ? SLOW_PROCESS_MS : PROCESS_MS));
  const kind = file.type.split('/')[0];
  if (kind !== 'video' && kind !== 'audio' && kind !== 'image') return null;
  const bytes = await bytesOf(file);
  let info: Record<string, unknown>;
  try {
    info = JSON.parse(new TextDecoder().decode(bytes).replace(/^STORE-(?:FAILS|SHORT|NONE)/, ''));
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

type WorkflowDeps = import('@/editor/ai-editing/workflow/deps').AiWorkflowDeps;

/**
 * The review's judge as the wide world has it (the cloud's stands offline): it asks for a revision,
 * a cut of the first video of the summaries, 0–3 s, which the quality gate passes on as
 * `run_revision`. Only the judgement is stood in for; applying it is the page's.
 */
export function revisingJudge(deps: WorkflowDeps): Pick<WorkflowDeps, 'buildFallbackCutReview' | 'attachCutQualityGate'> {
  return {
    buildFallbackCutReview: (args) => {
      const review = deps.buildFallbackCutReview(args);
      const video = args.assetSummaries.find((s) => s.type === 'video');
      if (!video) return review;
      const revisedPlan = { summary: '更紧凑的开场', timeline: [{ assetId: video.id, startSeconds: 0, endSeconds: 3, visualIntent: '开场' }], missingAssets: [], riskReview: [], manualReview: [] };
      return { ...review, decision: 'revise', revisedPlan } as ReturnType<WorkflowDeps['buildFallbackCutReview']>;
    },
    attachCutQualityGate: (args) => {
      const judged = deps.attachCutQualityGate(args);
      if (!args.review.revisedPlan || !judged.qualityGate) return judged;
      return { ...judged, qualityGate: { ...judged.qualityGate, status: 'revise', nextAction: 'run_revision' } };
    },
  };
}
