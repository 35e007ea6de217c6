import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorCore } from '@/editor/core/editor-core';
import { createFrameScheduler, FRAME_FALLBACK_MS, FrameLoop, type FrameScheduler } from '@/editor/managers/frame-loop';
import { MemoryProjectStorage } from '@/editor/core/services';
import { registerTestDefinitions, S, setTracks, video } from './fixtures';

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

    scheduler.request((fromDisplay) => calls.push(fromDisplay ? 'painted' : 'timer'));
    paint();
    vi.advanceTimersByTime(FRAME_FALLBACK_MS * 2);
    expect(calls).toEqual(['painted']);

    // A web view that does not paint: the timer moves the clock on, and a late frame adds nothing.
    scheduler.request((fromDisplay) => calls.push(fromDisplay ? 'painted' : 'stalled'));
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

/** Frames stepped by hand at a clock the test sets. */
function manualFrames() {
  const due = new Map<number, () => void>();
  let next = 0;
  let clock = 0;
  const scheduler: FrameScheduler = {
    request: (cb) => (due.set(++next, () => cb(true)), next),
    cancel: (handle) => void due.delete(handle),
    now: () => clock,
  };
  const step = (ms: number) => {
    clock += ms;
    const run = [...due.values()];
    due.clear();
    run.forEach((cb) => cb());
  };
  return { scheduler, step, pending: () => due.size };
}

describe('frame loop', () => {
  it('runs the clock before the renders of each frame, asks for frames only while listened to, and stops for good on dispose', () => {
    const { scheduler, step, pending } = manualFrames();
    const loop = new FrameLoop(scheduler);
    const order: string[] = [];
    const offRender = loop.on('frame', ({ now }) => order.push(`render@${now}`));
    const offClock = loop.on('frame', ({ now }) => order.push(`clock@${now}`), { phase: 'clock' });
    step(16);
    expect(order).toEqual(['clock@16', 'render@16']);
    offRender();
    offClock();
    expect(pending()).toBe(0);
    loop.on('frame', () => order.push('again'));
    loop.dispose();
    step(16);
    expect(pending()).toBe(0);
    expect(order).toEqual(['clock@16', 'render@16']);
  });

  it('moves the playhead with the clock on the editor\'s one loop, stops at the end, and ends with the editor', () => {
    const { scheduler, step, pending } = manualFrames();
    const editor = new EditorCore({ services: { registerDefaults: registerTestDefinitions, storage: new MemoryProjectStorage() }, frameScheduler: scheduler });
    editor.project.createNewProject({ name: 'Test' });
    setTracks(editor, { main: [video('v', 0, 1)] });
    const seen: number[] = [];
    // A renderer on the same loop sees the playhead of its own frame.
    editor.frames.on('frame', () => seen.push(editor.playback.getCurrentTime()));
    editor.playback.play();
    step(500);
    step(100);
    expect(seen).toEqual([S / 2, (6 * S) / 10]);
    step(500);
    expect(editor.playback.getIsPlaying()).toBe(false);
    expect(editor.playback.getCurrentTime()).toBe(S);
    editor.dispose();
    expect(pending()).toBe(0);
  });
});
