#!/usr/bin/env python3
"""The preview's picture in the real window, with the real mouse and keyboard: how long the first
picture takes after a click on the project's card, how long each seek typed into the timecode takes
to show its picture, what the preview shows while the clip's opacity is typed in its blend tab (and
the project's card picture is made), and while playing and after a pause with Space. With --vs, runs
of a reference build (main's) alternate with this one's and the report sets the figures side by side.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
      python3 bench/preview/preview_bench.py build/apps/desktop/zentu-desktop [--vs OTHER_BINARY] [--runs 3]

The project: the default 1920x1080 30 fps canvas with one 40 s 1080p30 H.264 clip (a key frame
every 2 s) whose frames show their own number as bars, so the page script (the preview test's,
apps/desktop/tests/e2e/preview_page.js) reads which frame the compositor canvas holds on every
display refresh. "Another time" counts the time a picture was on screen undimmed that was neither
of the playhead's frames since the step began (nor, while playing, within 300 ms of them), or black;
"old picture unmarked" the time after a seek's key press that the picture of the frame sought from
stood under the new timecode without the loading state.
"""
import argparse
import json
import os
import statistics
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
e2e = os.path.join(here, "..", "..", "apps", "desktop", "tests", "e2e")
sys.path.insert(0, e2e)
import e2e_support  # noqa: E402
from e2e_support import App, Conductor, app_env, free_port, http, make_bar_clip, page_script, wait_status  # noqa: E402

FPS = 30
CLIP_SECONDS = 40
SEEKS = [21.5, 7.1, 33.9, 14.3, 26.0]
PLAY_SECONDS = 3
STANDBY = "AI代理待命项目"
NAME = "预览基准"


def run_once(binary, work, clip, run, settled):
    """One start that makes the project over HTTP (after the page's standby project), then one that
    opens it with the page script: the figures of that second start."""
    data = os.path.join(work, f"run{run}")
    os.makedirs(data)
    port = free_port()
    app = App(binary, app_env(data, port, free_port()), echo_width=160)
    try:
        app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{port}/api/health"), "HTTP start")
        wait_status(port, lambda s: isinstance(s["frontend_status"], dict)
                    and s["frontend_status"].get("bridgeStatus") == "ready", "the page bridge ready")
        while STANDBY not in [p["name"] for p in http(port, "GET", "/api/projects")[1]]:
            time.sleep(0.2)
        assert http(port, "POST", "/api/local-media/authorize", {"path": work})[0] == 200
        assert http(port, "POST", "/api/projects/create", {"name": NAME})[0] == 200
        code, imported = http(port, "POST", "/api/media/import", {"media": [{"id": "bars", "name": "bars.mp4", "tauriPath": clip}]}, timeout=180)
        assert code == 200, imported
        code, applied = http(port, "POST", "/api/timeline/apply",
                             {"timeline": {"main": [{"mediaId": imported["idMap"]["bars"], "duration": CLIP_SECONDS}]}}, timeout=180)
        assert code == 200, applied
    finally:
        app.stop()
    conductor = Conductor()
    script = page_script(os.path.join(data, "preview_page.js"), os.path.join(e2e, "picture_probe.js"), os.path.join(e2e, "preview_page.js"),
                         CONDUCTOR=conductor.port, FPS=FPS, PROJECT_NAME=NAME, CLIP_SECONDS=CLIP_SECONDS, SEEKS=SEEKS, PLAY_SECONDS=PLAY_SECONDS,
                         SETTLED=settled)
    load = os.getloadavg()[0]
    app = App(binary, app_env(data, free_port(), free_port(), ZENTU_TEST_PAGE_SCRIPT=script), echo_width=160)
    try:
        line = app.wait_line(lambda l: l.startswith("zentu-test-hook") and '"again"' not in l, "from the page script")
    finally:
        app.stop()
        conductor.close()
    if not line.startswith("zentu-test-hook: "):
        # A step whose picture never came (the page script's limit is a minute): no figures this run.
        return {"load": load, "failed": line}
    result = json.loads(line[len("zentu-test-hook: "):])
    result["load"] = load
    return result


FIGURES = ["open: right picture after the click", "seek: right picture (median)", "seek: right picture (largest)",
           "seek: old picture unmarked", "another time or black, all steps", "edit: another time or black", "play: pictures/s", "pause: right picture",
           "pause: black", "pause: loading shown"]


def figures(result):
    """The figures compared, in ms unless said (None where the picture never came)."""
    if "failed" in result:
        return dict.fromkeys(FIGURES)
    steps = {s["step"]: s for s in result["steps"]}
    seeks = [s["rightAfterMs"] for s in result["steps"] if s["step"].startswith("seek")]
    return {
        "open: right picture after the click": steps["open"]["rightAfterMs"],
        "seek: right picture (median)": statistics.median(seeks) if None not in seeks else None,
        "seek: right picture (largest)": max(seeks) if None not in seeks else None,
        "seek: old picture unmarked": sum(s.get("unmarkedMs", 0) for s in result["steps"] if s["step"].startswith("seek")),
        "another time or black, all steps": sum(s["wrongMs"] for s in result["steps"]),
        "edit: another time or black": steps["edit"]["wrongMs"],
        "play: pictures/s": round(result["picturesPerSecond"], 1),
        "pause: right picture": steps["pause"]["rightAfterMs"],
        "pause: black": steps["pause"]["blackMs"],
        "pause: loading shown": steps["pause"]["loadingMs"],
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--vs", help="a reference build's binary, run alternately with this one")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--settled", action="store_true", help="click the card only once the page has opened its standby project")
    args = ap.parse_args()
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    e2e_support.TIMEOUT = 300.0
    builds = [("this build", args.binary)] + ([("reference", args.vs)] if args.vs else [])
    results = {name: [] for name, _ in builds}
    with tempfile.TemporaryDirectory(prefix="zentu-preview-bench-", ignore_cleanup_errors=True) as work:
        clip = os.path.join(work, "bars.mp4")
        make_bar_clip(clip, CLIP_SECONDS, fps=FPS)
        for run in range(args.runs):
            for name, binary in builds:
                result = run_once(os.path.abspath(binary), work, clip, f"{run}-{len(results[name])}-{name[:4]}", args.settled)
                print(f"{name}, run {run + 1} (load {result['load']:.1f}): {json.dumps(result, ensure_ascii=False)}", flush=True)
                results[name].append(figures(result))
    print(f"\nmedians over {args.runs} runs (load average at the start of each run above)")
    for key in FIGURES:
        cells = []
        for name, _ in builds:
            values = [r[key] for r in results[name] if r[key] is not None]
            cells.append((statistics.median(values) if values else None, len(results[name]) - len(values)))
        text = "  ".join(f"{name}: {'n/a' if v is None else v}{f' ({m} never)' if m else ''}" for (name, _), (v, m) in zip(builds, cells))
        ratio = f"  ratio {cells[0][0] / cells[1][0]:.2f}" if len(cells) == 2 and cells[0][0] is not None and cells[1][0] else ""
        print(f"  {key}: {text}{ratio}")


if __name__ == "__main__":
    main()
