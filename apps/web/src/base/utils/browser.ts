/** Browser helpers: downloads, scroll parents, typable elements and the platform's modifier keys. */

/** Hands a blob to the browser as a download under `fileName`; the object address is released at once. */
export function downloadBlob(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  try {
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    link.rel = 'noopener';
    link.style.display = 'none';
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    URL.revokeObjectURL(url);
  }
}

const SCROLLING = /(auto|scroll)/;

/** The nearest ancestor whose overflow on either axis is auto or scroll, or null. */
export function findScrollParent(element: Element | null): HTMLElement | null {
  let node = element?.parentElement ?? null;
  while (node) {
    const style = getComputedStyle(node);
    if (SCROLLING.test(style.overflowX) || SCROLLING.test(style.overflowY) || SCROLLING.test(style.overflow)) {
      return node;
    }
    node = node.parentElement;
  }
  return null;
}

const TEXT_INPUT_TYPES = new Set([
  'text', 'search', 'email', 'password', 'url', 'tel', 'number', 'date', 'datetime-local', 'month', 'time', 'week',
]);

/** True for editable content and for enabled text inputs and text areas. */
export function isTypableDOMElement(element: Element | null | undefined): boolean {
  if (!element) return false;
  if ((element as HTMLElement).isContentEditable) return true;
  if (element instanceof HTMLTextAreaElement) return !element.disabled;
  if (element instanceof HTMLInputElement) return !element.disabled && TEXT_INPUT_TYPES.has(element.type || 'text');
  return false;
}

/** Whether the browser's platform name is one of Apple's (Mac, iPhone, iPod, iPad). */
export function isAppleDevice(platform: string = typeof navigator === 'undefined' ? '' : navigator.platform): boolean {
  return /mac|iphone|ipod|ipad/i.test(platform);
}

export function getPlatformSpecialKey(): string {
  return isAppleDevice() ? '⌘' : 'Ctrl';
}

export function getPlatformAlternateKey(): string {
  return isAppleDevice() ? '⌥' : 'Alt';
}
