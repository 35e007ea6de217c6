// The page's playback platform with its decoders (the media container library) loaded at the
// first sound played, not with the editor: a page that never plays loads none of it.
import type { AudioClipSource } from '@/render/audio/candidates';
import type { PlaybackPlatform, SampleSink } from '@/render/audio/playback-engine';

type Platform = PlaybackPlatform & { clear(): void };

/**
 * A platform whose decoding methods load the real one (`load`, the browser's by default) on first
 * use; a failed load is retried at the next use. The timers work without it, and `clear` clears
 * it only once it is there.
 */
export function deferredPlaybackPlatform(
  load: () => Promise<Platform> = () => import('@/render/audio/playback-platform').then((m) => new m.BrowserPlaybackPlatform()),
): Platform {
  let loaded: Platform | null = null;
  let loading: Promise<Platform> | null = null;
  const platform = (): Promise<Platform> =>
    loaded
      ? Promise.resolve(loaded)
      : (loading ??= load().then(
          (p) => (loaded = p),
          (error: unknown) => {
            loading = null;
            throw error;
          },
        ));
  return {
    getSink: (clip: AudioClipSource): Promise<SampleSink | null> => platform().then((p) => p.getSink(clip)),
    getPreparedBuffer: (context: BaseAudioContext, clip: AudioClipSource) => platform().then((p) => p.getPreparedBuffer(context, clip)),
    setInterval: (callback: () => void, ms: number) => setInterval(callback, ms),
    clearInterval: (handle: unknown) => clearInterval(handle as ReturnType<typeof setInterval>),
    sleep: (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)),
    clear: () => loaded?.clear(),
  };
}
