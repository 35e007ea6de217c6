// Where the page's AI work spent its time, from its User Timing measures ("zentu-ai:<stage>", with
// the asset in `detail.asset` where there is one): per stage the count, the summed time and the wall
// time its measures cover (less than the sum when they ran side by side), and the time per asset.

/** Seconds covered by the union of [start, start + duration) intervals. */
function coveredSeconds(measures) {
  const spans = measures.map((m) => [m.start, m.start + m.duration]).sort((a, b) => a[0] - b[0]);
  let covered = 0;
  let end = -Infinity;
  for (const [s, e] of spans) {
    if (e <= end) continue;
    covered += e - Math.max(s, end);
    end = e;
  }
  return covered / 1000;
}

export function pageBreakdown(measures) {
  const stages = new Map();
  for (const m of [...measures].sort((a, b) => a.start - b.start)) {
    const stage = m.name.slice('zentu-ai:'.length);
    if (!stages.has(stage)) stages.set(stage, []);
    stages.get(stage).push(m);
  }
  return [...stages.entries()].map(([stage, list]) => {
    const perAsset = new Map();
    for (const m of list) {
      const asset = m.detail && typeof m.detail.asset === 'string' ? m.detail.asset : null;
      if (asset !== null) perAsset.set(asset, (perAsset.get(asset) ?? 0) + m.duration / 1000);
    }
    return {
      stage,
      count: list.length,
      sumSeconds: list.reduce((sum, m) => sum + m.duration, 0) / 1000,
      wallSeconds: coveredSeconds(list),
      perAsset: [...perAsset.entries()],
    };
  });
}

export function printBreakdown(rows) {
  if (rows.length === 0) {
    console.log('  the page reported no timings of its own');
    return;
  }
  console.log('  the page\'s own timings (stage: count, summed, wall covered; per asset):');
  for (const row of rows) {
    const depth = row.stage.split(':').length - 1;
    const assets = row.perAsset.map(([name, s]) => `${name} ${s.toFixed(1)}`).join(', ');
    console.log(
      `    ${'  '.repeat(depth)}${row.stage.padEnd(30 - 2 * depth)} ${String(row.count).padStart(3)}× ` +
        `${row.sumSeconds.toFixed(1).padStart(6)} s ${row.wallSeconds.toFixed(1).padStart(6)} s${assets ? `  (${assets})` : ''}`,
    );
  }
}
