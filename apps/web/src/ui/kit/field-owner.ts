/**
 * What a kit field that keeps its own edit (the number field's typed text, the colour fields, a
 * drag) answers to when the page gives it an owner: the edit joins the owner's open edits while it
 * lasts, is written only while the owner says it is still current, and is written early when the
 * owner asks (`commit`). Without an owner every edit is current.
 */
export interface FieldOwner {
  /** The field's edit begins (ending one still open); `commit`, when given, writes what it holds so far, the edit going on. */
  begin(commit?: () => void): void;
  /** Whether what the field holds may still be written where the field stands. */
  isCurrent(): boolean;
  /** The field's edit ends. */
  end(): void;
}

/** Whether the owner lets the field write now (no owner: always). */
export const ownerAllows = (owner: FieldOwner | undefined): boolean => owner?.isCurrent() ?? true;
