/**
 * The owner a kit field that keeps its own edit answers to when the page gives it one (the editor's
 * open drafts, through `useDraftOwner`). Without an owner every edit is current.
 */
import type { DraftOwner } from '@/editor/core/use-field-draft';

export type { DraftOwner as FieldOwner } from '@/editor/core/use-field-draft';

/** Whether the owner lets the field write now (no owner: always). */
export const ownerAllows = (owner: DraftOwner | undefined): boolean => owner?.isCurrent() ?? true;
