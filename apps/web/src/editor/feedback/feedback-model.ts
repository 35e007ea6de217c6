/**
 * The feedback popover's data: the stored history (newest first, at most 20), sending one message
 * to the cloud's feedback route, and the relative dates of the history list.
 */
import { CLOUD_ROUTES, fetchCloud } from '@/editor/services/cloud/app-api';

export const FEEDBACK_HISTORY_KEY = 'feedback-history';
export const FEEDBACK_DRAFT_KEY = 'feedback-draft';
export const FEEDBACK_HISTORY_LIMIT = 20;

export interface FeedbackEntry {
  id: string;
  message: string;
  createdAt: string;
}

export interface FeedbackFormValues {
  message: string;
}

function isEntry(value: unknown): value is FeedbackEntry {
  if (!value || typeof value !== 'object') return false;
  const { id, message, createdAt } = value as Record<string, unknown>;
  return typeof id === 'string' && typeof message === 'string' && typeof createdAt === 'string';
}

/** The stored history; anything unreadable counts as empty. */
export function loadFeedbackHistory(storage: Pick<Storage, 'getItem'> = localStorage): FeedbackEntry[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(FEEDBACK_HISTORY_KEY) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter(isEntry).slice(0, FEEDBACK_HISTORY_LIMIT) : [];
  } catch {
    return [];
  }
}

/** Puts an entry first, keeps the newest 20 and stores them; a storage failure is ignored. */
export function addFeedbackEntry(history: readonly FeedbackEntry[], entry: FeedbackEntry, storage: Pick<Storage, 'setItem'> = localStorage): FeedbackEntry[] {
  const next = [entry, ...history].slice(0, FEEDBACK_HISTORY_LIMIT);
  try {
    storage.setItem(FEEDBACK_HISTORY_KEY, JSON.stringify(next));
  } catch {
    // The history still shows for this session.
  }
  return next;
}

export function canSendFeedback(message: string): boolean {
  return message.trim().length > 0;
}

/**
 * Sends the form values; resolves the entry the cloud stored (null when a reply that accepted the
 * message carries none), or rejects with a readable message.
 */
export async function sendFeedback(values: FeedbackFormValues, fetchImpl: typeof fetchCloud = fetchCloud): Promise<FeedbackEntry | null> {
  const response = await fetchImpl(CLOUD_ROUTES.feedback, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(values),
  });
  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  if (!response.ok) {
    const error = body && typeof body === 'object' ? (body as { error?: unknown }).error : undefined;
    throw new Error(typeof error === 'string' && error ? error : '提交失败');
  }
  const entry = body && typeof body === 'object' ? (body as { entry?: unknown }).entry : undefined;
  return isEntry(entry) ? entry : null;
}

/** "just now", "5m ago", "3h ago", "2d ago", else the abbreviated month and day. */
export function formatRelativeDate(createdAt: string, now: Date = new Date(), locale?: string): string {
  const then = new Date(createdAt);
  const minutes = Math.floor((now.getTime() - then.getTime()) / 60000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days}d ago`;
  return then.toLocaleDateString(locale, { month: 'short', day: 'numeric' });
}
