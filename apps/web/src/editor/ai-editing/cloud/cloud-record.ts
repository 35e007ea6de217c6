// The cloud record an agent's call keeps on a medium of its own project: committed through the call
// (the one commit, automation/call-store.ts), shown and stored together or neither, and leaving no
// undo step (it records where the file is in the cloud; it is no edit of the person's to undo).
import { PatchMediaCommand } from '@/editor/commands/media/patch-media';
import type { EditorCore } from '@/editor/core/editor-core';
import type { AgentCall } from '../automation/agent-call';
import type { ZentuAiAsset } from '../automation/types';
import type { RecordUpload } from './cloud-requests';

export function recordThroughCall(editor: EditorCore, call: AgentCall): RecordUpload {
  return async (asset, cloudUpload) => {
    const projectId = call.projectId;
    if (projectId === null) return null;
    await call.commitWhole(
      `the cloud record of medium ${asset.id}`,
      () => void editor.command.execute({ command: new PatchMediaCommand(asset.id, { cloudUpload } as never) }),
      { undoable: false, store: () => editor.mediaLibrary.storeMediaRecord({ projectId, id: asset.id }) },
    );
    return (editor.media.getAssets().find((a) => a.id === asset.id) as ZentuAiAsset | undefined) ?? null;
  };
}
