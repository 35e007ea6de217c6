/**
 * The person's writes held while an agent's change is being stored.
 *
 * An agent's change is made in one turn and then stored; until its store has answered, it is the
 * newest thing in the project, so that a failed store takes back exactly its own steps. What the
 * person commits meanwhile (a release, a field's Enter, a paste's landing, an undo or a redo) waits
 * here and is applied right after, in the order it came, to what is committed then: the agent's
 * change, or the project without it. A held write of a project that is no longer open by then is
 * dropped: it never lands in another project.
 */

interface HeldWrite {
  readonly projectId: string | null;
  readonly write: () => void;
  /** Told when the write is dropped because its project is no longer open. */
  readonly drop?: () => void;
}

/** The refusal of a held write whose project was left before it could be made. */
export const HELD_WRITE_DROPPED = 'The write was not made: its project is no longer open.';

export class HeldWrites {
  /** Whether an agent's change is being stored (`begin` until its release). */
  private holding = false;
  private readonly queue: HeldWrite[] = [];
  private readonly waiters = new Set<() => void>();

  constructor(
    private readonly readers: {
      activeProjectId(): string | null;
      /** Within an agent's change its own writes are never held. */
      isAgentChanging(): boolean;
    },
  ) {}

  /** Whether a write of the person's made now waits for an agent's store. */
  holds(): boolean {
    return this.holding && !this.readers.isAgentChanging();
  }

  /** Whether an agent's change is being stored. */
  isHolding(): boolean {
    return this.holding;
  }

  /**
   * Runs `write` now, or, while an agent's change is being stored, right after its store has
   * answered (in order with the other held writes). Answers whether it ran now.
   */
  run(write: () => void, drop?: () => void): boolean {
    if (!this.holds()) {
      write();
      return true;
    }
    this.queue.push({ projectId: this.readers.activeProjectId(), write, drop });
    return false;
  }

  /** `run`, answering what `write` answers once it has run (rejecting when it threw, or was dropped with its project). */
  later<T>(write: () => T): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      this.run(
        () => {
          try {
            resolve(write());
          } catch (error) {
            reject(error);
          }
        },
        () => reject(new Error(HELD_WRITE_DROPPED)),
      );
    });
  }

  /**
   * An agent's change begins being stored: the person's writes wait from now on. Answers the
   * release, which applies what waited (one that throws is logged, the others still run) and lets
   * the next agent's change begin. Releasing twice does nothing.
   */
  begin(): () => void {
    if (this.holding) throw new Error("An agent's change began while another was being stored");
    this.holding = true;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.holding = false;
      const waiting = this.queue.splice(0);
      for (const { projectId, write, drop } of waiting) {
        if (projectId !== this.readers.activeProjectId()) {
          drop?.();
          continue;
        }
        try {
          write();
        } catch (error) {
          console.error("A write of the person's held during an agent's store failed:", error);
        }
      }
      for (const wake of [...this.waiters]) wake();
    };
  }

  /** Settles once no agent's change is being stored (at once when none is) and what waited for it has been applied. */
  whenFree(): Promise<void> {
    if (!this.holding) return Promise.resolve();
    return new Promise((resolve) => {
      const wake = () => {
        this.waiters.delete(wake);
        resolve();
      };
      this.waiters.add(wake);
    });
  }
}
