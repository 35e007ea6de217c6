#!/usr/bin/env python3
"""Benchmark: importing a large video by path in the real window.

Starts the app (under Xvfb with a session bus, as the end-to-end tests do), authorizes a folder,
creates a project and imports one video of about 1 GB by `tauriPath` over the HTTP API. Reports
the wall time of the import call and the peak resident memory of the app process, of the web
process and of the network process (sampled every 50 ms, and their kernel high-water marks).

usage: bench_path_import.py <zentu-desktop> [size in MB, default 1024]
       (run inside: xvfb-run -a dbus-run-session -- python3 bench_path_import.py ...)
The clip is kept in $ZENTU_BENCH_CACHE (default /tmp/zentu-bench) and made once per size.
"""
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests", "e2e"))
from e2e_support import App, app_env, free_port, http, wait_status  # noqa: E402

FRAME_BYTES = 2_150_000  # what one random 1280x720 frame costs at quantizer 4


def make_clip(path, megabytes):
    frames = max(30, megabytes * 1_000_000 // FRAME_BYTES)
    subprocess.run(
        ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1280x720", "-r", "30",
         "-i", "/dev/urandom", "-frames:v", str(frames), "-c:v", "libx264", "-preset", "ultrafast", "-qp", "4",
         "-pix_fmt", "yuv420p", "-f", "mp4", path + ".part"],
        check=True)
    os.replace(path + ".part", path)


def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,comm="], capture_output=True, text=True).stdout
    children, names = {}, {}
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            children.setdefault(int(parts[1]), []).append(int(parts[0]))
            names[int(parts[0])] = parts[2]
    found, todo = {}, [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found[child] = names[child]
            todo.append(child)
    return found


class Sampler(threading.Thread):
    """Peak resident memory per process of the app's tree, by name."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak, self.stop_flag = pid, {}, threading.Event()
        self.names = {pid: "app"}

    def sample(self):
        self.names.update(descendants(self.pid))
        for pid, name in self.names.items():
            rss = status_kb(pid, "VmRSS")
            hwm = status_kb(pid, "VmHWM")
            self.peak[name] = max(self.peak.get(name, 0), rss, hwm)

    def run(self):
        while not self.stop_flag.is_set():
            self.sample()
            time.sleep(0.05)


def main():
    binary = sys.argv[1]
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    cache = os.environ.get("ZENTU_BENCH_CACHE", "/tmp/zentu-bench")
    folder = os.path.join(cache, f"media-{megabytes}")
    os.makedirs(folder, exist_ok=True)
    clip = os.path.join(folder, "big.mp4")
    if not os.path.exists(clip):
        started = time.monotonic()
        make_clip(clip, megabytes)
        print(f"made {clip} in {time.monotonic() - started:.1f} s")
    size = os.path.getsize(clip)

    with tempfile.TemporaryDirectory(prefix="zentu-bench-import-") as work:
        http_port = free_port()
        app = App(binary, app_env(work, http_port, free_port()), echo_width=200)
        try:
            app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
            wait_status(http_port, lambda s: isinstance(s["frontend_status"], dict)
                        and s["frontend_status"].get("bridgeStatus") == "ready", "the page bridge ready")
            assert http(http_port, "POST", "/api/local-media/authorize", {"path": folder})[0] == 200
            assert http(http_port, "POST", "/api/projects/create", {"name": "bench"})[0] == 200
            sampler = Sampler(app.proc.pid)
            sampler.sample()
            before = dict(sampler.peak)
            sampler.start()
            started = time.monotonic()
            code, result = http(http_port, "POST", "/api/media/import",
                                {"media": [{"id": "big", "name": "big.mp4", "tauriPath": clip}]}, timeout=300)
            elapsed = time.monotonic() - started
            answered = elapsed
            if code == 408:
                # The HTTP route stops waiting after 120 s; the page goes on. Time it to the asset.
                while time.monotonic() - started < 900:
                    c, snap = http(http_port, "GET", "/api/projects/snapshot")
                    if c == 200 and any(m.get("name") == "big.mp4" for m in snap.get("media", [])):
                        break
                    time.sleep(0.5)
                elapsed = time.monotonic() - started
            time.sleep(0.5)
            sampler.stop_flag.set()
            sampler.join()
            sampler.sample()
        finally:
            app.stop()

    ok = code == 200 and isinstance(result, dict) and not result.get("failed")
    print(f"file: {size / 1e6:.0f} MB; HTTP answer {code} after {answered:.1f} s; "
          f"asset in the project after {elapsed:.1f} s ({size / 1e6 / elapsed:.1f} MB/s)")
    if code not in (200, 408):
        print(f"  answer ({code}): {str(result)[:600]}")
    for name in sorted(sampler.peak):
        print(f"  peak RSS {name:<24} {sampler.peak[name] / 1024:8.0f} MB (at start {before.get(name, 0) / 1024:6.0f} MB)")
    return 0 if ok or code == 408 else 1


if __name__ == "__main__":
    sys.exit(main())
