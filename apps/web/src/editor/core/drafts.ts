/**
 * The edits a person has open in a field — the project's name in the header, a text's content in
 * the properties panel or on the preview, a property, mask, effect, colour or bookmark field — each
 * bound, when it starts, to the project it was started on and the element it edits. A field is the
 * person's until they press Enter, Tab or leave it: an agent's write into the open project neither
 * commits, cancels nor replaces what it holds (what the field previews is a preview session's
 * intent, shown again over what the write left). Each input a field takes is noted (`noteInput`):
 * while keys keep coming the editor's gate (interaction.ts) holds an agent's act back. Only when the open project gives way
 * (another opens, the editor is left) is every open draft committed to its own project and element,
 * and its field closed; a draft holding no whole value (a hex colour of five digits, a number
 * field's "-") is dropped instead, as is one whose keys still come when the project is replaced or
 * left, and the person is told. A draft whose project or element is no
 * longer the open one never previews or commits into what is open instead.
 */
import type { ElementRef } from '@/model/timeline/types';

/** What a draft's binding reads of the editor. */
export interface DraftReaders {
  activeProjectId(): string | null;
  /** Whether the active scene holds the element on that track. */
  hasElement(ref: ElementRef): boolean;
}

/** Where the drafts say that typing goes on (the editor's gate). */
export interface TypingGate {
  noteTyping(): void;
  endTyping(): void;
}

export interface DraftBinding {
  /** The project open when the draft started (null: none was). */
  readonly projectId: string | null;
  readonly element: ElementRef | null;
  /** Whether the draft is open and the open project, and the element in its active scene, are still its own. */
  isCurrent(): boolean;
  /** Ends the draft: it is committed no more. Closing twice does nothing. */
  close(): void;
}

export interface DraftOpening {
  /** The element the draft edits, when it edits one. */
  element?: ElementRef | null;
  /**
   * Writes what the draft holds into its own project and element as one step of the person's;
   * asked only when the open project gives way. Checks its binding first: a draft that is no
   * longer current writes nothing anywhere, unless it can write its own project by id (a rename).
   * It reads what the field holds when called (its field closes right after) and writes in the
   * same turn what it can. What is not a whole value (it does not parse, a hex colour of 1 to 5 or 7
   * digits, a blank name) it drops, writing nothing, and answers false. Absent for a draft that
   * holds nothing to apply (a half-typed canvas side): it is only bound.
   */
  commit?(): boolean | void | Promise<boolean | void>;
  /**
   * Closes the field after its commit has started: it shows what the open project holds again and
   * focus leaves it, writing nothing more (its own leave handler included).
   */
  close?(): void;
}

export class DraftRegistry {
  private readonly open = new Map<DraftBinding, DraftOpening>();
  /** The draft whose field the last input went to, when the field said which. */
  private typedIn: DraftBinding | null = null;

  constructor(
    private readonly readers: DraftReaders,
    private readonly typing?: TypingGate,
  ) {}

  /** Opens a draft bound to the open project and `opening.element`. */
  begin(opening: DraftOpening): DraftBinding {
    const { readers, open } = this;
    const projectId = readers.activeProjectId();
    const element = opening.element ?? null;
    const binding: DraftBinding = {
      projectId,
      element,
      isCurrent: () => open.has(binding) && readers.activeProjectId() === projectId && (element === null || readers.hasElement(element)),
      close: () => {
        if (open.delete(binding)) this.closed(binding);
      },
    };
    open.set(binding, opening);
    return binding;
  }

  /** How many drafts are open. */
  count(): number {
    return this.open.size;
  }

  /**
   * A field with an open draft took an input (a key, a paste into it): typing goes on. A field that
   * names its draft (`binding`) ends the typing when that draft closes, as it does when the field
   * is unmounted mid-word, whatever other drafts stay open.
   */
  noteInput(binding?: DraftBinding | null): void {
    if (this.open.size === 0) return;
    this.typedIn = binding && this.open.has(binding) ? binding : null;
    this.typing?.noteTyping();
  }

  /** With no draft open there is nothing being typed, nor once the draft typed into has closed. */
  private closed(binding: DraftBinding): void {
    const typedHere = this.typedIn === binding;
    if (typedHere) this.typedIn = null;
    if (this.open.size === 0 || typedHere) this.typing?.endTyping();
  }

  /**
   * The open project gives way: every open draft is committed to its own project and element and
   * its field closed, one after the other in the order they began, so that all a commit writes in
   * the same turn is written when this returns and typing after it lands in no field. The promise
   * settles once every commit has ended, with whether any draft was dropped for holding no whole
   * value, and never rejects (a failed commit or close is logged, the others still run).
   */
  closeAll(): Promise<{ dropped: boolean }> {
    const logged = (error: unknown) => console.error('Closing an open edit failed:', error);
    const running = [...this.open].map(([binding, { commit, close }]) => {
      let committed: Promise<boolean> | undefined;
      try {
        committed = Promise.resolve(commit?.()).then(
          (kept) => kept === false,
          (error: unknown) => (logged(error), false),
        );
      } catch (error) {
        logged(error);
      }
      try {
        close?.();
      } catch (error) {
        logged(error);
      }
      binding.close();
      return committed;
    });
    return Promise.all(running).then((dropped) => ({ dropped: dropped.some(Boolean) }));
  }

  /**
   * The open project is replaced or closed while keys still come into a field: every open draft's field is
   * closed without writing anything (half-typed, it is not committed). Answers whether any was open
   * (the switch or the close tells the person their edit was not kept).
   */
  dropAll(): boolean {
    const open = [...this.open];
    for (const [binding, { close }] of open) {
      try {
        close?.();
      } catch (error) {
        console.error('Closing an open edit failed:', error);
      }
      binding.close();
    }
    return open.length > 0;
  }
}
