'use client';

/**
 * A control's preview session (preview-session.ts) as a React handle: `begin` opens one at a press,
 * `preview` shows an intent (opening a session first when none is open, so a preview is never
 * shown outside one), `release` and `cancel` end it, and an unmounted control cancels what it left
 * open. `onEnd` hears how each session ended (a control resets what it shows when its preview was
 * cancelled by Escape, a switch or the gate). Outside an editor nothing is previewed or registered.
 */
import { useContext, useEffect, useRef } from 'react';
import { useCommittedRef } from '@/base/hooks/use-committed-ref';
import type { EditorCore } from './editor-core';
import type { PreviewIntent, PreviewSession, SessionEnd, SessionKind } from './preview-session';
import { EditorContext } from './use-editor';

export interface SessionHandle {
  /** Opens a session of this kind unless one is open (a press, a field taking focus). */
  begin(kind?: SessionKind): void;
  /** Shows `intent` in the open session, opening one of `kind` when none is. */
  preview(intent: PreviewIntent | null, kind?: SessionKind): void;
  /** Releases the open session (see `PreviewSession.release`); false when none was open or current. */
  release(apply?: () => void): boolean;
  /** Cancels the open session, if any. */
  cancel(): void;
  /** Whether a session is open. */
  isOpen(): boolean;
}

/** A handle over `editor`'s gate (null: nothing is previewed), for controllers that are not components. */
export function sessionHandle(editor: EditorCore | null, onEnd?: (how: SessionEnd) => void): SessionHandle {
  let session: PreviewSession | null = null;
  const begin = (kind: SessionKind = 'gesture') => {
    if (!editor || session?.isOpen()) return;
    const opened = editor.interaction.openSession({
      kind,
      onEnd: (how) => {
        if (session === opened) session = null;
        onEnd?.(how);
      },
    });
    session = opened;
  };
  return {
    begin,
    preview: (intent, kind) => {
      begin(kind);
      session?.preview(intent);
    },
    release: (apply) => session?.release(apply) ?? false,
    cancel: () => session?.cancel(),
    isOpen: () => session?.isOpen() ?? false,
  };
}

export function usePreviewSession(onEnd?: (how: SessionEnd) => void): SessionHandle {
  const editor = useContext(EditorContext);
  const ended = useCommittedRef(onEnd ?? (() => {}));
  const handle = useRef<{ editor: EditorCore | null; handle: SessionHandle } | null>(null);
  if (!handle.current || handle.current.editor !== editor) handle.current = { editor, handle: sessionHandle(editor, (how) => ended.current(how)) };
  const current = handle.current.handle;
  // A control that goes away mid-gesture leaves nothing open: the gate is not held and nothing is shown.
  useEffect(() => () => current.cancel(), [current]);
  return current;
}
