// A worker stand-in that runs the worker's message handling on the page's own thread with a
// recogniser of the caller's choice: tests and browser harnesses use it in place of the model.
import type { WorkerReply, WorkerRequest } from '../../../model/transcription/models';
import type { TranscriptionWorkerLike } from './service';
import { createWorkerHandler, type RecognizerLoader } from './worker-core';

export interface InProcessWorker extends TranscriptionWorkerLike {
  readonly requests: WorkerRequest[];
  terminated: boolean;
  /** Delivers a reply as if the worker had posted it (stale answers in tests). */
  inject(reply: WorkerReply): void;
}

export function createInProcessWorker(load: RecognizerLoader): InProcessWorker {
  const listeners = new Set<(event: MessageEvent<WorkerReply>) => void>();
  const deliver = (reply: WorkerReply) => {
    if (worker.terminated) return;
    for (const listener of [...listeners]) listener({ data: reply } as MessageEvent<WorkerReply>);
  };
  // Replies arrive asynchronously, as they do from a real worker.
  const handle = createWorkerHandler({ load, post: (reply) => queueMicrotask(() => deliver(reply)) });
  const worker: InProcessWorker = {
    requests: [],
    terminated: false,
    postMessage(message) {
      if (worker.terminated) return;
      worker.requests.push(message);
      queueMicrotask(() => void handle(message));
    },
    addEventListener: (_type, listener) => listeners.add(listener),
    removeEventListener: (_type, listener) => listeners.delete(listener),
    terminate() {
      worker.terminated = true;
      listeners.clear();
    },
    inject: deliver,
  };
  return worker;
}
