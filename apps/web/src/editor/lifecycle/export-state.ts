/** The state of the open project's export (under way, its progress, its result) and its own listeners. */
import { Emitter } from '@/editor/core/emitter';
import type { ExportOptions, ExportResult, RendererActions } from './renderer-actions';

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
  private cancelled = false;

  constructor(private readonly renderer: RendererActions) {
    super();
  }

  /** Runs one export; it stops when `cancel` is called or `signal` (this export's own) is aborted. */
  async export({ options, signal }: { options: ExportOptions; signal?: AbortSignal }): Promise<ExportResult> {
    this.cancelled = false;
    this.setState({ isExporting: true, progress: 0, result: null });
    const result = await this.renderer.exportProject({
      options,
      onProgress: (progress) => this.setState({ ...this.state, progress }),
      onCancel: () => this.cancelled || signal?.aborted === true,
    });
    this.setState({ isExporting: false, progress: this.state.progress, result });
    return result;
  }

  cancel(): void {
    this.cancelled = true;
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
