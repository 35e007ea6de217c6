import { ClipboardManager } from '@/editor/clipboard/clipboard-manager';
import { CommandManager } from '@/editor/commands/command-manager';
import { SelectionManager } from '@/editor/selection/selection-manager';
import { registerTranscriptionDiagnostics } from '@/editor/services/transcription/diagnostics';
import { pruneEmptyTracks } from '@/model/timeline/queries';
import { DraftRegistry } from './drafts';
import { InteractionManager } from './interaction';
import { writePreviewStep } from './preview-step';
import { followMediaReruns } from '../media/media-reruns';
import { AudioManager } from '../managers/audio-manager';
import { DiagnosticsManager } from '../managers/diagnostics-manager';
import { FrameLoop, type FrameScheduler } from '../managers/frame-loop';
import { MediaManager } from '../managers/media-manager';
import { PlaybackManager } from '../managers/playback-manager';
import { ProjectManager } from '../managers/project-manager';
import { RendererManager } from '../managers/renderer-manager';
import { SaveManager } from '../managers/save-manager';
import { ScenesManager } from '../managers/scenes-manager';
import { TimelineManager } from '../managers/timeline-manager';
import type { MediaLibrary, ProjectLifecycle, RendererActions } from '@/editor/lifecycle';
import { createDefaultServices, type EditorServices } from './services';

export { NO_AUDIO_DIAGNOSTIC_ID } from '@/editor/services/transcription/diagnostics';

/** What an editor is built with: its storage and its feature kinds' registration always, the other services where the defaults do not do. */
export type EditorCoreServices = Partial<EditorServices> & Pick<EditorServices, 'storage' | 'registerDefaults'>;

/** The parts of an editor that work over its storage, attached once by whoever built it (`attachProjectServices`). */
export interface ProjectServices {
  readonly lifecycle: ProjectLifecycle;
  readonly mediaLibrary: MediaLibrary;
  readonly rendererActions: RendererActions;
}

/**
 * The one object through which a page reads and edits the open project. It is built with its
 * storage, so it never holds a project anywhere else; the page builds one (services/page-editor)
 * and hands it down, tests build their own.
 */
export class EditorCore {
  readonly services: EditorServices;
  /** The one display-refresh loop; its disposer runs with the editor's. */
  readonly frames: FrameLoop;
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
  /** The gate between the person's operations in flight and an agent's acts (gestures, typing, media coming in). */
  readonly interaction: InteractionManager;
  /** What the person is typing (names, texts, property fields), committed before a project switch. */
  readonly drafts: DraftRegistry;
  /** Edits that shorten or remove time close the gap behind them (the timeline's ripple setting). */
  isRippleEnabled = false;
  private projectServices: ProjectServices | null = null;

  /** `frameScheduler` drives the frame loop (tests step it by hand; the page uses the display's frames). */
  constructor({ services, frameScheduler }: { services: EditorCoreServices; frameScheduler?: FrameScheduler }) {
    if (typeof services.registerDefaults !== 'function') throw new Error('An editor is built with services.registerDefaults, which registers its feature kinds');
    this.services = { ...createDefaultServices(), ...services };
    this.services.registerDefaults();
    this.frames = new FrameLoop(frameScheduler);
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
    const activeProjectId = () => this.project.getActiveOrNull()?.metadata.id ?? null;
    this.interaction = new InteractionManager({
      activeProjectId,
      tell: (text) => this.services.toast.info?.(text),
      committedTracks: () => this.scenes.getActiveSceneOrNull()?.tracks ?? null,
      committedSettings: () => this.project.getActiveOrNull()?.settings ?? null,
      writeStep: (change) => writePreviewStep(this, change),
      previewChanged: () => {
        this.timeline.previewChanged();
        this.project.previewChanged();
      },
    });
    this.drafts = new DraftRegistry(
      {
        activeProjectId,
        hasElement: (ref) => this.timeline.getElementsWithTracks({ elements: [ref] }).length > 0,
        tell: (text) => this.services.toast.info?.(text),
      },
      this.interaction,
    );
    // A field whose element an agent's change took away is closed as the change is made, the person told.
    this.interaction.watchAgentChanges(() => () => this.drafts.closeRemoved());

    registerTranscriptionDiagnostics({ diagnostics: this.diagnostics });
    this.playback.bindToTimeline();
    // Overlay and audio tracks left without elements are dropped after every command.
    this.command.registerReactor((tracks) => pruneEmptyTracks(tracks));
    // Media bytes an undo deletes or a redo stores again are counted by the gate and, stored or not, followed to the end.
    followMediaReruns(this);
    this.save.start();
  }

  /** Attaches the project services; the first attached stay. */
  attachProjectServices(services: ProjectServices): ProjectServices {
    this.projectServices ??= services;
    return this.projectServices;
  }

  getProjectServicesOrNull(): ProjectServices | null {
    return this.projectServices;
  }

  private requireProjectServices(): ProjectServices {
    if (!this.projectServices) throw new Error('This editor has no project services attached');
    return this.projectServices;
  }

  /** Opening, creating, listing and saving projects: the one door for pages, the agent bridge and start-up. */
  get lifecycle(): ProjectLifecycle {
    return this.requireProjectServices().lifecycle;
  }

  get mediaLibrary(): MediaLibrary {
    return this.requireProjectServices().mediaLibrary;
  }

  /** Stills, thumbnails, review frames and exports through the registered frame renderer. */
  get rendererActions(): RendererActions {
    return this.requireProjectServices().rendererActions;
  }

  /** Stops the editor's timers and playback (a page that leaves, a test that ends). */
  dispose(): void {
    this.save.stop();
    this.playback.pause();
    this.audio.dispose();
    this.frames.dispose();
  }
}

