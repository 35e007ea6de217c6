// The person's own switches: 退出项目 from the header's menu (what is typed committed when whole,
// the project saved and closed, the projects page shown), then on the projects page a project
// opened or a new one made, and the editor page shown again. What the person leaves mid-way is
// judged as any switch's: a gesture cannot be held across it (one pair of hands), media still
// coming in land nowhere and the person is told.
import { act } from '@testing-library/react';
import type { PersonOp, Run } from './run';
import type { PersonAct } from './schedule';

/** 退出项目: the editor closes its project once it is readied; the model sees no project open from then. */
export function leave(run: Run, op: PersonOp): void {
  run.model.closing = true;
  const leaving = run.world.leave().finally(() => {
    op.ended = run.step;
    op.endAt = run.world.clock.now();
    if (run.leaving === leaving) run.leaving = null;
  });
  run.leaving = leaving;
  act(() => void leaving);
}

/** On the projects page: opening a stored project, or 新建项目; nothing while the editor still shows one. */
export function openFromProjects(run: Run, op: PersonOp, p: Extract<PersonAct, { act: 'open' | 'create' }>): void {
  const { world, model } = run;
  if (run.leaving || world.editor.project.getActiveOrNull()) {
    op.ended = run.step;
    return void run.log.push('  (the projects page is not shown: nothing opened)');
  }
  if (p.act === 'open') {
    const id = world.ids[p.project];
    op.expected.push(model.expect({ label: `the person opens ${p.project}`, project: null, entry: false, detect: (view) => view.id === id && model.openId !== id, opens: () => model.states.get(id)! }));
    void world.enter(() => world.lifecycle.loadProject({ id }));
  } else {
    op.expected.push(
      model.expect({
        label: `the person's new project ${p.name}`,
        project: null,
        entry: false,
        detect: (view) => !model.states.has(view.id) && view.name === p.name,
        opens: (view) => ({ name: p.name, base: view.base.bg ? { bg: view.base.bg } : {}, extras: [], media: [], canvas: view.canvas }),
      }),
    );
    void world.enter(() => world.lifecycle.createNewProject({ name: p.name }));
  }
  op.ended = run.step;
}

/** The editor page follows the open project: shown again when an agent opened one while the projects page showed. */
export function pageFollows(run: Run): void {
  if (!run.leaving) run.world.showPage();
}
