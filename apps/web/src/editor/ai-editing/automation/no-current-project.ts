// An agent's call of the current project when the page has none open (the person deleted or left
// the one agents worked in): refused with a code the desktop answers 409 for, naming what to do.
import type { EditorCore } from '@/editor/core/editor-core';
import { BRIDGE_METHODS } from './bridge-methods.generated';

export const NO_CURRENT_PROJECT_CODE = 'no_current_project';
export const NO_CURRENT_PROJECT_TEXT = '当前没有打开的项目：请先打开或新建一个项目（projects/open 或 projects/create）。';

export class NoCurrentProjectError extends Error {
  readonly code = NO_CURRENT_PROJECT_CODE;
  constructor() {
    super(NO_CURRENT_PROJECT_TEXT);
  }
}

const CURRENT_PROJECT_ROWS = BRIDGE_METHODS.filter((row) => row.project === 'current');
const CURRENT_PROJECT_METHODS = new Set<string>(CURRENT_PROJECT_ROWS.map((row) => row.name));
const READS = new Set<string>(CURRENT_PROJECT_ROWS.filter((row) => row.access === 'read').map((row) => row.name));

/** A read run without a project fails as it fails (thrown at once, or rejected), with the refusal in place of its error. */
function refusedRead(call: (...args: unknown[]) => unknown, args: unknown[]): unknown {
  let answer: unknown;
  try {
    answer = call(...args);
  } catch {
    throw new NoCurrentProjectError();
  }
  const refuse = () => {
    throw new NoCurrentProjectError();
  };
  return Promise.resolve(answer).then(refuse, refuse);
}

/** The bridge with every method of the current project refused, before anything waits, while no project is open. */
export function refusedWithoutProject<T extends object>(bridge: T, editor: EditorCore): T {
  const wrapped = { ...bridge } as Record<string, unknown>;
  for (const name of CURRENT_PROJECT_METHODS) {
    const call = (bridge as Record<string, unknown>)[name] as ((...args: unknown[]) => unknown) | undefined;
    if (typeof call !== 'function') continue;
    wrapped[name] = (...args: unknown[]) => {
      if (editor.project.getActiveOrNull()) return call(...args);
      // A refused write rejects, as each fails otherwise; a read fails as it would (it changes nothing).
      return READS.has(name) ? refusedRead(call, args) : Promise.reject(new NoCurrentProjectError());
    };
  }
  return wrapped as T;
}
