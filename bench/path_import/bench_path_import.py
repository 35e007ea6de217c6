#!/usr/bin/env python3
"""Benchmark: importing a large video by path in the real window.

Starts the app (under Xvfb with a session bus, as the end-to-end tests do); a page script
(import_page.js, run by the shell's test hook) authorizes the clip's folder and imports one video
of about 1 GB by `tauriPath` through the page's agent bridge, as an agent's import does, but
without the HTTP route's 120 s limit. Reports when each import stage began and ended and the peak
resident memory (kernel high-water mark, and samples every 50 ms) of the app process, the web
process and the network process.

usage: bench_path_import.py <zentu-desktop> [size in MB, default 1024]
       (run inside: xvfb-run -a dbus-run-session -- python3 bench_path_import.py ...)
The clip is kept in $ZENTU_BENCH_CACHE (default /tmp/zentu-bench) and made once per size.
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests", "e2e"))
import e2e_support  # noqa: E402
from e2e_support import App, app_env, free_port  # noqa: E402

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

    e2e_support.TIMEOUT = 1800  # the page script answers when the import has ended
    with tempfile.TemporaryDirectory(prefix="zentu-bench-import-") as work:
        with open(os.path.join(HERE, "import_page.js"), encoding="utf-8") as f:
            body = (f"window.__zentuBenchFolder = {json.dumps(folder)};\n"
                    f"window.__zentuBenchClip = {json.dumps(clip)};\n" + f.read())
        hook = os.path.join(work, "import_page.js")
        with open(hook, "w", encoding="utf-8") as f:
            f.write(body)
        app = App(binary, app_env(work, free_port(), free_port(), ZENTU_TEST_PAGE_SCRIPT=hook), echo_width=200)
        sampler = Sampler(app.proc.pid)
        try:
            app.wait_line(lambda l: "HTTP Server" in l, "HTTP start")
            time.sleep(1.0)
            sampler.sample()
            before = dict(sampler.peak)
            sampler.start()
            line = app.wait_line(lambda l: l.startswith("zentu-test-hook: ") and '"again"' not in l, "from the page script")
            sampler.stop_flag.set()
            sampler.join()
            sampler.sample()
        finally:
            app.stop()

    result = json.loads(line[len("zentu-test-hook: "):])
    stages = result.get("stages", [])
    ok = result.get("imported") == 1 and not result.get("failed")
    print(f"file: {size / 1e6:.0f} MB; import {'ok' if ok else 'FAILED'}")
    at = dict(stages)
    end = at.get("done", 0)
    read = at.get("read")
    # read: shell reads until the bytes are whole; probe: decoding the clip into an asset;
    # store: the bytes into the origin-private file system and the project saved.
    for name, start, stop in [("read", 0, read), ("probe", read, at.get("registered", at.get("failed"))),
                              ("store", at.get("registered"), end)]:
        if start is not None and stop is not None:
            print(f"  {name:<6} {(stop - start) / 1000:7.1f} s")
    print(f"  total  {end / 1000:7.1f} s")
    if read:
        print(f"  read through the shell: {size / 1e6 / (read / 1000):.1f} MB/s")
    if not ok:
        print(f"  failed: {json.dumps(result.get('failed'), ensure_ascii=False)[:600]}")
    for name in sorted(sampler.peak):
        print(f"  peak RSS {name:<24} {sampler.peak[name] / 1024:8.0f} MB (at start {before.get(name, 0) / 1024:6.0f} MB)")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
