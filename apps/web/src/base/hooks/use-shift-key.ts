/** A reference that tells whether Shift is held; it clears when the window loses focus. */
import { useEffect, useRef, type MutableRefObject } from 'react';

export function useShiftKey(): MutableRefObject<boolean> {
  const held = useRef(false);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      held.current = event.shiftKey;
    };
    const onBlur = () => {
      held.current = false;
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('keyup', onKey);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('keyup', onKey);
      window.removeEventListener('blur', onBlur);
    };
  }, []);
  return held;
}
