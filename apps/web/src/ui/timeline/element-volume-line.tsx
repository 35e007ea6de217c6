// The clip volume line of an audio element: drag it up or down to preview a gain, release to commit one undo step.
'use client';

import { useRef, useState } from 'react';
import { useEditor } from '@/editor/core/use-editor';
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

export function ElementVolumeLine({ element, trackId, top, height }: { element: AudioElement; trackId: string; top: number; height: number }) {
  const editor = useEditor();
  const drag = useRef<{ start: number; last: number; pointerId: number } | null>(null);
  const [tip, setTip] = useState<{ x: number; y: number; db: number } | null>(null);
  if (hasAnimatedVolume({ element })) return null;
  const db = getElementVolume({ element });
  const lineTop = top + (getLinePosFromDb({ db }) / 100) * height;

  const end = (commit: boolean) => {
    const d = drag.current;
    drag.current = null;
    setTip(null);
    if (!d) return;
    if (commit && Math.abs(d.last - d.start) > SAME) editor.timeline.commitPreview();
    else editor.timeline.discardPreview();
  };

  return (
    <>
      <div className="pointer-events-none absolute inset-x-0 h-px bg-yellow-300/90" style={{ top: lineTop }} data-volume-line />
      <div
        className="absolute inset-x-0 cursor-ns-resize"
        style={{ top: lineTop - HIT_STRIP_PX / 2, height: HIT_STRIP_PX }}
        title="Drag to adjust clip volume"
        onMouseDown={(e) => e.stopPropagation()}
        onClick={(e) => e.stopPropagation()}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          e.stopPropagation();
          editor.selection.setSelectedElements({ elements: [{ trackId, elementId: element.id }] });
          e.currentTarget.setPointerCapture(e.pointerId);
          drag.current = { start: db, last: db, pointerId: e.pointerId };
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (!d) return;
          const box = e.currentTarget.parentElement!.getBoundingClientRect();
          const next = volumeFromPointer(e.clientY - box.top - top, height);
          setTip({ x: e.clientX - box.left + TOOLTIP_OFFSET_PX, y: e.clientY - box.top - TOOLTIP_OFFSET_PX, db: next });
          if (Math.abs(next - d.last) <= SAME) return;
          d.last = next;
          editor.timeline.previewElements({ updates: [{ trackId, elementId: element.id, updates: { params: { ...element.params, volume: next } } }] });
        }}
        onPointerUp={() => end(true)}
        onPointerCancel={() => end(false)}
        onLostPointerCapture={() => end(true)}
        data-volume-handle
      />
      {tip ? (
        <div className="pointer-events-none absolute z-10 whitespace-nowrap rounded bg-black/80 px-1 text-[10px] text-white" style={{ left: tip.x, top: tip.y }}>
          {formatVolumeDb(tip.db)}
        </div>
      ) : null}
    </>
  );
}
