/** The switch between projects: opening and creating them one at a time, each past the editor's gate. */
import type { EditorCore } from '@/editor/core/editor-core';
import { AGENT_WAIT_MS, type GivingWay } from '@/editor/core/interaction';
import type { TProject, TProjectMetadata } from '@/model/project/types';
import { buildNewProject } from '@/model/project/scenes';
import { zh } from '@/base/i18n/zh';
import { storageFailureToast, storageWriteFailure } from '../storage/storage-failure';
import type { StorageService } from '../storage/storage-service';
import type { CardPicture } from './card-picture';
import type { HeldFiles } from './held-files';
import type { MediaLibrary } from './media-library';
import { messageOf, projectNameError, ProjectNotFoundError } from './project-errors';
import type { ProjectList } from './project-list';
import { saveUntilStored } from './save-until-stored';
import { noteClosedEdits, nothingEnded, PERSONS_SWITCH_LEAD, switchEndedText, type SwitchEnded } from './switch-ended';

export const MEDIA_LOAD_FAILED_TOAST = '此项目的部分素材无法加载';

/** How long a switch waits for the person's operation in flight (a gesture, typing, media coming in) before it goes on. */
export const GESTURE_WAIT_MS = AGENT_WAIT_MS;
/**
 * Of the time an agent's caller waits for a switch, what is kept for committing and storing the
 * open project and opening the next: the gate wait ends this long before the caller's deadline.
 */
export const SWITCH_WORK_MS = 5_000;

/**
 * How long an agent's caller waits for its switch: until `answerBy` (ms since the epoch), or until
 * the call's `signal` is aborted (the desktop gave up on it), whichever comes first.
 */
export interface AgentsWait {
  answerBy?: number;
  signal?: AbortSignal;
}

/** A switch for an agent whose caller would stop waiting before the open project was committed and stored: nothing was switched. */
export class SwitchTooSlowError extends Error {
  /** The open project is busy: the agent may send the call again (HTTP 503). */
  readonly code = 'project_busy';
  constructor() {
    super('The open project could not be committed and stored before the caller stops waiting; nothing was switched and it stays open.');
  }
}

/**
 * When an agent's caller stops waiting for a switch (`answerBy`, ms since the epoch; absent: never;
 * or sooner, once its road's `signal` is aborted: the desktop gave up on the call). Until the switch
 * commits (`commitInTime`: as it closes the fields the person is typing into, or, with none open,
 * in the turn of the swap), the open project's commit and save are ended (rejected with
 * `SwitchTooSlowError`) at that moment, the work going on but closing nothing after; once it has
 * committed the switch goes through and its save is not cut, so a switch that does not happen has
 * ended nothing of the person's, and one its caller was told timed out opens and keeps nothing.
 */
class SwitchDeadline {
  private committed = false;
  constructor(
    private readonly answerBy: number | undefined,
    private readonly signal?: AbortSignal,
  ) {}

  /** Whether the caller has stopped waiting while the switch may still give up. */
  passed(): boolean {
    if (this.committed) return false;
    return this.signal?.aborted === true || (this.answerBy !== undefined && Date.now() >= this.answerBy);
  }

  /** Commits the switch unless its caller has stopped waiting (`SwitchTooSlowError`). */
  commitInTime(): void {
    if (this.passed()) throw new SwitchTooSlowError();
    this.committed = true;
  }

  /** `work`, rejected at the deadline unless it has committed by then; the work itself goes on. */
  bind<T>(work: Promise<T>): Promise<T> {
    const { answerBy, signal } = this;
    if ((answerBy === undefined && !signal) || this.committed) return work;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let giveUp = () => {};
    const late = new Promise<never>((_, reject) => {
      giveUp = () => {
        if (!this.committed) reject(new SwitchTooSlowError());
      };
      if (answerBy !== undefined) timer = setTimeout(giveUp, Math.max(0, answerBy - Date.now()));
      signal?.addEventListener('abort', giveUp);
    });
    return Promise.race([work, late]).finally(() => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', giveUp);
    });
  }
}
/** The notice of a gesture the person's own switch had to cancel. */
export const GESTURE_CANCELLED_TEXT = `${PERSONS_SWITCH_LEAD}，未完成的拖动已取消`;
/** The notice of a gesture 退出项目 had to cancel (said as it is cancelled: the project may yet stay open). */
export const EXIT_GESTURE_CANCELLED_TEXT = '正在退出项目，未完成的拖动已取消';

/** What the page adds to opening a project. */
export interface LifecycleHooks {
  /** Loads the project's fonts before it shows. */
  loadFonts?: (project: TProject) => Promise<void>;
  /**
   * Brings into the media store what the project's record lists but the store lacks, once the
   * project is open (saves run again by then); a failure is logged and the project stays open.
   */
  adoptRecordedMedia?: (projectId: string) => Promise<void>;
}

/** What a switch asks of the lifecycle it runs for. */
export interface SwitchHost {
  /** How long a switch waits at the gate for the person's operation, read as each switch starts. */
  gestureWaitMs(): number;
  runMigrations(): Promise<void>;
  loadAllProjects(): Promise<void>;
  /** Tells the lifecycle's listeners. */
  notify(): void;
}

export class ProjectSwitch {
  // Opening and creating projects run one at a time, in the order they were asked for.
  private switching: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly editor: EditorCore,
    private readonly storage: StorageService,
    private readonly media: MediaLibrary,
    private readonly card: CardPicture,
    private readonly list: ProjectList,
    private readonly held: HeldFiles,
    private readonly hooks: LifecycleHooks,
    private readonly lifecycle: SwitchHost,
  ) {}

  /** Runs `change` (an open or a create) after those asked for before it have ended, so the last one asked for is the project left open. */
  private switchProject<T>(change: () => Promise<T>): Promise<T> {
    const run = this.switching.then(change);
    this.switching = run.catch(() => undefined);
    return run;
  }

  /**
   * Before the open project gives way, past the editor's gate: the bytes of media that landed in it
   * are stored first (or the media taken back out; each store within its bound, an agent's switch
   * within its caller's wait), then its unsaved edit is written. In the last save (`last`, which the
   * caller follows by the swap) what the person is typing into it (its name, a text, a property
   * field), keys still coming or not, is first committed to it as it stands when whole (dropped when
   * not) and the fields closed, unless the caller has stopped waiting by then (`SwitchTooSlowError`,
   * nothing closed). With no field to close, the switch commits once the last save has stored the
   * project, in the turn of the swap, again only while its caller waits. When the write fails, the
   * open project stays and the failure is passed on.
   */
  private async commitOpenProject(ended: SwitchEnded, deadline: SwitchDeadline, last: boolean): Promise<void> {
    // Media that landed before the gate let the switch by are stored with their bytes, or taken back
    // out, first (the helper's first wait), and only then is the deadline looked at. The swap follows
    // the last save in the turn of its last check, so what the fields held is stored before it.
    await saveUntilStored(this.editor, {
      closeFields: last,
      beforeClosing: () => deadline.commitInTime(),
      onClosed: (closed) => {
        ended.savedIn ??= this.editor.project.getActiveOrNull()?.metadata.name;
        noteClosedEdits(ended, closed);
      },
    });
    if (last) deadline.commitInTime();
  }

  /**
   * A gesture still under way, with its preview, belongs to the project that goes: it is cancelled,
   * never written into the next (a field's preview is bound to it and shows nowhere else). Answers whether a gesture was cancelled (the person is to be told).
   */
  private endGestures(): boolean {
    const { interaction } = this.editor;
    const gesture = interaction.hasGesture();
    interaction.cancel();
    return gesture;
  }

  /**
   * At the swap, in the turn of the last save's last check: a gesture still under way is cancelled,
   * and a field still open (none is, as the last save closed them all in this turn) is closed
   * writing nothing; `ended` notes both for the switch's notice.
   */
  private endPersonsWork(ended?: SwitchEnded): void {
    if (this.endGestures() && ended) ended.gesture = true;
    const closed = this.editor.drafts.dropAll();
    if (ended) ended.notKept.push(...closed);
  }

  /**
   * Runs a switch away from the open project. First it passes the editor's gate (interaction.ts):
   * the person's operation in flight there is let finish (waited for at most `gestureWaitMs`): a
   * gesture's release lands in the open project, typing pauses, media coming in land with their
   * bytes; a gesture still held then is cancelled. From there on the open project is given up:
   * media still coming into it land nowhere (rather than in it after its last save), unless the
   * switch fails and it stays open. What the switch ended goes to `onEnded` once it has opened the
   * next project (the agent's notice says it); without `onEnded`, or when the switch fails, the
   * person is told here.
   */
  private async switchAway<T>(
    open: (ended: SwitchEnded, lastSave: () => Promise<void>) => Promise<T>,
    onEnded?: (ended: SwitchEnded) => void,
    { answerBy, signal }: AgentsWait = {},
    notSaved?: (error: unknown) => void,
  ): Promise<T> {
    const ended = nothingEnded();
    const deadline = new SwitchDeadline(answerBy, signal);
    // A caller that stopped waiting before the switch's turn came: nothing is waited for or ended.
    if (deadline.passed()) throw new SwitchTooSlowError();
    let opened = false;
    let leaving: GivingWay | undefined;
    // Whether a failure is the open project's: its commit or save, before anything was swapped.
    let saving = false;
    try {
      const waitMs = Math.min(this.lifecycle.gestureWaitMs(), answerBy === undefined ? Infinity : Math.max(0, answerBy - SWITCH_WORK_MS - Date.now()));
      if (!(await this.editor.interaction.whenIdle(waitMs)) && this.endGestures()) ended.gesture = true;
      leaving = this.editor.interaction.giveWay();
      const commitOpen = async (last: boolean) => {
        saving = true;
        await deadline.bind(this.commitOpenProject(ended, deadline, last));
        saving = false;
      };
      await commitOpen(false);
      const result = await open(ended, () => commitOpen(true));
      opened = true;
      return result;
    } catch (error) {
      if (saving) notSaved?.(error);
      throw error;
    } finally {
      if (opened) leaving?.gone();
      else leaving?.stay();
      if (opened && onEnded) onEnded(ended);
      else {
        // A switch that did not happen left what the fields held committed in the project still open: only what it ended is said.
        const text = switchEndedText(PERSONS_SWITCH_LEAD, ended, { stored: opened });
        if (text) this.editor.services.toast.info?.(text);
      }
    }
  }

  /**
   * 退出项目 asks the gate as a switch does: the person's operation in flight is let finish (at most
   * `gestureWaitMs`; a gesture still held then is cancelled, and the person told at once), then the open project is given up, so
   * media still coming in land whole before its last save, or nowhere, and agents' writes wait
   * until it is closed (then refused), so none lands after that save. Media that landed are stored
   * with their bytes (or taken back out) before it answers, each store within its own bound. Answers
   * that hold, which is let go (`gone`) once the project is closed.
   */
  async leaveForExit(): Promise<GivingWay> {
    if (!(await this.editor.interaction.whenIdle(this.lifecycle.gestureWaitMs())) && this.endGestures()) {
      this.editor.services.toast.info?.(EXIT_GESTURE_CANCELLED_TEXT);
    }
    const hold = this.editor.interaction.giveWay({ holdAgents: true });
    // Here, not in the saves after it: each store has its own bound (media/intake-bounds.ts), longer
    // than 退出项目's limit for those saves, which would refuse to leave while a large medium is stored.
    await this.editor.interaction.mediaStored();
    return hold;
  }

  /**
   * `onEnded`: see `switchAway`; an agent's create gives it, the person's does not. `answerBy` (ms
   * since the epoch), for an agent's switch, is when its caller stops waiting: the whole switch, its
   * gate wait and the open project's commit and save, fits before it (`SWITCH_WORK_MS` kept for the
   * work), or it fails with `SwitchTooSlowError`; so does a switch whose road's `signal` is aborted
   * before it commits. A create that fails is told: the person's, whatever
   * failed (the open project's save, the new project's store), as 创建项目失败 with the reason; an
   * agent's, only when the new project could not be stored (the agent has the answer).
   */
  createNewProject({ name, onEnded, answerBy, signal }: { name: string; onEnded?: (ended: SwitchEnded) => void } & AgentsWait): Promise<string> {
    // Refused before anything of the open project is touched.
    const refused = projectNameError(name);
    if (refused) return Promise.reject(refused);
    // An agent's create says what it ended to its caller (`onEnded`) and is bounded by its caller's wait.
    const persons = onEnded === undefined && answerBy === undefined && signal === undefined;
    const notSaved = persons ? (error: unknown) => this.tellCreateFailed(error, zh.switchNotSaved) : undefined;
    const notStored = (error: unknown) => {
      if (persons) this.tellCreateFailed(error);
      else this.tellStorageFailure(error);
    };
    return this.switchProject(() => this.switchAway((ended, lastSave) => this.create(name, ended, { lastSave, notStored }), onEnded, { answerBy, signal }, notSaved));
  }

  /** The person's 新建项目 failed: 创建项目失败, with what to know first (`lead`) and the failure in Chinese. */
  private tellCreateFailed(error: unknown, lead = ''): void {
    const { title, description } = storageFailureToast(storageWriteFailure(error));
    const reason = [title, description].filter(Boolean).join('：');
    this.editor.services.toast.error(zh.createProjectFailed, { description: `${lead}${reason}` });
  }

  /** A write that failed, as the person is told of it. */
  private tellStorageFailure(error: unknown): void {
    const { title, description } = storageFailureToast(error);
    this.editor.services.toast.error(title, description ? { description } : undefined);
  }

  /**
   * Opens a project, after the switches asked for before it. Its record is found first: an id no
   * project has (`ProjectNotFoundError`), or a record in a format this build refuses, is refused
   * before any of the switch's work, so nothing of the person's is waited for, ended or closed.
   * `onMediaLoaded`, when given, is called once the project is open with its media, before its
   * fonts load; `onEnded`: see `switchAway`; `answerBy`: see `createNewProject`. With `keepIfOpen`,
   * an open of the project already open is no switch (see `openAgain`); without it, that project is
   * read again from storage. Resolves with the project opened as it opened: the person may have left
   * it since (退出项目 while the open loaded its media), and it is still the one this open opened.
   */
  loadProject({
    id,
    onMediaLoaded,
    onEnded,
    keepIfOpen = false,
    answerBy,
    signal,
  }: {
    id: string;
    onMediaLoaded?: () => void;
    onEnded?: (ended: SwitchEnded) => void;
    keepIfOpen?: boolean;
  } & AgentsWait): Promise<TProjectMetadata> {
    return this.switchProject(async () => {
      if (keepIfOpen && this.editor.project.getActiveOrNull()?.metadata.id === id) return this.openAgain();
      await this.findRecord(id);
      return this.switchAway((ended, lastSave) => this.load(id, onMediaLoaded, ended, lastSave), onEnded, { answerBy, signal });
    });
  }

  /** Refuses an open of a project that is not stored, or is stored in a format this build refuses (the storage's error). */
  private async findRecord(id: string): Promise<void> {
    await this.lifecycle.runMigrations();
    if (!(await this.storage.loadProject({ id }))) throw new ProjectNotFoundError(id);
  }

  /**
   * The open project opened again: the editor's copy is the newest (the page is the one writer, and
   * its unsaved edit is written now), so nothing is read back and nothing of the person's is waited
   * for, ended or closed: fields, gestures, the selection and media coming in stay with the same
   * project and elements. Only the undo history starts afresh, as at any open; bytes it held back
   * for undo are let go when the project is left or opened from storage (not now: media still
   * coming in may have their bytes stored ahead of their records).
   */
  private async openAgain(): Promise<TProjectMetadata> {
    const open = this.editor.project.getActive().metadata;
    if (this.editor.project.changeSinceStored() !== 'none') await this.editor.save.flush();
    this.editor.command.clear();
    return this.editor.project.getActiveOrNull()?.metadata ?? open;
  }

  /**
   * Opens a project only when none is open once the opens asked for before this one have run, so
   * a project someone opened meanwhile is never replaced. `choose` picks from the saved projects
   * (read again first): an id to open, or a name for a new project.
   */
  openUnlessOpen(choose: (saved: ReadonlyArray<TProjectMetadata>) => { id: string } | { name: string }): Promise<void> {
    return this.switchProject(async () => {
      if (this.editor.project.getActiveOrNull()) return;
      await this.lifecycle.loadAllProjects();
      if (this.editor.project.getActiveOrNull()) return;
      // A store whose list cannot be read (a newer build's profile, a store that cannot be opened)
      // gets no project made in it: its failure, with its code, is the answer.
      const failure = this.list.getLoadFailure();
      if (failure !== null) throw failure;
      const chosen = choose(this.list.getAll());
      if ('id' in chosen) await this.load(chosen.id);
      else await this.create(chosen.name);
    });
  }

  /** The selection and what the properties panel shows of it belong to the project that goes. */
  private endSelection(): void {
    this.editor.selection.clearSelection();
  }

  /**
   * The new project is stored before anything of the open one changes: when that fails, the open
   * project stays as it is, nothing of the new one is shown or stored later, and the failure (with
   * its storage code) is passed on, and to `notStored` to be told.
   */
  private async create(
    name: string,
    ended?: SwitchEnded,
    { lastSave, notStored }: { lastSave?: () => Promise<void>; notStored?: (failure: unknown) => void } = {},
  ): Promise<string> {
    const built = buildNewProject({ name });
    try {
      await this.storage.saveProject({ project: built });
    } catch (error) {
      const failure = storageWriteFailure(error);
      notStored?.(failure);
      throw failure;
    }
    if (lastSave) {
      try {
        await lastSave();
      } catch (error) {
        // The open project stays: the new one is taken back so it is stored nowhere.
        await this.storage.deleteProject({ id: built.metadata.id }).catch((e: unknown) => console.error('Failed to take back a new project:', e));
        throw error;
      }
    }
    this.endPersonsWork(ended);
    this.held.releaseOfActive();
    this.endSelection();
    const id = this.editor.project.createNewProject({ name, project: built });
    const project = this.editor.project.getActive();
    this.editor.project.noteStored({ project });
    this.card.created();
    this.list.upsert(this.editor.project.getActive().metadata);
    return id;
  }

  /**
   * Opening changes nothing stored unless the project itself had to change (a main scene added);
   * a project without a card picture gets one soon after, stored without moving its `updatedAt`.
   */
  private async load(id: string, onMediaLoaded?: () => void, ended?: SwitchEnded, lastSave?: () => Promise<void>): Promise<TProjectMetadata> {
    // Loading holds saves back: a switch away from an open project shows it only once that
    // project's last save (and what the person's fields commit in it) has run.
    const startLoading = () => {
      if (!this.list.openStarting()) return;
      this.editor.project.setIsLoading(true);
      this.lifecycle.notify();
    };
    if (!lastSave) startLoading();
    let opened: TProjectMetadata;
    try {
      await this.lifecycle.runMigrations();
      // The record is read and accepted before anything of the open project changes: a failed
      // open leaves the open project, its media and its scenes as they were, so no later save
      // can write an emptied project over the stored one.
      const project = await this.storage.loadProject({ id });
      if (!project) throw new ProjectNotFoundError(id);
      // Saves of the open project run until it is replaced, in this same turn after its last save.
      if (lastSave) {
        await lastSave();
        startLoading();
      }
      const previous = this.editor.project.getActiveOrNull();
      this.editor.save.pause();
      this.endPersonsWork(ended);
      this.endSelection();
      // Opening a project (the open one included) starts a fresh history: nothing before it can be undone.
      this.editor.command.clear();
      this.media.clearAllAssets();
      this.editor.scenes.clearScenes();
      this.editor.project.setActiveProject({ project });
      this.editor.project.noteStored({ project });
      opened = this.editor.project.getActive().metadata;
      if (project.scenes.length > 0) {
        this.editor.scenes.initializeScenes({ scenes: project.scenes, currentSceneId: project.currentSceneId });
      }
      // The bytes the project left kept for undoing its media removals go only now that its last
      // save has stored it and its history is gone: a switch refused before leaves an undo that
      // still restores them.
      if (previous) await this.held.release(previous.metadata.id, { leaving: true });
      // Bytes held back for undo in an earlier session can no longer be restored.
      await this.held.release(id);
      try {
        await this.media.loadProjectMedia({ projectId: id });
      } catch (error) {
        // The project still opens: its timeline shows and the unread media count as missing.
        this.editor.services.toast.error(MEDIA_LOAD_FAILED_TOAST, { description: messageOf(error, String(error)) });
      }
      onMediaLoaded?.();
      if (this.hooks.loadFonts) await this.hooks.loadFonts(project);
      this.card.opened({ hasPicture: !!project.metadata.thumbnail });
    } catch (error) {
      console.error('Failed to load project:', error);
      throw error;
    } finally {
      this.list.openEnded();
      this.editor.project.setIsLoading(false);
      this.editor.save.resume();
      this.lifecycle.notify();
    }
    try {
      await this.hooks.adoptRecordedMedia?.(id);
    } catch (error) {
      console.error('Failed to bring in the media the project record lists:', error);
    }
    return opened;
  }
}
