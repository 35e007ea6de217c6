/** The errors the project lifecycle refuses with, and how a failure reads in a notice. */
import { projectNameProblem, projectNameProblemText, type ProjectNameProblem } from '@/model/project/project-name';

/** An open of a project id that is not stored: "Project with id {id} not found". */
export class ProjectNotFoundError extends Error {
  constructor(readonly projectId: string) {
    super(`Project with id ${projectId} not found`);
  }
}

/** A name no project may take (too long, or holding a control character): nothing is created or renamed. */
export class ProjectNameError extends Error {
  constructor(readonly problem: ProjectNameProblem) {
    super(projectNameProblemText(problem));
  }
}

export function projectNameError(name: string): ProjectNameError | null {
  const problem = projectNameProblem(name);
  return problem ? new ProjectNameError(problem) : null;
}

/** The failure's own words, or `fallback` when it has none. */
export const messageOf = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message ? error.message : fallback;
