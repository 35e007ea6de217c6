#!/usr/bin/env python3
"""What a fresh start's warm-up leaves in the web process, and whether the web process survives it.

Starts each build N times on fresh data folders (the builds take turns), under `--load` busy loops
on as many cores, and for each start: waits for the page's bridge and its warm-up's last step
("zentu-ai:warm:code"), then counts the web process's threads (and its "WebCore: Worker" ones),
reads its resident memory, holds `--hold` seconds more and counts the shell's "web process
crashed/terminated" lines and web processes that were replaced. Prints a line per start and a
summary per build.

    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
        python3 bench/agent-road/warm-census.py BINARY [BINARY ...] [--starts 10] [--load 4] [--hold 10]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "apps", "desktop", "tests", "e2e"))
import e2e_support  # noqa: E402
from e2e_support import App, PageProbe, app_env, free_port, wait_page_bridge  # noqa: E402

PROBE = os.path.join(ROOT, "apps", "desktop", "tests", "e2e", "probe_page.js")
# The page's measures of its AI work (kept from the document's start) and its warnings.
WATCH = """
window.__census = window.__census || [];
if (!window.__censusWatched) {
  window.__censusWatched = true;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries())
      if (e.name.startsWith('zentu-ai:')) window.__census.push([e.name, Math.round(e.startTime), Math.round(e.duration)]);
  }).observe({ type: 'measure', buffered: true });
  const warn = console.warn.bind(console);
  console.warn = (...args) => { window.__census.push(['warn: ' + args.map(String).join(' '), 0, 0]); warn(...args); };
}
"""
WORKER_THREAD = "WebCore: Worker"


def web_processes(app_pid):
    """{pid: (threads' names, resident kB)} of the app's web processes."""
    found = {}
    for pid in e2e_support.web_processes(app_pid):
        try:
            with open(f"/proc/{pid}/status", encoding="utf-8") as f:
                rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
        except (OSError, StopIteration):
            continue  # ended while read
        found[pid] = (e2e_support.thread_names(pid), rss)
    return found


def one_start(binary, hold):
    with tempfile.TemporaryDirectory(prefix="zentu-warm-census-") as work:
        probe = PageProbe()
        script = probe.hook_file(work, PROBE, before=WATCH)
        http_port, mcp_port = free_port(), free_port()
        app = App(binary, app_env(work, http_port, mcp_port, ZENTU_TEST_PAGE_SCRIPT=script), echo_width=0)
        out = {"binary": binary}
        started = time.monotonic()
        try:
            app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
            wait_page_bridge(http_port)
            out["bridge_s"] = round(time.monotonic() - started, 1)
            first = set(web_processes(app.proc.pid))
            measures = probe.wait("window.__census.some((m) => m[0] === 'zentu-ai:warm:code') && window.__census",
                                  "the warm-up", 240)
            out["warm_s"] = round(time.monotonic() - started, 1)
            time.sleep(1)
            procs = web_processes(app.proc.pid)
            out["threads"] = sum(len(n) for n, _ in procs.values())
            out["workers"] = sum(n.count(WORKER_THREAD) for n, _ in procs.values())
            out["rss_mb"] = round(sum(r for _, r in procs.values()) / 1024)
            out["measures"] = measures
            time.sleep(hold)
            after = web_processes(app.proc.pid)
            out["workers_after_hold"] = sum(n.count(WORKER_THREAD) for n, _ in after.values())
            out["rss_after_hold_mb"] = round(sum(r for _, r in after.values()) / 1024)
            out["replaced"] = len(set(after) - first)
        except AssertionError as e:
            out["error"] = str(e)
        finally:
            with app.cond:
                lines = list(app.lines)
            out["crash_lines"] = [l for l in lines if "web process" in l and ("crashed" in l or "terminated" in l or "memory limit" in l)]
            out["exit"] = app.proc.poll()
            app.stop()
            probe.close()
        return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binaries", nargs="+")
    ap.add_argument("--starts", type=int, default=10)
    ap.add_argument("--load", type=int, default=4, help="busy loops beside the app")
    ap.add_argument("--hold", type=float, default=10)
    ap.add_argument("--out")
    args = ap.parse_args()
    loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(args.load)]
    runs = []
    try:
        for i in range(args.starts):
            for binary in args.binaries:
                run = one_start(os.path.abspath(binary), args.hold)
                run["load"] = os.getloadavg()[0]
                runs.append(run)
                warm = [m for m in run.get("measures", []) if m[0] in ("zentu-ai:warm:ocr", "zentu-ai:warm:code")]
                starts = [m[2] for m in run.get("measures", []) if m[0] == "zentu-ai:ocr:start"]
                print(f"{i + 1:2} {binary[-40:]:40} bridge {run.get('bridge_s')} s, warm-up done {run.get('warm_s')} s "
                      f"{[(m[0][9:], m[2]) for m in warm]} ms, OCR starts {starts} ms; web threads {run.get('threads')}, "
                      f"workers {run.get('workers')} ({run.get('workers_after_hold')} after {args.hold:.0f} s), "
                      f"RSS {run.get('rss_mb')} MB ({run.get('rss_after_hold_mb')}); crash lines {len(run['crash_lines'])}, "
                      f"replaced {run.get('replaced')}, load {run['load']:.1f}{'; ' + run['error'] if 'error' in run else ''}",
                      flush=True)
    finally:
        for p in loops:
            p.kill()
            p.wait()
    print()
    for binary in args.binaries:
        mine = [r for r in runs if r["binary"] == os.path.abspath(binary)]
        ok = [r for r in mine if "rss_mb" in r]
        med = lambda xs: sorted(xs)[len(xs) // 2] if xs else None  # noqa: E731
        print(f"{binary}: {len(mine)} starts, {sum(len(r['crash_lines']) for r in mine)} crash lines, "
              f"{sum(r.get('replaced') or 0 for r in mine)} replaced web processes, {len(mine) - len(ok)} failed; "
              f"median workers {med([r['workers'] for r in ok])}, threads {med([r['threads'] for r in ok])}, "
              f"RSS {med([r['rss_mb'] for r in ok])} MB (after the hold {med([r['rss_after_hold_mb'] for r in ok])} MB)")
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            json.dump(runs, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
