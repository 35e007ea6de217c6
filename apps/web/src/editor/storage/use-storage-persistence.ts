'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import {
  browserPersistenceEnvironment,
  confirmPersistencePrompt,
  decidePersistencePrompt,
  dismissPersistencePrompt,
  type PersistenceEnvironment,
} from './persistence';

export function useStoragePersistence(env?: PersistenceEnvironment) {
  const environment = useMemo(() => env ?? browserPersistenceEnvironment(), [env]);
  const [showDialog, setShowDialog] = useState(false);

  useEffect(() => {
    let cancelled = false;
    decidePersistencePrompt(environment)
      .then((decision) => {
        if (!cancelled && decision === 'show-dialog') setShowDialog(true);
      })
      .catch((error: unknown) => console.error('Storage persistence check failed:', error));
    return () => {
      cancelled = true;
    };
  }, [environment]);

  const onDismiss = useCallback(() => {
    setShowDialog(false);
    dismissPersistencePrompt(environment);
  }, [environment]);

  const onConfirm = useCallback(() => {
    setShowDialog(false);
    void confirmPersistencePrompt(environment);
  }, [environment]);

  return { showDialog, onConfirm, onDismiss };
}
