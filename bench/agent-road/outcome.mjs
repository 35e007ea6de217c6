// What must not change between builds on the same folder: the analysis each asset got, the plan
// and the rough cut laid from it, the review's gate, and the verdicts of polish, validation and the
// review loop. `compareOutcomes` lists the paths where two runs differ.

const codes = (issues) => (Array.isArray(issues) ? issues.map((i) => i?.code ?? i) : issues);

function analysisOf(summary) {
  const a = summary.analysis ?? {};
  return {
    name: summary.name,
    tags: summary.tags,
    notes: summary.notes,
    transcript: summary.transcript,
    analysisError: summary.analysisError,
    status: a.analysisStatus,
    warnings: a.analysisWarnings,
    durationSeconds: a.durationSeconds,
    size: [a.width, a.height],
    audioMetrics: a.audioMetrics,
    breathPoints: a.breathPoints,
    ocrText: a.ocrText,
    frames: (a.frameInsights ?? []).map((f) => [f.timeSeconds, f.text ?? '', f.visualValueScore]),
    framePack: (a.framePack ?? []).map((f) => [f.timeSeconds, f.purpose, f.visualValueScore]),
    deleteCandidates: a.deleteCandidates,
    valueProfile: a.valueProfile,
  };
}

function validationVerdict(v) {
  if (!v || typeof v !== 'object') return v;
  return {
    ok: v.ok,
    status: v.status,
    agentStatus: v.agentStatus,
    agentNextAction: v.agentNextAction,
    blocking: codes(v.validation?.blockingIssues),
    warnings: codes(v.validation?.warnings),
  };
}

/** `value` with every media id replaced by its asset's name: ids are new in every project. */
function namedIds(value, imported) {
  let text = JSON.stringify(value);
  for (const item of imported ?? []) if (item.mediaId) text = text.split(item.mediaId).join(`<${item.name}>`);
  return text === undefined ? value : JSON.parse(text);
}

export function outcomeOf(run) {
  const r = run.results;
  return namedIds(outcomeFields(r), r.folder?.importResult?.imported);
}

function outcomeFields(r) {
  const wf = r.folder?.workflow;
  const out = {};
  if (wf) {
    out.folder = {
      status: r.folder.status,
      agentStatus: r.folder.agentStatus,
      agentNextAction: r.folder.agentNextAction,
      imported: (r.folder.importResult?.imported ?? []).map((i) => [i.name, i.type, i.durationSeconds, i.width, i.height, i.hasAudio]),
      failed: r.folder.importResult?.failed,
      assetUnderstanding: wf.assetUnderstanding,
      analyses: (wf.assetSummaries ?? []).map(analysisOf),
      plan: wf.plan,
      applyResult: wf.applyResult,
      finalApplyResult: wf.finalApplyResult,
      reviewIterations: wf.reviewIterations,
      reviews: (wf.reviewHistory ?? []).map((h) => ({ review: { ...h.review, qualityGate: h.review.qualityGate }, applied: h.applied?.reason })),
      validation: wf.validation,
      warnings: wf.warnings,
      missingAssets: wf.missingAssets,
    };
  }
  if (r.polish) out.polish = { status: r.polish.status, steps: (r.polish.steps ?? []).map((s) => [s.step ?? s.name, s.status ?? s.skipped]) };
  if (r.validate) out.validate = validationVerdict(r.validate);
  if (r.review) {
    out.review = {
      status: r.review.status,
      agentStatus: r.review.agentStatus,
      roundCount: r.review.roundCount,
      rounds: (r.review.rounds ?? []).map((round) => ({
        validation: validationVerdict(round.exportValidation),
        gate: round.review?.review?.qualityGate && {
          status: round.review.review.qualityGate.status,
          score: round.review.review.qualityGate.score,
          nextAction: round.review.review.qualityGate.nextAction,
        },
        applied: round.review?.applied?.reason,
      })),
    };
  }
  return out;
}

/** The paths at which two outcomes differ (at most `limit`), each with both values shortened. */
export function compareOutcomes(a, b, limit = 12) {
  const diffs = [];
  const show = (v) => {
    const text = JSON.stringify(v);
    return text === undefined ? 'absent' : text.length > 120 ? `${text.slice(0, 117)}...` : text;
  };
  const walk = (x, y, path) => {
    if (diffs.length >= limit) return;
    if (x && y && typeof x === 'object' && typeof y === 'object' && Array.isArray(x) === Array.isArray(y)) {
      const keys = new Set([...Object.keys(x), ...Object.keys(y)]);
      for (const k of keys) walk(x[k], y[k], `${path}.${k}`);
      return;
    }
    if (JSON.stringify(x) !== JSON.stringify(y)) diffs.push(`${path.slice(1)}: ${show(x)} ≠ ${show(y)}`);
  };
  walk(a, b, '');
  return diffs;
}
