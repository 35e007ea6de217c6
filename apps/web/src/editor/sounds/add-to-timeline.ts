// Adds a library sound to the timeline at the playhead: download its preview, decode it and insert a
// library audio element with automatic placement on an audio track.
import { toast } from 'sonner';
import type { EditorCore } from '@/editor/core/editor-core';
import { buildLibraryAudioElement } from '@/model/timeline/builders';
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { decodeSoundBytes } from '@/render/audio/decode';
import { WAV_SAMPLE_RATE } from '@/render/audio/wav';
import type { SoundEffect } from './types';

/** The part of the editor this needs: the playhead and the element insert. */
export type SoundTarget = Pick<EditorCore, 'playback' | 'timeline'>;

export interface SoundDecodeDeps {
  download: (url: string) => Promise<{ ok: boolean; statusText: string; arrayBuffer: () => Promise<ArrayBuffer> }>;
  decode: (bytes: ArrayBuffer) => Promise<AudioBuffer>;
}

// Decoded through the page's decode road (an off-line context: a live one would start an audio output pipeline it never uses).
const browserDeps: SoundDecodeDeps = {
  download: (url) => fetch(url),
  decode: (bytes) => decodeSoundBytes(bytes, WAV_SAMPLE_RATE, { source: 'library sound' }),
};

export async function addSoundToTimeline(
  { sound, editor }: { sound: Pick<SoundEffect, 'id' | 'name' | 'previewUrl' | 'duration'>; editor: SoundTarget },
  deps: SoundDecodeDeps = browserDeps,
): Promise<boolean> {
  if (!sound.previewUrl) {
    toast.error('Sound file not available');
    return false;
  }
  try {
    const response = await deps.download(sound.previewUrl);
    if (!response.ok) throw new Error(`Failed to download audio: ${response.statusText}`);
    const buffer = await deps.decode(await response.arrayBuffer());
    const element = buildLibraryAudioElement({
      sourceUrl: sound.previewUrl,
      name: sound.name,
      duration: Math.round((sound.duration > 0 ? sound.duration : buffer.duration) * TICKS_PER_SECOND),
      startTime: editor.playback.getCurrentTime(),
      buffer,
    });
    editor.timeline.insertElement({ element, placement: { mode: 'auto', trackType: 'audio' } });
    return true;
  } catch (error) {
    toast.error(error instanceof Error && error.message ? error.message : 'Failed to add sound to timeline', { id: `sound-${sound.id}` });
    return false;
  }
}
