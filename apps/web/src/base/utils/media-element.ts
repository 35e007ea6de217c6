/**
 * Letting go of a media element's pipeline. The web view keeps an `<audio>` or `<video>` element's
 * media pipeline (source, demuxer, decoders, queues and their threads) for as long as the element
 * holds a source, which may be long after the page last refers to it; pausing, dropping the source
 * and loading the empty element tears that pipeline down at once.
 */
export function releaseMediaElement(element: HTMLMediaElement): void {
  element.pause();
  if (element.srcObject) element.srcObject = null;
  element.removeAttribute('src');
  element.load();
}

/**
 * A ref callback (React 19: it returns its cleanup) that releases the element's pipeline when the
 * element leaves the page.
 */
export function releaseOnUnmount(element: HTMLMediaElement | null): (() => void) | undefined {
  return element ? () => releaseMediaElement(element) : undefined;
}
