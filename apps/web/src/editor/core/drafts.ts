/**
 * The edits a person has open in a field — the project's name in the header, a text's content in
 * the properties panel or on the preview, a property field — each bound, when it starts, to the
 * project it was started on and the element it edits. The project lifecycle commits every open one
 * before another project opens or the editor is left; a draft whose project or element is no longer
 * the open one never previews or commits into what is open instead.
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
  /** Ends the draft: the lifecycle no longer commits it. Closing twice does nothing. */
  close(): void;
}

export interface DraftOpening {
  /** The element the draft edits, when it edits one. */
  element?: ElementRef | null;
  /**
   * Writes what the draft holds into its own project and element, the draft staying open (the
   * person may go on typing). Checks its binding first: a draft that is no longer current writes
   * nothing anywhere, unless it can write its own project by id (a rename). Absent for a draft
   * that holds nothing to apply before it ends (a half-typed canvas side): it is only bound.
   */
  commit?(): void | Promise<void>;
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
   * Commits every open draft, in the order they started; a failed commit is logged and the others
   * still run. The drafts stay open.
   */
  async commitAll(): Promise<void> {
    for (const commit of [...this.open.values()]) {
      try {
        await commit?.();
      } catch (error) {
        console.error('Committing an open edit failed:', error);
      }
    }
  }
}
