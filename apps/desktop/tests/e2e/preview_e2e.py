#!/usr/bin/env python3
"""The preview's picture and the projects list across starts, in the real window under Xvfb, with
the mouse and keyboard (through the conductor of e2e_support).

1. An agent makes a project with one clip whose frames show their own number. A click on its card
   opens it; a time typed into the timecode seeks; the clip's opacity is typed in its blend tab (and
   the project's card picture, rendered at its start, is stored meanwhile); Space plays and pauses.
   On every display refresh the compositor canvas shows the playhead's frame, or the one the step
   came from, or is marked loading: never another time's picture and never black; from the key
   press that seeks, the picture of the frame before stands under the new timecode only marked.
   While playing the picture follows the clock.
2. On the next start the projects page opens its standby project for agents: nothing stored
   changes, the cards keep their order, and a click where the first card first appeared opens
   that project; the page reports no error from its start.

usage: preview_e2e.py <zentu-desktop>   (inside xvfb-run with a session bus)
"""
import json
import os
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import e2e_support  # noqa: E402
from e2e_support import App, Conductor, app_env, free_port, http, make_bar_clip, page_script, wait_status  # noqa: E402

PROJECT_NAME = "预览测试"
STANDBY = "AI代理待命项目"
CLIP_SECONDS = 15
SEEKS = [5.5]
PLAY_SECONDS = 1
FPS = 30
HOOK = "zentu-test-hook: "


def report(app):
    line = app.wait_line(lambda l: l.startswith("zentu-test-hook") and '"again"' not in l, "from the page script")
    assert line.startswith(HOOK), line
    return json.loads(line[len(HOOK):])


def run_app(binary, data, script):
    conductor = Conductor()
    http_port = free_port()
    script = page_script(os.path.join(data, os.path.basename(script[-1])), *script, CONDUCTOR=conductor.port, FPS=FPS,
                         PROJECT_NAME=PROJECT_NAME, CLIP_SECONDS=CLIP_SECONDS, SEEKS=SEEKS, PLAY_SECONDS=PLAY_SECONDS, SETTLED=False)
    app = App(binary, app_env(data, http_port, free_port(), ZENTU_TEST_PAGE_SCRIPT=script), echo_width=200)
    return app, conductor, http_port


def picture_follows_the_playhead(binary, data, clip):
    app, conductor, port = run_app(binary, data, [os.path.join(here, "picture_probe.js"), os.path.join(here, "preview_page.js")])
    try:
        app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{port}/api/health"), "HTTP start")
        wait_status(port, lambda s: isinstance(s["frontend_status"], dict)
                    and s["frontend_status"].get("bridgeStatus") == "ready", "the page bridge ready")
        # The page makes its standby project for agents on a fresh profile; the agent's comes after it.
        deadline = time.monotonic() + e2e_support.TIMEOUT
        while STANDBY not in [p["name"] for p in http(port, "GET", "/api/projects")[1]]:
            assert time.monotonic() < deadline, "no standby project"
            time.sleep(0.2)
        assert http(port, "POST", "/api/local-media/authorize", {"path": os.path.dirname(clip)})[0] == 200
        code, created = http(port, "POST", "/api/projects/create", {"name": PROJECT_NAME})
        assert code == 200, created
        code, imported = http(port, "POST", "/api/media/import", {"media": [{"id": "bars", "name": "bars.mp4", "tauriPath": clip}]},
                              timeout=120)
        assert code == 200, imported
        code, applied = http(port, "POST", "/api/timeline/apply",
                             {"timeline": {"main": [{"mediaId": imported["idMap"]["bars"], "duration": CLIP_SECONDS}]}}, timeout=120)
        assert code == 200, applied
        result = report(app)
    finally:
        app.stop()
        conductor.close()
    assert "error" not in result, result
    assert result["edited"], f"the card picture was never stored after the edit: {result}"
    assert result["wrongCount"] == 0, f"the preview showed another time's picture or black: {result}"
    unmarked = {s["step"]: s["unmarkedMs"] for s in result["steps"] if s["step"].startswith("seek") and s["unmarkedMs"] > 0}
    assert not unmarked, f"after a seek the old picture stood under the new timecode unmarked (ms): {unmarked}"
    assert result["picturesWhilePlaying"] >= 3, result
    sys.stderr.write(f"preview: {result['samples']} refreshes checked, {result['picturesWhilePlaying']} pictures while playing\n")
    return result["projectId"]


def list_keeps_its_order(binary, data, project_id):
    app, conductor, port = run_app(binary, data, [os.path.join(here, "picture_probe.js"), os.path.join(here, "projects_page.js")])
    try:
        result = report(app)
        # The page's start is no error an agent would read as the page's last one (a hydration mismatch).
        page = wait_status(port, lambda s: isinstance(s.get("frontend_status"), dict), "the page's status")["frontend_status"]
        assert page["lastFrontendError"] is None, page
    finally:
        app.stop()
        conductor.close()
    assert "error" not in result, result
    assert result["current"] == STANDBY, result
    assert result["firstOrder"][0] == project_id, result
    assert result["storedLater"] == result["storedAtFirst"], f"opening the standby project changed what is stored: {result}"
    assert result["laterOrder"] == result["firstOrder"], f"the cards moved under the pointer: {result}"
    assert result["opened"] == project_id, f"the click aimed at the first card opened another project: {result}"


def main():
    binary = os.path.abspath(sys.argv[1])
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    # The page script's steps wait on states (each with its own limit); its report comes at the end.
    e2e_support.TIMEOUT = 240.0
    with tempfile.TemporaryDirectory(prefix="zentu-preview-e2e-", ignore_cleanup_errors=True) as work:
        clip = os.path.join(work, "bars.mp4")
        make_bar_clip(clip, CLIP_SECONDS, fps=FPS, size="384x216")
        data = os.path.join(work, "data")
        os.makedirs(data)
        project_id = picture_follows_the_playhead(binary, data, clip)
        list_keeps_its_order(binary, data, project_id)
    print("preview_e2e: ok")


if __name__ == "__main__":
    main()
