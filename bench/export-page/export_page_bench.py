#!/usr/bin/env python3
"""The page's export of a fixed 20 s 1080p30 project in the real window, beside ffmpeg rendering the
same timeline in the same run.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
      python3 bench/export-page/export_page_bench.py build/apps/desktop/zentu-desktop [--rounds 1]

The project: two 10 s 1080p30 clips (H.264 + AAC tone) one after the other and two captions, one
over each clip. It is made over HTTP, exported with POST /api/export (MP4, quality "high", audio),
and the same timeline is rendered by ffmpeg (concat + drawtext + amix, libx264 + AAC). Printed per
round: both wall times, the ratio page / ffmpeg and the page's realtime factor (20 s / its time),
and the web process's CPU seconds by thread name during the page's export.
"""
import argparse
import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "apps", "desktop", "tests", "e2e"))
from agent_traffic import web_process  # noqa: E402
from e2e_support import App, app_env, free_port, http, wait_status  # noqa: E402

SECONDS = 20
CAPTIONS = ["第一段字幕：清晨的城市", "第二段字幕：夜晚的灯光"]
FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def make_clips(folder, half):
    clips = []
    for i, (pattern, freq) in enumerate((("testsrc2", 440), ("smptehdbars", 660))):
        path = os.path.join(folder, f"clip{i}.mp4")
        ffmpeg("-f", "lavfi", "-i", f"{pattern}=size=1920x1080:rate=30:duration={half}", "-f", "lavfi",
               "-i", f"sine=frequency={freq}:duration={half}", "-c:v", "libx264", "-preset", "veryfast",
               "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path)
        clips.append(path)
    return clips


def ffmpeg_reference(clips, output, preset, half):
    """The same timeline by ffmpeg alone; returns its wall time in seconds."""
    text = []
    for i, caption in enumerate(CAPTIONS):
        text.append(f"drawtext=fontfile={FONT}:text='{caption}':fontsize=64:fontcolor=white:"
                    f"x=(w-text_w)/2:y=h-160:enable='between(t,{i * half},{(i + 1) * half})'")
    delay = int(half * 1000)
    graph = (f"[0:v][1:v]concat=n=2:v=1:a=0,{','.join(text)}[v];"
             f"[1:a]adelay={delay}|{delay}[a1];[0:a][a1]amix=inputs=2:normalize=0[a]")
    started = time.perf_counter()
    ffmpeg("-i", clips[0], "-i", clips[1], "-filter_complex", graph, "-map", "[v]", "-map", "[a]",
           "-c:v", "libx264", "-preset", preset, "-pix_fmt", "yuv420p", "-r", "30", "-c:a", "aac", output)
    return time.perf_counter() - started


def thread_cpu(pid):
    """CPU seconds per thread name (threads of one name summed) of a process."""
    tick = os.sysconf("SC_CLK_TCK")
    totals = collections.Counter()
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        totals[name.rstrip("0123456789:").strip() or name] += (int(fields[11]) + int(fields[12])) / tick
    return totals


def ok(code, body, what):
    if code != 200:
        raise RuntimeError(f"{what}: {code} {json.dumps(body, ensure_ascii=False)[:400]}")
    return body


def make_project(port, clips, half):
    """Creates the project, imports both clips and lays them out; returns the clips' media ids."""
    ok(*http(port, "POST", "/api/local-media/authorize", {"path": os.path.dirname(clips[0])}), "authorize")
    ok(*http(port, "POST", "/api/projects/create", {"name": "导出基准"}), "create")
    media = [{"id": f"c{i}", "name": os.path.basename(p), "tauriPath": p} for i, p in enumerate(clips)]
    imported = ok(*http(port, "POST", "/api/media/import", {"media": media}, timeout=120), "import")
    if imported["failed"]:
        raise RuntimeError(f"import: {imported['failed']}")
    ids = imported["idMap"]
    lay_out(port, ids, half)
    return ids


def lay_out(port, ids, half):
    """The two clips one after the other with a caption over each, in place of the whole timeline."""
    ok(*http(port, "POST", "/api/timeline/apply",
             {"clearTimeline": True,
              "timeline": {"main": [{"mediaId": ids[f"c{i}"], "start": half * i, "duration": half} for i in range(2)]}}),
       "timeline")
    ok(*http(port, "POST", "/api/project/apply",
             {"captions": [{"text": text, "start": half * i, "duration": half} for i, text in enumerate(CAPTIONS)]}),
       "captions")
    snapshot = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")
    if abs(snapshot["project"]["durationSeconds"] - 2 * half) > 0.01:
        raise RuntimeError(f"project lasts {snapshot['project']['durationSeconds']} s")


def page_export(app, port, output):
    pid = web_process(app.proc.pid)
    before = thread_cpu(pid) if pid else collections.Counter()
    started = time.perf_counter()
    code, exported = http(port, "POST", "/api/export", {"output": output}, timeout=600)
    elapsed = time.perf_counter() - started
    after = thread_cpu(pid) if pid else collections.Counter()
    if code == 408:
        return None, elapsed, after - before
    exported = ok(code, exported, "export")
    if exported.get("success") is not True or "exportMode" in exported:
        raise RuntimeError(f"export: {json.dumps(exported, ensure_ascii=False)[:400]}")
    return elapsed, elapsed, after - before


def busiest_threads(threads):
    return ", ".join(f"{name} {cpu:.1f}" for name, cpu in threads.most_common(10) if cpu > 0.05)


def frames_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames", "-of", "csv=p=0", path], capture_output=True, text=True).stdout
    return int(out.strip() or 0)


def dark_frames(path):
    """Frames whose mean luma is below 20 of 255: black but for the captions (both clips are bright)."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-vf",
                          "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-", "-f", "null", "-"],
                         capture_output=True, text=True).stdout
    means = [float(line.split("=", 1)[1]) for line in out.splitlines() if "YAVG=" in line]
    return [i for i, mean in enumerate(means) if mean < 20]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--preset", default="medium", help="libx264 preset of the ffmpeg reference")
    ap.add_argument("--seconds", type=float, default=SECONDS,
                    help="project length (two clips of half of it each); the figures of merit are for 20 s")
    ap.add_argument("--keep", help="copy the page's first export here (to compare pictures between builds)")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("run me under xvfb-run")

    with tempfile.TemporaryDirectory(prefix="zentu-export-page-bench-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "media")
        os.makedirs(folder)
        half = args.seconds / 2
        clips = make_clips(folder, half)
        http_port, mcp_port = free_port(), free_port()
        app = App(args.binary, app_env(work, http_port, mcp_port), echo_width=200)
        try:
            app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
            wait_status(http_port, lambda s: isinstance(s["frontend_status"], dict)
                        and s["frontend_status"].get("bridgeStatus") == "ready", "the page bridge ready")
            make_project(http_port, clips, half)
            ratios, factors = [], []
            for round_ in range(args.rounds):
                page_out = os.path.join(work, f"page{round_}.mp4")
                page, waited, threads = page_export(app, http_port, page_out)
                reference = ffmpeg_reference(clips, os.path.join(work, f"ffmpeg{round_}.mp4"), args.preset, half)
                if page is None:
                    # The route gives up waiting (its fixed limit); the figures are bounds.
                    print(f"round {round_ + 1}: page export not finished when the route stopped waiting after "
                          f"{waited:.0f} s; ffmpeg ({args.preset}) {reference:.1f} s, ratio > {waited / reference:.2f}, "
                          f"realtime < {args.seconds / waited:.2f}x", flush=True)
                    print(f"  web process CPU s by thread: {busiest_threads(threads)}", flush=True)
                    return
                frames = frames_of(page_out)
                dark = dark_frames(page_out)
                if args.keep and round_ == 0:
                    shutil.copyfile(page_out, args.keep)
                ratios.append(page / reference)
                factors.append(args.seconds / page)
                shown_dark = ", ".join(map(str, dark[:12])) + (" ..." if len(dark) > 12 else "")
                print(f"round {round_ + 1}: page export {page:.1f} s ({frames} frames, {len(dark)} dark"
                      f"{': ' + shown_dark if dark else ''}), "
                      f"ffmpeg ({args.preset}) {reference:.1f} s, ratio {page / reference:.2f}, "
                      f"realtime {args.seconds / page:.2f}x", flush=True)
                print(f"  web process CPU s by thread: {busiest_threads(threads)}", flush=True)
            ratios.sort()
            factors.sort()
            print(f"median: ratio {ratios[len(ratios) // 2]:.2f}, realtime {factors[len(factors) // 2]:.2f}x")
        finally:
            app.stop()


if __name__ == "__main__":
    main()
