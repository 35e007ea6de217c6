import { describe, expect, it } from 'vitest';
import { createLoadingGate, createRenderLatency, isPictureCurrent, isPictureStale, MAX_RENDER_LEAD_MS, OTHER_RENDERER_QUIET_MS, shouldStartRender, type CompositorStamp, type PreviewFrameState } from './frame-choice';

const preview = {};
const exporter = {};
const treeA = {};
const treeB = {};
const ours = (serial: number, at = 0): CompositorStamp => ({ serial, owner: preview, at });

/** The preview showed frame 10 of tree A, drawn as compositor frame 5. */
const settled: PreviewFrameState = { shown: { index: 10, tree: treeA, serial: 5 }, attempt: { index: 10, tree: treeA, serial: 4 }, inFlight: false };

describe('preview frame choice', () => {
  it.each([
    ['same frame, same tree, untouched canvas: nothing to do', settled, 10, treeA, ours(5), 1000, false],
    ['the playhead moved a frame', settled, 11, treeA, ours(5), 1000, true],
    ['an edit gave a new tree at the same frame', settled, 10, treeB, ours(5), 1000, true],
    ['an export drew since, and has been quiet long enough', settled, 10, treeA, { serial: 9, owner: exporter, at: 1000 }, 1000 + OTHER_RENDERER_QUIET_MS, true],
    ['an export is still drawing', settled, 10, treeA, { serial: 9, owner: exporter, at: 1000 }, 1000 + OTHER_RENDERER_QUIET_MS - 1, false],
    ['a resize cleared the canvas', settled, 10, treeA, { serial: 6, owner: null, at: 999 }, 1000, true],
    ['a render is in flight', { ...settled, inFlight: true }, 12, treeA, ours(5), 1000, false],
    ['the last try of this frame failed on this canvas', { ...settled, attempt: { index: 12, tree: treeA, serial: 5 } }, 12, treeA, ours(5), 1000, false],
    ['the frame that failed is retried once the canvas changed', { ...settled, attempt: { index: 12, tree: treeA, serial: 5 } }, 12, treeA, { serial: 7, owner: exporter, at: 0 }, 1000, true],
    ['nothing shown yet', { shown: null, attempt: null, inFlight: false }, 0, treeA, { serial: 0, owner: null, at: 0 }, 0, true],
  ])('%s', (_name, state, index, tree, stamp, now, expected) => {
    expect(shouldStartRender(state, { index, tree }, stamp, preview, now)).toBe(expected);
  });

  it('draws a frame shown at the playing size again at full size once paused, without calling the picture stale', () => {
    const playingPicture: PreviewFrameState = { shown: { index: 10, tree: treeA, size: '720x405', serial: 5 }, attempt: null, inFlight: false };
    expect(shouldStartRender(playingPicture, { index: 10, tree: treeA, size: '' }, ours(5), preview, 1000)).toBe(true);
    expect(shouldStartRender(playingPicture, { index: 10, tree: treeA, size: '720x405' }, ours(5), preview, 1000)).toBe(false);
    expect(isPictureStale(playingPicture, { index: 10, tree: treeA }, ours(5), 0)).toBe(false);
  });

  it('calls the picture current only when it is the preview’s own of exactly that frame', () => {
    expect(isPictureCurrent(settled, { index: 10, tree: treeA }, ours(5))).toBe(true);
    expect(isPictureCurrent(settled, { index: 10, tree: treeA }, { serial: 6, owner: exporter, at: 0 })).toBe(false);
    expect(isPictureCurrent(settled, { index: 9, tree: treeA }, ours(5))).toBe(false);
  });

  it.each([
    ['paused on the shown frame', settled, 10, treeA, ours(5), 0, false],
    ['paused, a seek one frame on', settled, 11, treeA, ours(5), 0, true],
    ['playing two frames behind', settled, 12, treeA, ours(5), 2, false],
    ['playing three frames behind', settled, 13, treeA, ours(5), 2, true],
    ['an export frame on the canvas', settled, 10, treeA, { serial: 8, owner: exporter, at: 0 }, 2, true],
    ['an edit not drawn yet', settled, 10, treeB, ours(5), 2, true],
    ['a failed frame stays as it is without a loading state', { ...settled, attempt: { index: 14, tree: treeA, serial: 5 } }, 14, treeA, ours(5), 0, false],
    ['nothing drawn yet', { shown: null, attempt: null, inFlight: false }, 0, treeA, ours(0), 0, true],
  ])('stale: %s', (_name, state, index, tree, stamp, tolerance, expected) => {
    expect(isPictureStale(state, { index, tree }, stamp, tolerance)).toBe(expected);
  });

  it('shows loading only once the picture has been stale for the delay, and drops it at once', () => {
    const gate = createLoadingGate(200);
    expect([gate(true, 0), gate(true, 199), gate(true, 200), gate(false, 210), gate(true, 220), gate(true, 419)]).toEqual([false, false, true, false, false, false]);
  });

  it('leads a playing render by the running mean of render times, never by more than its cap, ignoring nonsense', () => {
    const latency = createRenderLatency(0.5);
    expect(latency.get()).toBe(0);
    latency.record(100);
    expect(latency.get()).toBe(100);
    latency.record(60);
    latency.record(Number.NaN);
    latency.record(-5);
    expect(latency.get()).toBe(80);
    for (let i = 0; i < 20; i++) latency.record(5000);
    expect(latency.get()).toBe(MAX_RENDER_LEAD_MS);
  });
});
