// The page's one transcription service: owns the recognition worker, loads a model on demand,
// switches models when asked for another, and runs transcriptions one at a time in call order.
import {
  DEFAULT_TRANSCRIPTION_MODEL,
  findTranscriptionModel,
  type TranscriptionLanguage,
  type TranscriptionProgress,
  type TranscriptionResult,
  type WorkerReply,
  type WorkerRequest,
} from '../../../model/transcription/models';
import { TRANSCRIPTION_WORKER_URL } from './runtime-paths';

/** What the service needs of a worker (a module Worker in the page, a fake in tests). */
export interface TranscriptionWorkerLike {
  postMessage(message: WorkerRequest, transfer?: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: MessageEvent<WorkerReply>) => void): void;
  removeEventListener(type: 'message', listener: (event: MessageEvent<WorkerReply>) => void): void;
  terminate(): void;
}

export type TranscriptionWorkerFactory = () => TranscriptionWorkerLike;

export interface TranscribeArgs {
  audioData: Float32Array;
  language?: TranscriptionLanguage | string;
  modelId?: string;
  onProgress?: (progress: TranscriptionProgress) => void;
}

// The worker is bundled on its own and started by path: the page bundler's worker loader passes its
// settings in the script address's fragment, which the desktop web view does not load on the app scheme.
const defaultWorkerFactory: TranscriptionWorkerFactory = () =>
  new Worker(TRANSCRIPTION_WORKER_URL, { type: 'module' }) as unknown as TranscriptionWorkerLike;

/**
 * Every message to the worker carries a fresh request id and every answer is matched against the
 * id its caller waits for, so a late answer of a cancelled or replaced run is dropped instead of
 * ending another call. Calls to transcribe queue behind one another.
 */
export class TranscriptionService {
  private worker: TranscriptionWorkerLike | null = null;
  private currentModelId: string | null = null;
  private isInitialized = false;
  private initializing: Promise<void> | null = null;
  private initializingModelId: string | null = null;
  private nextRequestId = 1;
  private queue: Promise<unknown> = Promise.resolve();
  /** Calls not yet answered, oldest (the running one) first: the request id once sent, and the cancel mark. */
  private readonly calls: Array<{ requestId: number | null; cancelled: boolean }> = [];
  /** Fails the one request waiting on the worker (terminate). */
  private abortWaiters: ((error: Error) => void) | null = null;

  constructor(private createWorker: TranscriptionWorkerFactory = defaultWorkerFactory) {}

  /** Replaces how workers are made (tests and harnesses); ends the current worker. */
  useWorkerFactory(factory: TranscriptionWorkerFactory): void {
    this.terminate();
    this.createWorker = factory;
  }

  getState(): { modelId: string | null; isInitialized: boolean; isInitializing: boolean } {
    return { modelId: this.currentModelId, isInitialized: this.isInitialized, isInitializing: this.initializing !== null };
  }

  transcribe(args: TranscribeArgs): Promise<TranscriptionResult> {
    const call = { requestId: null as number | null, cancelled: false };
    this.calls.push(call);
    const run = this.queue.then(() => this.runOne(args, call)).finally(() => {
      this.calls.splice(this.calls.indexOf(call), 1);
    });
    this.queue = run.catch(() => undefined);
    return run;
  }

  /** Asks the worker to cancel the running transcription; its caller fails with "Transcription cancelled". */
  cancel(): void {
    const running = this.calls[0];
    if (running) running.cancelled = true;
    if (this.worker) this.worker.postMessage({ type: 'cancel', requestId: running?.requestId ?? this.nextRequestId++ });
  }

  /** Ends the worker and forgets the model; a waiting call fails. */
  terminate(): void {
    this.worker?.terminate();
    this.worker = null;
    this.currentModelId = null;
    this.isInitialized = false;
    this.initializing = null;
    this.initializingModelId = null;
    this.abortWaiters?.(new Error('Transcription worker terminated'));
  }

  private async runOne(
    { audioData, language = 'auto', modelId = DEFAULT_TRANSCRIPTION_MODEL, onProgress }: TranscribeArgs,
    running: { requestId: number | null; cancelled: boolean },
  ): Promise<TranscriptionResult> {
    await this.ensureWorker(modelId, onProgress);
    const worker = this.worker;
    if (!worker || !this.isInitialized) throw new Error('Worker not initialized');
    if (running.cancelled) throw new Error('Transcription cancelled');
    const requestId = this.nextRequestId++;
    running.requestId = requestId;
    const reply = await this.exchange(worker, { type: 'transcribe', requestId, audio: audioData, language }, (message) => {
      if (message.type === 'transcribe-progress') {
        onProgress?.({ status: 'transcribing', progress: message.progress, message: 'Transcribing audio...' });
        return false;
      }
      return message.type === 'transcribe-complete' || message.type === 'transcribe-error' || message.type === 'cancelled';
    });
    if (reply.type === 'transcribe-complete') return { text: reply.text, segments: reply.segments, language };
    if (reply.type === 'transcribe-error') throw new Error(reply.error);
    throw new Error('Transcription cancelled');
  }

  private async ensureWorker(modelId: string, onProgress?: TranscribeArgs['onProgress']): Promise<void> {
    if (this.worker && this.isInitialized && this.currentModelId === modelId) return;
    if (this.initializing && this.initializingModelId === modelId) {
      await this.initializing.catch(() => undefined);
      return;
    }
    const model = findTranscriptionModel(modelId);
    if (!model) throw new Error(`Unknown model: ${modelId}`);
    this.terminate();
    const worker = this.createWorker();
    this.worker = worker;
    this.initializingModelId = modelId;
    const requestId = this.nextRequestId++;
    const init = this.exchange(worker, { type: 'init', requestId, modelId: model.huggingFaceId }, (message) => {
      if (message.type === 'init-progress') {
        onProgress?.({ status: 'loading-model', progress: message.progress, message: `Loading ${model.name} model...` });
        return false;
      }
      return message.type === 'init-complete' || message.type === 'init-error';
    }).then((reply) => {
      if (this.worker !== worker) throw new Error('Transcription worker terminated');
      this.initializing = null;
      this.initializingModelId = null;
      if (reply.type === 'init-error') {
        worker.terminate();
        this.worker = null;
        throw new Error(reply.error);
      }
      this.isInitialized = true;
      this.currentModelId = modelId;
    });
    this.initializing = init;
    await init;
  }

  /** Sends one request and resolves with the first answer to it that `settles`; other ids are ignored. */
  private exchange(
    worker: TranscriptionWorkerLike,
    request: WorkerRequest,
    settles: (message: WorkerReply) => boolean,
  ): Promise<WorkerReply> {
    return new Promise<WorkerReply>((resolve, reject) => {
      const done = () => {
        worker.removeEventListener('message', listener);
        if (this.abortWaiters === abort) this.abortWaiters = null;
      };
      const listener = (event: MessageEvent<WorkerReply>) => {
        const message = event.data;
        if (!message || message.requestId !== request.requestId) return;
        if (!settles(message)) return;
        done();
        resolve(message);
      };
      const abort = (error: Error) => {
        done();
        reject(error);
      };
      this.abortWaiters = abort;
      worker.addEventListener('message', listener);
      worker.postMessage(request);
    });
  }
}

/** The page's one transcription service. */
export const transcriptionService = new TranscriptionService();
