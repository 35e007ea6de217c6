import type { EditorCore } from '@/editor/core/editor-core';
import { mediaTimeFromSeconds } from '@/base/wasm/media-time';
import { isVistrelModuleLoaded, loadVistrelModule } from '@/base/wasm/vistrel-module';
import { ZentuAiInputError, finiteNumber, isRecord } from './input';
import { ticksToSeconds } from './snapshot';
import type { ZentuAiPlayerState } from './types';

export type ZentuAiPlayerEvent = 'timeupdate' | 'seek' | 'ended' | 'statechange';
export type ZentuAiPlayerListener = (state: ZentuAiPlayerState) => void;

export function playerState(editor: EditorCore): ZentuAiPlayerState {
  const playback = editor.playback;
  const seconds = ticksToSeconds(playback.getCurrentTime());
  return {
    isPlaying: playback.getIsPlaying(),
    isMuted: playback.isMuted(),
    volume: playback.getVolume(),
    isScrubbing: playback.getIsScrubbing(),
    currentTime: seconds,
    currentTimeSeconds: seconds,
    totalDurationSeconds: ticksToSeconds(editor.timeline.getTotalDuration()),
  };
}

export function createPlayerNamespace(editor: EditorCore) {
  const fresh = (listener: ZentuAiPlayerListener) => () => listener(playerState(editor));
  const onUpdate = (listener: ZentuAiPlayerListener) => editor.playback.onUpdate(fresh(listener));
  const onSeek = (listener: ZentuAiPlayerListener) => editor.playback.onSeek(fresh(listener));
  const onEnded = (listener: ZentuAiPlayerListener) => editor.playback.onEnded(fresh(listener));
  const subscribe = (listener: ZentuAiPlayerListener) => editor.playback.subscribe(fresh(listener));
  return {
    play: (): void => editor.playback.play(),
    pause: (): void => editor.playback.pause(),
    /** Answers at once, or once the time module has loaded when the call comes before it (early in a page's start). */
    seek: (seconds: unknown): void | Promise<void> => {
      const value = finiteNumber(seconds);
      if (value === undefined) throw new ZentuAiInputError('player.seek requires a finite number of seconds.');
      const run = () => editor.playback.seek({ time: mediaTimeFromSeconds({ seconds: Math.max(0, value) }) });
      if (isVistrelModuleLoaded()) return run();
      return loadVistrelModule().then(run);
    },
    getState: (): ZentuAiPlayerState => playerState(editor),
    onUpdate,
    onSeek,
    onEnded,
    subscribe,
    on: (eventOrRecord: unknown, maybeListener?: ZentuAiPlayerListener): (() => void) => {
      const record = isRecord(eventOrRecord) ? eventOrRecord : null;
      const event = record ? record.event : eventOrRecord;
      const listener = record ? record.listener : maybeListener;
      if (typeof listener !== 'function') throw new Error('player.on requires a listener.');
      const fn = listener as ZentuAiPlayerListener;
      if (event === 'timeupdate') return onUpdate(fn);
      if (event === 'seek') return onSeek(fn);
      if (event === 'ended') return onEnded(fn);
      return subscribe(fn);
    },
  };
}
