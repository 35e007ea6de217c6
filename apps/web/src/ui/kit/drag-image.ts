/**
 * The transparent picture that stands in for the web view's own drag image. WebKitGTK makes the
 * drag image of an element drag from the picture the page handed it and reads that picture's
 * decoded frame without checking that there is one: a picture still loading takes the web process
 * down. So the picture is decoded once, ahead of any drag, and handed over only once it is ready.
 */
const TRANSPARENT_GIF = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';

interface BlankPicture {
  readonly image: HTMLImageElement;
  ready: boolean;
}

let blank: BlankPicture | null = null;

/** Starts decoding the picture (once per page); a page without images has none. */
export function prepareBlankDragImage(): void {
  if (blank || typeof Image === 'undefined') return;
  const image = new Image();
  image.src = TRANSPARENT_GIF;
  const picture: BlankPicture = { image, ready: false };
  blank = picture;
  image.decode().then(
    () => {
      picture.ready = image.naturalWidth > 0;
    },
    () => {},
  );
}

/**
 * Replaces this drag's image by the transparent picture and answers true; answers false, leaving
 * the web view's own image, while the picture is not decoded yet.
 */
export function hideDragImage(dataTransfer: Pick<DataTransfer, 'setDragImage'>): boolean {
  prepareBlankDragImage();
  if (!blank?.ready) return false;
  dataTransfer.setDragImage(blank.image, 0, 0);
  return true;
}

