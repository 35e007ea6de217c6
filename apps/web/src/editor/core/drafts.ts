/**
 * The edits a person has open in a field — the project's name in the header, a text's content in
 * the properties panel or on the preview, a property, mask, effect, colour or bookmark field — each
 * bound, when it starts, to the project it was started on and the element it edits. Every open one
 * is committed before another project opens or the editor is left, and before an agent writes into
 * the open project; a draft whose project or element is no longer the open one never previews or
 * commits into what is open instead.
 */
import type { ElementRef } from '@/model/timeline/types';

/** What a draft's binding reads of the editor. */
export interface DraftReaders {
  activeProjectId(): string | null;
  /** Whether the active scene holds the element on that track. */
  hasElement(ref: ElementRef): boolean;
}

export interface DraftBinding {
  /** The project open when the draft started (null: none was). */
  readonly projectId: string | null;
  readonly element: ElementRef | null;
  /** Whether the open project, and the element in its active scene, are still the draft's own. */
  isCurrent(): boolean;
  /** Ends the draft: it is committed no more. Closing twice does nothing. */
  close(): void;
}

/**
 * Why the open drafts are committed: the open project gives way (another opens, the editor is
 * left), or an agent is about to write into it (the project stays, and so may the field).
 */
export type DraftCommitMoment = 'leaving' | 'agentWrite';

export interface DraftOpening {
  /** The element the draft edits, when it edits one. */
  element?: ElementRef | null;
  /**
   * Writes what the draft holds into its own project and element as one step of the person's, the
   * draft staying open (the person may go on typing). Checks its binding first: a draft that is no
   * longer current writes nothing anywhere, unless it can write its own project by id (a rename).
   * What it writes in the same turn is written when `commitAll` returns. Absent for a draft that
   * holds nothing to apply before it ends (a half-typed canvas side): it is only bound.
   */
  commit?(moment: DraftCommitMoment): void | Promise<void>;
}

export class DraftRegistry {
  private readonly open = new Map<DraftBinding, DraftOpening['commit'] | undefined>();

  constructor(private readonly readers: DraftReaders) {}

  /** Opens a draft bound to the open project and `element`. */
  begin({ element = null, commit }: DraftOpening): DraftBinding {
    const { readers, open } = this;
    const projectId = readers.activeProjectId();
    const binding: DraftBinding = {
      projectId,
      element,
      isCurrent: () => readers.activeProjectId() === projectId && (element === null || readers.hasElement(element)),
      close: () => void open.delete(binding),
    };
    open.set(binding, commit);
    return binding;
  }

  /** How many drafts are open. */
  count(): number {
    return this.open.size;
  }

  /**
   * Commits every open draft, each started at once in the order they began, so that all a commit
   * writes in the same turn is written when this returns; the promise settles once every commit
   * has ended, and never rejects (a failed commit is logged, the others still run). The drafts stay
   * open.
   */
  commitAll(moment: DraftCommitMoment = 'leaving'): Promise<void> {
    const logged = (error: unknown) => console.error('Committing an open edit failed:', error);
    const running = [...this.open.values()].map((commit) => {
      try {
        return Promise.resolve(commit?.(moment)).catch(logged);
      } catch (error) {
        logged(error);
        return undefined;
      }
    });
    return Promise.all(running).then(() => undefined);
  }
}
