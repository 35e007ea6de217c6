#!/usr/bin/env python3
"""Playback of a 1080p30 project in the real window: pictures shown per second and the largest lag
between the playhead and the picture shown, beside the reference of the same run (the display
refreshes per second of the idle window), with the web process's CPU per thread while playing.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
      python3 bench/playback/playback_bench.py build/apps/desktop/zentu-desktop [--seconds 10] [--from 0] [--env NAME=VALUE ...]

The project: the default 1920x1080 30 fps canvas with two 10 s 1080p30 H.264 clips one after the
other and a caption, built over the HTTP API and opened in the editor; the page script beside this
file plays it and samples every display refresh (the playhead, the frame on the preview's canvas
as the preview reports it, the timecode beside the play button) while this script samples the web
process's threads over the same time. `--from 7 --seconds 6` starts a few seconds before the cut from
the first clip to the second (at 10 s) and reports the second around the cut on its own as well.
`--same-file` makes both clips pieces of one 30 s file with a key frame every 4 s, as after a split
and a deleted middle: the second piece starts 7.9 s further on in the file, between two key frames.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "apps", "desktop", "tests", "e2e"))
import e2e_support  # noqa: E402
from e2e_support import App, app_env, free_port, http, wait_status  # noqa: E402


# Where the first clip ends and the second begins (s).
CUT_SECONDS = 10
# With --same-file: the file's length and key frame spacing (s), and where in it the second piece starts.
SAME_FILE_SECONDS = 30
SAME_FILE_KEY_SECONDS = 4
SAME_FILE_SECOND_PIECE = 17.9


def make_clip(path, pattern, seconds=10, key_seconds=1):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"{pattern}=size=1920x1080:rate=30:duration={seconds}",
                    "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}", "-c:v", "libx264", "-preset", "veryfast",
                    "-g", str(30 * key_seconds), "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path], check=True)


def timeline_of(ids, same_file):
    """The main track: two 10 s clips of two files, or two pieces of one file with a jump between them."""
    if same_file:
        return [{"mediaId": ids["a"], "duration": CUT_SECONDS},
                {"mediaId": ids["a"], "start": CUT_SECONDS, "sourceStart": SAME_FILE_SECOND_PIECE, "duration": 10}]
    return [{"mediaId": ids["a"], "duration": CUT_SECONDS}, {"mediaId": ids["b"], "start": CUT_SECONDS, "duration": 10}]


def descendants(root):
    out = subprocess.run(["ps", "-eo", "pid,ppid,comm"], capture_output=True, text=True).stdout.split("\n")[1:]
    children = {}
    for line in out:
        if line.strip():
            pid, ppid, comm = line.split(None, 2)
            children.setdefault(int(ppid), []).append((int(pid), comm))
    stack, found = [root], []
    while stack:
        for pid, comm in children.get(stack.pop(), []):
            stack.append(pid)
            found.append((pid, comm))
    return found


def thread_ticks(pid):
    """CPU clock ticks per thread name of one process."""
    ticks = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        ticks[name] = ticks.get(name, 0) + int(fields[11]) + int(fields[12])
    return ticks


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--from", dest="start", type=float, default=0, help="the project time (s) playing starts from")
    ap.add_argument("--env", action="append", default=[], help="NAME=VALUE given to the app")
    ap.add_argument("--hide", action="append", default=[], help="a CSS selector of page parts hidden for the run")
    ap.add_argument("--same-file", action="store_true", help="both clips are pieces of one file, the second starting further on")
    args = ap.parse_args()
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    e2e_support.TIMEOUT = 240.0
    extra = dict(item.split("=", 1) for item in args.env)
    with tempfile.TemporaryDirectory(prefix="zentu-playback-bench-", ignore_cleanup_errors=True) as work:
        clips = [os.path.join(work, "a.mp4"), os.path.join(work, "b.mp4")]
        if args.same_file:
            clips = clips[:1]
            make_clip(clips[0], "testsrc2", SAME_FILE_SECONDS, SAME_FILE_KEY_SECONDS)
        else:
            make_clip(clips[0], "testsrc2")
            make_clip(clips[1], "smptebars")
        port = free_port()
        script = os.path.join(work, "playback_page.js")
        with open(os.path.join(here, "playback_page.js"), encoding="utf-8") as src, open(script, "w", encoding="utf-8") as out:
            out.write(f"const PLAY_SECONDS = {args.seconds};\nconst START_SECONDS = {args.start};\nconst CUT_SECONDS = {CUT_SECONDS};\n"
                      f"const HIDE = {json.dumps(args.hide)};\n" + src.read())
        env = app_env(work, port, free_port(), ZENTU_TEST_PAGE_SCRIPT=script, **extra)
        app = App(env=env, binary=args.binary, echo_width=160)
        try:
            app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{port}/api/health"), "HTTP start")
            wait_status(port, lambda s: isinstance(s["frontend_status"], dict)
                        and s["frontend_status"].get("bridgeStatus") == "ready", "the page bridge ready")
            assert http(port, "POST", "/api/local-media/authorize", {"path": work})[0] == 200
            assert http(port, "POST", "/api/projects/create", {"name": "播放基准"})[0] == 200
            code, imported = http(port, "POST", "/api/media/import", {"media": [
                {"id": name, "name": f"{name}.mp4", "tauriPath": path} for name, path in zip("ab", clips)]}, timeout=180)
            assert code == 200, imported
            ids = imported["idMap"]
            # One call, so the stored project the page script waits for is whole when it appears.
            code, applied = http(port, "POST", "/api/project/apply", {
                "timeline": {"main": timeline_of(ids, args.same_file)},
                "captions": [{"text": "播放基准字幕", "start": 0, "duration": 20}]}, timeout=180)
            assert code == 200, applied
            def playing():
                body = http(port, "GET", "/api/player/state")[1]
                body = body.get("result", body) if isinstance(body, dict) else {}
                return isinstance(body, dict) and body.get("isPlaying") is True

            deadline = time.monotonic() + 240
            while not playing():
                assert time.monotonic() < deadline, "the page never played"
                time.sleep(0.1)
            procs = [(app.proc.pid, "app")] + [(pid, comm[:10]) for pid, comm in descendants(app.proc.pid) if comm.startswith("WebKit")]
            sample = lambda: {f"{label}/{name}": t for pid, label in procs for name, t in thread_ticks(pid).items()}  # noqa: E731
            before = sample()
            t0 = time.monotonic()
            while playing():
                time.sleep(0.1)
            elapsed = time.monotonic() - t0
            after = sample()
            line = app.wait_line(lambda l: l.startswith("zentu-test-hook: ") and '"again"' not in l, "from the page script")
        finally:
            app.stop()
    result = json.loads(line[len("zentu-test-hook: "):])
    assert "error" not in result, result
    hz = os.sysconf("SC_CLK_TCK")
    cpu = {name: (after.get(name, 0) - before.get(name, 0)) / hz / elapsed for name in after}
    top = sorted(cpu.items(), key=lambda kv: -kv[1])[:8]
    hidden = f", hiding {' '.join(args.hide)}" if args.hide else ""
    start = f" from {args.start:g} s" if args.start else ""
    pieces = ", two pieces of one file" if args.same_file else ""
    print(f"playback {result['seconds']:.1f} s{start} of a 1080p30 project{pieces}, {' '.join(args.env) or 'default settings'}{hidden}")
    print(f"pictures shown per second: {result['picturesPerSecond']:.1f} "
          f"(reference: {result['idleRafPerSecond']:.1f} display refreshes/s idle; {result['rafPerSecond']:.1f}/s while playing)")
    mean = "n/a" if result["meanLagFrames"] is None else f"{result['meanLagFrames']:.1f}"
    print(f"largest lag playhead to picture: {result['maxLagFrames']} frames (mean {mean}); "
          f"loading shown in {result['loadingSamples']} of {result['samples']} refreshes")
    print(f"timecode changes per second: {result['timecodeChangesPerSecond']:.1f}")
    cut = result.get("cut")
    if cut:
        print(f"across the cut at {CUT_SECONDS} s ({cut['seconds']:.1f} s around it): {cut['picturesPerSecond']:.1f} pictures/s, "
              f"largest lag {cut['maxLagFrames']} frames, loading shown in {cut['loadingSamples']} of {cut['samples']} refreshes")
    print(f"script thread: {result['timerTicksPerSecond']:.0f} 10 ms timer ticks/s, longest gap {result['longestTimerGapMs']:.0f} ms")
    for name, figure in sorted(result.get("callsPerSecond", {}).items()):
        print(f"  {name}: {figure}")
    for where in result.get("drawCallers", []):
        print(f"  draws from: {where}")
    per_process = {}
    for name, c in cpu.items():
        per_process[name.split("/")[0]] = per_process.get(name.split("/")[0], 0) + c
    print("CPU while playing (cores): " + ", ".join(f"{n} {c:.2f}" for n, c in per_process.items()))
    print("  busiest threads: " + ", ".join(f"{n} {c:.2f}" for n, c in top))


if __name__ == "__main__":
    main()
