// Agent input arrives as JSON from outside the page. These readers check each value at the door:
// a number that is not finite (NaN, Infinity, a non-numeric string) counts as absent, so nothing
// that is not a real number ever reaches a tick count or a saved project.

export function finiteNumber(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value.trim());
    return Number.isFinite(parsed) ? parsed : undefined;
  }
  return undefined;
}

export function optionalBoolean(value: unknown): boolean | undefined {
  return typeof value === 'boolean' ? value : undefined;
}

export function optionalString(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

/** A non-empty string, else undefined ("present" in the import sense). */
export function presentString(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Characters that show nothing where they stand (zero-width spaces and joiners, the byte-order mark,
// the soft hyphen, the Hangul fillers, the Braille blank): a refusal writes them as escapes, so that a
// text made of them does not read as "".
const INVISIBLE_CHARACTER = /[\p{Cf}\p{Default_Ignorable_Code_Point}\u2800]/gu;

/** `ch` as \uXXXX escapes, one per UTF-16 unit (as JSON writes them). */
const escaped = (ch: string) => [...Array(ch.length).keys()].map((i) => `\\u${ch.charCodeAt(i).toString(16).padStart(4, '0')}`).join('');

/** The value as a refusal quotes it: strings in quotes (invisible characters as \uXXXX), other values as JSON. */
export function shown(value: unknown): string {
  if (typeof value === 'string') return JSON.stringify(value).replace(INVISIBLE_CHARACTER, escaped);
  if (typeof value === 'number' || typeof value === 'boolean' || value === null) return String(value);
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (isRecord(error) && typeof error.message === 'string') return error.message;
  return String(error);
}

/** The machine code of a call refused for its arguments before any change (the desktop answers HTTP 400). */
export const INVALID_ARGUMENT_CODE = 'invalid_argument';
/** The machine code of a call naming a project that is not stored (the desktop answers HTTP 404). */
export const PROJECT_NOT_FOUND_CODE = 'project_not_found';

export type ZentuAiInputErrorCode = typeof INVALID_ARGUMENT_CODE | typeof PROJECT_NOT_FOUND_CODE;

/**
 * A refusal of the caller's arguments, made before any change: its text names the field, and its
 * code tells the desktop which status to answer with (INVALID_ARGUMENT_CODE unless given).
 */
export class ZentuAiInputError extends Error {
  readonly code: ZentuAiInputErrorCode;

  constructor(message: string, code: ZentuAiInputErrorCode = INVALID_ARGUMENT_CODE) {
    super(message);
    this.code = code;
  }
}

/**
 * The named arguments of a method that changes the project: absent (undefined or null) is an empty
 * record; anything else that is not a record is refused, since a call that silently did nothing
 * would read as success.
 */
export function argumentsRecord(method: string, args: unknown): Record<string, unknown> {
  if (args === undefined || args === null) return {};
  if (!isRecord(args)) throw new ZentuAiInputError(`${method} takes an object of named arguments (got ${shown(args)})`);
  return args;
}

/** Runs a parser of the caller's input; whatever it throws is a refusal of that input, with the same text. */
export function parsedInput<T>(parse: () => T): T {
  try {
    return parse();
  } catch (error) {
    throw error instanceof ZentuAiInputError ? error : new ZentuAiInputError(errorMessage(error));
  }
}
