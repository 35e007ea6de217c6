#!/usr/bin/env python3
"""Agents reach the editor whatever road a person takes through the window (real mouse and keys
under Xvfb, xdotool), and after a reload.

One start of the app. The same round of agent calls (list, current, create, import by path and
apply over HTTP; list, current, create, import and apply over MCP) answers in full:
- on the projects page at the start;
- after the person opens a project from its card, splits its clip twice with the keys (the second
  time while the web view's video decoder answers nothing, so the card picture that leaving makes
  never comes) and leaves it with 退出项目: leaving asks for the projects page within the limits of
  its waits (by the page's own clock), the projects page shows, both cuts are stored, and the
  project opened again shows its picture;
- inside the editor, after the person opened a second project from its card;
- on a site page reached with the editor header's Skill link, then back on the projects page
  through the site header's 项目 link;
- after a reload of the page (the road the shell takes when the web process has to start anew).
Each project the round creates is current when the round applies to it.

usage: navigation_e2e.py <zentu-desktop> <probe_page.js> <hold_decoder.js>   (inside xvfb-run with a session bus)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import START_TIMEOUT, TIMEOUT, McpClient, PageProbe, Window, end_window_test, http, start_app, stored_project, wait_stored_project  # noqa: E402


def make_clip(path):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:duration=1",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", path], check=True)


class Agents:
    """One agent over HTTP and one over MCP, each running the same round of calls."""

    def __init__(self, http_port, mcp_port, clip):
        self.port, self.clip = http_port, clip
        self.mcp = McpClient(mcp_port)
        self.mcp.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                        "clientInfo": {"name": "navigation-e2e", "version": "1"}})

    def http(self, method, path, body=None, timeout=130):
        code, answer = http(self.port, method, path, body, timeout=timeout)
        assert code == 200, (method, path, code, answer)
        return answer

    def tool(self, name, arguments):
        result = self.mcp.tool(name, arguments)
        text = result["content"][0]["text"]
        assert result.get("isError") is not True, (name, text)
        return json.loads(text)

    def round(self, where):
        """Every call of the round answers as it would on a fresh start; returns the seconds it took."""
        began = time.monotonic()
        assert isinstance(self.http("GET", "/api/projects"), list), where
        assert self.http("GET", "/api/projects/current")["id"], where
        created = self.http("POST", "/api/projects/create", {"name": f"HTTP {where}"})
        assert created["id"] in [p["id"] for p in self.http("GET", "/api/projects")], where
        assert self.http("GET", "/api/projects/current")["id"] == created["id"], where
        imported = self.http("POST", "/api/media/import", {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": self.clip}]})
        applied = self.http("POST", "/api/timeline/apply", {"projectId": created["id"], "timeline": {
            "main": [{"mediaId": imported["idMap"]["clip"], "duration": 1}]}})
        assert applied["insertedMainCount"] == 1 and applied["missingMediaIds"] == [], (where, applied)

        assert isinstance(self.tool("project_list", {}), list), where
        assert self.tool("project_current", {})["id"] == created["id"], where
        made = self.tool("project_create", {"name": f"MCP {where}"})
        assert self.tool("project_current", {})["id"] == made["id"], where
        media = self.tool("media_import", {"projectId": made["id"], "media": [{"id": "c", "name": "c.mp4", "tauriPath": self.clip}]})
        placed = self.tool("timeline_apply", {"projectId": made["id"], "timeline": {"main": [{"mediaId": media["idMap"]["c"]}]}})
        assert placed["insertedMainCount"] == 1, (where, placed)
        seconds = time.monotonic() - began
        print(f"navigation e2e: {where}: the agents' round answered in {seconds:.1f} s", flush=True)
        return created["id"]


# Another page of the editor is a load of its own: the editor's code, the project read from storage,
# its media prepared. A machine short of processor time (two cores at a load of 20 to 40) takes many
# times a quiet one's few seconds for it, so the waits for a page are bounded as a start is, not as a
# click's answer: the bound is only for a page that never comes.
PAGE_LOAD_TIMEOUT = START_TIMEOUT


def on_projects_page(window):
    window.probe.wait("location.pathname === '/projects/' && document.querySelectorAll('[data-project-id]').length > 0",
                      "the projects page with its cards", PAGE_LOAD_TIMEOUT)


def close_first_run_guide(window):
    """The first-run guide opens once per profile, as the editor first shows (after its first
    render, so it may come after the editor itself): while the profile has not stored that it was
    seen, waits for it and closes it with Escape."""
    if window.probe.ask("localStorage.getItem('hasSeenOnboarding') === 'true'"):
        return
    window.probe.wait("!!document.querySelector('[role=dialog]')", "the first-run guide")
    window.key("Escape")
    window.probe.wait("!document.querySelector('[role=dialog]') && localStorage.getItem('hasSeenOnboarding') === 'true'",
                      "the guide closed")


def open_from_card(window, project_id, shown=None, what=None):
    """Opens the project from its card with the mouse, waits for its editor (and, with `shown`, a
    further state of it, `what`) and closes the first-run guide."""
    card = window.box(f'[data-project-id="{project_id}"]', "the project's card")
    window.click(card["cx"], card["cy"])
    window.probe.wait(f"location.pathname === '/editor/' && location.search.includes({json.dumps(project_id)})"
                      " && !!document.querySelector('[data-editor-header]')", "the editor of the project", PAGE_LOAD_TIMEOUT)
    if shown:
        window.probe.wait(shown, what or shown, PAGE_LOAD_TIMEOUT)
    close_first_run_guide(window)


def leave_editor(window):
    menu = window.box('[data-editor-header] button[aria-label="项目菜单"]', "the project menu")
    window.click(menu["cx"], menu["cy"])
    item = window.box('[role="menuitem"]:not([aria-disabled="true"])', "退出项目 in the project menu")
    assert window.probe.ask("document.querySelector('[role=\"menuitem\"]').textContent.trim()") == "退出项目"
    window.click(item["cx"], item["cy"])
    on_projects_page(window)


# The page's limits on leaving the editor (editor/lifecycle/exit.ts, card-picture.ts): the save
# before leaving, the fresh card picture, and that picture's own save. Their timers may fire late on
# a busy machine by what TIMER_SLACK_S allows.
EXIT_SAVE_LIMIT_S = 3.0
EXIT_PICTURE_LIMIT_S = 3.0
TIMER_SLACK_S = 3.0
# Where the page marks, on its own clock, when a leaving began and when it asked for the projects page.
LEAVING_MARKS = ("zentu:leaving-began", "zentu:leaving-navigates")


def last_leaving_seconds(window):
    """How long the page's last leaving took, from its start to its asking for the projects page,
    by the page's own clock; None until a leaving has asked for it."""
    return window.probe.ask(f"""(() => {{
        const [began, navigates] = {json.dumps(LEAVING_MARKS)}.map((name) => performance.getEntriesByName(name).at(-1));
        return began && navigates && navigates.startTime >= began.startTime ? (navigates.startTime - began.startTime) / 1000 : null;
    }})()""")


# The project as the page's storage holds it: its clip pieces and whether it has a card picture.
STORED = "{ pieces: p.scenes.flatMap((s) => s.tracks.main.elements).length, card: !!p.metadata.thumbnail }"


def stored(window, project_id):
    return stored_project(window.probe, project_id, STORED)


def wait_stored(window, project_id, predicate, what):
    return wait_stored_project(window.probe, project_id, STORED, predicate, what)


def split_at(window, frames):
    """Steps the playhead on by `frames` frames and splits what it crosses, with the keys."""
    window.key(*(["Right"] * frames), "s")


PICTURE_SHOWN = ("(() => { const s = document.querySelector('[data-testid=\"preview-scene\"]');"
                 " return !!s && s.dataset.hasPicture === 'true' && s.dataset.loading === 'false'; })()")


def leave_while_decoding_stalls(window, project_id):
    """Two cuts, the second while no decoder answers; 退出项目 then leaves in time and keeps both,
    and the project opened again shows its picture."""
    window.probe.wait(PICTURE_SHOWN, "the preview's picture")
    clip = window.box("[data-timeline-element]", "the clip on the timeline")
    window.click(clip["cx"], clip["cy"])
    split_at(window, 6)
    wait_stored(window, project_id, lambda s: s["pieces"] == 2 and s["card"], "the first cut and a card picture")
    window.probe.ask("window.__zentuHoldDecoding = true")
    split_at(window, 6)
    window.probe.wait("document.querySelectorAll('[data-timeline-element]').length === 3", "the second cut on the timeline")
    leave_editor(window)
    # The page's waits are bounded, the picture's (which never comes) the longest of them: leaving
    # asked for the projects page once they had ended, and the projects page is what shows now.
    took = last_leaving_seconds(window)
    print(f"navigation e2e: 退出项目 with a stalled decoder asked for the projects page after {took:.1f} s", flush=True)
    bound = EXIT_SAVE_LIMIT_S + EXIT_PICTURE_LIMIT_S + EXIT_SAVE_LIMIT_S + TIMER_SLACK_S
    assert took is not None and took < bound, f"leaving waited {took} s, beyond its limits ({bound} s)"
    assert stored(window, project_id)["pieces"] == 3, "the cut made before leaving was not stored"
    window.probe.ask("window.__zentuHoldDecoding = false")
    # Nothing of the stalled decode is left: opened again, the project shows its picture.
    open_from_card(window, project_id)
    window.probe.wait(PICTURE_SHOWN, "the picture of the project opened again")
    leave_editor(window)
    window.alive()


def wait_reloaded(probe):
    """Waits for the new document: the old one may take a question and go away unanswered, so each
    question gets a short wait and is asked again."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        try:
            if probe.ask("!window.__zentuBeforeReload && document.readyState === 'complete'", timeout=5):
                return
        except AssertionError:
            pass
        assert time.monotonic() < deadline, "the page never came back from its reload"


def main():
    binary, page_script, hold_script = sys.argv[1], sys.argv[2], sys.argv[3]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-navigation-e2e-", ignore_cleanup_errors=True) as work:
        media = os.path.join(work, "media")
        os.makedirs(media)
        clip = os.path.join(media, "clip.mp4")
        make_clip(clip)
        probe = PageProbe()
        with open(hold_script, encoding="utf-8") as hold:
            hook = probe.hook_file(work, page_script, before=hold.read() + "\n")
        app, http_port, mcp_port = start_app(binary, work, hook)
        try:
            window = Window(app, probe)
            agents = Agents(http_port, mcp_port, clip)
            assert http(http_port, "POST", "/api/local-media/authorize", {"path": media})[0] == 200
            first = agents.round("the projects page at the start")
            second = agents.round("the projects page again")
            on_projects_page(window)

            open_from_card(window, first)
            leave_while_decoding_stalls(window, first)
            agents.round("after 退出项目")

            open_from_card(window, second)
            agents.round("inside the editor of a second project")

            skill = window.box('[data-editor-header] a[href^="/skills"]', "the Skill link")
            window.click(skill["cx"], skill["cy"])
            probe.wait("location.pathname === '/skills/'", "the skills page")
            agents.round("on the skills page")
            projects = window.box('header a[href^="/projects"]', "the site header's 项目 link")
            window.click(projects["cx"], projects["cy"])
            on_projects_page(window)
            agents.round("back on the projects page")

            # A mark on the old document tells the new one apart.
            probe.ask("void (window.__zentuBeforeReload = true, setTimeout(() => location.reload(), 50))")
            wait_reloaded(probe)
            on_projects_page(window)
            agents.round("after a reload")
            window.alive()
        finally:
            end_window_test(app, probe)
    print("navigation e2e: ok")


if __name__ == "__main__":
    main()
