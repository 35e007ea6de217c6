#!/usr/bin/env python3
"""A person's trim and paste while an agent acts, in the real window (xdotool under Xvfb).

One start of the app; an agent makes the projects over HTTP:
- the person opens a project with one clip (0-4 s of a 10 s video) from its card, presses the
  clip's right handle and drags it out by about 1.5 s; with the button still held an agent places a
  one-second clip further along the main track (`timeline/apply`), and the person lets go without
  moving. The clip is then longer by what was dragged (within a frame), the agent's clip stands
  too, and the trim is one step of the person's before the agent's: one Ctrl+Z takes back the
  agent's clip, the next the trim alone. Twice: once letting go after the page has taken
  the agent's write to hand (answered it, or runs it), once letting go the moment the page has
  taken the call;
- the person leaves it, opens project A from its card, copies six small videos as a file manager
  does (a text/uri-list on the X clipboard) and presses Ctrl+V; at once an agent opens project B.
  Once it has settled, neither project holds a clip whose medium it does not hold, B holds none of
  the pasted files, and A holds either all of them, each with its clip, or none with a notice shown.

A picture of the screen at each of those moments goes to the artifacts folder.

usage: person_agent_e2e.py <zentu-desktop> <probe_page.js> <artifacts folder>   (inside xvfb-run with a session bus)
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_switch_e2e import running_method, watch_notices  # noqa: E402
from e2e_support import TIMEOUT, PageProbe, Window, end_window_test, http, ok, start_app, stored_project, switch_project, x  # noqa: E402
from editor_input_e2e import put_on_clipboard  # noqa: E402
from navigation_e2e import leave_editor, open_from_card  # noqa: E402
from retime_ripple_e2e import main_clips, make_clip  # noqa: E402

FRAME = 1 / 30
TRIM_SECONDS = 1.5
B_NAME = "项目乙"
PASTED = [f"paste-{n}.mp4" for n in range(1, 7)]


def shot(folder, name):
    """A picture of the whole screen as it is now, kept as `name`.png in `folder`."""
    subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")], check=False)


class Cases:
    """Runs each case on whatever became of the one before, so that one run names every failure."""

    def __init__(self, label):
        self.label = label
        self.failures = []

    def __call__(self, what, run):
        try:
            run()
            print(f"{self.label}: {what}: ok", flush=True)
        except AssertionError as error:
            self.failures.append(f"{what}: {error}")
            print(f"{self.label}: {what}: FAILED: {error}", flush=True)

    def verdict(self):
        assert not self.failures, "\n".join(self.failures)


def open_once_stored(probe, window, project_id, length):
    """Opens the project from its card once the list shows it stored with `length`, so the card moves no more."""
    probe.wait(f"""[...document.querySelectorAll('[data-project-id="{project_id}"]')].some((c) => c.textContent.includes('{length}'))""",
               "the project's card with its length")
    open_from_card(window, project_id)


def in_thread(call):
    """Runs `call` on a thread of its own; answers the thread and the dict its result or error lands in."""
    out = {}

    def run():
        try:
            out["result"] = call()
        except BaseException as error:  # noqa: BLE001 - the test thread raises it
            out["error"] = error
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread, out


def joined(thread, out, what):
    thread.join(TIMEOUT * 3)
    assert not thread.is_alive(), f"{what} never answered"
    if "error" in out:
        raise out["error"]
    return out["result"]


def taken_by_page(port, method):
    """Whether the page has taken a call of `method` that is not answered yet."""
    code, body = http(port, "GET", "/api/bridge/status")
    bridge = body.get("bridge") if code == 200 and isinstance(body, dict) else None
    calls = bridge.get("pending", []) if isinstance(bridge, dict) else []
    return any(c.get("method") == method and c.get("taken_at_ms") is not None for c in calls)


def drawn_width(probe, element_id, painted=False):
    """The element's drawn width; with `painted`, once the page has drawn two more frames (so a
    change it has taken is on screen)."""
    width = f"document.querySelector('[data-timeline-element=\"{element_id}\"]')?.getBoundingClientRect().width ?? 0"
    if painted:
        return probe.ask(f"new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve({width}))))")
    return probe.ask(width)


def trim_across_an_apply(window, port, clip_id, media_id, agent_at, at_once, shots):
    """The clip's end dragged out while an agent places a clip at `agent_at` s; the person lets go
    once the page has the agent's write in hand, or (`at_once`) the moment the page has taken it."""
    probe = window.probe
    before = main_clips(port)
    start, length = before[clip_id]
    box = window.box(f'[data-timeline-element="{clip_id}"]', "the clip on the timeline")
    window.click(box["x"] + box["w"] * 0.5, box["cy"])
    handle = window.box(f'[data-timeline-element="{clip_id}"] [data-resize-handle="right"]', "the clip's right handle")
    pixels_per_second = 50 * float(probe.ask("document.querySelector('[data-timeline-panel]').dataset.zoom"))
    pixels = max(40, round(TRIM_SECONDS * pixels_per_second))
    width = drawn_width(probe, clip_id)
    x("mousemove", int(handle["cx"]), int(handle["cy"]))
    x("mousedown", 1)
    for step in range(1, 11):
        x("mousemove", int(handle["cx"]) + round(pixels * step / 10), int(handle["cy"]))
        time.sleep(0.04)
    probe.wait(f"document.querySelector('[data-timeline-element=\"{clip_id}\"]').getBoundingClientRect().width > {width + pixels - 3}",
               "the clip drawn longer while its end is dragged")
    probe.ask("void (window.__zentuReleased = new Promise((resolve) => document.addEventListener("
              "'mouseup', () => setTimeout(resolve, 0), { once: true, capture: true })))")
    applying, answer = in_thread(lambda: http(port, "POST", "/api/timeline/apply", {"timeline": {"main": [
        {"mediaId": media_id, "timelineStart": agent_at, "duration": 1}]}}))
    # The page may hold the write until the release, so the answer is not waited for in every case.
    deadline = time.monotonic() + TIMEOUT
    while applying.is_alive() and not (taken_by_page(port, "applyTimeline") if at_once else running_method(port) == "applyTimeline"):
        assert time.monotonic() < deadline, "the page never took the agent's write"
        time.sleep(0.02)
    held = None
    if not at_once:
        held = drawn_width(probe, clip_id, painted=True)
        shots("trim-held")
    x("mouseup", 1)
    probe.ask("window.__zentuReleased.then(() => true)")
    applied = ok(*joined(applying, answer, "the agent's apply"), "apply")
    assert applied["insertedMainCount"] == 1, applied
    after = main_clips(port)
    shots("trim-released-at-once" if at_once else "trim-released")
    agents = [c for c in after if c not in before]
    expected = length + pixels / pixels_per_second
    problems = []
    if len(agents) != 1 or abs(after[agents[0]][0] - agent_at) > 0.002:
        problems.append(f"the agent's clip is not at {agent_at} s")
    if abs(after[clip_id][1] - expected) > FRAME + 0.002:
        problems.append(f"the clip lasts {after[clip_id][1]:.3f} s, not {expected:.3f} s as dragged")
    if held is not None and held < width + pixels - 3:
        problems.append(f"while the button was held the clip was drawn {held:.0f} px wide, back from the {width + pixels:.0f} px dragged")
    assert not problems, f"{'; '.join(problems)}: before {before}, after {after}"
    # The agent's write waited for the release, so it is the newest step: one Ctrl+Z takes it back and
    # leaves the trim; the next takes back the trim alone, as one step of the person's.
    undone = undo_once(window, port, after)
    if agents[0] in undone or undone.get(clip_id) != after[clip_id]:
        problems.append(f"the first Ctrl+Z did not take back the agent's clip alone: {after} -> {undone}")
    twice = undo_once(window, port, undone)
    if abs(twice[clip_id][1] - length) > 0.002 or twice[clip_id][0] != start or len(twice) != len(before):
        problems.append(f"the second Ctrl+Z did not take back the trim alone: {undone} -> {twice}")
    assert not problems, "; ".join(problems)


def undo_once(window, port, now):
    """Presses Ctrl+Z and answers the main track once it changed."""
    window.key("ctrl+z")
    deadline = time.monotonic() + TIMEOUT
    while (undone := main_clips(port)) == now:
        assert time.monotonic() < deadline, "Ctrl+Z changed nothing"
        time.sleep(0.1)
    return undone


def make_pasted_clip(path):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30:duration=2",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", path], check=True)


# The clips of a stored project that name a medium: [name, media id].
STORED_CLIPS = ("p.scenes.flatMap((s) => [s.tracks.main, ...s.tracks.overlay, ...s.tracks.audio])"
                ".flatMap((t) => t.elements).filter((e) => e.mediaId).map((e) => [e.name, e.mediaId])")


def stored_media_names(probe, project_id):
    """The names of the media the page's storage holds for the project (none while it has no media database)."""
    return probe.ask(f"""(async () => {{
        const name = {json.dumps('video-editor-media-' + project_id)};
        if (!(await indexedDB.databases()).some((d) => d.name === name)) return [];
        return await new Promise((resolve, reject) => {{
            const open = indexedDB.open(name);
            open.onerror = () => reject(open.error);
            open.onsuccess = () => {{
                const db = open.result;
                if (!db.objectStoreNames.contains('media-metadata')) return (db.close(), resolve([]));
                const all = db.transaction('media-metadata', 'readonly').objectStore('media-metadata').getAll();
                all.onsuccess = () => (db.close(), resolve(all.result.map((m) => m.name)));
                all.onerror = () => (db.close(), reject(all.error));
            }};
        }});
    }})()""")


def holdings(snapshot):
    """What a project snapshot holds of the paste: its clips whose medium it lacks, and the pasted
    media and the pasted clips (with their medium) it holds, each list sorted."""
    media = {m["id"]: m["name"] for m in snapshot["media"]}
    clips = [e for kind in ("main", "overlay", "audio") for e in snapshot["timeline"][kind] if e.get("mediaId")]
    return {"orphans": sorted(c["name"] for c in clips if c["mediaId"] not in media),
            "media": sorted(n for n in media.values() if n in PASTED),
            "clips": sorted(c["name"] for c in clips if c["name"] in PASTED and c["mediaId"] in media)}


def paste_across_an_open(window, port, a_id, b_id, b_name, folder, shots):
    """Six copied videos pasted into A's editor with Ctrl+V while an agent opens B."""
    probe = window.probe
    probe.wait("!!document.querySelector('[data-timeline-panel]') && !['INPUT', 'TEXTAREA'].includes(document.activeElement?.tagName)"
               " && !document.activeElement?.isContentEditable", "A's editor with the focus out of any field")
    put_on_clipboard("text/uri-list", "".join("file://" + urllib.parse.quote(os.path.join(folder, n)) + "\r\n" for n in PASTED).encode())
    watch_notices(probe)
    # The notice of the agent's open alone says nothing of the paste.
    other_notices = f"window.__zentuNotices.filter((t) => t !== 'AI 代理已打开项目「{b_name}」')"
    # Which came first in the page: the paste or the switch to B.
    probe.ask("""void (window.__zentuOrder = [],
        window.addEventListener('paste', () => window.__zentuOrder.push('paste'), { capture: true, once: true }),
        window.addEventListener('zentuAI:projectChanged', () => window.__zentuOrder.push('projectChanged'), { once: true }))""")
    window.key("ctrl+v")
    opening, answer = in_thread(lambda: switch_project(port, "/api/projects/open", {"id": b_id}, "open B"))
    opened = joined(opening, answer, "the agent's open of B")
    assert opened["id"] == b_id, opened
    shots("paste-open-answered")

    def settled():
        """How the paste ended, once it has: B showing the pasted media, A storing all of them with
        their clips, or a notice."""
        live = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")
        if live["project"]["id"] == b_id and holdings(live)["media"] == sorted(PASTED):
            return "B shows the pasted media"
        a_clips = [name for name, _ in stored_project(probe, a_id, STORED_CLIPS) or []]
        if sorted(a_clips) == sorted(PASTED) and sorted(stored_media_names(probe, a_id)) == sorted(PASTED):
            return "A stores them all with their clips"
        if probe.ask(f"{other_notices}.length > 0"):
            return "a notice"
        return None
    deadline = time.monotonic() + TIMEOUT
    while not (how := settled()):
        assert time.monotonic() < deadline, "the paste never ended: no pasted media in B or A, and no notice"
        time.sleep(0.2)
    shots("paste-settled")
    order = probe.ask("window.__zentuOrder")
    notices = probe.ask(other_notices)
    b_live = holdings(ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot"))
    switch_project(port, "/api/projects/open", {"id": a_id}, "open A")
    a_stored = holdings(ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot of A"))
    switch_project(port, "/api/projects/open", {"id": b_id}, "open B again")
    b_stored = holdings(ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot of B"))
    seen = f"ended as: {how}; page order {order}; notices {notices}; B as shown {b_live}; A reopened {a_stored}; B reopened {b_stored}"
    problems = [f"{what} holds clips whose medium it does not hold ({h['orphans']})"
                for what, h in (("B as shown", b_live), ("A", a_stored), ("B", b_stored)) if h["orphans"]]
    problems += [f"{what} holds pasted media ({h['media']})" for what, h in (("B as shown", b_live), ("B", b_stored)) if h["media"]]
    whole = a_stored["media"] == sorted(PASTED) and a_stored["clips"] == sorted(PASTED)
    nothing = not a_stored["media"] and not a_stored["clips"]
    if not whole and not (nothing and notices):
        problems.append("A holds neither all the pasted media with their clips nor none with a notice")
    assert not problems, "; ".join(problems) + " -- " + seen
    print(f"person agent e2e: the paste {how}; notices {notices}", flush=True)


def main():
    binary, probe_script, artifacts = sys.argv[1], sys.argv[2], sys.argv[3]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    os.makedirs(artifacts, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zentu-person-agent-e2e-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "素材")
        os.makedirs(folder)
        make_clip(os.path.join(folder, "clip.mp4"))
        copied = os.path.join(work, "copied")
        os.makedirs(copied)
        for name in PASTED:
            make_pasted_clip(os.path.join(copied, name))
        probe = PageProbe()
        hook = probe.hook_file(work, probe_script)
        app, http_port, mcp_port = start_app(binary, work, hook)
        try:
            window = Window(app, probe)
            shots = lambda name: shot(artifacts, name)  # noqa: E731
            ok(*http(http_port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
            b_id = ok(*http(http_port, "POST", "/api/projects/create", {"name": B_NAME}), "create B")["id"]
            a_id = ok(*http(http_port, "POST", "/api/projects/create", {"name": "项目甲"}), "create A")["id"]
            trim_id = ok(*http(http_port, "POST", "/api/projects/create", {"name": "修剪的剪辑"}), "create")["id"]
            imported = ok(*http(http_port, "POST", "/api/media/import",
                                {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": os.path.join(folder, "clip.mp4")}]}), "import")
            media_id = imported["idMap"]["clip"]
            ok(*http(http_port, "POST", "/api/timeline/apply", {"timeline": {"main": [{"mediaId": media_id, "duration": 4}]}}), "apply")
            clip_id = next(iter(main_clips(http_port)))
            open_once_stored(probe, window, trim_id, "00:04")
            case = Cases("person agent e2e")
            case("a trim held across an agent's write lands on release as one step before the agent's",
                 lambda: trim_across_an_apply(window, http_port, clip_id, media_id, 8, False, shots))
            case("the same with the release the moment the page took the write",
                 lambda: trim_across_an_apply(window, http_port, clip_id, media_id, 10, True, shots))
            leave_editor(window)
            open_from_card(window, a_id)
            case("six videos pasted while an agent opens another project",
                 lambda: paste_across_an_open(window, http_port, a_id, b_id, B_NAME, copied, shots))
            window.alive()
            case.verdict()
        finally:
            end_window_test(app, probe)
    print("person agent e2e: ok")


if __name__ == "__main__":
    main()
