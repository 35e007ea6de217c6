import { describe, expect, it, vi } from 'vitest';
import {
  addFeedbackEntry,
  canSendFeedback,
  formatRelativeDate,
  loadFeedbackHistory,
  sendFeedback,
  type FeedbackEntry,
} from './feedback-model';

const entry = (i: number): FeedbackEntry => ({ id: `f${i}`, message: `m${i}`, createdAt: '2026-06-01T00:00:00Z' });

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
}

describe('feedback history', () => {
  it('keeps the newest 20 entries, newest first', () => {
    const storage = memoryStorage();
    const full = Array.from({ length: 20 }, (_, i) => entry(i));
    const next = addFeedbackEntry(full, entry(99), storage);
    expect(next).toHaveLength(20);
    expect(next[0].id).toBe('f99');
    expect(next.at(-1)?.id).toBe('f18');
    expect(loadFeedbackHistory(storage)).toEqual(next);
  });

  it('reads unreadable stored history as empty and survives a failing store', () => {
    expect(loadFeedbackHistory(memoryStorage({ 'feedback-history': '{nope' }))).toEqual([]);
    expect(loadFeedbackHistory(memoryStorage({ 'feedback-history': '{"a":1}' }))).toEqual([]);
    const failing = { setItem: () => { throw new Error('quota'); } };
    expect(addFeedbackEntry([], entry(1), failing)).toEqual([entry(1)]);
  });

  it('refuses a blank message', () => {
    expect(canSendFeedback('   \n ')).toBe(false);
    expect(canSendFeedback(' ok ')).toBe(true);
  });
});

describe('sendFeedback', () => {
  const reply = (status: number, body: string) => vi.fn(async () => new Response(body, { status }));

  it('posts JSON and returns the stored entry', async () => {
    const fetchImpl = reply(200, JSON.stringify({ entry: entry(1) }));
    await expect(sendFeedback({ message: 'hi' }, fetchImpl)).resolves.toEqual(entry(1));
    expect(fetchImpl).toHaveBeenCalledWith('/api/feedback', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"message":"hi"}',
    });
  });

  it.each([
    ['a JSON error', 500, '{"error":"服务繁忙"}', '服务繁忙'],
    ['no readable body', 500, '<html>', '提交失败'],
    ['a JSON body without error', 502, '{}', '提交失败'],
  ])('a refused reply with %s fails with its text', async (_n, status, body, message) => {
    await expect(sendFeedback({ message: 'hi' }, reply(status, body))).rejects.toThrow(message);
  });
});

describe('formatRelativeDate', () => {
  const now = new Date('2026-06-10T12:00:00Z');
  it.each([
    ['2026-06-10T11:59:30Z', 'just now'],
    ['2026-06-10T11:55:00Z', '5m ago'],
    ['2026-06-10T09:00:01Z', '2h ago'],
    ['2026-06-08T12:00:00Z', '2d ago'],
    ['2026-05-01T12:00:00Z', 'May 1'],
  ])('%s is %s', (createdAt, text) => expect(formatRelativeDate(createdAt, now, 'en-US')).toBe(text));
});
