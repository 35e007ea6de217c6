// The clip volume line of an audio element: dragged up or down, it previews a gain in a gesture session and writes one undo step on release.
'use client';

import { useRef, useState } from 'react';
import { useEditor } from '@/editor/core/use-editor';
import { usePreviewSession } from '@/editor/core/use-preview-session';
import { getDbFromLinePos, getLinePosFromDb } from '@/model/timeline/audio-display';
import { clampDb, getElementVolume, hasAnimatedVolume } from '@/model/timeline/audio-state';
import type { AudioElement } from '@/model/timeline/types';

const HIT_STRIP_PX = 14;
const TOOLTIP_OFFSET_PX = 10;
const STEP_DB = 0.1;
const SAME = 0.0001;

/** "−6 dB", "3.5 dB": one decimal place, trailing zero dropped. */
export function formatVolumeDb(db: number): string {
  return `${Number(db.toFixed(1))} dB`;
}

/** The volume for a pointer y inside a box of a height, snapped to 0.1 dB. */
export function volumeFromPointer(y: number, height: number): number {
  const percent = height > 0 ? (Math.min(height, Math.max(0, y)) / height) * 100 : 100;
  return clampDb(Math.round(getDbFromLinePos({ percent }) / STEP_DB) * STEP_DB);
}

interface LineProps {
  element: AudioElement;
  trackId: string;
  top: number;
  height: number;
}

/** The line, shown while the clip's volume is not keyframed (a keyframed volume is edited by its keys). */
export function ElementVolumeLine(props: LineProps) {
  return hasAnimatedVolume({ element: props.element }) ? null : <VolumeLine {...props} />;
}

/**
 * The drag: a gesture session from the press (agents' writes wait at the gate) that shows the
 * volume over the clip as committed, released at pointer up or when the pointer capture is lost
 * (one step of the person's, none when it ends where it began), cancelled by a pointer cancel,
 * Escape, the gate, a lost window, or the line going away.
 */
function VolumeLine({ element, trackId, top, height }: LineProps) {
  const editor = useEditor();
  const drag = useRef<{ start: number; last: number; handle: Element; pointerId: number } | null>(null);
  const [tip, setTip] = useState<{ x: number; y: number; db: number } | null>(null);
  // However the session ends, what the drag shows goes and the pointer is let go.
  const session = usePreviewSession(() => {
    const d = drag.current;
    drag.current = null;
    setTip(null);
    if (d?.handle.hasPointerCapture?.(d.pointerId)) d.handle.releasePointerCapture(d.pointerId);
  });
  const db = getElementVolume({ element });
  const lineTop = top + (getLinePosFromDb({ db }) / 100) * height;
  const elementId = element.id;

  const release = () => {
    const d = drag.current;
    if (!d) return;
    session.release(() => {
      if (Math.abs(d.last - d.start) <= SAME) return;
      // Only the volume, merged into the clip's params as committed now (an agent's change meanwhile stays).
      editor.timeline.updateElements({ updates: [{ trackId, elementId, patch: { params: { volume: d.last } } }] });
    });
  };

  return (
    <>
      <div className="pointer-events-none absolute inset-x-0 h-px bg-yellow-300/90" style={{ top: lineTop }} data-volume-line />
      <div
        className="absolute inset-x-0 cursor-ns-resize"
        style={{ top: lineTop - HIT_STRIP_PX / 2, height: HIT_STRIP_PX }}
        title="拖动调整片段音量"
        onMouseDown={(e) => e.stopPropagation()}
        onClick={(e) => e.stopPropagation()}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          e.stopPropagation();
          session.cancel();
          editor.selection.setSelectedElements({ elements: [{ trackId, elementId }] });
          e.currentTarget.setPointerCapture(e.pointerId);
          session.begin('gesture');
          drag.current = { start: db, last: db, handle: e.currentTarget, pointerId: e.pointerId };
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (!d) return;
          const box = e.currentTarget.parentElement!.getBoundingClientRect();
          const next = volumeFromPointer(e.clientY - box.top - top, height);
          setTip({ x: e.clientX - box.left + TOOLTIP_OFFSET_PX, y: e.clientY - box.top - TOOLTIP_OFFSET_PX, db: next });
          if (Math.abs(next - d.last) <= SAME) return;
          d.last = next;
          session.preview({ elements: [{ trackId, elementId, patch: (committed) => ({ params: { ...committed.params, volume: next } }) }] });
        }}
        onPointerUp={release}
        onLostPointerCapture={release}
        onPointerCancel={() => session.cancel()}
        data-volume-handle
      />
      {tip ? (
        <div className="pointer-events-none absolute z-10 whitespace-nowrap rounded bg-black/80 px-1 text-[10px] text-white" style={{ left: tip.x, top: tip.y }} data-volume-tip>
          {formatVolumeDb(tip.db)}
        </div>
      ) : null}
    </>
  );
}
