#!/usr/bin/env python3
"""Cold start of the app on fresh data beside a minimal page in the same web view, in the same run.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
      python3 bench/cold-start/bench_cold_start.py build/apps/desktop/zentu-desktop [--rounds 7] [--before OTHER_BUILD]

Each round starts the app once (and the build given with --before, once) and the reference program (minimal_page.cpp, compiled on first use
into $ZENTU_BENCH_CACHE, default /tmp/zentu-bench) once, each with empty data folders, one after
the other. Times are milliseconds from the moment the process is started:
- shown: the window is mapped and visible (xdotool);
- drawn: the page's content is on screen (the projects list, its empty state or its load error;
  for the reference, its one heading), two animation frames after it is in the document;
- bridge: the first call answered by the editor's own bridge object (POST /api/bridge listProjects,
  sent as soon as the HTTP port accepts; an answer from the engine's fallback bridge does not count);
- health: the first answered GET /api/health, for comparison.
Frames of the window are sampled from shown until drawn; "blank" counts samples in which the window
is one flat colour, and the colours of those samples are listed.
"""
import argparse
import http.client
import json
import os
import shutil
import socket
import statistics
import subprocess
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
cache = os.environ.get("ZENTU_BENCH_CACHE", "/tmp/zentu-bench")

HOOK = """
const ready = %s;
const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
for (;;) {
  if (ready()) { await painted(); return { drawn: Date.now(), timeOrigin: performance.timeOrigin }; }
  await new Promise((r) => setTimeout(r, 5));
}
"""
APP_READY = """() => {
  const page = document.querySelector('[data-page="projects"]');
  if (!page) return false;
  return Boolean(page.querySelector('[data-view-mode], [data-projects-load-error]')) || page.textContent.includes('还没有项目');
}"""
MINIMAL_READY = "() => Boolean(document.querySelector('[data-minimal-page]'))"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def build_reference():
    os.makedirs(cache, exist_ok=True)
    source = os.path.join(here, "minimal_page.cpp")
    binary = os.path.join(cache, "cold-start-minimal-page")
    if not os.path.exists(binary) or os.path.getmtime(binary) < os.path.getmtime(source):
        flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], text=True).split()
        subprocess.check_call(["g++", "-std=c++20", "-O2", source, "-o", binary, *flags])
    return binary


def window_watch(title, t0, result, stop):
    """Waits for a visible window with this title, then samples its frames until `stop` is set."""
    wid = None
    while not stop.is_set() and wid is None:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                             capture_output=True, text=True).stdout.split()
        if out:
            wid = out[0]
            result["shown"] = (time.time() - t0) * 1000
            break
        time.sleep(0.01)
    samples, blank = 0, []
    while wid and not stop.is_set():
        shot = subprocess.run(["import", "-window", wid, "-resize", "16x16!", "-depth", "8", "txt:-"],
                              capture_output=True, text=True).stdout
        colours = {line.split()[2] for line in shot.splitlines()[1:] if len(line.split()) > 2}
        if colours:
            samples += 1
            if len(colours) == 1:
                blank.append(colours.pop())
    result["samples"] = samples
    result["blank"] = blank


def bridge_watch(port, t0, result, stop):
    while not stop.is_set():
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            conn.request("GET", "/api/health")
            if conn.getresponse().read() and "health" not in result:
                result["health"] = (time.time() - t0) * 1000
            body = json.dumps({"method": "listProjects", "args": {}})
            conn.request("POST", "/api/bridge", body=body, headers={"Content-Type": "application/json"})
            r = conn.getresponse()
            data = r.read()
            conn.close()
            if r.status == 200 and b"fallback_indexeddb" not in data:
                result["bridge"] = (time.time() - t0) * 1000
                return
            result.setdefault("bridge_failures", []).append(f"{r.status} {data[:120]!r}")
            time.sleep(0.05)
        except OSError:
            time.sleep(0.01)


def stop_app(proc, watchers, stop, state):
    """Ends the watchers, then the program's process group, and removes its data folder."""
    stop.set()
    for w in watchers:
        w.join(timeout=10)
    os.killpg(proc.pid, 15)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, 9)
        proc.wait()
    shutil.rmtree(state, ignore_errors=True)


def run_once(cmd, title, ready, with_bridge, timeout):
    state = tempfile.mkdtemp(prefix="zentu-cold-")
    hook = os.path.join(state, "hook.js")
    with open(hook, "w") as f:
        f.write(HOOK % ready)
    port = free_port()
    env = dict(os.environ, XDG_DATA_HOME=f"{state}/data", XDG_CACHE_HOME=f"{state}/cache",
               XDG_CONFIG_HOME=f"{state}/config", ZENTU_HTTP_PORT=str(port), ZENTU_MCP_PORT=str(free_port()),
               ZENTU_TEST_PAGE_SCRIPT=hook)
    result, stop = {}, threading.Event()
    t0 = time.time()
    proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)
    watchers = [threading.Thread(target=window_watch, args=(title, t0, result, stop))]
    if with_bridge:
        watchers.append(threading.Thread(target=bridge_watch, args=(port, t0, result, stop)))
    for w in watchers:
        w.start()
    deadline = time.time() + timeout
    try:
        for line in proc.stderr:
            if line.startswith("zentu-test-hook: ") and "drawn" not in result:
                answer = json.loads(line.split(": ", 1)[1])
                result["drawn"] = answer["drawn"] - t0 * 1000
                result["document"] = answer["timeOrigin"] - t0 * 1000
            if "drawn" in result and (not with_bridge or "bridge" in result):
                break
            if time.time() > deadline:
                break
    finally:
        if with_bridge:
            end = time.time() + max(0, deadline - time.time())
            while "bridge" not in result and time.time() < end:
                time.sleep(0.05)
        stop_app(proc, watchers, stop, state)
    return result


def median(rows, key):
    values = [r[key] for r in rows if key in r]
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--before", help="an earlier build of the app, run in the same rounds for comparison")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()
    reference = build_reference()
    ref_cmd = ["dbus-run-session", "--", reference]
    apps = [("app", os.path.abspath(args.app), [])]
    if args.before:
        apps.insert(0, ("before", os.path.abspath(args.before), []))
    refs = []
    for i in range(args.rounds):
        refs.append(run_once(ref_cmd, "minimal page", MINIMAL_READY, False, args.timeout))
        r = refs[-1]
        line = [f"round {i + 1}: minimal shown {r.get('shown', 0):.0f} document {r.get('document', 0):.0f} "
                f"drawn {r.get('drawn', 0):.0f} blank {len(r.get('blank') or [])}"]
        for name, binary, rows in apps:
            rows.append(run_once(["dbus-run-session", "--", binary], "墨维AI剪辑", APP_READY, True, args.timeout))
            a = rows[-1]
            line.append(f"{name} shown {a.get('shown', 0):.0f} document {a.get('document', 0):.0f} "
                        f"drawn {a.get('drawn', 0):.0f} bridge {a.get('bridge', 0):.0f} health {a.get('health', 0):.0f} "
                        f"blank {len(a.get('blank') or [])}")
        print(" | ".join(line), flush=True)
    print()
    print(f"{'median ms':<12}{'shown':>8}{'document':>10}{'drawn':>8}{'bridge':>8}{'health':>8}")
    for name, rows in [("minimal", refs)] + [(name, rows) for name, _, rows in apps]:
        print(f"{name:<12}{median(rows, 'shown'):>8.0f}{median(rows, 'document'):>10.0f}{median(rows, 'drawn'):>8.0f}"
              f"{median(rows, 'bridge'):>8.0f}{median(rows, 'health'):>8.0f}")
    print()
    for name, _, rows in apps:
        ratio = median(rows, "drawn") / median(refs, "drawn")
        blank = sum(len(r.get("blank") or []) for r in rows)
        print(f"{name}: drawn ratio app/minimal {ratio:.2f} (goal <= 1.5); first editor-bridge answer "
              f"{median(rows, 'bridge'):.0f} ms (goal < 1500); blank window samples {blank} of "
              f"{sum(r.get('samples', 0) for r in rows)}")


if __name__ == "__main__":
    main()
