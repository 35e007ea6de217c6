#!/usr/bin/env python3
"""Benchmark: importing a large video by path in the real window, beside `cp` and `ffprobe` of
the same file in the same run.

For each size, a clip is generated once (random 720p frames at a very low quantizer; from 4096 MB
on a 1080p test pattern with a tone at a constant high bit rate; kept in $ZENTU_BENCH_CACHE,
default /tmp/zentu-bench). Then, in this order so every reader finds the file
in the page cache alike: `cp` of the clip to a scratch folder and `ffprobe` of it (wall time and
peak resident memory of each process), then the app on fresh data: a page script (import_page.js,
run by the shell's test hook) authorizes the clip's folder and imports it by `tauriPath` through
the page's agent bridge, as the HTTP route and the MCP tool do, without their time limits. The
import's stages and the peak resident memory of the app, web and network processes (above their
level at rest, taken with the editor loaded and idle) are printed.

usage: bench_path_import.py <zentu-desktop> [size in MB ...]   (default: 200 1024)
       (run inside: xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- python3 ...)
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
from e2e_support import App, app_env, free_port, wait_status  # noqa: E402

FRAME_BYTES = 2_150_000  # what one random 1280x720 frame costs at quantizer 4


# From this size on a clip is a test pattern with a tone at a high bit rate: random frames would
# take hours to encode, and the sound exercises the audio read of a large file.
PATTERN_FROM_MB = 4096
PATTERN_SECONDS = 300


def make_pattern_clip(path, megabytes):
    kbits = megabytes * 8_000 // PATTERN_SECONDS
    subprocess.run(
        ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size=1920x1080:rate=30:duration={PATTERN_SECONDS}",
         "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=48000:duration={PATTERN_SECONDS}",
         "-c:v", "libx264", "-preset", "ultrafast", "-b:v", f"{kbits}k", "-minrate", f"{kbits}k",
         "-maxrate", f"{kbits}k", "-bufsize", f"{kbits // 2}k", "-x264-params", "nal-hrd=cbr:filler=1",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-f", "mp4", path + ".part"],
        check=True)
    os.replace(path + ".part", path)


def make_clip(path, megabytes):
    if megabytes >= PATTERN_FROM_MB:
        return make_pattern_clip(path, megabytes)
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


def run_measured(argv):
    """Wall time (s) and peak resident memory (MB) of one child process."""
    started = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0, f"{argv[0]} failed"
    return time.monotonic() - started, usage.ru_maxrss / 1024


def clip_for(megabytes):
    cache = os.environ.get("ZENTU_BENCH_CACHE", "/tmp/zentu-bench")
    folder = os.path.join(cache, f"media-{megabytes}")
    os.makedirs(folder, exist_ok=True)
    clip = os.path.join(folder, "pattern.mp4" if megabytes >= PATTERN_FROM_MB else "big.mp4")
    if not os.path.exists(clip):
        started = time.monotonic()
        make_clip(clip, megabytes)
        print(f"made {clip} in {time.monotonic() - started:.1f} s")
    return folder, clip


def wait_editor_idle(app, http_port):
    """Waits until the app's HTTP server is up and its page bridge ready, then a moment more."""
    app.wait_line(lambda l: "HTTP Server" in l, "HTTP start")
    wait_status(http_port, lambda s: isinstance(s["frontend_status"], dict)
                and s["frontend_status"].get("bridgeStatus") == "ready", "the page bridge ready")
    time.sleep(2.0)


def sample_from_rest(pid):
    """Each of the app's processes' resident memory now (its level at rest), and a sampler of
    their peaks started from here."""
    sampler = Sampler(pid)
    sampler.sample()
    rest = {name: status_kb(child, "VmRSS") for child, name in sampler.names.items()}
    sampler.start()
    return sampler, rest


def import_in_app(binary, folder, clip):
    e2e_support.TIMEOUT = 1800  # the page script answers when the import has ended
    with tempfile.TemporaryDirectory(prefix="zentu-bench-import-") as work:
        with open(os.path.join(HERE, "import_page.js"), encoding="utf-8") as f:
            body = (f"window.__zentuBenchFolder = {json.dumps(folder)};\n"
                    f"window.__zentuBenchClip = {json.dumps(clip)};\n" + f.read())
        hook = os.path.join(work, "import_page.js")
        with open(hook, "w", encoding="utf-8") as f:
            f.write(body)
        http_port = free_port()
        app = App(binary, app_env(work, http_port, free_port(), ZENTU_TEST_PAGE_SCRIPT=hook), echo_width=200)
        try:
            # The level at rest is the editor's, loaded and idle: the page script waits a few
            # seconds after its bridge is ready before it imports.
            wait_editor_idle(app, http_port)
            sampler, rest = sample_from_rest(app.proc.pid)
            line = app.wait_line(lambda l: l.startswith("zentu-test-hook: ") and '"again"' not in l, "from the page script")
            sampler.stop_flag.set()
            sampler.join()
            sampler.sample()
        finally:
            app.stop()
    return json.loads(line[len("zentu-test-hook: "):]), sampler.peak, rest


def print_stages(stages):
    """read: the bytes from the shell into storage; probe: reading the clip into an asset; store:
    the asset's bytes (where not stored while read) and record, and the project saved."""
    read = stages.get("read")
    for name, start, stop in [("read", 0, read), ("probe", read, stages.get("registered", stages.get("failed"))),
                              ("store", stages.get("registered"), stages.get("done"))]:
        if start is not None and stop is not None:
            print(f"    {name:<6} {(stop - start) / 1000:7.2f} s")


def bench_size(binary, megabytes):
    folder, clip = clip_for(megabytes)
    size = os.path.getsize(clip)
    # Writes of an earlier run still on their way to the disk would slow this one's copies.
    os.sync()
    with tempfile.TemporaryDirectory(prefix="zentu-bench-cp-") as scratch:
        cp_time, cp_peak = run_measured(["cp", clip, os.path.join(scratch, "copy.mp4")])
    probe_time, probe_peak = run_measured(["ffprobe", "-v", "error", "-show_format", "-show_streams", clip])
    result, peak, rest = import_in_app(binary, folder, clip)

    stages = dict(result.get("stages", []))
    ok = result.get("imported") == 1 and not result.get("failed")
    total = stages.get("done", 0) / 1000
    print(f"\n{size / 1e6:.0f} MB clip: import {'ok' if ok else 'FAILED'}"
          f" ({result.get('width')}x{result.get('height')}, {result.get('durationSeconds') or 0:.1f} s, "
          f"sound: {result.get('hasAudio')})")
    print(f"  cp       {cp_time:7.2f} s  {size / 1e6 / cp_time:8.0f} MB/s  peak {cp_peak:6.0f} MB")
    print(f"  ffprobe  {probe_time:7.2f} s  {'':>13}  peak {probe_peak:6.0f} MB")
    print(f"  import   {total:7.2f} s  {size / 1e6 / total if total else 0:8.0f} MB/s  "
          f"({total / cp_time:.0f}x cp, {total / probe_time:.1f}x ffprobe)")
    print_stages(stages)
    if not ok:
        print(f"  failed: {json.dumps(result.get('failed'), ensure_ascii=False)[:600]}")
    picked = result.get("picked")
    if picked:
        # The same clip as the File the 导入 dialog gives: probed from disk, then stored with its record.
        picked_stages = dict(picked.get("stages", []))
        picked_ok = picked.get("imported") == 1 and not picked.get("failed")
        ok = ok and picked_ok
        took = picked_stages.get("done", 0) / 1000
        print(f"  picked   {took:7.2f} s  {size / 1e6 / took if took else 0:8.0f} MB/s  "
              f"({took / cp_time:.0f}x cp){'' if picked_ok else '  FAILED'}")
        print_stages(picked_stages)
        if not picked_ok:
            print(f"  failed: {json.dumps(picked.get('failed'), ensure_ascii=False)[:600]}")
    for name in sorted(peak):
        print(f"  peak RSS {name:<24} {peak[name] / 1024:7.0f} MB, "
              f"{(peak[name] - rest.get(name, 0)) / 1024:+6.0f} MB above rest")
    return ok


def main():
    binary = sys.argv[1]
    sizes = [int(a) for a in sys.argv[2:]] or [200, 1024]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    ok = all([bench_size(binary, mb) for mb in sizes])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
