#!/usr/bin/env python3
"""A person's volume drag and preview drag held across an agent's write and their own paste, in
the real window (xdotool under Xvfb).

One start of the app; an agent makes the projects over HTTP:
- the person opens a project with a video clip (0-4 s) and a tone under it (0-4 s at 0 dB), presses
  the tone's volume line and drags it down; with the button still held an agent places a one-second
  clip further along the main track (`timeline/apply`), and the person lets go without moving. The
  tone then stands at the volume the line showed, the agent's clip stands too, and the volume is
  one step of the person's before the agent's: one Ctrl+Z takes back the agent's clip, the next the
  volume alone;
- the person opens a project with one clip filling the picture, presses it on the preview and drags
  it right; with the button still held they press Ctrl+V of a copied video file, and once its clip
  is on the timeline let go without moving. The clip then stands where it was dragged, the pasted
  clip beside it, and the move is one step of the person's after the paste: one Ctrl+Z takes back
  the move alone.

A picture of the screen at each of those moments goes to the artifacts folder.

usage: gestures_agent_e2e.py <zentu-desktop> <probe_page.js> <artifacts folder>   (inside xvfb-run with a session bus)
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_switch_e2e import running_method  # noqa: E402
from e2e_support import TIMEOUT, PageProbe, Window, end_window_test, http, ok, start_app, wait_stored_project, x  # noqa: E402
from editor_input_e2e import put_on_clipboard  # noqa: E402
from navigation_e2e import leave_editor, open_from_card  # noqa: E402
from person_agent_e2e import Cases, in_thread, joined, make_pasted_clip, open_once_stored, shot  # noqa: E402
from retime_ripple_e2e import main_clips, make_clip  # noqa: E402

VOLUME_DRAG_PX = 8
PREVIEW_DRAG_PX = 120
AGENT_AT = 8


def make_tone(path):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=6", path], check=True)


def snapshot(port):
    return ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")


def volumes(port):
    """{element id: volume dB} of the audio tracks as the editor holds them."""
    return {c["elementId"]: c["volumeDb"] for c in snapshot(port)["timeline"]["audio"]}


def wait_for(read, predicate, what):
    """`read()` once `predicate` holds of it."""
    deadline = time.monotonic() + TIMEOUT
    while not predicate(value := read()):
        assert time.monotonic() < deadline, f"never {what}: {value}"
        time.sleep(0.1)
    return value


def press_and_drag(start_x, start_y, dx, dy):
    """Presses at the point and moves by (dx, dy) in ten steps, the button held."""
    x("mousemove", int(start_x), int(start_y))
    x("mousedown", 1)
    for step in range(1, 11):
        x("mousemove", int(start_x) + round(dx * step / 10), int(start_y) + round(dy * step / 10))
        time.sleep(0.04)


def volume_across_an_apply(window, port, tone_id, media_id, shots):
    """The tone's volume line dragged down and held while an agent places a clip at `AGENT_AT` s."""
    probe = window.probe
    before_main = main_clips(port)
    start_db = volumes(port)[tone_id]
    line = window.box(f'[data-timeline-element="{tone_id}"] [data-volume-handle]', "the tone's volume line")
    # The last move jumps 3 px, so the tooltip found within 1 px of the pointer below is the last
    # move's, not the one before it still being taken (a pixel there is more than a decibel).
    press_and_drag(line["cx"], line["cy"], 0, VOLUME_DRAG_PX - 3)
    x("mousemove", int(line["cx"]), int(line["cy"]) + VOLUME_DRAG_PX)
    # The volume the line shows once the page has taken the last move: its tooltip stands 10 px above the pointer.
    pointer_y = int(line["cy"]) + VOLUME_DRAG_PX - window.top
    shown = float(probe.wait(f"""(() => {{
        const tip = document.querySelector('[data-timeline-element="{tone_id}"] [data-volume-tip]');
        return tip && Math.abs(tip.getBoundingClientRect().top - {pointer_y - 10}) <= 1 ? tip.textContent : null;
    }})()""", "the volume the line shows where it is dragged").split()[0])
    assert shown != start_db, f"the line dragged {VOLUME_DRAG_PX} px shows the volume it had"
    applying, answer = in_thread(lambda: http(port, "POST", "/api/timeline/apply", {"timeline": {"main": [
        {"mediaId": media_id, "timelineStart": AGENT_AT, "duration": 1}]}}))
    # The page runs the write, which waits at its gate for the release.
    deadline = time.monotonic() + TIMEOUT
    while applying.is_alive() and running_method(port) != "applyTimeline":
        assert time.monotonic() < deadline, "the page never took the agent's write"
        time.sleep(0.02)
    shots("volume-held")
    x("mouseup", 1)
    applied = ok(*joined(applying, answer, "the agent's apply"), "apply")
    assert applied["insertedMainCount"] == 1, applied
    shots("volume-released")
    after_main = main_clips(port)
    agents = [c for c in after_main if c not in before_main]
    problems = []
    if len(agents) != 1 or abs(after_main[agents[0]][0] - AGENT_AT) > 0.002:
        problems.append(f"the agent's clip is not at {AGENT_AT} s: {after_main}")
    if abs(volumes(port)[tone_id] - shown) > 0.051:
        problems.append(f"the tone is at {volumes(port)[tone_id]} dB, not the {shown} dB the line showed when let go")
    assert not problems, "; ".join(problems)
    # The agent's write waited for the release: one Ctrl+Z takes it back and leaves the volume; the next takes the volume back alone.
    window.key("ctrl+z")
    wait_for(lambda: main_clips(port), lambda clips: clips == before_main, "the agent's clip taken back by Ctrl+Z")
    if abs(volumes(port)[tone_id] - shown) > 0.051:
        problems.append(f"the first Ctrl+Z took the volume back too: {volumes(port)[tone_id]} dB")
    window.key("ctrl+z")
    wait_for(lambda: volumes(port)[tone_id], lambda db: abs(db - start_db) < 0.001, "the volume taken back by the second Ctrl+Z")
    if main_clips(port) != before_main:
        problems.append(f"the second Ctrl+Z changed the main track: {main_clips(port)}")
    assert not problems, "; ".join(problems)


def clip_count(port):
    timeline = snapshot(port)["timeline"]
    return sum(len(timeline[kind]) for kind in ("main", "overlay", "audio"))


def stored_position(probe, project_id, clip_id):
    """[the clip's stored x position, the number of clips stored], as the page's storage holds the project."""
    pick = (f"(() => {{ const all = p.scenes.flatMap((s) => [s.tracks.main, ...s.tracks.overlay, ...s.tracks.audio]).flatMap((t) => t.elements);"
            f" return [all.find((e) => e.id === {json.dumps(clip_id)})?.params['transform.positionX'] ?? 0, all.length]; }})()")
    return lambda predicate, what: wait_stored_project(probe, project_id, pick, predicate, what)


def preview_drag_across_a_paste(window, port, project_id, clip_id, copied, shots):
    """The clip pressed on the preview and dragged right, held while the person pastes a copied video."""
    probe = window.probe
    stored = stored_position(probe, project_id, clip_id)
    layer = window.box('[data-testid="preview-interaction"]', "the preview")
    scale = probe.ask("document.querySelector('[data-testid=\"preview-scene\"]').getBoundingClientRect().width") / \
        snapshot(port)["project"]["canvasSize"]["width"]
    put_on_clipboard("text/uri-list", ("file://" + urllib.parse.quote(copied) + "\r\n").encode())
    count = clip_count(port)
    press_and_drag(layer["cx"], layer["cy"], PREVIEW_DRAG_PX, 0)
    # The clip is shown where it is dragged: its rotation handle stands over its centre.
    probe.wait(f"(() => {{ const h = document.querySelector('[data-testid=\"transform-handle-rotation\"]')?.getBoundingClientRect();"
               f" return !!h && h.left + h.width / 2 > {layer['cx'] - window.left + PREVIEW_DRAG_PX - 3}; }})()",
               "the clip shown where it is dragged")
    window.key("ctrl+v")
    wait_for(lambda: clip_count(port), lambda n: n == count + 1, "the pasted clip on the timeline")
    shots("preview-drag-held")
    x("mouseup", 1)
    moved = PREVIEW_DRAG_PX / scale
    near = lambda value, target: abs(value - target) <= 2 / scale  # noqa: E731
    stored(lambda v: near(v[0], moved) and v[1] == count + 1, f"the clip stored {moved:.0f} px right beside the pasted clip")
    probe.wait("!document.querySelector('[data-testid=\"snap-guides\"]')", "the guide lines gone with the release")
    shots("preview-drag-released")
    # The move is the newest step: one Ctrl+Z takes it back alone.
    window.key("ctrl+z")
    stored(lambda v: near(v[0], 0) and v[1] == count + 1, "the move taken back by Ctrl+Z, the pasted clip kept")


def main():
    binary, probe_script, artifacts = sys.argv[1], sys.argv[2], sys.argv[3]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    os.makedirs(artifacts, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zentu-gestures-agent-e2e-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "素材")
        os.makedirs(folder)
        make_clip(os.path.join(folder, "clip.mp4"))
        make_tone(os.path.join(folder, "tone.wav"))
        make_pasted_clip(os.path.join(folder, "wide.mp4"))
        copied = os.path.join(work, "copied")
        os.makedirs(copied)
        make_pasted_clip(os.path.join(copied, "pasted.mp4"))
        probe = PageProbe()
        hook = probe.hook_file(work, probe_script)
        app, http_port, _ = start_app(binary, work, hook)
        try:
            window = Window(app, probe)
            shots = lambda name: shot(artifacts, name)  # noqa: E731
            ok(*http(http_port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
            media = [{"id": "clip", "name": "clip.mp4", "tauriPath": os.path.join(folder, "clip.mp4")},
                     {"id": "tone", "name": "tone.wav", "tauriPath": os.path.join(folder, "tone.wav")},
                     {"id": "wide", "name": "wide.mp4", "tauriPath": os.path.join(folder, "wide.mp4")}]

            preview_id = ok(*http(http_port, "POST", "/api/projects/create", {"name": "画面拖动"}), "create")["id"]
            ids = ok(*http(http_port, "POST", "/api/media/import", {"media": media[2:]}), "import")["idMap"]
            ok(*http(http_port, "POST", "/api/timeline/apply", {"canvasSize": {"width": 1280, "height": 720},
                                                               "timeline": {"main": [{"mediaId": ids["wide"], "duration": 2}]}}), "apply")
            wide_id = next(iter(main_clips(http_port)))

            volume_id = ok(*http(http_port, "POST", "/api/projects/create", {"name": "音量拖动"}), "create")["id"]
            imported = ok(*http(http_port, "POST", "/api/media/import", {"media": media[:2]}), "import")
            assert imported["failed"] == [], imported
            ids = imported["idMap"]
            ok(*http(http_port, "POST", "/api/timeline/apply", {"timeline": {
                "main": [{"mediaId": ids["clip"], "duration": 4}],
                "audio": [{"mediaId": ids["tone"], "start": 0, "duration": 4, "volumeDb": 0}]}}), "apply")
            tone_id = next(iter(volumes(http_port)))
            open_once_stored(probe, window, volume_id, "00:04")
            case = Cases("gestures agent e2e")
            case("a volume line held across an agent's write keeps its volume as one step before the agent's",
                 lambda: volume_across_an_apply(window, http_port, tone_id, ids["clip"], shots))
            leave_editor(window)
            open_from_card(window, preview_id)
            case("a preview drag held across the person's own paste keeps its move as one step after it",
                 lambda: preview_drag_across_a_paste(window, http_port, preview_id, wide_id, os.path.join(copied, "pasted.mp4"), shots))
            window.alive()
            case.verdict()
        finally:
            end_window_test(app, probe)
    print("gestures agent e2e: ok")


if __name__ == "__main__":
    main()
