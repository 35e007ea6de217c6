/** Whether the document is in full screen, and a toggle that enters it on an element or leaves it. */
import { useCallback, useEffect, useState, type RefObject } from 'react';

export function useFullscreen(ref: RefObject<HTMLElement | null>): { isFullscreen: boolean; toggle: () => void } {
  const [isFullscreen, setIsFullscreen] = useState(false);
  useEffect(() => {
    const update = () => setIsFullscreen(Boolean(document.fullscreenElement));
    update();
    document.addEventListener('fullscreenchange', update);
    return () => document.removeEventListener('fullscreenchange', update);
  }, []);
  const toggle = useCallback(() => {
    if (document.fullscreenElement) {
      void document.exitFullscreen().catch((error) => console.warn('Leaving full screen failed', error));
    } else if (ref.current) {
      void ref.current.requestFullscreen().catch((error) => console.warn('Entering full screen failed', error));
    }
  }, [ref]);
  return { isFullscreen, toggle };
}
