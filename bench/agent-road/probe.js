// Runs in the page after each load (the shell's test hook, as the body of an async function): posts
// the page's own timings of its AI work (User Timing measures named "zentu-ai:…") to the benchmark's
// collector every half second, with absolute start times so that measures of several documents line up.
if (!window.__agentRoadProbe) {
  window.__agentRoadProbe = true;
  const queue = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (!entry.name.startsWith('zentu-ai:')) continue;
      queue.push({ name: entry.name, start: performance.timeOrigin + entry.startTime, duration: entry.duration, detail: entry.detail ?? null });
    }
  }).observe({ type: 'measure', buffered: true });
  // Failures the page only logs (an OCR that gave up, a skipped cloud call) travel as measures of no length.
  for (const level of ['error', 'warn']) {
    const log = console[level].bind(console);
    console[level] = (...args) => {
      const text = args.map((a) => (a instanceof Error ? a.message : typeof a === 'string' ? a : JSON.stringify(a))).join(' ');
      queue.push({ name: `zentu-ai:console-${level}`, start: Date.now(), duration: 0, detail: { text: text.slice(0, 500) } });
      log(...args);
    };
  }
  setInterval(() => {
    if (queue.length === 0) return;
    fetch('http://127.0.0.1:__PORT__/', { method: 'POST', body: JSON.stringify(queue.splice(0)), mode: 'no-cors' }).catch(() => {});
  }, 500);
}
return 'agent road probe on';
