#!/usr/bin/env python3
"""What a person is typing or dragging when an agent acts, in the real window (xdotool under Xvfb).

An agent makes the person's project with a title over HTTP; the person opens it from its card and:
- selects the title and types into its 内容; while the words are still in the field an agent places a
  clip over HTTP (`timeline/apply`): once the agent is answered the stored project holds the clip
  where it was asked and the title's old words, the field is still being typed in with what was
  typed, and Tab (leaving the field) then stores the whole of what the person typed;
- twice types part of a colour into the title's hex field and part of a name into the header's
  name, an agent placing a clip over HTTP mid-typing each time, and types on: the first time Escape
  leaves both (the old colour and name stay, nothing is committed, the agent's clip stands, and
  Ctrl+Z takes back the agent's clip); the second time Enter commits each, the person's full value
  landing as one step after the agent's (Ctrl+Z takes back the colour first, then the clip);
- types into the title's 内容 again; while the words are still in the field an agent creates a
  project over HTTP: the person's stored project holds the typed words, the agent's project holds no
  title, the field is closed, and the window says which project the agent opened;
- opens the project again (退出项目, its card), clicks the header's name and types a new one; an
  agent creates a second project mid-typing: the person's stored project has the name typed so far,
  the header's name is closed over the agent's project, and what the person types on renames nothing;
- opens the project again and drags the title along the timeline; mid-drag an agent opens another
  project over HTTP: the switch waits for the release, the title lands where it was let go in the
  person's stored project, the agent's project is left as it was, and then it is the one open.

usage: agent_switch_e2e.py <zentu-desktop> <probe_page.js>   (inside xvfb-run with a session bus)
"""
import json
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_bridge_e2e import make_clip  # noqa: E402
from e2e_support import TIMEOUT, PageProbe, Window, end_window_test, http, ok, start_app, stored_project, wait_stored_project, x  # noqa: E402
from navigation_e2e import leave_editor, open_from_card  # noqa: E402

PERSONS = "我的剪辑"
OLD_WORDS = "原来的字"
TYPED_TEXT = "typed by hand"
BESIDE_TEXT, BESIDE_MORE = "typed beside an agent", " and on"
TICKS_PER_SECOND = 120000
NAME_BEFORE, NAME_AFTER = "Mine", " too"
# Typed in two parts around an agent's write: the first part alone, committed, would be a colour
# (FF00: red with no alpha, an invisible title) and a name of its own.
COLOUR_PART, COLOUR_REST = "FF00", "00"
NAME_PART, NAME_REST = "Half", " Done"


# The project as the page's storage holds it: its name, the words, colours and [start, duration] in
# seconds of its titles, and its main clips' [start, duration] in seconds.
STORED = f"""{{ name: p.metadata.name,
    texts: p.scenes.flatMap((s) => s.tracks.overlay.flatMap((t) => t.elements)).filter((e) => e.type === 'text').map((e) => e.params.content),
    colours: p.scenes.flatMap((s) => s.tracks.overlay.flatMap((t) => t.elements)).filter((e) => e.type === 'text').map((e) => e.params.color.toUpperCase()),
    titles: p.scenes.flatMap((s) => s.tracks.overlay.flatMap((t) => t.elements)).filter((e) => e.type === 'text').map((e) => [e.startTime / {TICKS_PER_SECOND}, e.duration / {TICKS_PER_SECOND}]),
    main: p.scenes.flatMap((s) => s.tracks.main.elements).map((e) => [e.startTime / {TICKS_PER_SECOND}, e.duration / {TICKS_PER_SECOND}]).sort((a, b) => a[0] - b[0]) }}"""


def stored(probe, project_id):
    return stored_project(probe, project_id, STORED)


def wait_stored(probe, project_id, predicate, what):
    return wait_stored_project(probe, project_id, STORED, predicate, what)


def watch_notices(probe):
    """Keeps every toast's text the page shows from now on in window.__zentuNotices (a toast goes after a few seconds)."""
    probe.ask("""void (window.__zentuNotices = [], new MutationObserver(() => {
        for (const toast of document.querySelectorAll('[data-sonner-toast]'))
            if (!window.__zentuNotices.includes(toast.textContent)) window.__zentuNotices.push(toast.textContent);
    }).observe(document.body, { subtree: true, childList: true, characterData: true }))""")


def wait_notice(probe, text):
    probe.wait(f"window.__zentuNotices.some((t) => t.includes({json.dumps(text)}))", f"the notice {text}")


def agent_creates(port, name):
    return ok(*http(port, "POST", "/api/projects/create", {"name": name}), f"create {name}")["id"]


def agent_places_clip(port, media_id, start):
    """An agent's write into the open project: a one-second clip on the main track at `start` s."""
    applied = ok(*http(port, "POST", "/api/timeline/apply", {"timeline": {"main": [{"mediaId": media_id, "timelineStart": start, "duration": 1}]}}), "apply")
    assert applied["insertedMainCount"] == 1, applied


def type_into(window, selector, text, holds=None):
    """Types `text` into the focused field and waits until the field holds `holds` (the text itself unless given)."""
    holds = text if holds is None else holds
    x("type", "--delay", "40", text)
    window.probe.wait(f"document.querySelector({json.dumps(selector)})?.value === {json.dumps(holds)}", f"{selector} holding {holds!r}")


def wait_typing(window, selector, holds):
    """Waits until the field has the focus and holds `holds`."""
    window.probe.wait(f"""(() => {{
        const field = document.querySelector({json.dumps(selector)});
        return document.activeElement === field && field.value === {json.dumps(holds)};
    }})()""", f"{selector} still being typed in, holding {holds!r}")


def wait_left(window, selector, holds):
    """Waits until the field is left (no focus, read-only where it has that state) and shows `holds`."""
    window.probe.wait(f"""(() => {{
        const field = document.querySelector({json.dumps(selector)});
        return !!field && document.activeElement !== field && field.value === {json.dumps(holds)};
    }})()""", f"{selector} left, showing {holds!r}")


CONTENT_FIELD = '[data-panel="properties"] [data-param="content"] textarea'
HEX_FIELD = '[data-panel="properties"] [data-param="color"] input[aria-label="十六进制颜色"]'
NAME_FIELD = '[data-testid="project-name"]'


def select_title(window, port):
    title_id = [e["elementId"] for e in ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")["timeline"]["overlay"]][0]
    title = window.shown_element([title_id], "the title on the timeline")
    window.click(title["cx"], title["cy"])
    return title_id


def focus_field(window, selector, what):
    """Clicks the field and waits for the focus with all of what it holds selected (a text box takes Ctrl+A for it)."""
    window.probe.ask(f"document.querySelector({json.dumps(selector)})?.scrollIntoView({{ block: 'center' }})")
    box = window.box(selector, what)
    window.click(box["cx"], box["cy"])
    if window.probe.ask(f"document.querySelector({json.dumps(selector)}).tagName") == "TEXTAREA":
        window.probe.wait(f"document.activeElement === document.querySelector({json.dumps(selector)})", f"{what} focused")
        window.key("ctrl+a")
    window.probe.wait(f"""(() => {{
        const field = document.querySelector({json.dumps(selector)});
        return document.activeElement === field && !field.readOnly && field.selectionStart === 0 && field.selectionEnd === field.value.length;
    }})()""", f"{what} focused with all of it selected")


def start_typing_content(window, port, text):
    """Selects the title, and types `text` over all of its 内容, staying in the field."""
    select_title(window, port)
    focus_field(window, CONTENT_FIELD, "the title's 内容 field")
    type_into(window, CONTENT_FIELD, text)


def content_typed_across_an_apply(window, port, project_id, media_id):
    """内容 typed into the title while an agent places a clip: the clip is stored, the words stay the
    field's, and leaving the field stores them."""
    probe = window.probe
    start_typing_content(window, port, BESIDE_TEXT)
    agent_places_clip(port, media_id, 1)
    # The agent is answered once its change is stored; what is being typed is not part of it.
    assert stored(probe, project_id)["texts"] == [OLD_WORDS] and stored(probe, project_id)["main"] == [[1, 1]], stored(probe, project_id)
    wait_typing(window, CONTENT_FIELD, BESIDE_TEXT)
    type_into(window, CONTENT_FIELD, BESIDE_MORE, BESIDE_TEXT + BESIDE_MORE)
    # Tab leaves the field (Return would start a new line of the words).
    window.key("Tab")
    wait_stored(probe, project_id, lambda s: s["texts"] == [BESIDE_TEXT + BESIDE_MORE], "the words typed on")
    assert stored(probe, project_id)["main"] == [[1, 1]], stored(probe, project_id)


def half_typed_across_writes(window, port, project_id, media_id, key, clip_at):
    """Part of a colour, then part of a name, typed with an agent placing a clip (at `clip_at` and
    one second later) mid-typing, the rest typed, then `key`: Escape keeps the old colour and name,
    Return commits the person's full values, each a step after the agent's."""
    probe = window.probe
    before = stored(probe, project_id)
    colour, name = before["colours"][0], before["name"]
    main = before["main"]

    select_title(window, port)
    focus_field(window, HEX_FIELD, "the title's hex colour")
    type_into(window, HEX_FIELD, COLOUR_PART)
    agent_places_clip(port, media_id, clip_at)
    main = sorted(main + [[clip_at, 1]])
    now = stored(probe, project_id)
    assert now["colours"] == [colour] and now["main"] == main, now
    wait_typing(window, HEX_FIELD, COLOUR_PART)
    type_into(window, HEX_FIELD, COLOUR_REST, COLOUR_PART + COLOUR_REST)
    window.key(key)
    if key == "Escape":
        wait_left(window, HEX_FIELD, colour.lstrip("#"))
        # Nothing of the person's is a step: the next undo takes back the agent's clip.
        window.key("ctrl+z")
        main = [m for m in main if m != [clip_at, 1]]
        wait_stored(probe, project_id, lambda s: s["main"] == main, "the agent's clip undone")
        assert stored(probe, project_id)["colours"] == [colour], stored(probe, project_id)
    else:
        wait_stored(probe, project_id, lambda s: s["colours"] == ["#" + COLOUR_PART + COLOUR_REST], "the typed colour")
        assert stored(probe, project_id)["main"] == main, stored(probe, project_id)
        # The person's step is the newest: undo takes the colour back first, then the agent's clip.
        window.key("ctrl+z")
        wait_stored(probe, project_id, lambda s: s["colours"] == [colour] and s["main"] == main, "the colour undone, the clip kept")
        window.key("ctrl+z")
        main = [m for m in main if m != [clip_at, 1]]
        wait_stored(probe, project_id, lambda s: s["colours"] == [colour] and s["main"] == main, "then the agent's clip undone")

    focus_field(window, NAME_FIELD, "the project's name in the header")
    type_into(window, NAME_FIELD, NAME_PART)
    agent_places_clip(port, media_id, clip_at + 1)
    main = sorted(main + [[clip_at + 1, 1]])
    now = stored(probe, project_id)
    assert now["name"] == name and now["main"] == main, now
    wait_typing(window, NAME_FIELD, NAME_PART)
    type_into(window, NAME_FIELD, NAME_REST, NAME_PART + NAME_REST)
    window.key(key)
    if key == "Escape":
        wait_left(window, NAME_FIELD, name)
        names = {p["id"]: p["name"] for p in ok(*http(port, "GET", "/api/projects"), "list")}
        assert names[project_id] == name, names
    else:
        wait_stored(probe, project_id, lambda s: s["name"] == NAME_PART + NAME_REST, "the typed name")
    assert stored(probe, project_id)["main"] == main, stored(probe, project_id)


def content_typed_across_a_create(window, port, project_id):
    """内容 typed into the title, an agent's project made: the words land in the person's project and the field closes."""
    probe = window.probe
    start_typing_content(window, port, TYPED_TEXT)
    watch_notices(probe)
    agent = agent_creates(port, "代理一号")
    wait_stored(probe, project_id, lambda s: s["texts"] == [TYPED_TEXT], f"the typed words {TYPED_TEXT!r}")
    assert stored(probe, agent) == {"name": "代理一号", "texts": [], "colours": [], "titles": [], "main": []}, stored(probe, agent)
    current = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")
    assert current["project"]["id"] == agent and current["timeline"]["overlay"] == [], current
    probe.wait(f"!document.querySelector({json.dumps(CONTENT_FIELD)})?.matches(':focus')", "the 内容 field closed")
    wait_notice(probe, "AI 代理已打开项目「代理一号」")
    return agent


def name_typed_across_a_create(window, port, project_id):
    """The header's name typed while an agent's project is made: the person's project gets what was
    typed, the field closes over the agent's project, and typing on renames nothing."""
    probe = window.probe
    focus_field(window, NAME_FIELD, "the project's name in the header")
    type_into(window, NAME_FIELD, NAME_BEFORE)
    watch_notices(probe)
    agent = agent_creates(port, "代理二号")
    wait_left(window, NAME_FIELD, "代理二号")
    assert probe.ask(f"document.querySelector({json.dumps(NAME_FIELD)}).readOnly"), "the header's name still editable"
    wait_stored(probe, project_id, lambda s: s["name"] == NAME_BEFORE, "the name typed before the create")
    x("type", "--delay", "40", NAME_AFTER)
    window.key("Return")
    wait_notice(probe, "AI 代理已打开项目「代理二号」")
    # What the person typed after the switch went into no field: the window and both stores agree.
    wait_left(window, NAME_FIELD, "代理二号")
    names = {p["id"]: p["name"] for p in ok(*http(port, "GET", "/api/projects"), "list")}
    assert names[project_id] == NAME_BEFORE and names[agent] == "代理二号", names
    assert stored(probe, agent)["name"] == "代理二号", stored(probe, agent)


def running_method(port):
    """The method of the write the page last reported running, or None."""
    code, body = http(port, "GET", "/api/bridge/status")
    bridge = body.get("bridge") if code == 200 and isinstance(body, dict) else None
    frontend = bridge.get("frontend_status") if isinstance(bridge, dict) else None
    call = frontend.get("runningCall") if isinstance(frontend, dict) else None
    return call.get("method") if isinstance(call, dict) else None


def drag_across_an_open(window, port, project_id, other_id):
    """The title dragged along the timeline while an agent opens another project: the switch waits
    for the release, which lands in the person's project; the other project is left as it was."""
    probe = window.probe
    before, other = stored(probe, project_id), stored(probe, other_id)
    watch_notices(probe)
    title_id = select_title(window, port)
    title = window.shown_element([title_id], "the title on the timeline")
    x("mousemove", int(title["cx"]), int(title["cy"]))
    x("mousedown", 1)
    for step in range(1, 7):
        x("mousemove", int(title["cx"]) + 10 * step, int(title["cy"]))
        time.sleep(0.04)
    # The title drawn where the pointer has taken it: the drag is under way.
    left = title["x"] - window.left
    probe.wait(f"document.querySelector('[data-timeline-element=\"{title_id}\"]').getBoundingClientRect().left > {left + 20}", "the drag under way")
    answer = {}
    opening = threading.Thread(target=lambda: answer.update(result=http(port, "POST", "/api/projects/open", {"id": other_id})))
    opening.start()
    deadline = time.monotonic() + TIMEOUT
    while running_method(port) != "openProject":
        assert time.monotonic() < deadline and opening.is_alive(), ("the open never waited for the drag", answer)
        time.sleep(0.1)
    # The person's project is still the one shown while the drag goes on.
    assert probe.ask(f"!!document.querySelector('[data-timeline-element=\"{title_id}\"]')"), "the title gone mid-drag"
    for step in range(7, 13):
        x("mousemove", int(title["cx"]) + 10 * step, int(title["cy"]))
        time.sleep(0.04)
    x("mouseup", 1)
    opening.join(TIMEOUT)
    assert not opening.is_alive(), "the open never answered"
    opened = ok(*answer["result"], "open")
    assert opened["id"] == other_id, opened
    moved = wait_stored(probe, project_id, lambda s: s["titles"][0][0] > before["titles"][0][0] + 0.5, "the title where it was let go")
    assert moved["titles"][0][1] == before["titles"][0][1] and moved["texts"] == before["texts"], (before, moved)
    assert stored(probe, other_id) == other, (other, stored(probe, other_id))
    assert ok(*http(port, "GET", "/api/projects/current"), "current")["id"] == other_id
    wait_notice(probe, f"AI 代理已打开项目「{other['name']}」")
    assert not probe.ask("window.__zentuNotices.some((t) => t.includes('拖动已取消'))"), "the drag was cancelled"


def main():
    binary, page_script = sys.argv[1], sys.argv[2]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-switch-e2e-", ignore_cleanup_errors=True) as work:
        probe = PageProbe()
        hook = probe.hook_file(work, page_script)
        app, http_port, mcp_port = start_app(binary, work, hook)
        try:
            window = Window(app, probe)
            folder = os.path.join(work, "素材")
            os.makedirs(folder)
            make_clip(os.path.join(folder, "clip.mp4"))
            ok(*http(http_port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
            project_id = agent_creates(http_port, PERSONS)
            imported = ok(*http(http_port, "POST", "/api/media/import",
                                {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": os.path.join(folder, "clip.mp4")}]}), "import")
            media_id = imported["idMap"]["clip"]
            srt = f"1\n00:00:00,000 --> 00:00:04,000\n{OLD_WORDS}\n"
            assert ok(*http(http_port, "POST", "/api/subtitle/import", {"srtText": srt}), "subtitle import")["insertedCount"] == 1
            # The card is clicked once the list shows the project as stored with its title, so it moves no more.
            probe.wait(f"""[...document.querySelectorAll('[data-project-id="{project_id}"]')].some((c) => c.textContent.includes('00:04'))""",
                       "the project's card with its length")
            open_from_card(window, project_id)
            content_typed_across_an_apply(window, http_port, project_id, media_id)
            print("agent switch e2e: 内容 typed while an agent placed a clip stayed the person's, and Tab stored it beside the clip", flush=True)
            half_typed_across_writes(window, http_port, project_id, media_id, "Escape", 3)
            print("agent switch e2e: a colour and a name half-typed across agents' writes, then Escape: nothing committed, the writes stand", flush=True)
            half_typed_across_writes(window, http_port, project_id, media_id, "Return", 5)
            print("agent switch e2e: the same with Enter: the person's values land as steps after the agents', undone first", flush=True)
            agent = content_typed_across_a_create(window, http_port, project_id)
            print("agent switch e2e: 内容 typed while an agent made a project stayed in the person's project", flush=True)
            leave_editor(window)
            open_from_card(window, project_id)
            name_typed_across_a_create(window, http_port, project_id)
            print("agent switch e2e: the name typed across an agent's create renamed the person's project only, and closed", flush=True)
            leave_editor(window)
            open_from_card(window, project_id)
            drag_across_an_open(window, http_port, project_id, agent)
            print("agent switch e2e: a drag under way when an agent opened a project landed in the person's project on release", flush=True)
            window.alive()
        finally:
            end_window_test(app, probe)
    print("agent switch e2e: ok")


if __name__ == "__main__":
    main()
