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

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (isRecord(error) && typeof error.message === 'string') return error.message;
  return String(error);
}

/** The machine code of a call refused for its arguments before any change (the desktop answers HTTP 400). */
export const INVALID_ARGUMENT_CODE = 'invalid_argument';

/** A refusal of the caller's arguments: its text names the field, and it carries INVALID_ARGUMENT_CODE. */
export class ZentuAiInputError extends Error {
  readonly code = INVALID_ARGUMENT_CODE;
}

/** Runs a parser of the caller's input; whatever it throws is a refusal of that input, with the same text. */
export function parsedInput<T>(parse: () => T): T {
  try {
    return parse();
  } catch (error) {
    throw error instanceof ZentuAiInputError ? error : new ZentuAiInputError(errorMessage(error));
  }
}
