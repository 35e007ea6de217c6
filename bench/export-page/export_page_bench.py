#!/usr/bin/env python3
"""The page's export of a fixed project in the real window, beside ffmpeg rendering the same
timeline in the same run.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
      python3 bench/export-page/export_page_bench.py build/apps/desktop/zentu-desktop [--case 1080p] [--rounds 1]

The projects (`--case`), made over HTTP and exported with POST /api/export (MP4, quality "high",
audio), each also rendered by ffmpeg alone (libx264 + AAC):
  1080p      two 10 s 1080p30 clips (H.264 + AAC tone) one after the other and a caption over each
             (ffmpeg: concat + drawtext + amix);
  rough-cut  the AI rough cut's shape: four 1080p30 clips of 2.3 s on a 720x1280 canvas, crossfaded
             by 0.35 s (8.15 s in all), a caption over each (ffmpeg: scale + pad + xfade + drawtext +
             acrossfade);
  blur       one 10 s 1080p30 clip with the blur effect at `--intensity` (ffmpeg: gblur at the
             effect's sigma, intensity / 5).
Printed per round: both wall times, the ratio page / ffmpeg, the page's realtime factor (the
output's length over the page's time), and the web process's CPU seconds by thread name during the
page's export; with --probe also the page thread's time in the web view's calls and the export's
stages (export_probe.js).
"""
import argparse
import collections
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "apps", "desktop", "tests", "e2e"))
from agent_traffic import web_process  # noqa: E402
from e2e_support import App, app_env, free_port, http, wait_status  # noqa: E402

SECONDS = 20
CAPTIONS = ["第一段字幕：清晨的城市", "第二段字幕：夜晚的灯光"]
CUT_CAPTIONS = ["第一镜：出发", "第二镜：路上的风景", "第三镜：抵达", "第四镜：回望"]
FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
PATTERNS = (("testsrc2", 440), ("smptehdbars", 660), ("testsrc", 550), ("smptebars", 330))
CUT_CLIP, CUT_FADE = 2.3, 0.35


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def make_clips(folder, seconds, count=2):
    clips = []
    for i, (pattern, freq) in enumerate(PATTERNS[:count]):
        path = os.path.join(folder, f"clip{i}.mp4")
        ffmpeg("-f", "lavfi", "-i", f"{pattern}=size=1920x1080:rate=30:duration={seconds}", "-f", "lavfi",
               "-i", f"sine=frequency={freq}:duration={seconds}", "-c:v", "libx264", "-preset", "veryfast",
               "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path)
        clips.append(path)
    return clips


def timed_ffmpeg(*args):
    started = time.perf_counter()
    ffmpeg(*args)
    return time.perf_counter() - started


def caption_filter(text, start, end, size, y):
    return (f"drawtext=fontfile={FONT}:text='{text}':fontsize={size}:fontcolor=white:"
            f"x=(w-text_w)/2:y={y}:enable='between(t,{start},{end})'")


def encode_args(output, preset):
    return ["-c:v", "libx264", "-preset", preset, "-pix_fmt", "yuv420p", "-r", "30", "-c:a", "aac", output]


def ffmpeg_reference(clips, output, preset, half):
    """The 1080p timeline by ffmpeg alone; returns its wall time in seconds."""
    text = [caption_filter(caption, i * half, (i + 1) * half, 64, "h-160") for i, caption in enumerate(CAPTIONS)]
    delay = int(half * 1000)
    graph = (f"[0:v][1:v]concat=n=2:v=1:a=0,{','.join(text)}[v];"
             f"[1:a]adelay={delay}|{delay}[a1];[0:a][a1]amix=inputs=2:normalize=0[a]")
    return timed_ffmpeg("-i", clips[0], "-i", clips[1], "-filter_complex", graph, "-map", "[v]", "-map", "[a]",
                        *encode_args(output, preset))


def cut_reference(clips, output, preset):
    """The rough cut by ffmpeg alone: each clip fitted into the vertical canvas, crossfaded."""
    parts, audio = [], []
    for i in range(len(clips)):
        parts.append(f"[{i}:v]trim=0:{CUT_CLIP},setpts=PTS-STARTPTS,scale=720:405,"
                     f"pad=720:1280:0:(oh-ih)/2:black,fps=30,format=yuv420p[v{i}]")
        audio.append(f"[{i}:a]atrim=0:{CUT_CLIP},asetpts=PTS-STARTPTS[a{i}]")
    video, sound = "v0", "a0"
    for i in range(1, len(clips)):
        offset = i * (CUT_CLIP - CUT_FADE)
        parts.append(f"[{video}][v{i}]xfade=transition=fade:duration={CUT_FADE}:offset={offset:.2f}[x{i}]")
        audio.append(f"[{sound}][a{i}]acrossfade=d={CUT_FADE}[s{i}]")
        video, sound = f"x{i}", f"s{i}"
    step = CUT_CLIP - CUT_FADE
    text = [caption_filter(c, i * step, (i + 1) * step, 40, "h-300") for i, c in enumerate(CUT_CAPTIONS)]
    graph = ";".join(parts + audio) + f";[{video}]{','.join(text)}[v]"
    inputs = [arg for clip in clips for arg in ("-i", clip)]
    return timed_ffmpeg(*inputs, "-filter_complex", graph, "-map", "[v]", "-map", f"[{sound}]", *encode_args(output, preset))


def blur_reference(clip, output, preset, intensity):
    """The blurred clip by ffmpeg alone: gblur at the effect's sigma on a 1080p clip."""
    return timed_ffmpeg("-i", clip, "-vf", f"gblur=sigma={intensity / 5}", *encode_args(output, preset))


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


def import_clips(port, clips, name):
    """Creates the project `name` and imports the clips; returns their media ids."""
    ok(*http(port, "POST", "/api/local-media/authorize", {"path": os.path.dirname(clips[0])}), "authorize")
    ok(*http(port, "POST", "/api/projects/create", {"name": name}), "create")
    media = [{"id": f"c{i}", "name": os.path.basename(p), "tauriPath": p} for i, p in enumerate(clips)]
    imported = ok(*http(port, "POST", "/api/media/import", {"media": media}, timeout=120), "import")
    if imported["failed"]:
        raise RuntimeError(f"import: {imported['failed']}")
    return imported["idMap"]


def check_length(port, seconds):
    snapshot = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")
    if abs(snapshot["project"]["durationSeconds"] - seconds) > 0.01:
        raise RuntimeError(f"project lasts {snapshot['project']['durationSeconds']} s, not {seconds} s")
    return snapshot["project"]["id"]


def make_project(port, clips, half):
    """Creates the project, imports both clips and lays them out; returns the clips' media ids."""
    ids = import_clips(port, clips, "导出基准")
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
    check_length(port, 2 * half)


def make_cut(port, clips):
    """The rough cut's shape: clips of CUT_CLIP s on 720x1280, crossfaded by CUT_FADE s, captioned."""
    ids = import_clips(port, clips, "粗剪基准")
    main = [{"mediaId": ids[f"c{i}"], "start": CUT_CLIP * i, "duration": CUT_CLIP} for i in range(len(clips))]
    ok(*http(port, "POST", "/api/timeline/apply", {"canvasSize": {"width": 720, "height": 1280}, "timeline": {"main": main}}),
       "timeline")
    ok(*http(port, "POST", "/api/transitions/apply", {"type": "crossfade", "durationSeconds": CUT_FADE}), "transitions")
    step = CUT_CLIP - CUT_FADE
    ok(*http(port, "POST", "/api/project/apply",
             {"captions": [{"text": t, "start": i * step, "duration": step} for i, t in enumerate(CUT_CAPTIONS)]}),
       "captions")
    return check_length(port, len(clips) * step + CUT_FADE)


def make_blurred(port, clips, seconds, posts):
    """One clip with the blur effect: added by the page script to the stored project, which is then opened again."""
    ids = import_clips(port, clips, "模糊基准")
    ok(*http(port, "POST", "/api/timeline/apply",
             {"timeline": {"main": [{"mediaId": ids["c0"], "start": 0, "duration": seconds}]}}), "timeline")
    project = check_length(port, seconds)
    # Another project open: the page script changes the stored record while nothing else writes it.
    ok(*http(port, "POST", "/api/projects/create", {"name": "基准空白"}), "create another")
    posted = posts.get(timeout=120)
    if posted.get("blurred") != project:
        raise RuntimeError(f"the page script did not add the blur: {posted}")
    ok(*http(port, "POST", "/api/projects/open", {"id": project}), "reopen")


def collector(on_post):
    """A local server on loopback that hands the text of every POST body to `on_post`; returns it and its port."""

    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            on_post(self.rfile.read(int(self.headers.get("Content-Length", 0))).decode("utf-8", "replace"))
            self.send_response(204)
            self.end_headers()

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, server.server_address[1]


def page_export(app, port, output):
    """Returns the page's time (None when the route stopped waiting), the time waited, CPU by thread
    and the wall-clock window of the export."""
    pid = web_process(app.proc.pid)
    before = thread_cpu(pid) if pid else collections.Counter()
    window = [time.time()]
    started = time.perf_counter()
    code, exported = http(port, "POST", "/api/export", {"output": output}, timeout=600)
    elapsed = time.perf_counter() - started
    window.append(time.time())
    after = thread_cpu(pid) if pid else collections.Counter()
    if code == 408:
        return None, elapsed, after - before, window
    exported = ok(code, exported, "export")
    if exported.get("success") is not True or "exportMode" in exported:
        raise RuntimeError(f"export: {json.dumps(exported, ensure_ascii=False)[:400]}")
    return elapsed, elapsed, after - before, window


def print_probe(probe, window):
    """The page thread's time in the web view's calls during the export, and the export's stages."""
    start, end = window
    def summed(table):
        rows = {}
        for label, seconds in table.items():
            calls = sum(b["calls"] for s, b in seconds.items() if start - 1 <= int(s) <= end)
            ms = sum(b["ms"] for s, b in seconds.items() if start - 1 <= int(s) <= end)
            if ms >= 1:
                rows[label] = (calls, ms)
        return sorted(rows.items(), key=lambda r: -r[1][1])
    blocked = sum(ms for s, ms in probe["blocked"].items() if start <= int(s) <= end)
    print(f"  page thread: blocked {blocked / 1000:.1f} s of {end - start:.1f} s", flush=True)
    for title, table, count in (("calls", probe["sync"], 14), ("settling", probe["async"], 8)):
        rows = summed(table)[:count]
        print(f"  {title}: " + ", ".join(f"{label} {ms / 1000:.2f} s/{calls}" for label, (calls, ms) in rows), flush=True)
    marks = {name: at / 1000 - start for name, at in probe["marks"].items() if start - 1 <= at / 1000 <= end + 1}
    print("  stages (s after the request): " + ", ".join(f"{n} {t:.1f}" for n, t in sorted(marks.items(), key=lambda m: m[1])),
          flush=True)


def psnr(a, b):
    """The mean PSNR of two videos' pictures, by ffmpeg's psnr filter ("inf" when equal)."""
    out = subprocess.run(["ffmpeg", "-v", "info", "-i", a, "-i", b, "-lavfi", "[0:v][1:v]psnr", "-f", "null", "-"],
                         capture_output=True, text=True).stderr
    line = [l for l in out.splitlines() if "PSNR" in l and "average:" in l]
    return line[-1].split("average:")[1].split()[0] if line else "?"


def busiest_threads(threads):
    return ", ".join(f"{name} {cpu:.1f}" for name, cpu in threads.most_common(10) if cpu > 0.05)


def frames_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames", "-of", "csv=p=0", path], capture_output=True, text=True).stdout
    return int(out.strip() or 0)


def dark_frames(path, least=20):
    """Frames whose mean luma is below `least` of 255: black but for the captions (the clips are bright)."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-vf",
                          "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-", "-f", "null", "-"],
                         capture_output=True, text=True).stdout
    means = [float(line.split("=", 1)[1]) for line in out.splitlines() if "YAVG=" in line]
    return [i for i, mean in enumerate(means) if mean < least]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--case", choices=("1080p", "rough-cut", "blur"), default="1080p")
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--preset", default="medium", help="libx264 preset of the ffmpeg reference")
    ap.add_argument("--seconds", type=float, default=SECONDS,
                    help="1080p: project length (two clips of half of it each; the figures of merit are for 20 s); "
                         "blur: the clip's length (10 s unless given)")
    ap.add_argument("--intensity", type=float, default=15, help="blur: the effect's intensity (15 is its default)")
    ap.add_argument("--probe", action="store_true", help="time the page thread's calls during the export")
    ap.add_argument("--keep", help="copy the page's first export here (to compare pictures between builds)")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("run me under xvfb-run")
    if args.case == "blur" and args.seconds == SECONDS:
        args.seconds = 10

    with tempfile.TemporaryDirectory(prefix="zentu-export-page-bench-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "media")
        os.makedirs(folder)
        half = args.seconds / 2
        if args.case == "1080p":
            clips = make_clips(folder, half)
            length = args.seconds
        elif args.case == "rough-cut":
            clips = make_clips(folder, CUT_CLIP + 0.5, count=len(CUT_CAPTIONS))
            length = len(clips) * (CUT_CLIP - CUT_FADE) + CUT_FADE
        else:
            clips = make_clips(folder, args.seconds, count=1)
            length = args.seconds
        posts = queue.Queue()
        server, port = collector(lambda body: posts.put(json.loads(body)))
        hook = os.path.join(work, "export_page.js")
        blur = {"name": "模糊基准", "intensity": args.intensity} if args.case == "blur" else None
        with open(hook, "w", encoding="utf-8") as f, open(os.path.join(here, "export_page.js"), encoding="utf-8") as body:
            f.write(f"const COLLECTOR = 'http://127.0.0.1:{port}/';\nconst BLUR = {json.dumps(blur, ensure_ascii=False)};\n"
                    f"const PROBE = {json.dumps(args.probe)};\n{body.read()}")
        http_port, mcp_port = free_port(), free_port()
        app = App(args.binary, app_env(work, http_port, mcp_port, ZENTU_TEST_PAGE_SCRIPT=hook), echo_width=200)
        try:
            app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
            wait_status(http_port, lambda s: isinstance(s["frontend_status"], dict)
                        and s["frontend_status"].get("bridgeStatus") == "ready", "the page bridge ready")
            if args.case == "1080p":
                make_project(http_port, clips, half)
            elif args.case == "rough-cut":
                make_cut(http_port, clips)
            else:
                make_blurred(http_port, clips, args.seconds, posts)
            ratios, factors = [], []
            for round_ in range(args.rounds):
                page_out = os.path.join(work, f"page{round_}.mp4")
                page, waited, threads, window = page_export(app, http_port, page_out)
                ffmpeg_out = os.path.join(work, f"ffmpeg{round_}.mp4")
                if args.case == "1080p":
                    reference = ffmpeg_reference(clips, ffmpeg_out, args.preset, half)
                elif args.case == "rough-cut":
                    reference = cut_reference(clips, ffmpeg_out, args.preset)
                else:
                    reference = blur_reference(clips[0], ffmpeg_out, args.preset, args.intensity)
                if page is None:
                    # The route gives up waiting (its fixed limit); the figures are bounds.
                    print(f"round {round_ + 1}: page export not finished when the route stopped waiting after "
                          f"{waited:.0f} s; ffmpeg ({args.preset}) {reference:.1f} s, ratio > {waited / reference:.2f}, "
                          f"realtime < {length / waited:.2f}x", flush=True)
                    print(f"  web process CPU s by thread: {busiest_threads(threads)}", flush=True)
                    return
                frames = frames_of(page_out)
                # The rough cut's clips cover 405 of its 1280 rows.
                dark = dark_frames(page_out, 20 * 405 / 1280 if args.case == "rough-cut" else 20)
                if args.keep and round_ == 0:
                    shutil.copyfile(page_out, args.keep)
                ratios.append(page / reference)
                factors.append(length / page)
                shown_dark = ", ".join(map(str, dark[:12])) + (" ..." if len(dark) > 12 else "")
                print(f"round {round_ + 1}: page export {page:.1f} s ({frames} frames, {len(dark)} dark"
                      f"{': ' + shown_dark if dark else ''}), "
                      f"ffmpeg ({args.preset}) {reference:.1f} s, ratio {page / reference:.2f}, "
                      f"realtime {length / page:.2f}x, load {os.getloadavg()[0]:.1f}", flush=True)
                if args.case == "blur":
                    print(f"  against ffmpeg's gblur: PSNR {psnr(page_out, ffmpeg_out)}", flush=True)
                print(f"  web process CPU s by thread: {busiest_threads(threads)}", flush=True)
                if args.probe and round_ == 0:
                    print_probe(posts.get(timeout=60)["probe"], window)
            ratios.sort()
            factors.sort()
            print(f"median: ratio {ratios[len(ratios) // 2]:.2f}, realtime {factors[len(factors) // 2]:.2f}x")
        finally:
            app.stop()
            server.shutdown()


if __name__ == "__main__":
    main()
