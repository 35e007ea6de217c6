#!/usr/bin/env python3
"""A clip's speed changed with the mouse and keys while 波纹编辑 (ripple) is on, in the real window.

An agent places two clips on the main track over HTTP: A at 0-8.1 s and B at 8.233 s. The person
opens the project from its card, turns 波纹编辑 on with the mouse, selects A, and types into the
Speed field of the properties panel's 速度 tab:
- 2: A lasts 4.05 s and B moves up to 4.183 s, 0.133 s after A's end as before;
- 1: A lasts 8.1 s again and B moves back to 8.233 s, never lying over A;
- 2 again, then -5 (a rate that is not positive reads as 1): the same.
The project the page stores then lasts 10.233 s (B's end), not A's 8.1 s.

Then A's end is dragged out by its handle, past B's start:
- with 波纹编辑 on, B moves ahead of it while the drag goes on, and on release A is longer and B
  follows it 0.133 s after its end; one Ctrl+Z puts both back;
- with 波纹编辑 off, A's end stops at B's start during the drag and on release, B stays; one Ctrl+Z
  puts A back.

usage: retime_ripple_e2e.py <zentu-desktop> <probe_page.js>   (inside xvfb-run with a session bus)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import TIMEOUT, PageProbe, Window, end_window_test, http, ok, start_app, x  # noqa: E402
from navigation_e2e import open_from_card  # noqa: E402

GAP = 0.133


def make_clip(path):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=10",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", path], check=True)


def main_clips(port):
    """{element id: (start s, duration s)} of the main track as the editor holds it."""
    snapshot = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")
    return {c["elementId"]: (c["startSeconds"], c["durationSeconds"]) for c in snapshot["timeline"]["main"]}


def wait_clips(port, window, predicate, what):
    deadline = time.monotonic() + TIMEOUT
    while True:
        window.alive()
        clips = main_clips(port)
        if predicate(clips):
            return clips
        assert time.monotonic() < deadline, f"the timeline never showed {what}: {clips}"
        time.sleep(0.2)


def type_speed(window, text):
    """Clicks the Speed field (the first click selects its value), types `text` and presses Enter."""
    field = 'input[aria-label="Speed"]'
    box = window.box(field, "the Speed field")
    window.click(box["x"] + box["w"] - 4, box["cy"])
    window.probe.wait(f"""(() => {{
        const field = document.querySelector({json.dumps(field)});
        return document.activeElement === field && field.value !== '' && field.selectionStart === 0 && field.selectionEnd === field.value.length;
    }})()""", "the Speed field focused with its whole value selected")
    x("type", "--delay", "40", "--", text)
    window.key("Return")


def b_follows_a(port, window, a, b, a_seconds, what):
    """Waits until A lasts `a_seconds`; then B starts GAP after A's end and nothing overlaps."""
    clips = wait_clips(port, window, lambda c: abs(c[a][1] - a_seconds) < 0.002, f"A lasting {a_seconds} s {what}")
    (a_start, a_length), (b_start, _) = clips[a], clips[b]
    assert a_start == 0, clips
    assert abs(b_start - (a_start + a_length + GAP)) < 0.002, f"B does not follow A {what}: {clips}"
    assert a_start + a_length <= b_start, f"A lies over B {what}: {clips}"


def drawn_left(window, element):
    """The page's left edge of a timeline element as drawn now (page pixels)."""
    return window.probe.ask(f"document.querySelector('[data-timeline-element=\"{element}\"]').getBoundingClientRect().left")


def undo(port, window, a, b):
    """Ctrl+Z, pressed with the focus out of any field (a click on the main row's background past B):
    A lasts 8.1 s again and B starts at 8.233 s."""
    main_row = window.box("[data-track-row]:has([data-timeline-element])", "the main track's row")
    b_box = window.box(f'[data-timeline-element="{b}"]', "clip B")
    window.click(b_box["x"] + b_box["w"] + 30, main_row["cy"])
    window.probe.wait("!['INPUT', 'TEXTAREA'].includes(document.activeElement && document.activeElement.tagName)", "the focus out of the fields")
    window.key("ctrl+z")
    b_follows_a(port, window, a, b, 8.1, "after the undo")
    assert abs(main_clips(port)[b][0] - 8.233) < 0.002, main_clips(port)


def trim_out(port, window, a, b, ripple):
    """Drags A's end 1.2 s to the right by its handle, past B's start (8.233 s), checks what the
    timeline shows while the button is held and what it holds after the release, and undoes."""
    clip = window.box(f'[data-timeline-element="{a}"]', "clip A")
    window.click(clip["x"] + clip["w"] * 0.5, clip["cy"])
    handle = window.box(f'[data-timeline-element="{a}"] [data-resize-handle="right"]', "A's right handle")
    pixels_per_second = 50 * float(window.probe.ask("document.querySelector('[data-timeline-panel]').dataset.zoom"))
    b_left = drawn_left(window, b)

    def while_held():
        if ripple:
            # B moves ahead of A's end as the drag goes, before anything is committed.
            window.probe.wait(f"document.querySelector('[data-timeline-element=\"{b}\"]').getBoundingClientRect().left > {b_left + pixels_per_second * 0.5}",
                              "B pushed along while the end is dragged")
        else:
            # A's end stops at B's start, which stays.
            window.probe.wait(f"""(() => {{
                const a = document.querySelector('[data-timeline-element="{a}"]').getBoundingClientRect();
                const b = document.querySelector('[data-timeline-element="{b}"]').getBoundingClientRect();
                return Math.abs(a.right - b.left) < 1.5 && Math.abs(b.left - {b_left}) < 0.5;
            }})()""", "A's end stopped at B while dragged")
        assert abs(main_clips(port)[a][1] - 8.1) < 0.002, "the drag committed before its release"
    window.drag((handle["cx"], handle["cy"]), (handle["cx"] + 1.2 * pixels_per_second, handle["cy"]), hold=while_held)
    if ripple:
        clips = wait_clips(port, window, lambda c: c[a][1] > 8.233 + 0.5, "A longer than up to B's old start")
        b_follows_a(port, window, a, b, clips[a][1], "after its end was dragged out")
    else:
        clips = wait_clips(port, window, lambda c: c[a][1] != 8.1, "A longer")
        assert abs(clips[a][1] - 8.233) < 0.002 and abs(clips[b][0] - 8.233) < 0.002, f"A did not stop at B: {clips}"
    undo(port, window, a, b)


def main():
    binary, probe_script = sys.argv[1], sys.argv[2]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-retime-e2e-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "素材")
        os.makedirs(folder)
        make_clip(os.path.join(folder, "clip.mp4"))
        probe = PageProbe()
        hook = probe.hook_file(work, probe_script)
        app, http_port, mcp_port = start_app(binary, work, hook)
        try:
            window = Window(app, probe)
            ok(*http(http_port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
            project = ok(*http(http_port, "POST", "/api/projects/create", {"name": "变速的剪辑"}), "create")["id"]
            imported = ok(*http(http_port, "POST", "/api/media/import",
                                {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": os.path.join(folder, "clip.mp4")}]}), "import")
            media = imported["idMap"]["clip"]
            ok(*http(http_port, "POST", "/api/timeline/apply", {"timeline": {"main": [
                {"mediaId": media, "timelineStart": 0, "duration": 8.1},
                {"mediaId": media, "timelineStart": 8.233, "duration": 2}]}}), "apply")
            placed = sorted(main_clips(http_port).items(), key=lambda kv: kv[1][0])
            assert [(round(s, 3), round(d, 3)) for _, (s, d) in placed] == [(0, 8.1), (8.233, 2)], placed
            a, b = placed[0][0], placed[1][0]

            open_from_card(window, project, "document.querySelectorAll('[data-timeline-element]').length === 2", "the editor with both clips")

            ripple = window.box('button[aria-label="波纹编辑"]', "the ripple toggle")
            window.click(ripple["cx"], ripple["cy"])
            probe.wait("document.querySelector('button[aria-label=\"波纹编辑\"]').getAttribute('aria-pressed') === 'true'", "ripple on")

            clip = window.box(f'[data-timeline-element="{a}"]', "clip A on the timeline")
            window.click(clip["cx"], clip["cy"])
            tab = window.box('[data-panel="properties"] [role=tab][aria-label="速度"]', "the 速度 tab")
            window.click(tab["cx"], tab["cy"])

            type_speed(window, "2")
            b_follows_a(http_port, window, a, b, 4.05, "at speed 2")
            type_speed(window, "1")
            b_follows_a(http_port, window, a, b, 8.1, "back at speed 1")
            print("retime ripple e2e: at speed 2 and back at 1, B follows A and nothing overlaps")
            type_speed(window, "2")
            b_follows_a(http_port, window, a, b, 4.05, "at speed 2 again")
            type_speed(window, "-5")
            b_follows_a(http_port, window, a, b, 8.1, "after -5 was typed")
            print("retime ripple e2e: -5 typed reads as 1 and leaves the same timeline")

            deadline = time.monotonic() + TIMEOUT
            while True:
                stored = [p for p in ok(*http(http_port, "GET", "/api/projects"), "list") if p["id"] == project]
                if stored and abs(stored[0]["durationSeconds"] - (8.1 + GAP + 2)) < 0.002:
                    break
                assert time.monotonic() < deadline, f"the stored project never lasted to B's end: {stored}"
                time.sleep(0.2)
            trim_out(http_port, window, a, b, ripple=True)
            window.click(ripple["cx"], ripple["cy"])
            probe.wait("document.querySelector('button[aria-label=\"波纹编辑\"]').getAttribute('aria-pressed') === 'false'", "ripple off")
            trim_out(http_port, window, a, b, ripple=False)
            print("retime ripple e2e: an end dragged out pushes B with ripple on, stops at B with it off, and undoes")

            errors = probe.ask("window.__zentuPageErrors")
            assert errors == [], errors
            window.alive()
        finally:
            end_window_test(app, probe)
    print("retime ripple e2e: ok")


if __name__ == "__main__":
    main()
