#!/usr/bin/env python3
"""`scripts/run` with nothing changed, to a listening /api/health, against starting the built
executable directly (the reference: what is left once the build step does nothing), in turns.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- python3 bench/run/run_bench.py [runs]

The tree is built once first; each start gets fresh data folders and its own ports.
"""
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
binary = os.path.join(os.environ.get("BUILD_DIR", os.path.join(root, "build")), "apps/desktop/zentu-desktop")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def time_to_health(cmd):
    data = tempfile.mkdtemp(prefix="zentu-run-bench-")
    port = free_port()
    env = dict(os.environ, XDG_DATA_HOME=f"{data}/data", XDG_CACHE_HOME=f"{data}/cache",
               XDG_CONFIG_HOME=f"{data}/config", ZENTU_HTTP_PORT=str(port), ZENTU_MCP_PORT=str(free_port()))
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        while True:
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/health", timeout=2) as r:
                    if r.status == 200:
                        return time.perf_counter() - t0
            except OSError:
                if proc.poll() is not None:
                    raise RuntimeError(f"{cmd[0]} ended with {proc.returncode}")
                time.sleep(0.01)
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    subprocess.run([os.path.join(root, "scripts/build")], check=True, stdout=subprocess.DEVNULL)
    script, direct = [], []
    for _ in range(runs):
        script.append(time_to_health([os.path.join(root, "scripts/run")]))
        direct.append(time_to_health([binary]))
    med_s, med_d = statistics.median(script), statistics.median(direct)
    print(f"scripts/run to /api/health: median {med_s:.2f} s (min {min(script):.2f}, max {max(script):.2f})")
    print(f"executable to /api/health (reference): median {med_d:.2f} s (min {min(direct):.2f}, max {max(direct):.2f})")
    print(f"build step's share: {med_s - med_d:+.2f} s over {runs} runs")


if __name__ == "__main__":
    main()
