/** What every timeline gesture controller is given by its panel, and the small helpers they share (listeners with disposers, content coordinates, Escape). */
import type { EditorCore } from '@/editor/core/editor-core';
import type { SnapPoint } from '@/model/timeline/snapping';
import type { SceneTracks } from '@/model/timeline/types';
import type { FrameRate } from '@/base/wasm/media-time';

export interface GestureContext {
  readonly editor: EditorCore;
  zoom(): number;
  /** The rows' scrolling area. */
  scroller(): HTMLElement | null;
  /** The rows' content box (moves with the scroll): content coordinates are relative to it. */
  content(): HTMLElement | null;
  /** Extra height of a displayed row: its open keyframe lanes. */
  rowExtraHeight(index: number): number;
  snappingEnabled(): boolean;
  /** The active project's frame rate, or null without one. */
  fps(): FrameRate | null;
  tracks(): SceneTracks | null;
  /** Reports the snap point of a drag, bookmark drag or trim (null clears the indicator). */
  setSnapPoint(point: SnapPoint | null): void;
  /** Asks the panel to scroll ruler and rows by a number of pixels (edge auto-scroll). */
  scrollBy(dx: number): void;
  /** Writes zoom, scroll and playhead to the project's view state. */
  saveViewState(): void;
}

/** Pointer position in the rows' content (scroll included). */
export function contentPoint(ctx: GestureContext, clientX: number, clientY: number): { x: number; y: number } {
  const rect = ctx.content()?.getBoundingClientRect();
  return rect ? { x: clientX - rect.left, y: clientY - rect.top } : { x: clientX, y: clientY };
}

/** A set of disposers run once (listeners of one gesture, or of a controller's whole life). */
export class Disposers {
  private list: Array<() => void> = [];
  add(dispose: () => void): void {
    this.list.push(dispose);
  }
  listen<K extends keyof DocumentEventMap>(target: Document | Window, type: K, fn: (e: DocumentEventMap[K]) => void, options?: AddEventListenerOptions): void {
    target.addEventListener(type, fn as EventListener, options);
    this.add(() => target.removeEventListener(type, fn as EventListener, options));
  }
  run(): void {
    const list = this.list;
    this.list = [];
    for (const dispose of list.reverse()) dispose();
  }
}

/** A tiny subscription list for controllers whose state the panel draws. */
export class Listeners {
  private set = new Set<() => void>();
  subscribe = (fn: () => void): (() => void) => {
    this.set.add(fn);
    return () => this.set.delete(fn);
  };
  notify(): void {
    for (const fn of [...this.set]) fn();
  }
  clear(): void {
    this.set.clear();
  }
}

/** Tracks whether Shift is held (reset when the window loses focus). */
export class ShiftTracker {
  held = false;
  private readonly disposers = new Disposers();
  /** Binds the key listeners; `destroy` unbinds them, and a later `attach` binds them again. */
  attach(): void {
    this.disposers.run();
    const set = (e: KeyboardEvent) => (this.held = e.shiftKey);
    this.disposers.listen(window, 'keydown', set, { capture: true });
    this.disposers.listen(window, 'keyup', set, { capture: true });
    this.disposers.listen(window, 'blur', () => (this.held = false));
  }
  destroy(): void {
    this.disposers.run();
  }
}

/** Escape during a gesture cancels it; the listener lives only as long as the gesture. */
export function listenForEscape(disposers: Disposers, cancel: () => void): void {
  disposers.listen(
    document,
    'keydown',
    (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      cancel();
    },
    { capture: true },
  );
}

/**
 * A timeline gesture whose snapping Shift turns off: its subscribers, its Shift tracking and the
 * listeners of the gesture in progress, bound and torn down together.
 */
export abstract class SnappingGesture {
  protected readonly gesture = new Disposers();
  protected readonly listeners = new Listeners();
  protected readonly shift = new ShiftTracker();
  readonly subscribe = this.listeners.subscribe;

  /** Ends the gesture in progress, if any. */
  protected abstract finish(): void;

  /** Binds the controller's long-lived listeners (again after a `destroy`). */
  attach(): void {
    this.shift.attach();
  }

  destroy(): void {
    this.finish();
    this.shift.destroy();
    this.listeners.clear();
  }
}
