// The engine scheduler's gate between reads of the current project and project switches
// (createProject, openProject): no read sees a project half opened. Reads run while no switch does,
// and a switch starts once the reads already running have ended; reads that come during a switch
// run right after it, before the next switch starts. A switch stays in the gate until the page's
// work for it has ended, also when its time limit answered first (the page may be midway through
// it then), while the line of writes moves on.

export interface SwitchGate {
  /** Runs a read of the current project once no switch is in the gate. */
  read<T>(run: () => Promise<T>): Promise<T>;
  /**
   * Runs a switch once the reads running have ended. `run` names the page's work for it (`holdFor`);
   * the switch leaves the gate when `run` has settled and that work has too.
   */
  switch<T>(run: (holdFor: (work: unknown) => void) => Promise<T>): Promise<T>;
}

export function createSwitchGate(): SwitchGate {
  // Switches in the gate: one running, and any whose page work outlived their answer.
  let switches = 0;
  let readsRunning = 0;
  let readsWaiting: Array<() => void> = [];
  let switchesWaiting: Array<() => void> = [];

  function enterRead(): Promise<void> {
    if (switches === 0) {
      readsRunning += 1;
      return Promise.resolve();
    }
    return new Promise((resolve) => readsWaiting.push(resolve));
  }

  function leaveRead(): void {
    readsRunning -= 1;
    if (readsRunning === 0 && switchesWaiting.length > 0) {
      const start = switchesWaiting;
      switchesWaiting = [];
      start.forEach((resolve) => resolve());
    }
  }

  function enterSwitch(): Promise<void> {
    switches += 1;
    if (readsRunning === 0) return Promise.resolve();
    return new Promise((resolve) => switchesWaiting.push(resolve));
  }

  function leaveSwitch(): void {
    switches -= 1;
    if (switches > 0) return;
    const admitted = readsWaiting;
    readsWaiting = [];
    readsRunning += admitted.length;
    admitted.forEach((resolve) => resolve());
  }

  return {
    read<T>(run: () => Promise<T>): Promise<T> {
      return enterRead().then(run).finally(leaveRead);
    },
    switch<T>(run: (holdFor: (work: unknown) => void) => Promise<T>): Promise<T> {
      let work: Promise<void> | null = null;
      let workEnded = false;
      const holdFor = (running: unknown) => {
        work = Promise.resolve(running).then(
          () => void (workEnded = true),
          () => void (workEnded = true),
        );
      };
      return enterSwitch()
        .then(() => run(holdFor))
        .finally(() => {
          const pending: Promise<void> | null = work;
          if (pending === null || workEnded) leaveSwitch();
          else void pending.then(leaveSwitch);
        });
    },
  };
}
