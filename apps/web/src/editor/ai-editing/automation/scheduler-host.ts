// What the desktop engine does for its call scheduler (call-scheduler.ts) and the page's front as
// the scheduler reaches it: the bridge, the time limits, the posting of answers, the status reports.
import type { Bridge, TakenCall } from './call-method';

/** The page's front, as the scheduler reaches it: the backend a call runs on is its choice. */
export interface CallFront {
  bridge: object;
  serveCall<T>(method: string, run: (backend: Bridge) => Promise<T>): Promise<T>;
}

/** What the engine does for the scheduler. */
export interface SchedulerHost {
  /** The window's bridge object, waited for within the method's ready limit. */
  waitForBridge(method: string): Promise<Bridge>;
  /** The document's front, when the page published one. */
  front(): CallFront | null;
  /**
   * Races `running` against the method's call limit; `progressOf` extends it while progress goes on.
   * Rejects when the limit answers for the call (the page's work may still be under way then).
   */
  limit(running: unknown, method: string, progressOf: (() => number | null) | null): Promise<unknown>;
  /** Before a call waits for the bridge (a log line and a report). */
  waiting(call: TakenCall): void;
  /** As its method starts on the bridge. */
  running(call: TakenCall): void;
  answer(call: TakenCall, result: unknown): Promise<void>;
  fail(call: TakenCall, error: unknown): Promise<void>;
  /** A call the engine answers itself (getCapabilities). */
  answerItself(call: TakenCall): Promise<void>;
  warn(text: string): void;
  /**
   * The project agents' calls land in now (the id of the project open in the page, null with none
   * open); undefined where the page cannot tell. Without it, a write behind another caller's switch
   * that opened a project is refused whatever project that was.
   */
  currentProject?(): string | null | undefined;
}
