// The notices the person sees: every toast the editor's toast service and the page's toast area are
// asked to show during a run, with the step it came at. The test file routes the page's toast
// module (`@/ui/kit/toaster`) here; the editor is built with `editorToast` as its toast service.
import type { ToastService } from '@/editor/core/services';

export interface Notice {
  step: number;
  /** When it was shown (virtual ms). */
  at: number;
  text: string;
}

const shown: Notice[] = [];
let step = 0;
let clock: () => number = () => 0;

const note = (message: unknown, options?: { description?: string }) =>
  void shown.push({ step, at: clock(), text: `${String(message)}${options?.description ? ` — ${options.description}` : ''}` });

export const notices = {
  /** Starts a run's record. */
  reset(now: () => number = () => 0): void {
    shown.length = 0;
    step = 0;
    clock = now;
  },
  /** The step the next notices belong to. */
  at(next: number): void {
    step = next;
  },
  list(): ReadonlyArray<Notice> {
    return shown;
  },
};

export const editorToast: ToastService = { error: note, info: note };

/** Stands in for the page's toast module (sonner's `toast` and the `Toaster` area). */
export const toasterModule = {
  toast: Object.assign((message: unknown) => note(message), {
    error: note,
    info: note,
    success: note,
    warning: note,
    message: note,
    promise: () => undefined,
    dismiss: () => undefined,
  }),
  Toaster: () => null,
};
