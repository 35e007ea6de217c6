'use client';

import { useCallback, useEffect, useRef, useState } from 'react';

/** A value kept in localStorage as JSON; it reads the stored value after mounting. */
export function useLocalStorage<T>({ key, defaultValue }: { key: string; defaultValue: T }) {
  const [value, setValueState] = useState<T>(defaultValue);
  const [isReady, setIsReady] = useState(false);
  const latest = useRef(value);
  latest.current = value;

  useEffect(() => {
    try {
      const stored = localStorage.getItem(key);
      if (stored !== null) setValueState(JSON.parse(stored) as T);
    } catch {
      // unreadable or not JSON: keep the default
    }
    setIsReady(true);
  }, [key]);

  useEffect(() => {
    if (!isReady) return;
    try {
      localStorage.setItem(key, JSON.stringify(value));
    } catch {
      // storage full or unavailable
    }
  }, [key, value, isReady]);

  const setValue = useCallback(({ value: next }: { value: T | ((previous: T) => T) }) => {
    const resolved = typeof next === 'function' ? (next as (previous: T) => T)(latest.current) : next;
    latest.current = resolved;
    setValueState(resolved);
  }, []);

  return [value, setValue, isReady] as const;
}
