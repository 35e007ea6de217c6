'use client';

/**
 * A control's gesture in the editor's gate (interaction.ts), for kit controls that know no editor
 * (a number field's scrub, the colour picker's drags): `begin` registers the gesture with the
 * canceller that ends it without writing, and answers the function that ends it. Outside an editor
 * nothing is registered.
 */
import { useCallback, useContext } from 'react';
import { EditorContext } from './use-editor';

export type BeginGesture = (cancel: () => void) => () => void;

export function useGesture(): BeginGesture {
  const editor = useContext(EditorContext);
  return useCallback<BeginGesture>((cancel) => (editor ? editor.interaction.registerCanceller({ fn: cancel }) : () => {}), [editor]);
}
