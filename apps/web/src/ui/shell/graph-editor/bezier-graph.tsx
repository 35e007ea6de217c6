// The draggable two-handle easing graph: a press starts the drag, moving previews, releasing (or losing the pointer) commits, a pointer cancel discards.
'use client';

import { useRef, useState } from 'react';
import type { NormalizedCubicBezier } from '@/model/animation/types';
import { GRAPH, graphCurvePath, graphPointToHandle, handleDrawPoint, unitToGraph, withHandle, type HandleIndex } from './graph-math';

export function BezierGraph({
  value,
  onChangeStart,
  onChange,
  onChangeEnd,
  onCancel,
}: {
  value: NormalizedCubicBezier;
  onChangeStart(): void;
  onChange(value: NormalizedCubicBezier): void;
  onChangeEnd(value: NormalizedCubicBezier): void;
  onCancel(): void;
}) {
  const svgRef = useRef<SVGSVGElement>(null);
  const drag = useRef<{ handle: HandleIndex; pointerId: number; last: NormalizedCubicBezier } | null>(null);
  const [dragValue, setDragValue] = useState<NormalizedCubicBezier | null>(null);
  const curve = dragValue ?? value;
  const [x1, y1, x2, y2] = curve;
  const start = unitToGraph(0, 0);
  const end = unitToGraph(1, 1);
  const h1 = handleDrawPoint(x1, y1);
  const h2 = handleDrawPoint(x2, y2);

  const pointerToCurve = (e: React.PointerEvent, handle: HandleIndex, from: NormalizedCubicBezier): NormalizedCubicBezier => {
    const rect = svgRef.current!.getBoundingClientRect();
    const x = ((e.clientX - rect.left) / rect.width) * GRAPH.viewWidth;
    const y = ((e.clientY - rect.top) / rect.height) * GRAPH.viewHeight;
    return withHandle(from, handle, graphPointToHandle(x, y, e.shiftKey));
  };
  const onPointerDown = (handle: HandleIndex) => (e: React.PointerEvent<SVGCircleElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    svgRef.current?.setPointerCapture(e.pointerId);
    drag.current = { handle, pointerId: e.pointerId, last: curve };
    onChangeStart();
  };
  const onPointerMove = (e: React.PointerEvent<SVGSVGElement>) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    d.last = pointerToCurve(e, d.handle, d.last);
    setDragValue(d.last);
    onChange(d.last);
  };
  const end_ = (e: React.PointerEvent<SVGSVGElement>, cancelled: boolean) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    drag.current = null;
    setDragValue(null);
    if (cancelled) onCancel();
    else onChangeEnd(d.last);
  };

  return (
    <svg
      ref={svgRef}
      viewBox={`0 0 ${GRAPH.viewWidth} ${GRAPH.viewHeight}`}
      className="w-full touch-none select-none rounded-md border bg-muted/30"
      onPointerMove={onPointerMove}
      onPointerUp={(e) => end_(e, false)}
      onPointerCancel={(e) => end_(e, true)}
      onLostPointerCapture={(e) => end_(e, false)}
      data-bezier-graph={curve.map((v) => v.toFixed(3)).join(',')}
    >
      <title>Bezier curve editor</title>
      <rect x={GRAPH.padding} y={GRAPH.padding} width={GRAPH.width} height={GRAPH.height} fill="none" stroke="currentColor" strokeOpacity={0.12} />
      <line x1={start.x} y1={start.y} x2={end.x} y2={end.y} stroke="currentColor" strokeOpacity={0.3} strokeDasharray="3 3" strokeWidth={0.75} />
      <line x1={start.x} y1={start.y} x2={h1.x} y2={h1.y} stroke="currentColor" strokeOpacity={0.5} strokeWidth={0.75} />
      <line x1={end.x} y1={end.y} x2={h2.x} y2={h2.y} stroke="currentColor" strokeOpacity={0.5} strokeWidth={0.75} />
      <path d={graphCurvePath(curve)} fill="none" stroke="var(--primary)" strokeWidth={1.5} />
      <circle cx={start.x} cy={start.y} r={GRAPH.endPointRadius} fill="currentColor" />
      <circle cx={end.x} cy={end.y} r={GRAPH.endPointRadius} fill="currentColor" />
      {([h1, h2] as const).map((h, i) => (
        <circle
          key={i}
          cx={h.x}
          cy={h.y}
          r={GRAPH.handleRadius}
          className="cursor-grab fill-background stroke-[var(--primary)]"
          strokeWidth={1.5}
          onPointerDown={onPointerDown(i as HandleIndex)}
          data-bezier-handle={i + 1}
        />
      ))}
    </svg>
  );
}
