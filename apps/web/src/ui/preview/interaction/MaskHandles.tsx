/** A mask's outlines and handles on the preview, drawn from its definition's interaction layout. */
'use client';

import { Droplet, RotateCw } from 'lucide-react';
import type { PointerEvent as ReactPointerEvent } from 'react';
import type { MaskHandlePosition, MaskOverlay } from '@/model/masks/handles';
import type { PreviewViewport } from '../use-preview-viewport';
import { HANDLE_HIT, HANDLE_SIZE } from './TransformHandles';

const LINE_HIT = 48;

export function MaskHandles({
  handles,
  overlays,
  viewport,
  onHandleDown,
}: {
  handles: ReadonlyArray<MaskHandlePosition>;
  overlays: ReadonlyArray<MaskOverlay>;
  viewport: PreviewViewport;
  onHandleDown: (handleId: string, event: ReactPointerEvent) => void;
}) {
  const s = viewport.geometry.scale || 1;
  const at = (p: { x: number; y: number }) => viewport.canvasToOverlay({ canvasX: p.x, canvasY: p.y });
  const origin = at({ x: 0, y: 0 });
  const down = (handleId: string | undefined) =>
    handleId
      ? (event: ReactPointerEvent) => {
          event.stopPropagation();
          onHandleDown(handleId, event);
        }
      : undefined;
  return (
    <>
      <svg className="pointer-events-none absolute inset-0 size-full overflow-visible" data-testid="mask-overlays">
        {overlays.map((o, i) => {
          const grab = o.handleId ? { 'data-mask-handle': o.handleId, onPointerDown: down(o.handleId), style: { cursor: o.cursor, pointerEvents: 'all' as const } } : {};
          switch (o.kind) {
            case 'line': {
              const a = at(o.start);
              const b = at(o.end);
              return (
                <g key={i}>
                  <line x1={a.x} y1={a.y} x2={b.x} y2={b.y} stroke="white" strokeOpacity={0.75} strokeWidth={1} />
                  <line x1={a.x} y1={a.y} x2={b.x} y2={b.y} stroke="transparent" strokeWidth={LINE_HIT} {...grab} style={{ ...grab.style, pointerEvents: 'stroke' }} />
                </g>
              );
            }
            case 'rect': {
              const c = at(o.center);
              return (
                <rect
                  key={i}
                  x={-(o.width * s) / 2}
                  y={-(o.height * s) / 2}
                  width={Math.abs(o.width * s)}
                  height={Math.abs(o.height * s)}
                  transform={`translate(${c.x} ${c.y}) rotate(${o.rotation})`}
                  fill="transparent"
                  stroke="white"
                  strokeOpacity={0.75}
                  strokeWidth={1}
                  strokeDasharray={o.dashed ? '4 3' : undefined}
                  {...grab}
                />
              );
            }
            case 'shape': {
              const c = at(o.center);
              return (
                <path
                  key={i}
                  d={o.pathData}
                  transform={`translate(${c.x} ${c.y}) rotate(${o.rotation}) scale(${s})`}
                  fill="none"
                  stroke="white"
                  strokeOpacity={0.75}
                  strokeWidth={1}
                  vectorEffect="non-scaling-stroke"
                />
              );
            }
            case 'canvas-path':
              return (
                <path
                  key={i}
                  d={o.pathData}
                  transform={`translate(${origin.x} ${origin.y}) scale(${s})`}
                  fill="none"
                  stroke="white"
                  strokeOpacity={o.strokeOpacity ?? 0.75}
                  strokeWidth={o.strokeWidth ?? 1}
                  vectorEffect="non-scaling-stroke"
                  {...grab}
                  style={o.handleId ? { cursor: o.cursor, pointerEvents: 'stroke' } : undefined}
                />
              );
          }
        })}
      </svg>
      {handles.map((h) => {
        const p = at(h);
        return (
          <div
            key={h.id}
            data-mask-handle={h.id}
            data-selected={h.isSelected ? 'true' : undefined}
            className="pointer-events-auto absolute flex items-center justify-center"
            style={{ left: p.x - HANDLE_HIT / 2, top: p.y - HANDLE_HIT / 2, width: HANDLE_HIT, height: HANDLE_HIT, cursor: h.cursor }}
            onPointerDown={down(h.id)}
          >
            {h.kind === 'icon' ? (
              <div className="flex items-center justify-center rounded-full border border-black/40 bg-white text-black" style={{ width: 20, height: 20 }}>
                {h.icon === 'rotate' ? <RotateCw className="size-3" /> : <Droplet className="size-3" />}
              </div>
            ) : h.kind === 'point' ? (
              <div className={h.isSelected ? 'rounded-full border border-white bg-sky-500' : 'rounded-full border border-black/50 bg-white'} style={{ width: 7, height: 7 }} />
            ) : (
              <div
                className="border border-black/40 bg-white"
                style={
                  h.kind === 'edge'
                    ? { width: h.edgeAxis === 'vertical' ? 6 : 14, height: h.edgeAxis === 'vertical' ? 14 : 6, transform: `rotate(${h.rotation ?? 0}deg)` }
                    : { width: HANDLE_SIZE, height: HANDLE_SIZE, transform: `rotate(${h.rotation ?? 0}deg)` }
                }
              />
            )}
          </div>
        );
      })}
    </>
  );
}
