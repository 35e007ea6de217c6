/**
 * The edits a person has open in a field — the project's name in the header, a text's content in
 * the properties panel or on the preview, a property, mask, effect, colour or bookmark field — each
 * bound, when it starts, to the project it was started on and the element it edits. A field is the
 * person's until they press Enter, Tab or leave it: an agent's write into the open project neither
 * commits, cancels nor replaces what it holds (what the field previews is a preview session's
 * intent, shown again over what the write left). Each input a field takes is noted (`noteInput`):
 * while keys keep coming the editor's gate (interaction.ts) holds an agent's act back. Only when the
 * open project gives way (another opens, the editor is left) is every open draft committed, as it
 * stands, to its own project and element, and its field closed, whether or not keys are still
 * coming: what is typed so far is the person's value. A draft holding no whole value (a hex colour
 * of five digits, a number field's "-", a blank name) is dropped instead, and the person is told
 * which field held what. Keys that go on after the editor closed their field reach no field and
 * run no shortcut (`takesStrayKey`). A draft whose project or element is no longer the open one
 * never previews or commits into what is open instead.
 */
import { TYPING_PAUSE_MS } from './interaction';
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

/** How a field that names itself to nobody is called in a notice. */
export const UNNAMED_FIELD = '输入框';

/**
 * What a draft's commit did with what its field held: wrote it (`'kept'`), dropped text that is no
 * whole value (`{ dropped }`, the text), or nothing (the field held what the project holds, or the
 * draft is no longer current).
 */
export type DraftCommitAnswer = 'kept' | { dropped: string } | void;

/** A field's text the editor dropped as it closed the field: no whole value. */
export interface DroppedEdit {
  /** The field, as the person knows it ("十六进制颜色", "项目名称"). */
  field: string;
  text: string;
}

/** What closing the open drafts did: the fields whose value was written as typed, and those dropped. */
export interface ClosedEdits {
  kept: string[];
  dropped: DroppedEdit[];
}

export interface DraftOpening {
  /** The element the draft edits, when it edits one. */
  element?: ElementRef | null;
  /** How the person knows the field ("内容", "字号", "项目名称"): a notice of what became of its edit names it. */
  field?: string;
  /**
   * Writes what the draft holds into its own project and element as one step of the person's;
   * asked only when the open project gives way. Checks its binding first: a draft that is no
   * longer current writes nothing anywhere, unless it can write its own project by id (a rename).
   * It reads what the field holds when called (its field closes right after) and writes in the
   * same turn what it can, answering `'kept'` when it wrote. What is not a whole value (it does not
   * parse, a hex colour of 1 to 5 or 7 digits, a blank name) it drops, writing nothing, and answers
   * `{ dropped }` with the text. Absent for a draft that holds nothing to apply (a half-typed canvas
   * side): it is only bound.
   */
  commit?(): DraftCommitAnswer | Promise<DraftCommitAnswer>;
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
  /** When a field last took an input (ms since the epoch). */
  private lastInputAt = -Infinity;
  /** The last key of typing that went on after the editor closed its field; null once it paused. */
  private strayAt: number | null = null;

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
    this.lastInputAt = Date.now();
    this.strayAt = null;
    this.typing?.noteTyping();
  }

  /**
   * A key reached no field: whether it goes on with typing whose field the editor closed (keys
   * coming less than `TYPING_PAUSE_MS` apart ever since). Such a key is the person's typing, not a
   * shortcut: the page lets it do nothing, in the project left or in the one opened.
   */
  takesStrayKey(): boolean {
    if (this.strayAt === null) return false;
    const now = Date.now();
    if (now - this.strayAt >= TYPING_PAUSE_MS) {
      this.strayAt = null;
      return false;
    }
    this.strayAt = now;
    return true;
  }

  /** The editor closes fields: keys still coming (the last input less than a pause ago) are stray from now on. */
  private closingFields(): void {
    if (this.open.size > 0 && Date.now() - this.lastInputAt < TYPING_PAUSE_MS) this.strayAt = this.lastInputAt;
  }

  /** With no draft open there is nothing being typed, nor once the draft typed into has closed. */
  private closed(binding: DraftBinding): void {
    const typedHere = this.typedIn === binding;
    if (typedHere) this.typedIn = null;
    if (this.open.size === 0 || typedHere) this.typing?.endTyping();
  }

  /**
   * The open project gives way: every open draft is committed to its own project and element, as
   * its field stands (keys still coming or not), and its field closed, one after the other in the
   * order they began, so that all a commit writes in the same turn is written when this returns and
   * typing after it lands in no field. The promise settles once every commit has ended, with the
   * fields whose value was written and those dropped for holding no whole value (with their text),
   * and never rejects (a failed commit or close is logged, the others still run).
   */
  closeAll(): Promise<ClosedEdits> {
    const logged = (error: unknown) => console.error('Closing an open edit failed:', error);
    this.closingFields();
    const running = [...this.open].map(([binding, { commit, close, field = UNNAMED_FIELD }]) => {
      let committed: Promise<DraftCommitAnswer> = Promise.resolve();
      try {
        committed = Promise.resolve(commit?.()).catch((error: unknown) => void logged(error));
      } catch (error) {
        logged(error);
      }
      try {
        close?.();
      } catch (error) {
        logged(error);
      }
      binding.close();
      return committed.then((answer) => ({ field, answer }));
    });
    return Promise.all(running).then((answers) => {
      const closed: ClosedEdits = { kept: [], dropped: [] };
      for (const { field, answer } of answers) {
        if (answer === 'kept') closed.kept.push(field);
        else if (answer) closed.dropped.push({ field, text: answer.dropped });
      }
      return closed;
    });
  }

  /**
   * The open project is closed or replaced with drafts still open that no commit could store (a
   * field opened after the last save's commit): every open draft's field is closed without writing
   * anything. Answers the fields so closed (the person is told their edit was not kept).
   */
  dropAll(): string[] {
    this.closingFields();
    const open = [...this.open];
    for (const [binding, { close }] of open) {
      try {
        close?.();
      } catch (error) {
        console.error('Closing an open edit failed:', error);
      }
      binding.close();
    }
    return open.map(([, { field = UNNAMED_FIELD }]) => field);
  }
}
