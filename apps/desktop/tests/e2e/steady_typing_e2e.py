#!/usr/bin/env python3
"""A person typing steadily while an agent makes a project, in the real window (xdotool under Xvfb).

An agent makes the person's project with a title over HTTP; the person opens it from its card,
selects the title and types into its 内容 without a pause for 20 s (a key every 110 ms); 2 s in, an
agent creates a project over HTTP. The switch waits out its 10 s bound for the keys to pause, then
goes on with the keys still coming:
- the person's stored project holds what the field showed when the switch closed it (give or take
  the last keys in flight), not the old words, also once the app is started again;
- the agent's project holds nothing of it: no title, nothing on its timeline, and the keys that
  went on after the field closed (letters that are shortcuts, spaces) split, played and changed
  nothing there;
- the window says so: "AI 代理已打开项目「…」，「内容」的编辑已按输入保存到项目「…」".
Pictures of the window just after the switch and once the typing has ended go to the artifacts folder.

usage: steady_typing_e2e.py <zentu-desktop> <probe_page.js> <artifacts folder>   (inside xvfb-run with a session bus)
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_bridge_e2e import make_clip  # noqa: E402
from agent_switch_e2e import CONTENT_FIELD, select_title, focus_field, stored, wait_notice, watch_notices  # noqa: E402
from e2e_support import TIMEOUT, PageProbe, Window, end_window_test, http, ok, start_app, switch_project, x  # noqa: E402
from navigation_e2e import open_from_card  # noqa: E402

PERSONS = "我的剪辑"
AGENTS = "代理的项目"
OLD_WORDS = "原来的字"
KEY_MS = 110
TYPING_S = 20
AGENT_AFTER_S = 2
# What the person types: letters that are shortcuts of the editor (s splits, k plays, j and l seek,
# q and w split and remove) and spaces (play), so that a key reaching the page after the field
# closed would show in the agent's project.
TYPED = ("keep this as typed so the switch saves it while keys still come " * 4)[: TYPING_S * 1000 // KEY_MS]


def shot(folder, name):
    subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")], check=False)


def type_steadily(window):
    """Types TYPED into the focused 内容, one key every KEY_MS ms by the clock (each its own xdotool
    call, so the pace does not drift with how xdotool spaces a long text); answers the thread doing
    it and the dict where a failure of xdotool lands."""
    failed = {}

    def run():
        start = time.monotonic()
        for n, char in enumerate(TYPED):
            time.sleep(max(0.0, start + n * KEY_MS / 1000 - time.monotonic()))
            done = subprocess.run(["xdotool", "type", "--delay", "0", char], capture_output=True, text=True)
            if done.returncode != 0:
                failed["error"] = f"xdotool type ended with {done.returncode}: {done.stderr.strip()}"
                return
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread, failed


def steady_typing_across_a_create(window, port, project_id, artifacts):
    probe = window.probe
    select_title(window, port)
    focus_field(window, CONTENT_FIELD, "the title's 内容 field")
    watch_notices(probe)
    # What the field shows the moment it is closed (it loses the focus), kept by the page.
    # And the longest the keys paused before then (the switch goes on at once after a pause of 600 ms).
    probe.ask(f"""void (() => {{
        const field = document.querySelector({json.dumps(CONTENT_FIELD)});
        window.__zentuShownAtClose = null;
        window.__zentuKeyTimes = [];
        field.addEventListener('input', () => window.__zentuKeyTimes.push(performance.now()));
        field.addEventListener('blur', () => (window.__zentuShownAtClose ??= field.value), {{ once: true }});
    }})()""")
    started = time.monotonic()
    typing, typing_failed = type_steadily(window)
    time.sleep(AGENT_AFTER_S)
    answer = {}

    def create():
        answer["result"] = switch_project(port, "/api/projects/create", {"name": AGENTS}, "the agent's create")
        answer["at"] = time.monotonic() - started
    creating = threading.Thread(target=create, daemon=True)
    creating.start()
    creating.join(TYPING_S + TIMEOUT)
    assert not creating.is_alive(), "the agent's create never answered"
    assert "result" in answer, "the agent's create failed"
    # The window as the switch left it, its notice shown, the keys still coming.
    time.sleep(0.5)
    shot(artifacts, "switched")
    agent = answer["result"]["id"]
    typing.join(TYPING_S * 3 + TIMEOUT)
    assert not typing.is_alive(), "the typing never ended"
    assert not typing_failed, typing_failed
    typed_for = time.monotonic() - started
    shot(artifacts, "typing-ended")
    shown = probe.wait("window.__zentuShownAtClose", "the 内容 field closed by the switch")
    paused = probe.ask("window.__zentuKeyTimes.slice(1).reduce((most, t, i) => Math.max(most, t - window.__zentuKeyTimes[i]), 0)")
    print(f"steady typing e2e: the create answered {answer['at']:.1f} s in, the field closed showing {len(shown)} characters "
          f"(the keys paused {paused:.0f} ms at most), the typing took {typed_for:.1f} s", flush=True)
    # The switch came with the keys still coming: the field showed more than the keys of the first 2 s.
    assert answer["at"] < typed_for - 1, f"the create answered only after the typing ({answer['at']:.1f} s of {typed_for:.1f} s)"
    assert len(shown) > 2 * 1000 // KEY_MS and TYPED.startswith(shown), f"the field closed showing {shown!r}"
    mine = stored(probe, project_id)
    words = mine["texts"][0] if mine["texts"] else None
    # Give or take the last keys in flight between the field and its commit.
    assert words is not None and words != OLD_WORDS and TYPED.startswith(words) and abs(len(words) - len(shown)) <= 3, \
        f"the person's project holds {words!r}; the field showed {shown!r} when it closed"
    theirs = stored(probe, agent)
    assert theirs == {"name": AGENTS, "texts": [], "colours": [], "titles": [], "main": []}, theirs
    current = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")
    assert current["project"]["id"] == agent and all(current["timeline"][k] == [] for k in ("overlay", "main", "audio")), current
    player = ok(*http(port, "GET", "/api/player/state"), "player")
    assert not player["isPlaying"], player
    wait_notice(probe, f"AI 代理已打开项目「{AGENTS}」，「内容」的编辑已按输入保存到项目「{PERSONS}」")
    return words


def main():
    binary, page_script, artifacts = sys.argv[1], sys.argv[2], sys.argv[3]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    os.makedirs(artifacts, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zentu-steady-typing-e2e-", ignore_cleanup_errors=True) as work:
        probe = PageProbe()
        hook = probe.hook_file(work, page_script)
        app, http_port, _ = start_app(binary, work, hook)
        try:
            window = Window(app, probe)
            folder = os.path.join(work, "素材")
            os.makedirs(folder)
            make_clip(os.path.join(folder, "clip.mp4"))
            project_id = ok(*http(http_port, "POST", "/api/projects/create", {"name": PERSONS}), "create")["id"]
            srt = f"1\n00:00:00,000 --> 00:00:04,000\n{OLD_WORDS}\n"
            assert ok(*http(http_port, "POST", "/api/subtitle/import", {"srtText": srt}), "subtitle import")["insertedCount"] == 1
            probe.wait(f"""[...document.querySelectorAll('[data-project-id="{project_id}"]')].some((c) => c.textContent.includes('00:04'))""",
                       "the project's card with its length")
            open_from_card(window, project_id)
            words = steady_typing_across_a_create(window, http_port, project_id, artifacts)
            print("steady typing e2e: 20 s of typing across an agent's create is in the person's project as typed, and nowhere else", flush=True)
            window.alive()
        finally:
            end_window_test(app, probe)
        # Started again on the same profile, the person's project still holds the words.
        probe = PageProbe()
        hook = probe.hook_file(work, page_script)
        app, http_port, _ = start_app(binary, work, hook)
        try:
            Window(app, probe)
            again = stored(probe, project_id)
            assert again["texts"] == [words], f"after a restart the person's project holds {again['texts']}, not {words!r}"
        finally:
            end_window_test(app, probe)
    print("steady typing e2e: ok")


if __name__ == "__main__":
    main()
