/**
 * How long a person's import of one file may take, in proportion to its size: `INTAKE_BASE_MS`, plus
 * `INTAKE_MS_PER_100_MB` for every 100 MB it holds (begun), to be probed (its metadata and picture
 * read), and as long again for its bytes to be stored. A file that does not finish within its bound
 * is ended with a notice (`intakeTimedOutText`): it joins the project whole or not at all, and the
 * intake it belongs to ends, so no agent waits on it.
 */
export const INTAKE_BASE_MS = 30_000;
export const INTAKE_MS_PER_100_MB = 10_000;
const HUNDRED_MB = 100 * 1024 * 1024;

/** The bound of one stage (the probe, or the store) of a file of `bytes`. */
export function intakeLimitMs(bytes: number): number {
  return INTAKE_BASE_MS + Math.ceil(Math.max(0, bytes) / HUNDRED_MB) * INTAKE_MS_PER_100_MB;
}

/** The notice of a file that took longer than its bound. */
export const intakeTimedOutText = (name: string) => `导入「${name}」超时，没有加入项目`;

/** A stage of a person's import passed its bound. */
export class IntakeTimedOut extends Error {
  constructor(readonly fileName: string) {
    super(intakeTimedOutText(fileName));
  }
}
