import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFrameScheduler, FRAME_FALLBACK_MS } from '@/core/managers/playback-manager';

describe('frame scheduler', () => {
  let frames: Map<number, FrameRequestCallback>;

  beforeEach(() => {
    vi.useFakeTimers();
    frames = new Map();
    let id = 0;
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => (frames.set(++id, cb), id));
    vi.stubGlobal('cancelAnimationFrame', (handle: number) => frames.delete(handle));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const paint = () => {
    const due = [...frames.values()];
    frames.clear();
    for (const cb of due) cb(0);
  };

  it('runs each callback once, on the frame or on the timer when no frame comes', () => {
    const scheduler = createFrameScheduler();
    const calls: string[] = [];

    scheduler.request(() => calls.push('painted'));
    paint();
    vi.advanceTimersByTime(FRAME_FALLBACK_MS * 2);
    expect(calls).toEqual(['painted']);

    // A web view that does not paint: the timer moves the clock on, and a late frame adds nothing.
    scheduler.request(() => calls.push('stalled'));
    vi.advanceTimersByTime(FRAME_FALLBACK_MS - 1);
    expect(calls).toEqual(['painted']);
    vi.advanceTimersByTime(1);
    expect(calls).toEqual(['painted', 'stalled']);
    paint();
    expect(calls).toEqual(['painted', 'stalled']);
  });

  it('cancel stops both the frame and the timer', () => {
    const scheduler = createFrameScheduler();
    const callback = vi.fn();
    scheduler.cancel(scheduler.request(callback));
    paint();
    vi.advanceTimersByTime(FRAME_FALLBACK_MS * 2);
    expect(callback).not.toHaveBeenCalled();
    expect(frames.size).toBe(0);
  });
});
