// The editor diagnostic that holds transcription back while the timeline has nothing to hear.
import { timelineHasAudio } from '@/render/audio/candidates';
import type { DiagnosticsManager } from '@/editor/managers/diagnostics-manager';

export const TRANSCRIPTION_DIAGNOSTICS_SCOPE = 'transcription';
export const NO_AUDIO_DIAGNOSTIC_ID = 'transcription.no_audio';

/** Registers the no-audio diagnostic: active when a scene is open and none of its audible elements is unmuted. */
export function registerTranscriptionDiagnostics({ diagnostics }: { diagnostics: DiagnosticsManager }): void {
  diagnostics.register({
    id: NO_AUDIO_DIAGNOSTIC_ID,
    scope: TRANSCRIPTION_DIAGNOSTICS_SCOPE,
    severity: 'caution',
    message: 'No audio detected. Add a clip with audio to the timeline first.',
    check: (editor) => {
      const scene = editor.scenes.getActiveSceneOrNull();
      if (!scene) return false;
      return !timelineHasAudio(scene.tracks, editor.media.getAssets());
    },
  });
}
