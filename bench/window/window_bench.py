#!/usr/bin/env python3
"""Bridge calls through the real window, each figure beside its reference from the same run.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
      python3 bench/window/window_bench.py build/apps/desktop/zentu-desktop [--memory-calls 10000] [--idle 900]

Figures:
- launch: process start to the first answered bridge call (POST /api/bridge getCapabilities);
  reference: process start to the first answered GET /api/health.
- sequential: p50/p99 of 200 calls one after another, for getCapabilities (the engine answers it)
  and listProjects (the page's bridge answers it); reference: GET /api/health.
- concurrent: calls/s with 8 and 64 clients (one keep-alive connection each); reference: health.
- memory: the web process's resident memory before, after N bridge calls and after an idle time.
"""
import argparse
import http.client
import json
import os
import statistics
import subprocess
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Client:
    def __init__(self, port):
        self.port = port
        self.conn = None

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        for attempt in range(2):
            if self.conn is None:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
            try:
                self.conn.request(method, path, body=data, headers={"Content-Type": "application/json"})
                r = self.conn.getresponse()
                payload = r.read()
                if r.getheader("Connection", "").lower() == "close":
                    self.conn.close()
                    self.conn = None
                return r.status, payload
            except (ConnectionError, http.client.HTTPException, OSError):
                if self.conn:
                    self.conn.close()
                self.conn = None
                if attempt:
                    raise


PAD = {"args": {}}


def bridge(client, method):
    code, body = client.request("POST", "/api/bridge", {"method": method, "args": PAD["args"]})
    if code != 200:
        raise RuntimeError(f"{method}: {code} {body[:200]!r}")
    return body


def health(client):
    code, _ = client.request("GET", "/api/health")
    if code != 200:
        raise RuntimeError(f"health: {code}")


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def timed(fn, n):
    out = []
    for _ in range(n):
        t = time.perf_counter()
        fn()
        out.append((time.perf_counter() - t) * 1000)
    return out


def concurrent(port, clients, per_client, fn):
    errors = []
    barrier = threading.Barrier(clients + 1)

    def work():
        c = Client(port)
        barrier.wait()
        try:
            for _ in range(per_client):
                fn(c)
        except Exception as e:  # noqa: BLE001
            errors.append(str(e))

    threads = [threading.Thread(target=work) for _ in range(clients)]
    for t in threads:
        t.start()
    barrier.wait()
    t0 = time.perf_counter()
    for t in threads:
        t.join()
    elapsed = time.perf_counter() - t0
    if errors:
        raise RuntimeError(errors[0])
    return clients * per_client / elapsed


def web_process_rss_kb(app_pid):
    """Resident memory of the app's WebKitWebProcess (the page), in KiB."""
    out = subprocess.run(["ps", "-eo", "pid,ppid,rss,comm"], capture_output=True, text=True).stdout.split("\n")[1:]
    rows = [line.split(None, 3) for line in out if line.strip()]
    children = {}
    for pid, ppid, rss, comm in rows:
        children.setdefault(int(ppid), []).append((int(pid), int(rss), comm))
    stack, found = [app_pid], []
    while stack:
        for pid, rss, comm in children.get(stack.pop(), []):
            stack.append(pid)
            if comm.startswith("WebKitWebProces"):
                found.append(rss)
    return max(found) if found else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--sequential", type=int, default=200)
    ap.add_argument("--memory-calls", type=int, default=10000)
    ap.add_argument("--idle", type=float, default=900, help="seconds of idle after the memory calls")
    ap.add_argument("--pad-bytes", type=int, default=0, help="arguments of this size on the memory calls")
    ap.add_argument("--memory-only", action="store_true")
    ap.add_argument("--warmup-calls", type=int, default=0, help="calls made before the memory's first reading")
    ap.add_argument("--memory-method", default="listProjects", help="the method the memory calls use")
    args = ap.parse_args()

    data = tempfile.mkdtemp(prefix="zentu-window-bench-")
    port, mcp = free_port(), free_port()
    env = dict(os.environ, XDG_DATA_HOME=f"{data}/data", XDG_CACHE_HOME=f"{data}/cache",
               XDG_CONFIG_HOME=f"{data}/config", ZENTU_HTTP_PORT=str(port), ZENTU_MCP_PORT=str(mcp),
               LIBGL_ALWAYS_SOFTWARE="1")
    t0 = time.perf_counter()
    app = subprocess.Popen([args.binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        c = Client(port)
        health_at = None
        while health_at is None:
            try:
                health(c)
                health_at = time.perf_counter() - t0
            except Exception:  # noqa: BLE001
                time.sleep(0.01)
        while True:
            try:
                bridge(c, "getCapabilities")
                first_call_at = time.perf_counter() - t0
                break
            except RuntimeError:
                time.sleep(0.01)
        print(f"launch: first answered bridge call {first_call_at * 1000:.0f} ms after start "
              f"(reference: first /api/health {health_at * 1000:.0f} ms)")

        # Let the editor publish its bridge before timing the page's own methods (the engine's
        # fallback bridge, there from the document's start, also sets `zentuAI`).
        deadline = time.time() + 30
        while time.time() < deadline:
            body = json.loads(c.request("GET", "/api/bridge/status")[1])
            if (body["bridge"].get("frontend_status") or {}).get("bridgeStatus") == "ready":
                break
            time.sleep(0.1)
        for _ in range(20):
            bridge(c, "listProjects")

        if args.memory_only:
            args.sequential = 0
        ref = timed(lambda: health(c), args.sequential) or [0]
        print(f"sequential health (reference): p50 {percentile(ref, 50):.2f} ms  p99 {percentile(ref, 99):.2f} ms")
        for method in ("getCapabilities", "listProjects"):
            lat = timed(lambda: bridge(c, method), args.sequential) or [0]
            print(f"sequential {method}: p50 {percentile(lat, 50):.2f} ms  p99 {percentile(lat, 99):.2f} ms "
                  f"({args.sequential} calls)")
        for clients in () if args.memory_only else (8, 64):
            per = max(10, 1600 // clients)
            ref_rate = concurrent(port, clients, per, health)
            rate = concurrent(port, clients, per, lambda cl: bridge(cl, "getCapabilities"))
            page_rate = concurrent(port, clients, per, lambda cl: bridge(cl, "listProjects"))
            print(f"{clients} clients: getCapabilities {rate:.0f} calls/s, listProjects {page_rate:.0f} calls/s "
                  f"(reference health {ref_rate:.0f} req/s)")

        if args.memory_calls:
            PAD["args"] = {"pad": "x" * args.pad_bytes} if args.pad_bytes else {}
            if args.warmup_calls:
                concurrent(port, 8, args.warmup_calls // 8, lambda cl: bridge(cl, args.memory_method))
            # The page may still be starting (the engine answers from the document's start): the
            # first reading waits until the web process stops growing on its own.
            before = web_process_rss_kb(app.pid)
            for _ in range(15):
                time.sleep(2)
                now = web_process_rss_kb(app.pid)
                settled = abs(now - before) < 2048
                before = now
                if settled:
                    break
            rate = concurrent(port, 8, args.memory_calls // 8, lambda cl: bridge(cl, args.memory_method))
            after = web_process_rss_kb(app.pid)
            time.sleep(args.idle)
            idle = web_process_rss_kb(app.pid)
            print(f"web process memory: {before / 1024:.0f} MB before, {after / 1024:.0f} MB after "
                  f"{args.memory_calls} calls ({rate:.0f} calls/s), {idle / 1024:.0f} MB after {args.idle:.0f} s idle "
                  f"(growth {(idle - before) / 1024:+.0f} MB)")
    finally:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()


if __name__ == "__main__":
    main()
