'use client';

/**
 * A kit control's preview session (editor/core/use-preview-session.ts): the control opens it
 * itself — a press-and-drag or a scrub at the press (`gesture`), a typed value with its first
 * preview (`draft`) — and routes into it the intent its owner makes of a value (`intent(value)`),
 * so an owner has no way to show a change of the project but through the control's session. A
 * finished value is written as the session's release: the owner's own commands (`apply`) or,
 * without them, the intent against what is committed at that moment, one step of the person's.
 * Outside an editor (a control shown on its own) there is no project to preview: the control's
 * session only stands in, so that a finished value goes to `apply` at once and `onEnd` hears every
 * end all the same.
 */
import { useContext, useMemo, useRef } from 'react';
import { useCommittedRef } from '@/base/hooks/use-committed-ref';
import type { PreviewIntent, SessionEnd } from '@/editor/core/preview-session';
import { EditorContext } from '@/editor/core/use-editor';
import { usePreviewSession } from '@/editor/core/use-preview-session';

/** The change of the project a control's value stands for; null: none. */
export type ValueIntent<V> = (value: V) => PreviewIntent | null;

export interface ControlSession {
  /** A press: opens a gesture unless a session is open. */
  press(): void;
  /** Shows `intent` in the open session, opening a draft when none is (a typed value's first preview). */
  show(intent: PreviewIntent | null): void;
  /**
   * Ends the session with a finished value: `apply` (the owner's commands) or else `intent` is
   * written against what is committed now, as one step of the person's, while the session's
   * project is still open; with none open, one is opened for it (a typed value, a paste).
   */
  write(intent: PreviewIntent | null, apply?: () => void): void;
  /** Ends the open session writing nothing. */
  cancel(): void;
  /** Whether a session is open. */
  isOpen(): boolean;
}

/** The stand-in outside an editor: opened and ended like a session, showing and writing nothing of a project. */
function standIn(onEnd: () => ((how: SessionEnd) => void) | undefined): ControlSession {
  let open = false;
  const end = (how: SessionEnd) => {
    if (!open) return;
    open = false;
    onEnd()?.(how);
  };
  return {
    press: () => void (open = true),
    show: () => void (open = true),
    write(_intent, apply) {
      open = true;
      try {
        apply?.();
      } finally {
        end('released');
      }
    },
    cancel: () => end('cancelled'),
    isOpen: () => open,
  };
}

/** `onEnd` hears how each session ended; a control resets what it shows when it was cancelled. */
export function useControlSession(onEnd?: (how: SessionEnd) => void): ControlSession {
  const inEditor = useContext(EditorContext) !== null;
  const ended = useCommittedRef(onEnd);
  const session = usePreviewSession(onEnd);
  const outside = useRef<ControlSession | null>(null);
  return useMemo<ControlSession>(() => {
    if (!inEditor) return (outside.current ??= standIn(() => ended.current));
    return {
      press: () => session.begin('gesture'),
      show: (intent) => session.preview(intent, 'draft'),
      write(intent, apply) {
        session.preview(intent, 'draft');
        session.release(apply);
      },
      cancel: () => session.cancel(),
      isOpen: () => session.isOpen(),
    };
  }, [session, inEditor, ended]);
}
