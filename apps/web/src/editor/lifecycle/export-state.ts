/** The state of the open project's export (under way, its progress, its result) and its own listeners. */
import { Emitter } from '@/editor/core/emitter';
import { EXPORT_CANCELLED_MESSAGE, type ExportOptions, type ExportResult, type RendererActions } from './renderer-actions';

export interface ExportState {
  readonly isExporting: boolean;
  readonly progress: number;
  readonly result: ExportResult | null;
}

const IDLE_EXPORT: ExportState = Object.freeze({ isExporting: false, progress: 0, result: null });

/**
 * Told apart from the lifecycle's own listeners: the progress moves with every exported frame, and
 * pages that only list projects must not draw again for each of them.
 */
export class ExportRun extends Emitter {
  private state: ExportState = IDLE_EXPORT;
  /** Exports asked so far, and how many of the first of them `cancel` stopped. */
  private asked = 0;
  private cancelledUpTo = 0;
  /** The export under way (settled once it has ended), which the next one waits for. */
  private under: Promise<unknown> = Promise.resolve();

  constructor(private readonly renderer: RendererActions) {
    super();
  }

  /**
   * Runs one export; it stops when `cancel` is called or `signal` (this export's own) is aborted.
   * Exports run one at a time: one asked while another still ends (an agent's export whose caller
   * gave up stops at its next frame) waits for it, so the two never render at once and the state
   * shown is the running one's.
   */
  async export({ options, signal }: { options: ExportOptions; signal?: AbortSignal }): Promise<ExportResult> {
    const mine = ++this.asked;
    const stopped = () => this.cancelledUpTo >= mine || signal?.aborted === true;
    const before = this.under;
    let ended = () => {};
    this.under = new Promise<void>((resolve) => (ended = resolve));
    try {
      await before;
      if (stopped()) return { success: false, cancelled: true, error: EXPORT_CANCELLED_MESSAGE };
      this.setState({ isExporting: true, progress: 0, result: null });
      const result = await this.renderer.exportProject({
        options,
        onProgress: (progress) => this.setState({ ...this.state, progress }),
        onCancel: stopped,
      });
      this.setState({ isExporting: false, progress: this.state.progress, result });
      return result;
    } finally {
      ended();
    }
  }

  /** Stops the export under way and any asked before now that still waits for it. */
  cancel(): void {
    this.cancelledUpTo = this.asked;
  }
  clear(): void {
    this.setState(IDLE_EXPORT);
  }
  get(): ExportState {
    return this.state;
  }

  private setState(state: ExportState): void {
    this.state = state;
    this.notify();
  }
}
