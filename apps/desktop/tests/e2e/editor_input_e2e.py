#!/usr/bin/env python3
"""The editor under a person's mouse and keys in the real window (xdotool under Xvfb).

One start of the app; an agent makes a project with a clip and a song over HTTP, then the test
opens it with the mouse and:
- selects the clip and drags its X position field's scrub handle 100 px to the right: the value
  follows by half a unit per pixel, the window's picture shows it (a pointer lock the web view
  could not show froze the picture for good), and one Ctrl+Z brings the old value back on screen;
- plays two seconds, pauses, and drags a sound, a picture and a clip from 素材 onto the timeline:
  the web process lives and each drop lands;
- trims the clip, presses S with nothing of the selection under the playhead, splits at the ruler
  and moves the cut: every Ctrl+Z undoes something visible, and Ctrl+Shift+Z brings it all back;
  a Ctrl+Z while an element is being dragged is refused and the drop still lands;
- copies the clip with Ctrl+C, then puts a picture (xclip, image/png) and then a file list
  (text/uri-list) on the system clipboard: each Ctrl+V imports it and places it on the timeline;
  once an element is copied again, Ctrl+V pastes the element;
- with a picture on the system clipboard, copies a clip with the element menu's 拷贝: the system
  clipboard then holds the clip's name and Ctrl+V pastes the clip, not the picture; a copied file
  that is gone is named on Ctrl+V and nothing is pasted;
- drags the blur onto a clip and types into its Intensity box, and into a caption's colour hex
  field: the first click selects the value, so what is typed replaces it; text that is no value is
  refused with the reason under the field, which shows the value it kept.

usage: editor_input_e2e.py <zentu-desktop> <probe_page.js>   (inside xvfb-run with a session bus)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import TIMEOUT, PageProbe, Window, end_window_test, http, start_app, x  # noqa: E402
from navigation_e2e import open_from_card  # noqa: E402

# An agent call that the page carries out is answered when the page has done it, or when the route
# gives up: after its own wait (120 s for an import), longer while the page reports progress. The
# client leaves that bound to the route and to the test's own time limit, so a busy page's slow
# answer is not taken for a failure.
PAGE_CALL = 400

class Project:
    """The project as the agent API shows it."""

    def __init__(self, port):
        self.port = port

    def snapshot(self):
        code, body = http(self.port, "GET", "/api/projects/snapshot", timeout=PAGE_CALL)
        assert code == 200, (code, body)
        return body

    def layout(self):
        """{track kind: [(name, start s, duration s), …]}, each list sorted."""
        timeline = self.snapshot()["timeline"]
        return {kind: sorted((e["name"], round(e["startSeconds"], 2), round(e["durationSeconds"], 2)) for e in timeline[kind])
                for kind in ("overlay", "main", "audio")}

    def player(self, predicate, what):
        deadline = time.monotonic() + TIMEOUT
        while True:
            code, state = http(self.port, "GET", "/api/player/state", timeout=PAGE_CALL)
            if code == 200 and predicate(state):
                return state
            assert time.monotonic() < deadline, f"the player never showed {what}: {state}"
            time.sleep(0.1)

    def wait(self, predicate, what, window):
        deadline = time.monotonic() + TIMEOUT
        while True:
            window.alive()
            snapshot = self.snapshot()
            if predicate(snapshot):
                return snapshot
            if time.monotonic() > deadline:
                raise AssertionError(f"the project never showed {what}: {json.dumps(snapshot['timeline'])[:2000]}")
            time.sleep(0.2)


def elements(snapshot, name=None):
    timeline = snapshot["timeline"]
    found = [e for kind in ("overlay", "main", "audio") for e in timeline[kind]]
    return [e for e in found if name is None or e["name"] == name]


def make_media(folder):
    def ffmpeg(*args):
        subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-c:a", "libmp3lame", os.path.join(folder, "song.mp3"))
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", os.path.join(folder, "photo.png"))
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=640x360:rate=30:duration=4", "-f", "lavfi", "-i", "sine=frequency=660:duration=4",
           "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", os.path.join(folder, "clip.mp4"))
    # What the desktop puts on the clipboard: a copied picture, and a copied file.
    ffmpeg("-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1", os.path.join(folder, "copied.png"))
    ffmpeg("-f", "lavfi", "-i", "color=c=blue:size=64x48", "-frames:v", "1", os.path.join(folder, "贴图.png"))


def open_project(port, window, media):
    # The projects page shown with its list read: the page has done its first load's work and takes calls.
    window.probe.wait("!!document.querySelector('[data-page=projects]') && !document.querySelector('[aria-busy=true]')",
                      "the projects page with its list")
    code, body = http(port, "POST", "/api/local-media/authorize", {"path": media})
    assert code == 200, body
    code, project = http(port, "POST", "/api/projects/create", {"name": "手上的剪辑"}, timeout=PAGE_CALL)
    assert code == 200, project
    code, imported = http(port, "POST", "/api/media/import", {"media": [
        {"id": name, "name": name, "tauriPath": os.path.join(media, name)} for name in ("song.mp3", "photo.png", "clip.mp4")]}, timeout=PAGE_CALL)
    assert code == 200 and not imported["failed"], imported
    ids = imported["idMap"]
    code, applied = http(port, "POST", "/api/timeline/apply", {"timeline": {
        "main": [{"mediaId": ids["clip.mp4"], "duration": 4}], "audio": [{"mediaId": ids["song.mp3"], "duration": 6}]}}, timeout=PAGE_CALL)
    assert code == 200 and applied["insertedMainCount"] == 1, applied
    # The person opens it from the projects page.
    open_from_card(window, project["id"], "document.querySelectorAll('[data-media-id]').length === 3 && "
                   "document.querySelectorAll('[data-timeline-element]').length >= 2", "the editor with its media and timeline")


def scrub_shows_its_value(window, project):
    """The clip's X position scrubbed by the mouse: the value follows, the picture shows it, and one
    undo step takes it back."""
    probe = window.probe
    clip_id = project.snapshot()["timeline"]["main"][0]["elementId"]
    clip = window.box(f'[data-timeline-element="{clip_id}"]', "the clip on the timeline")
    window.click(clip["cx"], clip["cy"])
    field = '[data-param="transform.positionX"]'
    handle = window.box(f'{field} [aria-label="拖动调整数值"]', "the X position field's scrub handle")
    value = f"document.querySelector('{field} input').value"
    assert probe.ask(value) == "0"
    # The field as drawn: not of one colour, and the same in two shots in a row.
    box = window.box(f'{field} :has(> [aria-label="拖动调整数值"])', "the X position field")
    before = window.wait_picture(box, lambda shown, last: shown == last and len(set(shown[i:i + 3] for i in range(0, len(shown), 3))) > 1,
                                 "the X position field")
    probe.ask("void (window.__zentuScrubReleased = new Promise((resolve) => document.addEventListener("
              "'pointerup', () => setTimeout(resolve, 0), { once: true, capture: true })))")
    x("mousemove", int(handle["cx"]), int(handle["cy"]))
    x("mousedown", 1)
    for _ in range(10):
        x("mousemove_relative", "--", 10, 0)
        time.sleep(0.05)
    x("mouseup", 1)
    scrubbed = float(probe.ask(f"window.__zentuScrubReleased.then(() => {value})"))
    # Half a unit per pixel (a slow field): all 100 px where the view refuses pointer lock (this
    # one draws in software), less the first movement under a lock; a busy page that takes several
    # moves as one still gets the whole way.
    assert 45 <= scrubbed <= 50, scrubbed
    window.wait_picture(box, lambda shown, last: shown != before, f"the scrubbed X position {scrubbed}")
    window.key("ctrl+z")
    probe.wait(f"{value} === '0'", "the X position undone in one step")
    window.wait_picture(box, lambda shown, last: shown == before, "the X position undone")


def ghost_over_rows(window, end):
    """Whether the dragged tile's picture sits under the pointer at `end` (within the pixel it
    stirs by) over the timeline's rows, which have taken the drag."""
    px, py = end[0] - window.left, end[1] - window.top
    return window.probe.ask(f"""(() => {{
        const ghost = document.querySelector('[data-drag-ghost]');
        if (!ghost || !document.querySelector('[data-timeline-rows][data-drag-over]')) return false;
        const r = ghost.getBoundingClientRect();
        return Math.abs(r.left + r.width / 2 - {px}) <= 2 && Math.abs(r.top + r.height / 2 - {py}) <= 2;
    }})()""")


def drag_assets_after_playing(window, project):
    """Play 2 s, pause, then a sound, a picture and a clip dragged from 素材 land on the timeline."""
    play = window.box('button[aria-label^="Play/Pause"]', "the play button")
    start = project.player(lambda state: not state["isPlaying"], "the player at rest")["currentTimeSeconds"]
    window.click(play["cx"], play["cy"])
    # Two seconds played: a busy page may answer the next look only after the 6 s timeline has
    # played to its end and stopped, which needs no pause.
    played = project.player(lambda state: state["currentTimeSeconds"] >= min(start + 2, state["totalDurationSeconds"]), "two seconds played")
    if played["isPlaying"]:
        window.click(play["cx"], play["cy"])
    project.player(lambda state: not state["isPlaying"], "the pause")
    rows = window.box("[data-timeline-rows]")
    for n, name in enumerate(("song.mp3", "photo.png", "clip.mp4")):
        before = len(elements(project.snapshot(), name))
        tile = window.box(f'[data-media-id][title="{name}"]', f"the tile of {name}")
        # Into the empty part of the rows, right of what is there, one row lower each time.
        end = (rows["x"] + rows["w"] * 0.7, rows["y"] + rows["h"] - 40 - 20 * n)
        window.drag((tile["cx"], tile["cy"]), end, shown=lambda: ghost_over_rows(window, end))
        project.wait(lambda s: len(elements(s, name)) == before + 1, f"{name} dropped onto the timeline", window)
    # A round trip through the page after the drops, then no crash among the app's lines.
    window.probe.ask("document.readyState")
    window.alive()


def undo_steps(window, project):
    """Trim, a split that cuts nothing, a split and a move: each undo and redo changes something."""
    probe = window.probe
    clip_id = [e for e in project.snapshot()["timeline"]["main"] if e["name"] == "clip.mp4"][0]["elementId"]
    clip = window.box(f'[data-timeline-element="{clip_id}"]', "the clip on the timeline")
    window.click(clip["x"] + clip["w"] * 0.5, clip["cy"])
    handle = window.box(f'[data-timeline-element="{clip_id}"] [data-resize-handle="right"]', "the clip's right handle")
    start = project.layout()
    window.drag((handle["cx"], handle["cy"]), (handle["cx"] - clip["w"] * 0.25, handle["cy"]))
    project.wait(lambda s: [e for e in elements(s) if e["elementId"] == clip_id][0]["durationSeconds"] < 3.5,
                 "the clip trimmed", window)
    trimmed = project.layout()
    # The trimmed clip is still selected; the playhead goes to 4 s, past its end, and S cuts nothing.
    window.key("Home", "l", "l", "l", "l")
    project.player(lambda state: abs(state["currentTimeSeconds"] - 4) < 0.01, "the playhead at 4 s")
    window.key("s")
    # A click on the ruler halfway along the clip puts the playhead there; S cuts what it crosses.
    ruler = window.box("[data-timeline-header]")
    clip = window.box(f'[data-timeline-element="{clip_id}"]')
    window.click(clip["x"] + clip["w"] * 0.5, ruler["cy"])
    project.player(lambda state: 1 < state["currentTimeSeconds"] < 2, "the playhead halfway along the clip")
    window.key("s")
    deadline = time.monotonic() + TIMEOUT
    while project.layout() == trimmed:
        assert time.monotonic() < deadline, "S at the ruler's time split nothing"
        time.sleep(0.2)
    split = project.layout()
    assert len(split["main"]) == len(trimmed["main"]) + 1, (trimmed, split)
    right_id = max(project.snapshot()["timeline"]["main"], key=lambda e: e["startSeconds"] if e["name"].startswith("clip.mp4") else -1)["elementId"]
    right = window.box(f'[data-timeline-element="{right_id}"]', "the clip's right part")
    window.drag((right["x"] + 10, right["cy"]), (right["x"] + 90, right["cy"]))
    deadline = time.monotonic() + TIMEOUT
    while project.layout() == split:
        assert time.monotonic() < deadline, "the drag moved nothing"
        time.sleep(0.2)
    moved = project.layout()
    states = [moved, split, trimmed, start]

    def settle(expected, what):
        deadline = time.monotonic() + TIMEOUT
        while project.layout() != expected and time.monotonic() < deadline:
            time.sleep(0.1)
        assert project.layout() == expected, f"{what}: {project.layout()} instead of {expected}"

    for i in range(1, 4):
        window.key("ctrl+z")
        settle(states[i], f"undo {i} of trim, split and move")
    for i in range(2, -1, -1):
        window.key("ctrl+shift+z")
        settle(states[i], f"redo back to step {3 - i}")

    # An undo while the cut is being dragged is refused; the drop lands, and nothing throws.
    probe.ask("window.__zentuPageErrors.length = 0")
    right = window.box(f'[data-timeline-element="{right_id}"]')
    held = {}

    def undo_while_dragging():
        window.key("ctrl+z")
        time.sleep(0.5)
        held["layout"] = project.layout()
    window.drag((right["x"] + 10, right["cy"]), (right["x"] + 90, right["cy"]), hold=undo_while_dragging)
    assert held["layout"] == moved, f"an undo went through during the drag: {held['layout']}"
    deadline = time.monotonic() + TIMEOUT
    while project.layout() == moved:
        assert time.monotonic() < deadline, "the drag after the refused undo moved nothing"
        time.sleep(0.2)
    errors = probe.ask("window.__zentuPageErrors")
    assert errors == [], errors


def paste_from_system_clipboard(window, project, media):
    """Ctrl+V takes a copied picture or copied files from the desktop; else the copied element."""
    def paste(what, predicate):
        window.key("ctrl+v")
        return project.wait(predicate, what, window)

    # A clip the timeline shows is selected and copied in the editor.
    ids = [e["elementId"] for e in elements(project.snapshot()) if e["type"] == "video"]
    clip = window.shown_element(ids, "a clip to copy")
    rows = window.box("[data-timeline-rows]")
    window.click((max(clip["x"], rows["x"]) + min(clip["x"] + clip["w"], rows["x"] + rows["w"])) / 2, clip["cy"])
    window.key("ctrl+c")
    # Then a picture is copied on the desktop.
    media_count = len(project.snapshot()["media"])
    with open(os.path.join(media, "copied.png"), "rb") as f:
        put_on_clipboard("image/png", f.read())
    paste("the copied picture imported", lambda s: len(s["media"]) == media_count + 1)
    project.wait(lambda s: len(elements(s, "image.png")) == 1, "the pasted picture on the timeline", window)
    # Then a file, as a file manager copies it.
    put_on_clipboard("text/uri-list", ("file://" + os.path.join(media, "贴图.png").replace("贴图", "%E8%B4%B4%E5%9B%BE") + "\r\n").encode())
    paste("the copied file imported", lambda s: any(m["name"] == "贴图.png" for m in s["media"]))
    project.wait(lambda s: len(elements(s, "贴图.png")) == 1, "the pasted file on the timeline", window)
    # The pasted element is selected; copied in the editor, it is what Ctrl+V pastes next.
    window.key("ctrl+c")
    media_count = len(project.snapshot()["media"])
    paste("the copied element pasted", lambda s: len(elements(s, "贴图.png")) == 2)
    assert len(project.snapshot()["media"]) == media_count, "an element paste imported media"


def put_on_clipboard(target, data):
    proc = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", target], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proc.communicate(data)


def clipboard_text():
    """The system clipboard's text, "" while it holds none (a picture)."""
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"], capture_output=True).stdout
    return out.decode("utf-8", "replace")


def box_with_text(window, selector, text):
    """The screen rectangle of the first element matching `selector` whose text starts with `text`."""
    rect = window.probe.wait(f"""(() => {{
        const el = [...document.querySelectorAll({json.dumps(selector)})].find((e) => e.textContent.trim().startsWith({json.dumps(text)}));
        if (!el) return null;
        const r = el.getBoundingClientRect();
        return r.width > 0 ? {{ x: r.left, y: r.top, w: r.width, h: r.height }} : null;
    }})()""", f"{selector} {text}")
    rect["x"] += window.left
    rect["y"] += window.top
    rect["cx"], rect["cy"] = rect["x"] + rect["w"] / 2, rect["y"] + rect["h"] / 2
    return rect


def copy_with_the_menu(window, project, media):
    """拷贝 in the element menu puts the clip on the system clipboard too, so Ctrl+V pastes the clip
    and not the picture copied on the desktop before; a copied file that is gone is named."""
    with open(os.path.join(media, "copied.png"), "rb") as f:
        put_on_clipboard("image/png", f.read())
    clip_ids = [e["elementId"] for e in elements(project.snapshot()) if e["type"] == "video"]
    clip = window.shown_element(clip_ids, "a clip to copy with the menu")
    window.click(clip["cx"], clip["cy"])
    x("click", 3)
    item = box_with_text(window, "[data-element-menu] [role=menuitem]", "拷贝")
    window.click(item["cx"], item["cy"])
    deadline = time.monotonic() + TIMEOUT
    while clipboard_text() not in [e["name"] for e in elements(project.snapshot()) if e["type"] == "video"]:
        assert time.monotonic() < deadline, f"the menu's copy left the system clipboard holding {clipboard_text()!r}"
        time.sleep(0.2)
    copied = clipboard_text()
    before, media_count = len(elements(project.snapshot(), copied)), len(project.snapshot()["media"])
    window.key("ctrl+v")
    project.wait(lambda s: len(elements(s, copied)) == before + 1, "the clip copied with the menu pasted", window)
    assert len(project.snapshot()["media"]) == media_count, "Ctrl+V imported the desktop's old picture"
    # A copied file that no longer exists: named, and the clip is not pasted again.
    layout = project.layout()
    put_on_clipboard("text/uri-list", ("file://" + os.path.join(media, "gone.png") + "\r\n").encode())
    window.key("ctrl+v")
    # The paste names the file instead of pasting the clip, in the same turn of the page.
    window.probe.wait("document.body.innerText.includes('无法粘贴 gone.png')", "the notification naming gone.png")
    assert project.layout() == layout, f"a paste of a gone file changed the timeline: {project.layout()}"


def fields_take_what_is_typed(window, project, port):
    """The effect Intensity box and a caption's colour hex field under the mouse and keys."""
    probe = window.probe

    def type_into(selector, text):
        field = window.box(selector, selector)
        # Clicked right of its text: without the first press's selection the caret would land at the end.
        window.click(field["x"] + field["w"] - 4, field["cy"])
        probe.wait(f"""(() => {{
            const field = document.querySelector({json.dumps(selector)});
            return document.activeElement === field && field.value !== '' && field.selectionStart === 0 && field.selectionEnd === field.value.length;
        }})()""", f"{selector} focused with its whole value selected")
        x("type", "--delay", "40", text)
        window.key("Return")

    # A blur dragged from 特效 onto a clip and let go once the page shows that clip as where it lands,
    # as a person lets go; then the clip selected, and its 特效 tab.
    clip_ids = [e["elementId"] for e in elements(project.snapshot()) if e["type"] == "video"]
    tab = window.box('[data-panel="assets"] [role=tab][aria-label="特效"]', "the assets panel's 特效 tab")
    window.click(tab["cx"], tab["cy"])
    card = window.box('[data-effect-card="blur"]', "the blur card")
    clip = window.shown_element(clip_ids, "the clip to drop the blur on")
    px, py = clip["cx"] - window.left, clip["cy"] - window.top
    clip_id = probe.ask(f"""{json.dumps(clip_ids)}.find((id) => {{
        const r = document.querySelector(`[data-timeline-element="${{id}}"]`)?.getBoundingClientRect();
        return !!r && r.left <= {px} && {px} <= r.right && r.top <= {py} && {py} <= r.bottom;
    }})""")
    target = f'[data-timeline-element="{clip_id}"]'
    window.drag((card["cx"], card["cy"]), (clip["cx"], clip["cy"]),
                shown=lambda: probe.ask(f"!!document.querySelector('[data-timeline-rows][data-drag-over] {target}[data-drop-onto]')"))
    window.click(clip["cx"], clip["cy"])
    probe.wait(f"!!document.querySelector('{target}[data-selected]')", "the clip with the blur selected")
    tab = window.box('[data-panel="properties"] [role=tab][aria-label="特效"]', "the clip's 特效 tab")
    window.click(tab["cx"], tab["cy"])
    box = '[data-param="intensity"] input[aria-label="Intensity"]'
    slider = "document.querySelector('[data-param=\"intensity\"] input[type=range]').value"
    probe.wait(f"document.querySelector('{box}')?.value === '15'", "the blur's Intensity 15")
    type_into(box, "60")
    probe.wait(f"document.querySelector('{box}').value === '60' && {slider} === '60'", "Intensity 60 typed over 15")
    type_into(box, "6x")
    probe.wait("document.querySelector('[data-param=\"intensity\"] [role=alert]')?.textContent === '“6x”不是有效的数值，已保留原值 60'",
               "the Intensity box saying why it refused 6x")
    assert probe.ask(f"[document.querySelector('{box}').value, {slider}]") == ["60", "60"]

    # A caption from an agent, then its colour typed into the hex field.
    code, body = http(port, "POST", "/api/subtitle/import", {"srtText": "1\n00:00:00,200 --> 00:00:03,000\n字幕\n"}, timeout=PAGE_CALL)
    assert code == 200 and body["insertedCount"] == 1, (code, body)
    caption_ids = [e["elementId"] for e in elements(project.snapshot()) if e["type"] == "text"]
    caption = window.shown_element(caption_ids, "the caption on the timeline")
    window.click(caption["cx"], caption["cy"])
    hex_field = '[data-param="color"] input[aria-label="十六进制颜色"]'
    swatch = "getComputedStyle(document.querySelector('[data-param=\"color\"] [aria-label=\"打开取色器\"] span')).backgroundColor"
    probe.wait(f"document.querySelector('{hex_field}')?.value === 'FFFFFF'", "the caption's colour field")
    probe.ask(f"document.querySelector('{hex_field}').scrollIntoView({{ block: 'center' }})")
    type_into(hex_field, "FFD700")
    probe.wait(f"document.querySelector('{hex_field}').value === 'FFD700' && {swatch} === 'rgb(255, 215, 0)'", "the caption gold")
    type_into(hex_field, "zz")
    probe.wait("document.querySelector('[data-param=\"color\"] [role=alert]')?.textContent.startsWith('“zz”不是有效的颜色')",
               "the hex field saying why it refused zz")
    assert probe.ask(f"[document.querySelector('{hex_field}').value, {swatch}]") == ["FFD700", "rgb(255, 215, 0)"]


def main():
    binary, page_script = sys.argv[1], sys.argv[2]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-input-e2e-", ignore_cleanup_errors=True) as work:
        media = os.path.join(work, "media")
        os.makedirs(media)
        make_media(media)
        probe = PageProbe()
        hook = probe.hook_file(work, page_script)
        app, http_port, mcp_port = start_app(binary, work, hook)
        try:
            window = Window(app, probe)
            project = Project(http_port)
            open_project(http_port, window, media)
            scrub_shows_its_value(window, project)
            print("editor input e2e: a scrub's value shows in the window and undoes in one step")
            drag_assets_after_playing(window, project)
            print("editor input e2e: three drops after playing, no crash")
            undo_steps(window, project)
            print("editor input e2e: every undo step undoes something; none during a drag")
            paste_from_system_clipboard(window, project, media)
            print("editor input e2e: Ctrl+V imports the desktop's picture and files, else pastes the element")
            copy_with_the_menu(window, project, media)
            print("editor input e2e: the menu's copy replaces the desktop's clipboard; a gone file is named")
            fields_take_what_is_typed(window, project, http_port)
            print("editor input e2e: the Intensity box and the hex field take what is typed and refuse the rest")
        finally:
            end_window_test(app, probe)
    print("editor input e2e: ok")


if __name__ == "__main__":
    main()
