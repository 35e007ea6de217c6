'use client';

import { PERSISTENCE_DIALOG_TEXT } from './persistence';
import { useStoragePersistence } from './use-storage-persistence';

/** Asks once whether the browser should keep the local projects safe from automatic clean-up. */
export function StoragePersistenceDialog() {
  const { showDialog, onConfirm, onDismiss } = useStoragePersistence();
  if (!showDialog) return null;
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-labelledby="storage-persistence-title"
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50"
      onKeyDown={(event) => {
        if (event.key === 'Escape') onDismiss();
      }}
    >
      <div className="w-full max-w-md rounded-lg bg-neutral-900 p-6 text-neutral-100 shadow-xl">
        <h2 id="storage-persistence-title" className="text-lg font-semibold">
          {PERSISTENCE_DIALOG_TEXT.title}
        </h2>
        {PERSISTENCE_DIALOG_TEXT.body.map((line) => (
          <p key={line} className="mt-2 text-sm text-neutral-300">
            {line}
          </p>
        ))}
        <div className="mt-6 flex justify-end gap-2">
          <button type="button" className="rounded px-3 py-1.5 text-sm hover:bg-neutral-800" onClick={onDismiss}>
            {PERSISTENCE_DIALOG_TEXT.dismiss}
          </button>
          <button type="button" className="rounded bg-blue-600 px-3 py-1.5 text-sm hover:bg-blue-500" onClick={onConfirm}>
            {PERSISTENCE_DIALOG_TEXT.confirm}
          </button>
        </div>
      </div>
    </div>
  );
}
