/**
 * Preview sessions: the one way the page shows a change of the open project before it is committed.
 *
 * A session is the person's operation on the open project from its start to its end, and it is the
 * editor's gate registration of that operation (interaction.ts opens it): it carries the project it
 * started in, and what the person means (`PreviewIntent`) as functions of the committed state, never
 * a copy taken at the press. What is shown is that intent applied to what is committed now, so a
 * write meanwhile (an agent's, the person's own media landing) is shown under it and the preview
 * follows it. Its release applies the intent to the committed state at that moment, as one step of
 * the person's; a cancel (Escape, a switch, the gate's bound, a lost window or an unmounted control)
 * leaves nothing: nothing of a preview is ever written, so nothing of it is on screen or in store
 * once it ends. Kinds:
 * - `gesture`: a press held (a drag, a scrub, a handle): agents wait for it at the gate;
 * - `draft`: what a field holds while it is typed in, or a menu item under the pointer: agents do not
 *   wait for it (typing holds them only while keys keep coming, see drafts.ts), and it survives their
 *   writes, shown again over what they left.
 */
import { equalData } from '@/base/utils/equal';
import { deepFreeze } from '@/base/utils/freeze';
import type { TProjectSettings } from '@/model/project/types';
import { replaceTrack } from '@/model/timeline/placement';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { SceneTracks, TimelineElement, TimelineTrack } from '@/model/timeline/types';

/** A change of one element: members to merge, or what to merge as a function of the element as committed. */
export type ElementChange = Partial<Record<string, unknown>> | ((element: TimelineElement) => Partial<Record<string, unknown>> | null);

export interface ElementIntent {
  readonly trackId: string;
  readonly elementId: string;
  readonly patch: ElementChange;
}

/** What a person means by an operation in flight, as functions of the committed state. */
export interface PreviewIntent {
  /** Changes of single elements, each applied to the element as committed (one missing is skipped). */
  readonly elements?: ReadonlyArray<ElementIntent>;
  /** A change of the active scene's whole track set (a trim with what it pushes along), after `elements`. */
  readonly tracks?: (committed: SceneTracks) => SceneTracks | null;
  /** A change of the project's settings (the canvas background). */
  readonly settings?: (committed: TProjectSettings) => Partial<TProjectSettings> | null;
}

export type SessionKind = 'gesture' | 'draft';

/** What a session does to the editor: show its intent, and write its release as one step of the person's. */
export interface PreviewSession {
  readonly kind: SessionKind;
  /** The project open when it started (null: none was). */
  readonly projectId: string | null;
  /** Not yet released or cancelled. */
  isOpen(): boolean;
  /** Open, and its project is still the open one. */
  isCurrent(): boolean;
  /** Shows `intent` over the committed state from now on (null shows nothing); nothing once it is not current. */
  preview(intent: PreviewIntent | null): void;
  /**
   * Ends the session: its preview goes and, while it is still current, `apply` runs (the person's
   * intent applied to what is committed now, through commands: one step of theirs), or without
   * `apply` the last previewed intent is written against what is committed now, as one step, when
   * it changes anything. Answers whether it was current; a session already ended does nothing.
   */
  release(apply?: () => void): boolean;
  /** Ends the session writing nothing; its preview goes and `onEnd` is told it was cancelled. */
  cancel(): void;
}

/** How a session ended: released (its step written, if any) or cancelled. */
export type SessionEnd = 'released' | 'cancelled';

/** Element members a patch function answered, merged into the element. */
function patched(element: TimelineElement, patch: ElementChange): TimelineElement | null {
  const members = typeof patch === 'function' ? patch(element) : patch;
  if (!members) return null;
  return Object.entries(members).every(([key, value]) => Object.is((element as unknown as Record<string, unknown>)[key], value))
    ? null
    : ({ ...element, ...members } as TimelineElement);
}

/** `elements` of an intent applied to `tracks`: unchanged tracks are shared. */
export function applyElementIntents(tracks: SceneTracks, intents: ReadonlyArray<ElementIntent>): SceneTracks {
  if (intents.length === 0) return tracks;
  const byElement = new Map<string, ElementIntent[]>();
  for (const intent of intents) byElement.set(intent.elementId, [...(byElement.get(intent.elementId) ?? []), intent]);
  let out = tracks;
  for (const track of getTracksInDisplayOrder(tracks)) {
    let changed = false;
    const elements = (track.elements as ReadonlyArray<TimelineElement>).map((element) => {
      let next = element;
      // Stryker disable next-line ArrayDeclaration: an element no intent names is left as it is whatever stands in for none
      for (const intent of byElement.get(element.id) ?? []) {
        if (intent.trackId !== track.id) continue;
        next = patched(next, intent.patch) ?? next;
      }
      if (next !== element) changed = true;
      return next;
    });
    if (changed) out = replaceTrack(out, { ...track, elements } as TimelineTrack);
  }
  return out;
}

/** The tracks an intent makes of `committed` (the same object when it changes nothing). */
export function intendedTracks(committed: SceneTracks, intent: PreviewIntent): SceneTracks {
  // Stryker disable next-line ArrayDeclaration: an intent without element changes changes no element whatever stands in for none
  const withElements = applyElementIntents(committed, intent.elements ?? []);
  return intent.tracks?.(withElements) ?? withElements;
}

/** The settings an intent makes of `committed` (the same object when it changes nothing). */
export function intendedSettings(committed: TProjectSettings, intent: PreviewIntent): TProjectSettings {
  const change = intent.settings?.(committed);
  if (!change) return committed;
  const next = { ...committed, ...change };
  return equalData(next, committed) ? committed : next;
}

/** What the sessions read of the editor, and how they write a release and say that the preview changed. */
export interface SessionEditor {
  activeProjectId(): string | null;
  committedTracks(): SceneTracks | null;
  committedSettings(): TProjectSettings | null;
  /** Writes a release's change as one step of the person's (tracks as shown, unsettled). */
  writeStep(change: { tracks?: { before: SceneTracks; after: SceneTracks }; settings?: Partial<TProjectSettings> }): void;
  /** What the sessions show changed: the timeline and the settings' readers re-read. */
  previewChanged(): void;
  /**
   * Runs a release's write now, or, while an agent's change is being stored, once its store has
   * answered (`drop` instead when the project has gone by then); answers whether it ran now. Absent:
   * always now.
   */
  whenWritable?(write: () => void, drop: () => void): boolean;
}

interface OpenSession {
  readonly session: PreviewSession;
  intent: PreviewIntent | null;
  /** Released while an agent's change was being stored: still shown, no longer the person's operation, written once the store has answered. */
  releasing?: true;
}

/**
 * The open sessions, in the order they opened, and what they show over the committed state. Owned
 * by the gate (interaction.ts): opening a session is registering the operation there.
 */
export class PreviewSessions {
  private readonly open: OpenSession[] = [];
  /** The last composition, kept while neither the committed tracks nor any intent changed. */
  private shown: { committed: SceneTracks; version: number; tracks: SceneTracks } | null = null;
  /** Likewise for the settings, so a reader that compares by identity sees a change only when there is one. */
  private shownSettings: { committed: TProjectSettings; version: number; settings: TProjectSettings } | null = null;
  private version = 0;

  constructor(private readonly editor: SessionEditor) {}

  /**
   * Opens a session bound to the open project. `onEnd` is called once when it ends (after its
   * step is written on a release), and `unregister` tells the gate it is over.
   */
  begin({ kind, onEnd, unregister }: { kind: SessionKind; onEnd?: (how: SessionEnd) => void; unregister: () => void }): PreviewSession {
    const { editor } = this;
    const projectId = editor.activeProjectId();
    let entry: OpenSession;
    const end = (how: SessionEnd, write?: () => void) => {
      const index = this.open.indexOf(entry);
      if (index < 0) return false;
      const hadPreview = entry.intent !== null;
      const current = editor.activeProjectId() === projectId;
      // Out of what is shown before the release writes, so its step is never shown with the intent over it again.
      this.open.splice(index, 1);
      entry.intent = null;
      this.version += 1;
      try {
        if (current) write?.();
      } finally {
        if (!entry.releasing) unregister();
        if (hadPreview) editor.previewChanged();
        try {
          // Stryker disable next-line OptionalChaining: an owner without onEnd hears nothing either way (a call of nothing is caught and logged)
          onEnd?.(how);
          // Stryker disable next-line BlockStatement,StringLiteral: only the log of an owner that failed; the session has ended either way
        } catch (error) {
          console.error('Ending a preview failed:', error);
        }
      }
      return current;
    };
    const session: PreviewSession = {
      kind,
      projectId,
      isOpen: () => this.open.includes(entry),
      isCurrent: () => this.open.includes(entry) && editor.activeProjectId() === projectId,
      preview: (intent) => {
        if (!session.isCurrent() || entry.intent === intent) return;
        entry.intent = intent;
        this.version += 1;
        editor.previewChanged();
      },
      release: (apply) => {
        if (entry.releasing) return session.isCurrent();
        const write = () => {
          const intent = entry.intent;
          return end('released', apply ?? (() => void (intent && this.writeIntent(intent))));
        };
        if (!editor.whenWritable) return write();
        const current = session.isCurrent();
        let ranNow = false;
        const held = !editor.whenWritable(() => void (ranNow = write()), () => void write());
        if (!held) return ranNow;
        // The person has let go: the gate no longer waits for it, and what it means stays shown
        // until it is written over what the agent's store leaves.
        entry.releasing = true;
        unregister();
        return current;
      },
      cancel: () => {
        if (!entry.releasing) end('cancelled');
      },
    };
    entry = { session, intent: null };
    this.open.push(entry);
    return session;
  }

  /** Whether an open session of the open project shows anything. */
  isPreviewing(): boolean {
    return this.current().some((e) => e.intent !== null && !e.releasing);
  }

  /** The committed tracks with what every open session of the open project shows, in the order they opened. */
  tracks(committed: SceneTracks): SceneTracks {
    const cached = this.shown;
    if (cached && cached.committed === committed && cached.version === this.version) return cached.tracks;
    let tracks = committed;
    for (const { intent } of this.current()) if (intent) tracks = intendedTracks(tracks, intent);
    // Stryker disable next-line ConditionalExpression,EqualityOperator: freezing only guards what is shown against a reader writing into it; nothing does, so what is shown is the same
    if (tracks !== committed) tracks = deepFreeze(tracks);
    this.shown = { committed, version: this.version, tracks };
    return tracks;
  }

  /** The committed settings with what the open sessions of the open project show. */
  settings(committed: TProjectSettings): TProjectSettings {
    const cached = this.shownSettings;
    if (cached && cached.committed === committed && cached.version === this.version) return cached.settings;
    let settings = committed;
    for (const { intent } of this.current()) if (intent) settings = intendedSettings(settings, intent);
    this.shownSettings = { committed, version: this.version, settings };
    return settings;
  }

  private current(): OpenSession[] {
    const open = this.editor.activeProjectId();
    return this.open.filter((e) => e.session.projectId === open);
  }

  /** A release without its own step: the intent against what is committed now, one step when it changes anything. */
  private writeIntent(intent: PreviewIntent): void {
    const { editor } = this;
    const before = editor.committedTracks();
    const after = before ? intendedTracks(before, intent) : null;
    const settingsBefore = editor.committedSettings();
    const settingsAfter = settingsBefore ? intendedSettings(settingsBefore, intent) : null;
    // Stryker disable next-line LogicalOperator: each guard is implied by the next (no committed tracks make no intended ones, and `equalData` finds the same object equal)
    const tracks = before && after && after !== before && !equalData(after, before) ? { before, after } : undefined;
    // Stryker disable next-line LogicalOperator: no committed settings make no intended ones, and equal settings are the committed object itself (`intendedSettings`)
    const settings = settingsBefore && settingsAfter && settingsAfter !== settingsBefore ? settingsAfter : undefined;
    if (tracks || settings) editor.writeStep({ tracks, settings });
  }
}
