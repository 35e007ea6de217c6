// One taken call as the engine's scheduler reads it from the method table: whether it reads or
// writes, switches the project or reads the current one, the project it names and that project's
// check, when its caller stops waiting, and the calling of its method on the page's bridge with the
// road a write is given beside its arguments. Part of the engine's scheduler (call-scheduler.ts).
import { BRIDGE_METHODS, type BridgeMethodRow } from './bridge-methods.generated';
import { PROJECT_MISMATCH_CODE } from '@/editor/core/interaction';

/** A call as the engine takes it from the desktop's queue. */
export interface TakenCall {
  call_id: string;
  method: string;
  args?: unknown;
  /**
   * Who sent it, as the desktop names its callers: "mcp:{n}" for the n-th MCP connection of the
   * app's run (its tools and the workflows it started), "http" for every HTTP request. Calls that
   * name none are one caller among themselves.
   */
  caller?: string;
}

export type Bridge = Record<string, unknown>;

export { PROJECT_MISMATCH_CODE };
export const PROJECT_NOT_FOUND_CODE = 'project_not_found';
export const INVALID_PROJECT_ID_CODE = 'invalid_project_id';
export const UNKNOWN_METHOD_CODE = 'unknown_method';

const ROWS = new Map<string, BridgeMethodRow>(BRIDGE_METHODS.map((row) => [row.name, row]));

export function methodRow(method: string): BridgeMethodRow | undefined {
  return ROWS.get(method);
}

/** A method that may change something: every one the table does not mark as a read. */
export const isWrite = (method: string) => (ROWS.get(method)?.access ?? 'read') === 'write';
/** A write that makes another project current (createProject, openProject). */
export const switchesProject = (method: string) => isWrite(method) && ROWS.get(method)?.project === 'choose';
/** A read of the current project (a snapshot, its summary, its validation). */
export const readsCurrentProject = (method: string) => ROWS.get(method)?.access === 'read' && ROWS.get(method)?.project === 'current';

export function codedError(message: string, code: string): Error {
  return Object.assign(new Error(message), { code });
}

export const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);

/** The projectId a call names for a method of the current project; undefined when there is none (absent, null or ""). */
export function wantedProject(method: string, args: unknown): unknown {
  if (ROWS.get(method)?.project !== 'current' || !isRecord(args)) return undefined;
  const wanted = args.projectId;
  return wanted === null || wanted === '' ? undefined : wanted;
}

/** A write of the current project that names none: it is bound to the project its caller last saw open. */
export const bindsToOpenProject = (call: TakenCall) => ROWS.get(call.method)?.project === 'current' && wantedProject(call.method, call.args) === undefined;

export const isProjectRefusal = (error: unknown) =>
  isRecord(error) && [PROJECT_MISMATCH_CODE, PROJECT_NOT_FOUND_CODE, INVALID_PROJECT_ID_CODE].includes(error.code as string);

/**
 * The projectId a call names, checked against the bridge's current project before the method runs:
 * resolves when the call may go on; rejects with a code when the id is no string, names no stored
 * project, or names a stored project that is not the current one.
 */
export async function checkCallProject(bridge: Bridge | null, method: string, args: unknown): Promise<void> {
  const wanted = wantedProject(method, args);
  if (wanted === undefined) return;
  if (typeof wanted !== 'string') {
    throw codedError(`projectId must be the id of a project, a string (got ${JSON.stringify(wanted)}); the call was not run.`, INVALID_PROJECT_ID_CODE);
  }
  const current = await (bridge!.getCurrentProject as () => unknown)();
  const currentId = isRecord(current) && typeof current.id === 'string' ? current.id : null;
  if (currentId === wanted) return;
  const listed = await (bridge!.listProjects as () => unknown)();
  if (!Array.isArray(listed) || !listed.some((p) => isRecord(p) && p.id === wanted)) {
    throw codedError(`Project not found: ${wanted}`, PROJECT_NOT_FOUND_CODE);
  }
  throw codedError(`${method} target project mismatch: expected ${currentId ?? '(none)'}, got ${wanted}`, PROJECT_MISMATCH_CODE);
}

/** The page answers a call this long before its caller stops waiting, so the answer can still be posted. */
export const ANSWER_MARGIN_MS = 2_000;

/**
 * When the page must have answered a call of `method` taken at `takenAt` (ms since the epoch): the
 * shorter of the method's MCP wait and its HTTP route's wait, counted from the take, less
 * `ANSWER_MARGIN_MS`; null for a method the table does not know.
 */
export function answerBy(method: string, takenAt: number): number | null {
  const row = ROWS.get(method);
  if (!row) return null;
  const waits = [row.nativeWait, row.routeWait].filter((wait): wait is number => typeof wait === 'number' && wait > 0);
  return waits.length > 0 ? takenAt + Math.min(...waits) * 1000 - ANSWER_MARGIN_MS : null;
}

/** What a write is given beside its arguments. */
export interface Road {
  /** See `answerBy`: how long the page may let the write wait for the person. */
  answerBy: number;
  /** The page's note of the write's arrival (`noteArrival`), when it made one. */
  arrival?: unknown;
  /**
   * Aborted once nobody waits for the write any more: its time limit answered for it, its caller
   * gave up (`zentu-mcp-cancel`), or it failed. Whatever of it is still under way in the page then
   * must store nothing.
   */
  signal: AbortSignal;
}

/**
 * Calls the method as its table row says: dotted names on the namespace object; "ok" methods answer
 * without waiting. A write is given its road beside its arguments.
 */
export function executeBridgeMethod(bridge: Bridge, method: string, args: Record<string, unknown>, road: Road | null = null): unknown {
  const row = ROWS.get(method);
  const dot = method.indexOf('.');
  if (!row) {
    // The caller named a method this bridge does not have: a refusal of its input, not a page failure.
    if (dot >= 0) throw codedError(`未知命名空间: ${method.split('.')[0]}`, UNKNOWN_METHOD_CODE);
    throw codedError(`未知 Bridge 方法: ${method}`, UNKNOWN_METHOD_CODE);
  }
  const owner = (dot >= 0 ? bridge[method.slice(0, dot)] : bridge) as Record<string, (...a: unknown[]) => unknown>;
  const name = dot >= 0 ? method.slice(dot + 1) : method;
  const running = road && (row.args === 'object' || row.args === 'none')
    ? owner[name](row.args === 'none' ? undefined : args, road)
    : row.args === 'none'
      ? owner[name]()
      : row.args === 'path'
        ? owner[name](args.path)
        : row.args === 'seconds'
          ? owner[name](args.seconds)
          : owner[name](args);
  if (row.answer === 'ok') {
    // Not awaited; a later rejection must not surface as an unhandled one.
    if (running && typeof (running as Promise<unknown>).then === 'function') (running as Promise<unknown>).then(undefined, () => {});
    return { ok: true };
  }
  return running;
}
