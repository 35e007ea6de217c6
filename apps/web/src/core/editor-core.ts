import { ClipboardManager } from '@/clipboard/clipboard-manager';
import { CommandManager } from '@/commands/command-manager';
import { SelectionManager } from '@/selection/selection-manager';
import { getTracksInDisplayOrder, pruneEmptyTracks } from '@/timeline/queries';
import { AudioManager } from './managers/audio-manager';
import { DiagnosticsManager } from './managers/diagnostics-manager';
import { MediaManager } from './managers/media-manager';
import { PlaybackManager } from './managers/playback-manager';
import { ProjectManager } from './managers/project-manager';
import { RendererManager } from './managers/renderer-manager';
import { SaveManager } from './managers/save-manager';
import { ScenesManager } from './managers/scenes-manager';
import { TimelineManager } from './managers/timeline-manager';
import { createDefaultServices, type EditorServices } from './services';

export const NO_AUDIO_DIAGNOSTIC_ID = 'transcription.no_audio';

/** What an editor is built with: its storage always, the other services where the defaults do not do. */
export type EditorCoreServices = Partial<EditorServices> & Pick<EditorServices, 'storage'>;

/**
 * The one object through which a page reads and edits the open project. It is built with its
 * storage, so it never holds a project anywhere else; the page builds one (services/page-editor)
 * and hands it down, tests build their own.
 */
export class EditorCore {
  readonly services: EditorServices;
  readonly command: CommandManager;
  readonly timeline: TimelineManager;
  readonly playback: PlaybackManager;
  readonly scenes: ScenesManager;
  readonly project: ProjectManager;
  readonly media: MediaManager;
  readonly renderer: RendererManager;
  readonly save: SaveManager;
  readonly audio: AudioManager;
  readonly selection: SelectionManager;
  readonly clipboard: ClipboardManager;
  readonly diagnostics: DiagnosticsManager;

  constructor({ services }: { services: EditorCoreServices }) {
    this.services = { ...createDefaultServices(), ...services };
    this.services.registerDefaults();
    this.command = new CommandManager(this);
    this.timeline = new TimelineManager(this);
    this.playback = new PlaybackManager(this);
    this.scenes = new ScenesManager(this);
    this.project = new ProjectManager(this);
    this.media = new MediaManager();
    this.renderer = new RendererManager();
    this.save = new SaveManager(this);
    this.audio = new AudioManager(this);
    this.selection = new SelectionManager();
    this.clipboard = new ClipboardManager(this);
    this.diagnostics = new DiagnosticsManager(this);

    this.diagnostics.register({
      id: NO_AUDIO_DIAGNOSTIC_ID,
      scope: 'transcription',
      severity: 'caution',
      message: 'No audio detected. Add a clip with audio to the timeline first.',
      check: (editor) => !editor.hasAudibleClip(),
    });
    this.playback.bindToTimeline();
    this.command.registerReactor(() => this.pruneEmptyTracks());
    this.save.start();
  }

  /** Stops the editor's timers and playback (a page that leaves, a test that ends). */
  dispose(): void {
    this.save.stop();
    this.playback.pause();
    this.audio.dispose();
  }

  /** Overlay and audio tracks left without elements are dropped after every command. */
  private pruneEmptyTracks(): void {
    const scene = this.scenes.getActiveSceneOrNull();
    if (!scene) return;
    const pruned = pruneEmptyTracks(scene.tracks);
    if (pruned !== scene.tracks) this.timeline.updateTracks(pruned);
  }

  private hasAudibleClip(): boolean {
    const scene = this.scenes.getActiveSceneOrNull();
    if (!scene) return false;
    const assets = new Map(this.media.getAssets().map((a) => [a.id, a]));
    return getTracksInDisplayOrder(scene.tracks).some((track) =>
      track.elements.some((element) => {
        if (element.type === 'audio') return true;
        if (element.type !== 'video' || element.isSourceAudioEnabled === false) return false;
        return assets.get(element.mediaId)?.hasAudio !== false;
      }),
    );
  }
}

