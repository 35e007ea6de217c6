// The editor's sound output: plays the active scene's audio in step with the playback manager,
// through a master gain (the player volume) and the mastering chain to the speakers.
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { collectAudioClips, type AudioClipSource } from '@/render/audio/candidates';
import { createAudioContext } from '@/render/audio/context';
import { createAudioMasteringChain } from '@/render/audio/mastering';
import { AudioPlaybackEngine, type PlaybackPlatform } from '@/render/audio/playback-engine';
import type { EditorCore } from '@/editor/core/editor-core';
import { Emitter } from '@/editor/core/emitter';
import { deferredPlaybackPlatform } from './deferred-playback-platform';
import type { MediaAsset, SceneTracks } from '@/model/timeline/types';

/** How long starting playback waits for a suspended context to resume before going on. */
const RESUME_WAIT_MS = 300;

/** What the audio manager reads of the editor. */
export type AudioEditor = Pick<EditorCore, 'playback' | 'timeline' | 'media' | 'scenes'>;

export interface AudioManagerOptions {
  /** The live context; null where the page has none. */
  createContext?: () => BaseAudioContext | null;
  platform?: PlaybackPlatform & { clear(): void };
  collectClips?: (tracks: SceneTracks, assets: ReadonlyArray<MediaAsset>) => Promise<AudioClipSource[]>;
}

function defaultContext(): BaseAudioContext | null {
  try {
    return createAudioContext();
  } catch {
    return null;
  }
}

export class AudioManager extends Emitter {
  private context: BaseAudioContext | null = null;
  private master: GainNode | null = null;
  private engine: AudioPlaybackEngine | null = null;
  private readonly platform: PlaybackPlatform & { clear(): void };
  private readonly createContext: () => BaseAudioContext | null;
  private readonly collectClips: NonNullable<AudioManagerOptions['collectClips']>;
  private readonly disposers: Array<() => void> = [];
  private lastPlaying: boolean;
  private lastVolume: number;
  private lastTracks: SceneTracks | null;
  private lastAssets: ReadonlyArray<MediaAsset>;
  private disposed = false;

  constructor(
    private readonly editor: AudioEditor,
    options: AudioManagerOptions = {},
  ) {
    super();
    this.platform = options.platform ?? deferredPlaybackPlatform();
    this.createContext = options.createContext ?? defaultContext;
    this.collectClips = options.collectClips ?? ((tracks, assets) => collectAudioClips(tracks, assets));
    this.lastPlaying = editor.playback.getIsPlaying();
    this.lastVolume = editor.playback.getVolume();
    this.lastTracks = this.currentTracks();
    this.lastAssets = editor.media.getAssets();
    this.disposers.push(
      editor.playback.subscribe(() => this.onPlaybackChange()),
      editor.playback.onSeek((time) => this.onSeek(time)),
      editor.timeline.subscribe(() => this.onContentChange()),
      editor.scenes.subscribe(() => this.onContentChange()),
      editor.media.subscribe(() => this.onContentChange()),
    );
  }

  /** The live engine's state, for diagnostics. */
  getStats(): { generation: number; playing: boolean; queuedSources: number; latencyCompensation: number } {
    return {
      generation: this.engine?.getGeneration() ?? 0,
      playing: this.engine?.isPlaying() ?? false,
      queuedSources: this.engine?.getQueuedCount() ?? 0,
      latencyCompensation: this.engine?.getLatencyCompensation() ?? 0,
    };
  }

  dispose(): void {
    this.disposed = true;
    this.engine?.stop();
    for (const dispose of this.disposers.splice(0)) dispose();
    this.platform.clear();
    const context = this.context;
    this.engine = null;
    this.master = null;
    this.context = null;
    if (context && 'close' in context) void (context as AudioContext).close().catch(() => {});
  }

  private currentTracks(): SceneTracks | null {
    return this.editor.scenes.getActiveSceneOrNull()?.tracks ?? null;
  }

  private currentSeconds(): number {
    return this.editor.playback.getCurrentTime() / TICKS_PER_SECOND;
  }

  private onPlaybackChange(): void {
    const volume = this.editor.playback.getVolume();
    if (volume !== this.lastVolume) {
      this.lastVolume = volume;
      if (this.master) this.master.gain.value = volume;
    }
    const playing = this.editor.playback.getIsPlaying();
    if (playing === this.lastPlaying) return;
    this.lastPlaying = playing;
    if (playing) void this.startAt(this.currentSeconds());
    else this.engine?.stop();
  }

  private onSeek(time: number): void {
    if (this.editor.playback.getIsScrubbing()) this.engine?.stop();
    else if (this.editor.playback.getIsPlaying()) void this.startAt(time / TICKS_PER_SECOND);
    else this.engine?.stop();
  }

  /** A new clip list is needed whenever the tracks or the media change; decoders and caches go. */
  private onContentChange(): void {
    const tracks = this.currentTracks();
    const assets = this.editor.media.getAssets();
    if (tracks === this.lastTracks && assets === this.lastAssets) return;
    this.lastTracks = tracks;
    this.lastAssets = assets;
    this.engine?.stop();
    this.platform.clear();
    if (this.editor.playback.getIsPlaying()) void this.startAt(this.currentSeconds());
  }

  private ensureEngine(): AudioPlaybackEngine | null {
    if (this.engine) return this.engine;
    const context = this.createContext();
    if (!context) return null;
    const master = context.createGain();
    master.gain.value = this.lastVolume;
    master.connect(createAudioMasteringChain(context, context.destination));
    this.context = context;
    this.master = master;
    this.engine = new AudioPlaybackEngine(context, master, this.platform);
    return this.engine;
  }

  private startAt(t: number): Promise<void> {
    return this.startPlayback(t).catch((error) => console.error('Failed to start audio playback:', error));
  }

  private async startPlayback(t: number): Promise<void> {
    if (this.disposed) return;
    const engine = this.ensureEngine();
    if (!engine || !this.context) return;
    const generation = engine.beginGeneration();
    const tracks = this.currentTracks();
    if (!tracks || this.editor.timeline.getTotalDuration() <= 0) return;
    const context = this.context;
    if (context.state === 'suspended' && 'resume' in context) {
      await Promise.race([(context as AudioContext).resume().catch(() => {}), this.platform.sleep(RESUME_WAIT_MS)]);
    }
    const clips = await this.collectClips(tracks, this.editor.media.getAssets());
    if (this.disposed || !this.editor.playback.getIsPlaying() || engine.getGeneration() !== generation) return;
    engine.start(generation, t, clips);
  }
}
