// How a failed write of the page's storage is told: its code from what the browser said (its error's
// name, its words, or a cause it wraps), a short reason that is never the browser's bare words, and
// the person's toast.
import { describe, expect, it } from 'vitest';
import { TransactionFailedError } from '@/editor/storage/database-open';
import { StorageQuotaExceededError } from '@/editor/storage/quota';
import {
  STORAGE_FULL_TEXT,
  STORAGE_FULL_TOAST,
  STORAGE_READ_ONLY_TEXT,
  STORAGE_READ_ONLY_TOAST,
  storageFailureToast,
  storageWriteFailure,
} from '@/editor/storage/storage-failure';

const wrapped = (cause: unknown) => new Error('IndexedDB database "video-editor-media-p" could not be opened', { cause });

describe('a failed write', () => {
  it.each([
    ['the quota', new DOMException('The quota has been exceeded.', 'QuotaExceededError'), 'storage_full', STORAGE_FULL_TEXT],
    ["the storage service's own quota error", new StorageQuotaExceededError({ requiredBytes: 5 }), 'storage_full', STORAGE_FULL_TEXT],
    ['a full disk named in words', new Error('database or disk is full'), 'storage_full', STORAGE_FULL_TEXT],
    ['a full disk behind an open', wrapped(new DOMException('No space left on device', 'UnknownError')), 'storage_full', STORAGE_FULL_TEXT],
    ['a read-only file system', new DOMException('', 'NoModificationAllowedError'), 'storage_read_only', STORAGE_READ_ONLY_TEXT],
    ['a read-only database', new DOMException('attempt to write a readonly database', 'UnknownError'), 'storage_read_only', STORAGE_READ_ONLY_TEXT],
  ])('that hit %s is %s', (_what, error, code, message) => {
    expect(storageWriteFailure(error)).toMatchObject({ code, message });
  });

  it.each([
    [new TransactionFailedError('Transaction aborted'), '存储无法写入，改动没有保存。请稍后重试；一再失败时请重启墨维AI剪辑。'],
    [new DOMException('Unable to establish IDB database file', 'UnknownError'), '存储无法写入，改动没有保存（Unable to establish IDB database file）。请稍后重试；一再失败时请重启墨维AI剪辑。'],
  ])('that says nothing of the disk is storage_unavailable, with the browser reason only when it names one: %s', (error, message) => {
    expect(storageWriteFailure(error)).toMatchObject({ code: 'storage_unavailable', message });
    expect(message).not.toContain('Transaction aborted');
  });

  it('is told to the person with what happened and what to do', () => {
    expect(storageFailureToast(storageWriteFailure(new DOMException('x', 'QuotaExceededError')))).toEqual({ title: STORAGE_FULL_TOAST });
    expect(storageFailureToast(new DOMException('', 'NoModificationAllowedError'))).toEqual({ title: STORAGE_READ_ONLY_TOAST });
    expect(storageFailureToast(new Error('device gone'))).toEqual({ title: '项目保存失败', description: 'device gone' });
  });
});
