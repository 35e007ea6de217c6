#!/usr/bin/env python3
"""One cold start of the app on fresh data, as a timeline of what stands between the process start
and a drawn projects page with the editor's bridge answering.

  xvfb-run -a -s "-screen 0 1920x1080x24" \\
      python3 bench/cold-start/timeline.py build/apps/desktop/zentu-desktop [--rounds 1]

Milliseconds from the moment the process is started: the window shown (xdotool), the network and
web processes spawned (their processes appear in the app's session), the document requested and
answered, every file the page's resource timing lists (the web view lists none for the app's own
scheme), the page's paint marks, the state the page was in when its load finished (hydrated, list drawn,
bridge status) and then each change of that state, the first /api/health answer and the first
answer of the editor's own bridge.
"""
import argparse
import http.client
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_cold_start import APP_READY, bridge_watch, free_port, stop_app  # noqa: E402

# Runs at the end of the first load: reports the navigation and resource timings, then follows the
# page's state (hydrated, list drawn, bridge status) until the list is drawn and the bridge is ready.
HOOK = """
const ready = %s;
const hydrated = () => { const el = document.querySelector('[data-page], body > div'); return Boolean(el) && Object.keys(el).some((k) => k.startsWith('__react')); };
const state = () => ({ hydrated: hydrated(), drawn: ready(), status: String(window.__ZENTU_AI_BRIDGE_STATUS__), fallback: window.__ZENTU_AI_BRIDGE_STATUS__ === 'fallback_indexeddb_ready' });
const changes = [];
let last = '';
const t0 = Date.now();
for (;;) {
  const s = state();
  const key = JSON.stringify(s);
  if (key !== last) { changes.push({ at: Date.now(), ...s }); last = key; }
  if ((s.drawn && s.status === 'ready' && !s.fallback) || Date.now() - t0 > 30000) break;
  await new Promise((r) => setTimeout(r, 5));
}
const origin = performance.timeOrigin;
const nav = performance.getEntriesByType('navigation')[0] || {};
const at = (ms) => (ms ? origin + ms : null);
return {
  origin,
  navigation: { requestStart: at(nav.requestStart), responseEnd: at(nav.responseEnd), domInteractive: at(nav.domInteractive),
                domContentLoaded: at(nav.domContentLoadedEventEnd), load: at(nav.loadEventEnd) },
  paints: performance.getEntriesByType('paint').map((p) => ({ name: p.name, at: origin + p.startTime })),
  resources: performance.getEntriesByType('resource').map((r) => ({ name: r.name.replace(/^[a-z]+:\\/\\/[^/]+/, ''), start: origin + r.startTime,
                end: origin + r.responseEnd, size: r.decodedBodySize || r.encodedBodySize || 0 })),
  changes,
};
"""


def process_watch(session, t0, result, stop):
    """Notes when the web view's helper processes first appear in the app's session."""
    while not stop.is_set():
        out = subprocess.run(["ps", "-o", "args=", "-s", str(session)], capture_output=True, text=True).stdout
        for name in ("WebKitNetworkProcess", "WebKitWebProcess"):
            if name in out and name not in result:
                result[name] = (time.time() - t0) * 1000
        if len(result) == 2:
            return
        time.sleep(0.005)


def window_watch(title, t0, result, stop):
    while not stop.is_set():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                             capture_output=True, text=True).stdout.split()
        if out:
            result["shown"] = (time.time() - t0) * 1000
            return
        time.sleep(0.01)


def run(app, timeout):
    state = tempfile.mkdtemp(prefix="zentu-timeline-")
    hook = os.path.join(state, "hook.js")
    with open(hook, "w") as f:
        f.write(HOOK % APP_READY)
    port = free_port()
    env = dict(os.environ, XDG_DATA_HOME=f"{state}/data", XDG_CACHE_HOME=f"{state}/cache",
               XDG_CONFIG_HOME=f"{state}/config", ZENTU_HTTP_PORT=str(port), ZENTU_MCP_PORT=str(free_port()),
               ZENTU_TEST_PAGE_SCRIPT=hook)
    result, procs, stop = {}, {}, threading.Event()
    t0 = time.time()
    proc = subprocess.Popen(["dbus-run-session", "--", os.path.abspath(app)], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, start_new_session=True)
    watchers = [threading.Thread(target=window_watch, args=("墨维AI剪辑", t0, result, stop)),
                threading.Thread(target=bridge_watch, args=(port, t0, result, stop)),
                threading.Thread(target=process_watch, args=(proc.pid, t0, procs, stop))]
    for w in watchers:
        w.start()
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(proc.stderr), daemon=True)
    reader.start()
    page = None
    deadline = time.time() + timeout
    try:
        while page is None and time.time() < deadline:
            for line in list(lines):
                if line.startswith("zentu-test-hook: "):
                    page = json.loads(line.split(": ", 1)[1])
            time.sleep(0.05)
        while "bridge" not in result and time.time() < deadline:
            time.sleep(0.05)
    finally:
        stop_app(proc, watchers, stop, state)

    rows = []
    rel = lambda ms: ms - t0 * 1000
    for key, label in (("shown", "window shown"), ("health", "first /api/health answer"),
                       ("bridge", "first editor-bridge answer")):
        if key in result:
            rows.append((result[key], label))
    for name, ms in procs.items():
        rows.append((ms, f"{name} spawned"))
    if page:
        rows.append((rel(page["origin"]), "document navigation started"))
        for key, value in page["navigation"].items():
            if value:
                rows.append((rel(value), f"document {key}"))
        for p in page["paints"]:
            rows.append((rel(p["at"]), p["name"]))
        for r in page["resources"]:
            rows.append((rel(r["end"]), f"  served {r['name']} ({r['size'] / 1024:.0f} kB, asked at {rel(r['start']):.0f})"))
        for c in page["changes"]:
            rows.append((rel(c["at"]), f"page: hydrated={c['hydrated']} drawn={c['drawn']} bridge={c['status']}"
                                        f"{' (fallback)' if c['fallback'] else ''}"))
    for ms, label in sorted(rows):
        print(f"{ms:8.0f}  {label}")
    if page:
        total = sum(r["size"] for r in page["resources"])
        print(f"\n{len(page['resources'])} files fetched, {total / 1024:.0f} kB decoded")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()
    for i in range(args.rounds):
        if i:
            print()
        run(args.app, args.timeout)


if __name__ == "__main__":
    main()
