/**
 * Editing a text element in place: a transparent editable box over the rendered text, laid out like
 * it, whose words are shown over the element through a preview session (a draft: agents do not wait
 * for it); Escape, leaving the box or starting playback writes them as one step. The edit is one of
 * the editor's open drafts: another project opening commits it first and ends it; an agent's write
 * into this project leaves it open and the words stay shown over the text as the write left it; an
 * edit whose element is gone ends, writing nothing. It never writes into a project or element other
 * than the one it started on.
 */
'use client';

import { useEffect, useLayoutEffect, useRef } from 'react';
import { useCommittedRef } from '@/base/hooks/use-committed-ref';
import type { EditorCore } from '@/editor/core/editor-core';
import type { DraftCommitAnswer } from '@/editor/core/drafts';
import { useFieldDraft } from '@/editor/core/use-field-draft';
import { usePreviewSession } from '@/editor/core/use-preview-session';
import { getElementTransformAtTime } from '@/model/preview-geometry/transform';
import { measureTextElement } from '@/model/text/element';
import { getTextRect } from '@/model/text/layout';
import type { ElementRef, TextElement } from '@/model/timeline/types';
import type { PreviewViewport } from '../use-preview-viewport';

export function TextEditOverlay({ editor, viewport, target, onDone }: { editor: EditorCore; viewport: PreviewViewport; target: ElementRef; onDone: () => void }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  const done = useRef(false);
  const draft = useFieldDraft();
  const session = usePreviewSession();
  const [pair] = editor.timeline.getElementsWithTracks({ elements: [target] });
  const committed = pair?.element.type === 'text' ? (pair.element as TextElement) : null;
  const previewed = committed
    ? ((editor.timeline.getPreviewTracks()?.overlay.flatMap((t) => t.elements as ReadonlyArray<unknown>).find((e) => (e as TextElement).id === committed.id) as TextElement | undefined) ?? committed)
    : null;

  /** Shows the words in the box over the element as committed. */
  const previewTyped = () => {
    const content = ref.current?.value;
    if (!committed || content === undefined || !draft.isCurrent()) return;
    session.preview({ elements: [{ ...target, patch: (element) => ({ params: { ...element.params, content } }) }] }, 'draft');
  };
  /** Writes what is typed as one step (against the element as committed now); the edit is ended apart from it. Answers whether it changed the words. */
  const commit = (): DraftCommitAnswer => {
    if (!draft.isCurrent()) return;
    const changed = committed !== null && ref.current !== null && ref.current.value !== committed.params.content;
    previewTyped();
    session.release();
    return changed ? 'kept' : undefined;
  };
  /** Ends the edit once, with what is typed (`write`) or without writing more (its project gives way, after its commit). */
  const end = (write: boolean) => {
    if (done.current) return;
    done.current = true;
    if (write) commit();
    draft.end();
    onDone();
  };
  const finish = () => end(true);
  const close = () => {
    session.cancel();
    end(false);
  };
  const latest = useCommittedRef({ finish, commit, close, previewTyped });

  useEffect(() => {
    const box = ref.current;
    if (box) {
      box.focus();
      box.select();
    }
    // Another project opening ends the edit with what was typed, as leaving the box does; an agent's
    // write into this one leaves the words shown over what it wrote, and the person types on.
    draft.begin({
      element: target,
      field: '文字',
      commit: () => latest.current.commit(),
      close: () => latest.current.close(),
    });
    // Starting playback ends the edit with what was typed.
    return editor.playback.subscribe(() => {
      if (editor.playback.getIsPlaying()) latest.current.finish();
    });
    // The box is mounted once per element (its key): `target` stays what it was.
  }, [editor, draft]);

  // The element went (an agent's write, an undo): the edit ends, writing nothing.
  useLayoutEffect(() => {
    if (!committed) latest.current.finish();
  });

  if (!committed || !previewed) return null;
  const canvasSize = editor.project.getActiveOrNull()?.settings.canvasSize;
  if (!canvasSize) return null;
  const localTime = Math.max(0, editor.playback.getCurrentTime() - previewed.startTime);
  const layout = measureTextElement({ element: previewed, canvasHeight: canvasSize.height, localTime });
  const transform = getElementTransformAtTime(previewed, localTime);
  const anchor = viewport.positionToOverlay({ positionX: transform.position.x, positionY: transform.position.y });
  const s = viewport.geometry.scale;
  const rect = getTextRect({ textAlign: layout.textAlign, block: layout.block });
  const slack = layout.scaledFontSize;
  const left = layout.textAlign === 'left' ? rect.left : layout.textAlign === 'right' ? rect.left - slack : rect.left - slack / 2;
  const color = typeof previewed.params.color === 'string' ? previewed.params.color : '#ffffff';
  const bg = layout.resolvedBackground;
  const pad = { x: bg.enabled ? bg.paddingX * layout.fontSizeRatio : 0, y: bg.enabled ? bg.paddingY * layout.fontSizeRatio : 0 };

  return (
    <div
      className="pointer-events-auto absolute left-0 top-0"
      style={{ transform: `translate(${anchor.x}px, ${anchor.y}px) scale(${transform.scaleX * s}, ${transform.scaleY * s}) rotate(${transform.rotate}deg)`, transformOrigin: '0 0' }}
    >
      <textarea
        ref={ref}
        data-testid="text-edit-overlay"
        aria-label="编辑文字"
        spellCheck={false}
        defaultValue={typeof committed.params.content === 'string' ? committed.params.content : ''}
        onPointerDown={(event) => event.stopPropagation()}
        onDoubleClick={(event) => event.stopPropagation()}
        onInput={(event) => {
          draft.noteInput();
          previewTyped();
        }}
        onKeyDown={(event) => {
          event.stopPropagation();
          if (event.key === 'Escape') {
            event.preventDefault();
            finish();
          }
        }}
        onBlur={finish}
        className="absolute resize-none overflow-hidden whitespace-pre border-0 bg-transparent p-0 outline-none"
        style={{
          left: left - pad.x + bg.offsetX * (bg.enabled ? 1 : 0),
          top: rect.top - pad.y,
          width: rect.width + slack + pad.x * 2,
          height: rect.height + pad.y * 2,
          padding: `${pad.y}px ${pad.x}px`,
          font: layout.fontString,
          lineHeight: `${layout.lineHeightPx}px`,
          letterSpacing: `${layout.letterSpacing}px`,
          textAlign: layout.textAlign,
          textDecoration: layout.textDecoration === 'none' ? undefined : layout.textDecoration,
          color: 'transparent',
          caretColor: color,
          boxShadow: '0 0 0 1px rgba(255,255,255,0.6)',
        }}
      />
    </div>
  );
}
