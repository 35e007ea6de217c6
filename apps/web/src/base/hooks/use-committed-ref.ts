/** A reference that holds the latest value after each render. */
import { useLayoutEffect, useRef, type MutableRefObject } from 'react';

export function useCommittedRef<T>(value: T): MutableRefObject<T> {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
