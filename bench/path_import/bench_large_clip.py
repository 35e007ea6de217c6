#!/usr/bin/env python3
"""Check of large clips in the real window: a clip made by bench_path_import.py (1 GB of random 720p
frames, 4 GB of 1080p test pattern with sound) is imported by path through the HTTP routes, shows
its thumbnail in the editor and its duration, plays from its middle, and a project holding a 5 s
piece cut from its middle exports through POST /api/export to a file that ffprobe reads. The peak
resident memory of every process of the app is printed against its level at rest: for the import
against the projects page loaded and idle, for playing and exporting against the editor open on the
project and idle; none may rise more than 300 MB. Too large for CI: run by hand.

usage: bench_large_clip.py <zentu-desktop> [size in MB or clip path ...]   (default: 1024 4096)
       (run inside: xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- python3 ...)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench_path_import as clips  # noqa: E402
import e2e_support  # noqa: E402  (on the path through bench_path_import)
from e2e_support import App, app_env, free_port, http  # noqa: E402

PIECE_SECONDS = 5
MEMORY_LIMIT_MB = 300
HOOK = "zentu-test-hook: "


def ok(code, body, what):
    assert code == 200, (what, code, json.dumps(body, ensure_ascii=False)[:600])
    return body


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration:stream=codec_type,width,height",
                          "-of", "json", path], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def stop_sampler(sampler):
    sampler.stop_flag.set()
    sampler.join()
    sampler.sample()
    return dict(sampler.peak)


def check_size(binary, megabytes):
    folder, clip = clips.clip_for(megabytes) if isinstance(megabytes, int) else (os.path.dirname(megabytes), megabytes)
    source = ffprobe(clip)
    seconds = float(source["format"]["duration"])
    middle = round(seconds / 2 - PIECE_SECONDS / 2, 3)
    e2e_support.TIMEOUT = 600
    failures = []
    phases = []  # (what, peak per process, rest per process)
    with tempfile.TemporaryDirectory(prefix="zentu-large-clip-") as work:
        http_port = free_port()
        env = app_env(work, http_port, free_port(), ZENTU_TEST_PAGE_SCRIPT=os.path.join(HERE, "large_clip_page.js"))
        app = App(binary, env, echo_width=200)
        try:
            clips.wait_editor_idle(app, http_port)
            sampler, rest = clips.sample_from_rest(app.proc.pid)

            ok(*http(http_port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
            ok(*http(http_port, "POST", "/api/projects/create", {"name": f"大文件 {os.path.basename(clip)}"}), "create")
            began = time.monotonic()
            imported = ok(*http(http_port, "POST", "/api/media/import",
                                {"media": [{"id": "big", "name": os.path.basename(clip), "tauriPath": clip}]},
                                timeout=1800), "import")
            took = time.monotonic() - began
            assert not imported["failed"], imported["failed"]
            item = imported["imported"][0]
            media_id = item["mediaId"]
            print(f"\n{os.path.getsize(clip) / 1e6:.0f} MB clip ({seconds:.1f} s): imported in {took:.1f} s, "
                  f"{item['width']}x{item['height']}, {item['durationSeconds']:.2f} s, sound: {item.get('hasAudio')}")
            if abs(item["durationSeconds"] - seconds) > 0.5:
                failures.append(f"duration {item['durationSeconds']} against ffprobe's {seconds}")

            shown = json.loads(app.wait_line(lambda l: l.startswith(HOOK) and '"again"' not in l,
                                             "the thumbnail shown")[len(HOOK):])
            print(f"  thumbnail shown: {shown}")
            if not shown.get("thumbnails"):
                failures.append("no thumbnail shown")
            phases.append(("import", stop_sampler(sampler), rest))

            # Playing and exporting are measured against the editor open on the project and idle.
            time.sleep(3.0)
            sampler, rest = clips.sample_from_rest(app.proc.pid)

            applied = ok(*http(http_port, "POST", "/api/timeline/apply",
                               {"canvasSize": {"width": item["width"], "height": item["height"]}, "clearTimeline": True,
                                "timeline": {"main": [{"mediaId": media_id, "sourceStart": middle,
                                                       "sourceEnd": middle + PIECE_SECONDS}]}}), "apply")
            assert applied["insertedMainCount"] == 1, applied
            ok(*http(http_port, "POST", "/api/player/seek", {"seconds": 1}), "seek")
            ok(*http(http_port, "POST", "/api/player/play"), "play")
            time.sleep(2.0)
            state = ok(*http(http_port, "GET", "/api/player/state"), "state")
            ok(*http(http_port, "POST", "/api/player/pause"), "pause")
            print(f"  played from 1.00 s to {state.get('currentTimeSeconds', 0):.2f} s in 2 s")
            if not state.get("currentTimeSeconds", 0) > 1.2:
                failures.append(f"playback did not advance: {state}")

            phases.append(("play", stop_sampler(sampler), rest))
            sampler = clips.Sampler(app.proc.pid)
            sampler.start()

            output = os.path.join(work, "piece.mp4")
            began = time.monotonic()
            exported = ok(*http(http_port, "POST", "/api/export", {"output": output, "quality": "low"}, timeout=1800),
                          "export")
            took = time.monotonic() - began
            assert exported.get("saved") is True, exported
            probed = ffprobe(output)
            length = float(probed["format"]["duration"])
            kinds = sorted(s["codec_type"] for s in probed["streams"])
            print(f"  exported {PIECE_SECONDS} s from {middle:.1f} s in {took:.1f} s: {os.path.getsize(output) / 1e6:.1f} MB, "
                  f"{length:.2f} s, streams {kinds}")
            if abs(length - PIECE_SECONDS) > 0.2 or "video" not in kinds:
                failures.append(f"export reads as {length} s with {kinds}")
            phases.append(("export", stop_sampler(sampler), rest))
        finally:
            sampler.stop_flag.set()
            app.stop()
    for phase, peak, rest in phases:
        print(f"  {phase}: peak resident memory")
        for name in sorted(peak):
            above = (peak[name] - rest.get(name, 0)) / 1024
            print(f"    {name:<24} {peak[name] / 1024:7.0f} MB, {above:+6.0f} MB above rest")
            if above > MEMORY_LIMIT_MB:
                failures.append(f"{name} rose {above:.0f} MB above rest ({phase})")
    for failure in failures:
        print(f"  FAILED: {failure}")
    return not failures


def main():
    binary = sys.argv[1]
    # A size names a generated clip; a path, a clip of one's own (to compare with a small one).
    sizes = [a if os.path.isfile(a) else int(a) for a in sys.argv[2:]] or [1024, 4096]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    ok_all = all([check_size(binary, mb) for mb in sizes])
    return 0 if ok_all else 1


if __name__ == "__main__":
    sys.exit(main())
