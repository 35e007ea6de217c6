// The person's pointer gestures, fed to the real controllers as the timeline panel, the number
// field and the colour picker feed them: trims by either handle, element and keyframe drags, the
// 字号 scrub and a drag along the colour's opacity strip. Each gesture keeps to the room its target
// has (read from the model), so the edit it should leave is exact: a trim or drag never reaches a
// neighbour, a keyframe stays inside its clip.
import { act, fireEvent, screen } from '@testing-library/react';
import { vi } from 'vitest';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import { getRowRects } from '@/model/timeline/view/drop-target';
import type { TimelineElement } from '@/model/timeline/types';
import type { ProjectState } from './model';
import type { PersonOp, Run } from './run';
import { IN_PIXELS, type GestureKind } from './schedule';
import { S, type BaseId, type BaseState } from './view';
import { volumeFromPointer } from '@/ui/timeline/element-volume-line';
import { getHitElements, resolvePreferredHit } from '@/model/preview-geometry/element-bounds';
import { sceneElements } from '@/ui/preview/interaction/host';
import { getLinePosFromDb } from '@/model/timeline/audio-display';

const PX_PER_UNIT = 5; // zoom 1: 50 px a second, a unit a tenth of a second
/** A drag starts once the pointer is more than this off its press on either axis. */
const DRAG_THRESHOLD_PX = 5;
const STRIP_PX = 100; // the opacity strip's width, as the harness lays it out
const LINE_PX = 100; // the volume line's box height, as the harness draws it
/** A preview move's pointer goes this far (canvas px) right and down for each unit. */
const PREVIEW_DX = 4;
const PREVIEW_DY = 2;
/** Where on the preview M1 is pressed: a corner the title (centred) does not reach. */
const PREVIEW_PRESS = { x: 12, y: 12 };
/** Where (px down its box) M1's volume line is drawn for a gain. */
const lineY = (volume: unknown) => (getLinePosFromDb({ db: Number(volume ?? 0) }) / 100) * LINE_PX;
const r3 = (x: number) => Math.round(x * 1000) / 1000;

/** The colour at `x` px along the opacity strip: its six digits, and the alpha unless it is whole. */
function colorAt(color: unknown, x: number): string {
  const hex = String(color).replace(/^#/, '').slice(0, 6).toUpperCase();
  const byte = Math.round((x / STRIP_PX) * 255);
  return `#${hex}${x >= STRIP_PX ? '' : byte.toString(16).padStart(2, '0').toUpperCase()}`;
}

/** Where along the opacity strip the colour's alpha is. */
function alphaX(color: unknown): number {
  const digits = String(color).replace(/^#/, '');
  return digits.length === 8 ? Math.round((Number.parseInt(digits.slice(6), 16) / 255) * STRIP_PX) : STRIP_PX;
}
const tenths = (seconds: number) => Math.max(0, Math.floor(seconds * 10 + 1e-6));

/** The nearest ends around [start, end) on the track, among the project's other elements. */
function neighbours(state: ProjectState, self: string, b: BaseState): { prevEnd: number; nextStart: number } {
  const others = [
    ...Object.entries(state.base).filter(([id, o]) => id !== self && o?.track === b.track).map(([, o]) => ({ start: o!.start, end: o!.start + o!.dur })),
    ...state.extras.filter((e) => e.track === b.track).map((e) => ({ start: e.start, end: e.start + e.dur })),
  ];
  const end = b.start + b.dur;
  return {
    prevEnd: Math.max(0, ...others.filter((o) => o.end <= b.start).map((o) => o.end)),
    nextStart: Math.min(Infinity, ...others.filter((o) => o.start >= end).map((o) => o.start)),
  };
}

/** How far (in units) the pointer may go left and right with this gesture on this element. */
function roomFor(gesture: GestureKind, state: ProjectState, target: string, b: BaseState): [number, number] {
  const { prevEnd, nextStart } = neighbours(state, target, b);
  switch (gesture) {
    case 'trim-right':
      return [-tenths(b.dur - 1), tenths(Math.min(b.trimEnd, nextStart - b.start - b.dur - 0.1))];
    case 'trim-left':
      return [-tenths(Math.min(b.trimStart, b.start - prevEnd - 0.1)), tenths(b.dur - 1)];
    case 'drag':
      return [-tenths(b.start - prevEnd - 0.1), tenths(nextStart - b.start - b.dur - 0.1)];
    case 'keyframe':
      return b.key === undefined || b.key < 0 ? [0, 0] : [-tenths(b.key - 0.1), tenths(b.dur - 0.1 - b.key)];
    case 'scrub':
      return [-2 * (Number(b.fontSize) - 1), 1e9];
    case 'color-scrub':
    case 'background':
      return [-alphaX(b.color), STRIP_PX - alphaX(b.color)];
    case 'volume':
      return [Math.ceil(-lineY(b.volume)), Math.floor(LINE_PX - lineY(b.volume))];
    case 'preview-move':
      return [-1e9, 1e9];
    case 'bookmark':
      return [-tenths(b.start), tenths(20 - b.start)];
  }
}

/**
 * What the gesture leaves on its element once released `units` from its press; null: nothing. An
 * element or keyframe drag starts only past the 5 px threshold (`started`); an element dragged back
 * within it (on both axes: `offRow` says the pointer is off its press's row) is not moved, a
 * keyframe is moved by what it is off.
 */
function effectOf(gesture: GestureKind, units: number, b: BaseState, started = true, offRow = false): Partial<BaseState> | null {
  const d = units / 10;
  if (units === 0 || ((gesture === 'drag' || gesture === 'keyframe' || gesture === 'bookmark') && !started) || (gesture === 'drag' && Math.abs(units) <= 1 && !offRow)) return null;
  switch (gesture) {
    case 'trim-right':
      return { dur: r3(b.dur + d), trimEnd: r3(b.trimEnd - d) };
    case 'trim-left':
      return { start: r3(b.start + d), dur: r3(b.dur - d), trimStart: r3(b.trimStart + d) };
    case 'drag':
    case 'bookmark':
      return { start: r3(b.start + d) };
    case 'keyframe':
      return { key: r3(b.key! + d) };
    case 'scrub':
      return { fontSize: Number(b.fontSize) + units / 2 };
    case 'color-scrub':
    case 'background':
      return { color: colorAt(b.color, alphaX(b.color) + units) };
    case 'preview-move': {
      const [x, y] = String(b.pos ?? '0,0').split(',').map(Number);
      return { pos: `${x! + units * PREVIEW_DX},${y! + units * PREVIEW_DY}` };
    }
    case 'volume': {
      const volume = volumeFromPointer(lineY(b.volume) + units, LINE_PX);
      return Math.abs(volume - Number(b.volume ?? 0)) <= 0.0001 ? null : { volume };
    }
  }
}

/** How far (units) a trim released `units` from its press goes: up to the nearest neighbour now, exactly. */
function stopAt(gesture: GestureKind, state: ProjectState, target: string, b: BaseState, units: number): number {
  const { prevEnd, nextStart } = neighbours(state, target, b);
  if (gesture === 'trim-right' && units > 0) return Math.min(units, Math.round((nextStart - b.start - b.dur) * 10 * 1000) / 1000);
  if (gesture === 'trim-left' && units < 0) return Math.max(units, -Math.round((b.start - prevEnd) * 10 * 1000) / 1000);
  return units;
}

const mouse = (type: string, clientX: number, clientY = 10) => document.dispatchEvent(new MouseEvent(type, { clientX, clientY, button: 0, bubbles: true }));

/**
 * Where the gesture's pointer moves and lets go: the timeline's controllers listen on the document
 * (client x), the number field's scrub too (screen x), the colour strip on itself (client x).
 */
function pointerAt(run: Run, op: PersonOp, type: 'move' | 'up'): void {
  const x = op.pressX! + op.units! * (IN_PIXELS.has(op.gesture!) ? 1 : PX_PER_UNIT);
  if (op.gesture === 'bookmark') {
    // The row listens on the window; Shift held: no snapping to edges or the playhead.
    window.dispatchEvent(new MouseEvent(`pointer${type}`, { clientX: x, clientY: 5, button: 0, shiftKey: true }));
  } else if (op.gesture === 'preview-move') {
    const input = { pointerId: 1, button: 0, clientX: PREVIEW_PRESS.x + op.units! * PREVIEW_DX, clientY: PREVIEW_PRESS.y + op.units! * PREVIEW_DY };
    if (type === 'move') run.world.controllers.preview?.pointerMove(input);
    else run.world.controllers.preview?.pointerUp(input);
  } else if (op.gesture === 'volume') op.handle?.dispatchEvent(new MouseEvent(`pointer${type}`, { clientY: x, button: 0, bubbles: true }));
  else if (op.gesture === 'scrub') document.dispatchEvent(new MouseEvent(`pointer${type}`, { screenX: x, button: 0, bubbles: true }));
  else if (op.gesture === 'color-scrub' || op.gesture === 'background') op.handle?.dispatchEvent(new MouseEvent(`pointer${type}`, { clientX: x, clientY: 5, button: 0 }));
  else mouse(type === 'move' ? 'mousemove' : 'mouseup', x, rowY(run, op));
}

/** The y of the target's row now; an element drag notes whether that is off the row it was pressed on. */
function rowY(run: Run, op: PersonOp): number {
  const y = onTimeline(run, op.target!)?.y ?? 10;
  if (op.pressY !== undefined) op.offRow = Math.abs(y - op.pressY) > DRAG_THRESHOLD_PX;
  return y;
}

/**
 * The opacity strip of the title's colour picker, or (`background`) of the background's custom
 * colour, its panel opened (and the colour gallery before it), laid out 100 px wide (jsdom lays
 * nothing out). Only one picker's panel is open at a time: the other's is closed first.
 */
function opacityStrip(background = false): HTMLElement | null {
  const trigger = () => screen.queryByLabelText(background ? '选择自定义背景颜色' : '打开取色器');
  // Each picker's panel is the popover its trigger controls.
  const panelOf = (opener = trigger()) => {
    const id = opener?.getAttribute('aria-controls');
    return id && opener?.getAttribute('aria-expanded') === 'true' ? (document.getElementById(id)?.querySelector<HTMLElement>('[data-color-panel]') ?? null) : null;
  };
  const other = panelOf(screen.queryByLabelText(background ? '打开取色器' : '选择自定义背景颜色'));
  const closeOther = other?.querySelector<HTMLElement>('[aria-label="关闭"]');
  if (closeOther) act(() => void fireEvent.click(closeOther));
  if (background && !trigger()) {
    const gallery = screen.queryByText('颜色');
    if (gallery) act(() => void fireEvent.click(gallery));
  }
  if (!panelOf()) {
    const opener = trigger();
    if (!opener) return null;
    act(() => void fireEvent.click(opener));
  }
  const strip = panelOf()?.querySelector<HTMLElement>('[data-testid="alpha-strip"]') ?? null;
  if (strip) strip.getBoundingClientRect = () => ({ left: 0, top: 0, width: STRIP_PX, height: 10, right: STRIP_PX, bottom: 10, x: 0, y: 0, toJSON: () => ({}) });
  return strip;
}

/** The live element and its track's row centre, as the timeline panel draws the open project. */
function onTimeline(run: Run, id: string): { element: TimelineElement; trackId: string; y: number } | null {
  const tracks = run.world.editor.timeline.getPreviewTracks();
  if (!tracks) return null;
  const rows = getTracksInDisplayOrder(tracks);
  const rects = getRowRects(rows);
  for (const [i, t] of rows.entries()) {
    const element = (t.elements as ReadonlyArray<TimelineElement>).find((e) => e.id === id);
    if (element) return { element, trackId: t.id, y: rects[i]!.top + rects[i]!.height / 2 };
  }
  return null;
}

export function press(run: Run, op: PersonOp): boolean {
  const { gesture, target } = op as Required<PersonOp>;
  const b = run.model.open().base[target as BaseId];
  // The background is no element: only its picker is needed.
  const at = onTimeline(run, target) ?? (target === 'bg' || target === 'bm' ? ({} as Exclude<ReturnType<typeof onTimeline>, null>) : null);
  if (!b || !at) return false;
  const { controllers } = run.world;
  const controller = { 'trim-right': controllers.resize, 'trim-left': controllers.resize, drag: controllers.element, keyframe: controllers.keyframes }[gesture as 'drag'];
  if (controller === null) return false;
  op.room = roomFor(gesture, run.model.open(), target, b);
  op.units = 0;
  op.pressed = { fontSize: b.fontSize, volume: b.volume, color: b.color };
  if (gesture === 'trim-right' || gesture === 'trim-left') {
    op.pressX = 1000;
    act(() => controllers.resize!.onResizeStart(new MouseEvent('mousedown', { clientX: 1000, clientY: at.y, button: 0 }), { trackId: at.trackId, elementId: target }, gesture === 'trim-right' ? 'right' : 'left'));
  } else if (gesture === 'drag') {
    const left = (at.element.startTime / S) * 50;
    op.pressX = left + 10;
    op.pressY = at.y;
    act(() => controllers.element!.onElementMouseDown(new MouseEvent('mousedown', { clientX: left + 10, clientY: at.y, button: 0 }), { trackId: at.trackId, elementId: target }, at.element.startTime, left));
  } else if (gesture === 'keyframe') {
    op.pressX = 1000;
    const keyframes = [{ trackId: at.trackId, elementId: target, propertyPath: 'opacity', keyframeId: 'k1' }];
    act(() => controllers.keyframes!.onKeyframeMouseDown(new MouseEvent('mousedown', { clientX: 1000, button: 0 }), { trackId: at.trackId, element: at.element, keyframes }));
  } else if (gesture === 'scrub') {
    const handle = screen.queryByLabelText('拖动调整数值');
    if (!handle) return false;
    op.pressX = 100;
    op.passed = new Set();
    act(() => void fireEvent(handle, new MouseEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, screenX: 100 })));
  } else if (gesture === 'bookmark') {
    const marker = document.querySelector<HTMLElement>('[data-bookmark-time]');
    if (!marker) return false;
    op.pressX = 1000;
    act(() => void fireEvent(marker, new MouseEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, clientX: 1000, clientY: 5, shiftKey: true })));
  } else if (gesture === 'preview-move') {
    const preview = controllers.preview;
    // Pressed only where the preview's own hit test finds M1 first (its selection preferred), as the controller will.
    const hits = getHitElements({ canvasX: PREVIEW_PRESS.x, canvasY: PREVIEW_PRESS.y, elementsWithBounds: sceneElements(run.world.editor, undefined, { committed: true }) });
    const picked = resolvePreferredHit({ hits, preferredElements: run.world.editor.selection.getSelectedElements() }) ?? hits[0];
    if (!preview || picked?.elementId !== target) return false;
    op.pressX = 0;
    act(() => void preview.pointerDown({ pointerId: 1, button: 0, clientX: PREVIEW_PRESS.x, clientY: PREVIEW_PRESS.y }));
  } else if (gesture === 'volume') {
    // The line's box starts at the top of the page (jsdom lays out nothing): a pointer's y is its place in the box.
    const handle = document.querySelector<HTMLElement>('[data-volume-handle]');
    if (!handle) return false;
    op.handle = handle;
    op.pressX = lineY(b.volume);
    op.passed = new Set();
    act(() => void fireEvent(handle, new MouseEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, clientY: op.pressX })));
  } else {
    const strip = opacityStrip(gesture === 'background');
    if (!strip) return false;
    op.handle = strip;
    op.pressX = alphaX(b.color);
    op.passed = new Set();
    act(() => void fireEvent(strip, new MouseEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, clientX: op.pressX, clientY: 5 })));
  }
  return true;
}

export function move(run: Run, op: PersonOp, units: number): void {
  const [lo, hi] = op.room!;
  op.units = Math.min(hi, Math.max(lo, units));
  // What a scrub shows on its way: a value committed before the release, or elsewhere, is one of these.
  const b = run.model.states.get(op.origin)?.base[op.target as BaseId];
  const shown = b && effectOf(op.gesture!, op.units, b);
  if (shown) for (const value of Object.values(shown)) op.passed?.add(JSON.stringify(value));
  act(() => pointerAt(run, op, 'move'));
  if (Math.abs(op.units) > 1 || op.offRow) op.started = true;
}

/** Lets go of the button: the model is told first what the release should leave, and where. */
export function release(run: Run, op: PersonOp): void {
  const state = run.model.states.get(op.origin);
  const target = op.target as BaseId;
  const b = state?.base[target];
  // Where the release lands on the y axis is read before the model is told: the row may have moved since the last move.
  if (op.pressY !== undefined) rowY(run, op);
  // A trim is worked out against the timeline as it is at the release: one that reaches a clip placed
  // meanwhile stops at it, as at any neighbour.
  const reach = b && state && op.gesture!.startsWith('trim') ? stopAt(op.gesture!, state, target, b, op.units!) : op.units!;
  // A scrub's and a strip's value is worked out from where the pointer was pressed: in the wide world
  // a call's change taken back under a held press moves what the model holds, not the press.
  const from = run.wide && op.pressed && ['scrub', 'volume', 'color-scrub', 'background'].includes(op.gesture!) ? { ...b!, ...op.pressed } : b;
  const effect = from ? effectOf(op.gesture!, reach, from, op.started === true, op.offRow === true) : null;
  if (effect) {
    op.expected.push(
      run.model.expect({
        label: `${op.gesture} of ${target} (op ${op.op})`,
        project: op.origin,
        entry: true,
        detect: (view) => Object.entries(effect).every(([k, v]) => view.base[target]?.[k as keyof BaseState] === v),
        apply: (s) => void Object.assign(s.base[target]!, effect),
      }),
    );
  }
  act(() => pointerAt(run, op, 'up'));
  // The colour panel is closed by its own button once the drag is done.
  const close = op.gesture === 'color-scrub' || op.gesture === 'background' ? (op.handle?.closest('[data-color-panel]')?.querySelector<HTMLElement>('[aria-label="关闭"]') ?? null) : null;
  if (close) act(() => void fireEvent.click(close));
  // The popover hands the focus back to its trigger in a timer of no delay: done before the person's next act.
  if (close) act(() => void vi.advanceTimersByTime(0));
}

/** Escape while the button is held: the gesture is let go of without a change. */
export function escape(): void {
  act(() => void document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
}
