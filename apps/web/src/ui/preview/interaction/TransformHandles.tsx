/** The outline and handles around the one selected visual element: corners and edges scale, the top icon rotates. */
'use client';

import { RotateCw } from 'lucide-react';
import type { PointerEvent as ReactPointerEvent } from 'react';
import type { PreviewViewport } from '../use-preview-viewport';
import type { ElementWithBounds } from '../../../model/preview-geometry/element-bounds';
import type { TransformHandle } from './handle-controller';
import { cornerPoint, edgePoint, handleAngle, resizeCursor, rotationHandlePoint, ROTATION_HANDLE_OFFSET_PX, type Corner, type Edge } from './transform-math';

const CORNERS: Corner[] = ['top-left', 'top-right', 'bottom-right', 'bottom-left'];
const EDGES: Edge[] = ['right', 'left', 'bottom'];
export const HANDLE_SIZE = 10;
export const HANDLE_HIT = 18;

export function TransformHandles({
  subject,
  viewport,
  onHandleDown,
}: {
  subject: ElementWithBounds;
  viewport: PreviewViewport;
  onHandleDown: (handle: TransformHandle, event: ReactPointerEvent) => void;
}) {
  const { bounds } = subject;
  const toScreen = (p: { x: number; y: number }) => viewport.canvasToOverlay({ canvasX: p.x, canvasY: p.y });
  const outline = CORNERS.map((c) => toScreen(cornerPoint(bounds, c)));
  const scale = viewport.geometry.scale || 1;
  const rotation = toScreen(rotationHandlePoint(bounds, ROTATION_HANDLE_OFFSET_PX / scale));
  const hit = (key: string, point: { x: number; y: number }, cursor: string, handle: TransformHandle, visible: React.ReactNode) => (
    <div
      key={key}
      data-testid={`transform-handle-${key}`}
      className="pointer-events-auto absolute flex items-center justify-center"
      style={{ left: point.x - HANDLE_HIT / 2, top: point.y - HANDLE_HIT / 2, width: HANDLE_HIT, height: HANDLE_HIT, cursor }}
      onPointerDown={(event) => {
        event.stopPropagation();
        onHandleDown(handle, event);
      }}
    >
      {visible}
    </div>
  );
  const square = <div className="border border-black/40 bg-white" style={{ width: HANDLE_SIZE, height: HANDLE_SIZE }} />;
  return (
    <>
      <svg className="pointer-events-none absolute inset-0 size-full overflow-visible" data-testid="transform-outline">
        <polygon points={outline.map((p) => `${p.x},${p.y}`).join(' ')} fill="none" stroke="white" strokeOpacity={0.75} strokeWidth={1} />
      </svg>
      {CORNERS.map((corner) => {
        const canvasPoint = cornerPoint(bounds, corner);
        return hit(corner, toScreen(canvasPoint), resizeCursor(handleAngle(bounds, canvasPoint)), { kind: 'corner', corner }, square);
      })}
      {EDGES.map((edge) => {
        const canvasPoint = edgePoint(bounds, edge);
        const vertical = edge !== 'bottom';
        const bar = (
          <div
            className="rounded-sm border border-black/40 bg-white"
            style={{ width: vertical ? 6 : 14, height: vertical ? 14 : 6, transform: `rotate(${bounds.rotation}deg)` }}
          />
        );
        return hit(edge, toScreen(canvasPoint), resizeCursor(handleAngle(bounds, canvasPoint)), { kind: 'edge', edge }, bar);
      })}
      {hit(
        'rotation',
        rotation,
        'grab',
        { kind: 'rotation' },
        <div className="flex items-center justify-center rounded-full border border-black/40 bg-white text-black" style={{ width: 20, height: 20 }}>
          <RotateCw className="size-3" />
        </div>,
      )}
    </>
  );
}
