import { EditorCore } from '@/core/editor-core';
import { EditorStorage } from './storage/editor-storage';
import { storageService } from './storage/storage-service';

export { storageService } from './storage/storage-service';

/** The editor's storage over the page's persistent stores. */
export const editorStorage = new EditorStorage(storageService);

/** Makes every editor core built from now on keep its projects and media in the page's storage. */
export function installPersistentStorage(): void {
  EditorCore.configureServices({ storage: editorStorage });
}
