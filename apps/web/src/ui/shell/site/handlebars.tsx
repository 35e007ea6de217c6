/** The landing page's interactive title: a phrase inside a tilted frame with two draggable trim handles. */
'use client';

import { useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { useResizeObserver } from '@/base/hooks/use-resize-observer';
import {
  HANDLEBARS_ROTATE_DEG,
  RIGHT_HANDLE_LEFT_OFFSET_PX,
  dragLeftHandle,
  dragRightHandle,
  handlebarsMask,
} from './handlebars-geometry';

type Which = 'left' | 'right';

export function Handlebars({ children }: { children: ReactNode }) {
  const frameRef = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [left, setLeft] = useState(0);
  const [right, setRight] = useState<number | null>(null);
  const drag = useRef<{ which: Which; pointerId: number; startX: number; startPos: number } | null>(null);

  const measure = (w: number) => {
    setWidth(w);
    setRight(w);
  };
  useLayoutEffect(() => {
    if (frameRef.current) measure(frameRef.current.offsetWidth);
  }, []);
  useResizeObserver(frameRef, () => {
    if (frameRef.current) measure(frameRef.current.offsetWidth);
  });

  const onPointerDown = (which: Which) => (event: ReactPointerEvent<HTMLDivElement>) => {
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { which, pointerId: event.pointerId, startX: event.clientX, startPos: which === 'left' ? left : (right ?? width) };
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointerId !== event.pointerId) return;
    const dx = event.clientX - d.startX;
    if (d.which === 'left') setLeft(dragLeftHandle(d.startPos, dx, right ?? width));
    else setRight(dragRightHandle(d.startPos, dx, left, width));
  };
  const end = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointerId === event.pointerId) drag.current = null;
  };

  const mask = right === null ? undefined : handlebarsMask(left, right, width);
  const handle = (which: Which, x: number | undefined) => (
    <div
      role="slider"
      aria-label={which === 'left' ? '左侧裁剪手柄' : '右侧裁剪手柄'}
      aria-valuenow={Math.round(x ?? 0)}
      aria-valuemin={0}
      aria-valuemax={Math.round(width)}
      className="absolute top-0 z-10 flex h-full w-[30px] cursor-ew-resize touch-none items-center justify-center rounded-md bg-primary select-none"
      style={which === 'left' ? { left: x } : x === undefined ? { right: RIGHT_HANDLE_LEFT_OFFSET_PX } : { left: x + RIGHT_HANDLE_LEFT_OFFSET_PX }}
      onPointerDown={onPointerDown(which)}
      onPointerMove={onPointerMove}
      onPointerUp={end}
      onPointerCancel={end}
    >
      <span className="h-1/3 w-1 rounded-full bg-white/90" />
    </div>
  );

  return (
    <div className="relative inline-block px-[30px]" style={{ transform: `rotate(-${HANDLEBARS_ROTATE_DEG}deg)` }}>
      <div ref={frameRef} className="relative" data-testid="handlebars-frame">
        <div className="absolute inset-0 rounded-md border-y-4 border-primary" style={{ left: left, right: right === null ? 0 : width - right }} />
        <div className="px-10 py-2" style={mask ? { maskImage: mask, WebkitMaskImage: mask } : undefined}>
          {children}
        </div>
        {handle('left', left)}
        {handle('right', right ?? undefined)}
      </div>
    </div>
  );
}
