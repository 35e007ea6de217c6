/**
 * The gate's record of media coming into the open project, and of the bytes being written for them.
 *
 * An intake (a drop, a paste, 导入) is bound to the project it came in with until its last element
 * is placed and its bytes stored; agents wait for it as for any operation of the person's
 * (operations-in-flight.ts). A switch past the gate gives the open project up (`giveWay`): media
 * still coming into it, and any that begin before the switch ends, land nowhere, so none lands
 * after the switch's last save of it; those that landed already are stored with their bytes before
 * that save (`stored`). 退出项目's giving way also holds agents' writes until it has closed the
 * project.
 */

/** Media being taken in: bound to the project they came in with until `end`. */
export interface Intake {
  readonly projectId: string | null;
  /** Whether that project is still the open one and has not been given up by a switch. */
  isCurrent(): boolean;
  /**
   * Whether media may land now (`isCurrent`), once a switch that gave the project up is decided:
   * while one is under way (not 退出项目, which always leaves) this waits until it opened the next
   * project (false) or failed, the project staying open (true).
   */
  mayLand(): Promise<boolean>;
  /** The bytes of a medium that landed are being stored (`store` settles when they are, or the medium was taken back out). */
  storing(store: Promise<unknown>): void;
  /** The last element is placed and its bytes stored (or nothing was kept). Ending twice does nothing. */
  end(): void;
}

/** A switch's hold on the open project it is leaving (`giveWay`). */
export interface GivingWay {
  /** The switch opened the next project: the intakes it cut stay cut. */
  gone(): void;
  /** The switch failed and the project stays open: its intakes may land again. */
  stay(): void;
}

interface IntakeState {
  projectId: string | null;
  /** Given up by a switch: lands nowhere. */
  cut: boolean;
  /** The stores of its media that landed (`Intake.storing`). */
  stores: Promise<unknown>[];
  /** An agent's call has waited its bound out for it: it holds agents back no more until it ends. */
  waitedOut?: boolean;
}

export class MediaIntakes {
  private readonly intakes = new Map<Intake, IntakeState>();
  /** Writes of media bytes begun outside an intake (`write`), by project, until each settles. */
  private readonly mediaWrites = new Map<Promise<unknown>, string>();
  /** The project a switch past the gate is leaving: media that begin coming into it meanwhile are cut at once. */
  private leaving: { projectId: string; holdsAgents: boolean; decided: Promise<void> } | null = null;

  constructor(
    private readonly readers: {
      activeProjectId(): string | null;
      /** Something ended: the gate's waiters look again. */
      settle(): void;
    },
  ) {}

  /** Media start coming into the open project. */
  begin(): Intake {
    const projectId = this.readers.activeProjectId();
    // Stryker disable next-line ArrayDeclaration: a stand-in among the stores settles at once, as no store does
    const state: IntakeState = { projectId, cut: this.leaving !== null && this.leaving.projectId === projectId, stores: [] };
    const intake: Intake = {
      projectId,
      isCurrent: () => !state.cut && this.readers.activeProjectId() === projectId,
      mayLand: async () => {
        const leaving = this.leaving;
        if (state.cut && leaving && !leaving.holdsAgents && leaving.projectId === projectId) await leaving.decided;
        return intake.isCurrent();
      },
      storing: (store) => void state.stores.push(store),
      end: () => {
        if (this.intakes.delete(intake)) this.readers.settle();
      },
    };
    this.intakes.set(intake, state);
    return intake;
  }

  /**
   * A switch has passed the gate and the open project gives way to the next: media still coming into
   * it (and any that begin before the switch ends) land nowhere, so none of them lands after the
   * switch's last save of it. With `holdAgents` (退出项目) agents' writes also wait until it has ended.
   */
  giveWay({ holdAgents = false }: { holdAgents?: boolean } = {}): GivingWay {
    const projectId = this.readers.activeProjectId();
    if (projectId === null) return { gone: () => {}, stay: () => {} };
    let decide = () => {};
    const leaving = { projectId, holdsAgents: holdAgents, decided: new Promise<void>((resolve) => (decide = resolve)) };
    this.leaving = leaving;
    const cut = () => [...this.intakes.values()].filter((i) => i.projectId === projectId);
    for (const i of cut()) i.cut = true;
    const end = (stay: boolean) => {
      // Landings waiting for this switch look again (one replaced by a later hold finds itself cut by that).
      decide();
      if (this.leaving !== leaving) return;
      this.leaving = null;
      if (stay) for (const i of cut()) i.cut = false;
      this.readers.settle();
    };
    return { gone: () => end(false), stay: () => end(true) };
  }

  /** Whether 退出项目 past the gate (`giveWay` with `holdAgents`) is storing the open project. */
  holdsAgents(): boolean {
    return this.leaving?.holdsAgents === true;
  }

  /**
   * Settles once the bytes of every medium that landed in the open project and is still being stored
   * (`Intake.storing`, `write`) are stored, or refused and the medium taken back out, and every
   * undone medium's bytes deleted (`write`), including writes begun while it waits; each is bounded
   * (media/intake-bounds.ts). A switch's last save waits for this, so no project is stored holding a
   * clip whose medium is not.
   */
  async stored(): Promise<void> {
    const open = this.readers.activeProjectId();
    const writes = () => [
      ...[...this.intakes.values()].filter((i) => i.projectId === open).flatMap((i) => i.stores),
      ...[...this.mediaWrites].filter(([, projectId]) => projectId === open).map(([write]) => write),
    ];
    // A write begun meanwhile (an undo or a redo while it waits) is waited for as well.
    for (let waited = new Set<unknown>(), now = writes(); now.some((w) => !waited.has(w)); now = writes()) {
      waited = new Set(now);
      await Promise.allSettled(now);
    }
  }

  /**
   * A write of a medium's bytes into `projectId` that no intake holds (a redo's store of a medium
   * whose bytes its undo deleted, the undo's deletion), settled only once the medium is stored or
   * taken back out: `stored` waits for it until it settles. The writer bounds it (as an intake's
   * stores are, media/intake-bounds.ts); it is never an operation agents wait for.
   */
  write(projectId: string, write: Promise<unknown>): void {
    this.mediaWrites.set(write, projectId);
    const done = () => void this.mediaWrites.delete(write);
    void write.then(done, done);
  }

  /** Whether media are coming into `projectId` that no switch cut and no agent's call has waited out. */
  inFlight(projectId: string | null): boolean {
    for (const i of this.intakes.values()) if (!i.cut && i.projectId === projectId && !i.waitedOut) return true;
    return false;
  }

  /** The intakes of `projectId` under way now are waited out. */
  markWaitedOut(projectId: string | null): void {
    for (const i of this.intakes.values()) if (i.projectId === projectId) i.waitedOut = true;
  }
}
