// How a failed write of the page's storage is told: its code from what the browser said (its error's
// name, its words, or a cause it wraps) or from what the shell found of the storage folder, a short
// reason that is never the browser's bare words, and the person's toast.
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
  storeWriteRefusal,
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
    ["the system's read-only file system", wrapped(new Error('Read-only file system')), 'storage_read_only', STORAGE_READ_ONLY_TEXT],
    ['a folder not ours to write', new Error('EACCES: permission denied, open'), 'storage_read_only', STORAGE_READ_ONLY_TEXT],
    ["Firefox's read-only file", new DOMException('', 'NS_ERROR_FILE_READ_ONLY'), 'storage_read_only', STORAGE_READ_ONLY_TEXT],
    ["Firefox's access denied", Object.assign(new Error('x'), { name: 'NS_ERROR_FILE_ACCESS_DENIED' }), 'storage_read_only', STORAGE_READ_ONLY_TEXT],
  ])('that hit %s is %s', (_what, error, code, message) => {
    expect(storageWriteFailure(error)).toMatchObject({ code, message });
  });

  // The desktop web view's words name no cause: the shell's look at the storage folder does.
  it.each([
    [new TransactionFailedError('Transaction aborted'), '存储无法写入，改动没有保存。请稍后重试；一再失败时请重启墨维AI剪辑。'],
    [new DOMException('Unable to open database file on disk', 'UnknownError'), '存储无法写入，改动没有保存（Unable to open database file on disk）。请稍后重试；一再失败时请重启墨维AI剪辑。'],
    [
      new DOMException('An internal error was encountered in the Indexed Database server', 'UnknownError'),
      '存储无法写入，改动没有保存（An internal error was encountered in the Indexed Database server）。请稍后重试；一再失败时请重启墨维AI剪辑。',
    ],
    [new DOMException('Unable to establish IDB database file', 'UnknownError'), '存储无法写入，改动没有保存（Unable to establish IDB database file）。请稍后重试；一再失败时请重启墨维AI剪辑。'],
  ])('that says nothing of the disk is storage_unavailable, with the browser reason only when it names one: %s', (error, message) => {
    expect(storageWriteFailure(error)).toMatchObject({ code: 'storage_unavailable', message });
    expect(message).not.toContain('Transaction aborted');
  });

  it.each([
    ['EROFS', 'storage_read_only', STORAGE_READ_ONLY_TEXT],
    ['EPERM', 'storage_read_only', STORAGE_READ_ONLY_TEXT],
    ['EACCES', 'storage_read_only', STORAGE_READ_ONLY_TEXT],
    ['ENOSPC', 'storage_full', STORAGE_FULL_TEXT],
    ['EDQUOT', 'storage_full', STORAGE_FULL_TEXT],
    ['EIO', 'storage_unavailable', '存储无法写入，改动没有保存（存储文件夹无法新建文件（EIO））。请稍后重试；一再失败时请重启墨维AI剪辑。'],
  ])('into a storage folder that takes no new file (%s) is %s', (writeError, code, message) => {
    expect(storeWriteRefusal({ writable: false, writeError })).toMatchObject({ code, message });
  });

  it('into a storage folder that takes new files, or that the shell could not look at, is not refused', () => {
    expect(storeWriteRefusal({ writable: true })).toBeNull();
    expect(storeWriteRefusal({})).toBeNull();
    expect(storeWriteRefusal(null)).toBeNull();
  });

  it('is told to the person with what happened and what to do', () => {
    expect(storageFailureToast(storageWriteFailure(new DOMException('x', 'QuotaExceededError')))).toEqual({ title: STORAGE_FULL_TOAST });
    expect(storageFailureToast(new DOMException('', 'NoModificationAllowedError'))).toEqual({ title: STORAGE_READ_ONLY_TOAST });
    expect(storageFailureToast(new Error('device gone'))).toEqual({ title: '项目保存失败', description: 'device gone' });
  });
});
