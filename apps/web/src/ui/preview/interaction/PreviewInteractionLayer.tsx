/**
 * The preview's interaction layer: selection and moving, the transform handles of the selected
 * element, in-place text editing, snap guides, and mask handles with the pen tool while the
 * properties panel shows the element's masks tab.
 */
'use client';

import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useEditor } from '@/editor/core/use-editor';
import { useShiftKey } from '@/base/hooks/use-shift-key';
import { usePropertiesStore } from '@/ui/panels/properties/store';
import { turnedSnapLineEnds } from '@/model/masks/element-frame';
import { isVisualElement, type ElementRef } from '@/model/timeline/types';
import { usePreviewViewport } from '../use-preview-viewport';
import { TransformHandleController } from './handle-controller';
import { pageStickerSize, sameRef, sceneElements, type PointerInput, type PreviewInteractionHost } from './host';
import { MaskEditController, reconcileMaskPointSelection, resolveMaskEditTarget } from './mask-controller';
import { MaskHandles } from './MaskHandles';
import { PreviewInteractionController } from './selection-controller';
import { SNAP_THRESHOLD_SCREEN_PX, type SnapLine } from '../../../model/preview-geometry/snapping';
import { TextEditOverlay } from './TextEditOverlay';
import { TransformHandles } from './TransformHandles';

/** How far a guide along a rotated element's axis reaches either way, in canvas pixels: past any canvas. */
const TURNED_GUIDE_REACH = 100000;

const pointerInput = (event: ReactPointerEvent, target: Element | null): PointerInput => ({
  pointerId: event.pointerId,
  clientX: event.clientX,
  clientY: event.clientY,
  button: event.button,
  target,
});

export function PreviewInteractionLayer() {
  const editor = useEditor();
  const viewport = usePreviewViewport();
  const shift = useShiftKey();
  const rootRef = useRef<HTMLDivElement>(null);
  const viewportRef = useRef(viewport);
  viewportRef.current = viewport;
  const [snapLines, setSnapLines] = useState<ReadonlyArray<SnapLine>>([]);
  const [editing, setEditing] = useState<ElementRef | null>(null);
  const editingRef = useRef(editing);
  editingRef.current = editing;

  // Re-render on every change the handles depend on.
  useEditor((e) => [e.timeline.getPreviewTracks(), e.playback.getCurrentTime(), e.selection.getSelectedElements(), e.selection.getSelectedMaskPointSelection(), e.media.getAssets(), e.project.getActiveOrNull()?.settings.canvasSize]);
  const activeTabs = usePropertiesStore((s) => s.activeTabPerType);
  const selected = editor.selection.getSelectedElements();
  // Bounds are only needed for a single selection's handles; the rest of the time nothing is measured.
  const elements = selected.length === 1 ? sceneElements(editor) : [];
  const subject = selected.length === 1 ? (elements.find((e) => sameRef(e, selected[0])) ?? null) : null;
  const [selectedPair] = selected.length === 1 ? editor.timeline.getElementsWithTracks({ elements: selected }) : [];
  const maskMode = !!selectedPair && activeTabs[selectedPair.element.type] === 'masks';
  const maskTarget = maskMode ? resolveMaskEditTarget(editor, elements) : null;
  const maskModeRef = useRef(maskMode);
  maskModeRef.current = maskMode;
  const maskTargetRef = useRef(maskTarget);
  maskTargetRef.current = maskTarget;

  const controllers = useMemo(() => {
    const host: PreviewInteractionHost = {
      editor,
      toCanvas: (p) => viewportRef.current.screenToCanvas(p),
      isShiftHeld: () => shift.current,
      snapThreshold: () => viewportRef.current.screenPixelsToLogicalThreshold({ screenPixels: SNAP_THRESHOLD_SCREEN_PX }),
      displayScale: () => viewportRef.current.geometry.scale || 1,
      setSnapLines,
      stickerSize: pageStickerSize,
    };
    return {
      selection: new PreviewInteractionController(host, {
        isMaskMode: () => maskModeRef.current,
        isTextEditing: () => editingRef.current !== null,
        startTextEdit: (ref) => setEditing(ref),
      }),
      handles: new TransformHandleController(host),
      masks: new MaskEditController(host, () => maskTargetRef.current),
    };
  }, [editor, shift]);
  useEffect(
    () => () => {
      controllers.selection.dispose();
      controllers.handles.dispose();
      controllers.masks.dispose();
    },
    [controllers],
  );

  // The mask-point selection follows the edited mask.
  const maskKey = maskTarget ? `${maskTarget.elementId}:${maskTarget.mask.id}:${JSON.stringify(maskTarget.mask.params.path ?? null)}` : '';
  useEffect(() => reconcileMaskPointSelection(editor, maskTargetRef.current), [editor, maskKey]);

  const root = () => rootRef.current;
  const forward = (event: ReactPointerEvent, run: (c: typeof controllers, input: PointerInput) => void) => run(controllers, pointerInput(event, root()));

  const maskPoints = editor.selection.getSelectedMaskPointSelection();
  const maskLayout =
    maskTarget &&
    maskTarget.definition.interaction.getInteraction({
      params: maskTarget.mask.params,
      bounds: maskTarget.bounds,
      displayScale: viewport.geometry.scale || 1,
      selectedPointIds: maskPoints && maskPoints.maskId === maskTarget.mask.id ? maskPoints.pointIds : [],
    });
  const showTransform = !maskMode && !editing && subject && isVisualElement(subject.element);

  return (
    <div
      ref={rootRef}
      className="absolute inset-0"
      data-testid="preview-interaction"
      data-mask-mode={maskMode ? 'true' : 'false'}
      style={{ cursor: maskTarget && maskTarget.mask.type === 'freeform' && maskTarget.mask.params.closed !== true ? 'crosshair' : undefined }}
      onPointerDown={(event) => {
        const input = pointerInput(event, root());
        if (maskMode) controllers.masks.pressPicture(input);
        else controllers.selection.pointerDown(input);
      }}
      onPointerMove={(event) =>
        forward(event, (c, input) => {
          c.selection.pointerMove(input);
          c.handles.pointerMove(input);
          c.masks.pointerMove(input);
        })
      }
      onPointerUp={(event) =>
        forward(event, (c, input) => {
          c.selection.pointerUp(input);
          c.handles.pointerUp(input);
          c.masks.pointerUp(input);
        })
      }
      // The pointer let go without a pointer up reaching the layer: the gesture ends as released there.
      onLostPointerCapture={(event) =>
        forward(event, (c, input) => {
          c.selection.pointerUp(input);
          c.handles.pointerUp(input);
          c.masks.pointerUp(input);
        })
      }
      onPointerCancel={(event) =>
        forward(event, (c, input) => {
          c.selection.pointerCancel(input);
          c.handles.pointerCancel(input);
          c.masks.pointerCancel(input);
        })
      }
      onDoubleClick={(event) => controllers.selection.doubleClick(event)}
    >
      {showTransform && subject && (
        <TransformHandles subject={subject} viewport={viewport} onHandleDown={(handle, event) => controllers.handles.pointerDown(handle, pointerInput(event, root()), subject)} />
      )}
      {maskLayout && (
        <MaskHandles handles={maskLayout.handles} overlays={maskLayout.overlays} viewport={viewport} onHandleDown={(id, event) => controllers.masks.pressHandle(id, pointerInput(event, root()))} />
      )}
      {snapLines.length > 0 && (
        <svg className="pointer-events-none absolute inset-0 size-full" data-testid="snap-guides">
          {snapLines.map((line) => {
            if (line.turn) {
              const [a, b] = turnedSnapLineEnds({ ...line, turn: line.turn }, TURNED_GUIDE_REACH).map((e) => viewport.positionToOverlay({ positionX: e.x, positionY: e.y }));
              return <line key={`${line.type}${line.position}`} data-snap-line={line.type} x1={a.x} y1={a.y} x2={b.x} y2={b.y} stroke="white" strokeOpacity={0.7} strokeWidth={1} />;
            }
            const p = viewport.positionToOverlay({ positionX: line.position, positionY: line.position });
            return line.type === 'vertical' ? (
              <line key={`v${line.position}`} data-snap-line="vertical" x1={p.x} x2={p.x} y1={0} y2="100%" stroke="white" strokeOpacity={0.7} strokeWidth={1} />
            ) : (
              <line key={`h${line.position}`} data-snap-line="horizontal" x1={0} x2="100%" y1={p.y} y2={p.y} stroke="white" strokeOpacity={0.7} strokeWidth={1} />
            );
          })}
        </svg>
      )}
      {editing && <TextEditOverlay key={`${editing.trackId}:${editing.elementId}`} editor={editor} viewport={viewport} target={editing} onDone={() => setEditing(null)} />}
    </div>
  );
}
