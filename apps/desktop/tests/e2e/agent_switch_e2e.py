#!/usr/bin/env python3
"""What a person is typing when an agent writes into the project or makes another one, in the real
window (xdotool under Xvfb).

An agent makes the person's project with a title over HTTP; the person opens it from its card and:
- selects the title and types into its 内容; while the words are still in the field an agent places a
  clip over HTTP (`timeline/apply`): once the agent is answered the stored project holds the typed
  words and the clip where it was asked, the field is still being typed in, and what the person types
  on before leaving the field is stored too;
- types into the title's 内容 again; while the words are still in the field an agent creates
  a project over HTTP, then the person presses Enter: the person's stored project holds the typed
  words, the agent's project holds no title, and the window says which project the agent opened;
- opens the project again (退出项目, its card), clicks the header's name and types a new one; an
  agent creates a second project mid-typing, the person types on and presses Enter: the person's
  stored project has the whole new name, the agent's project keeps its own, and the window says so.

usage: agent_switch_e2e.py <zentu-desktop> <probe_page.js>   (inside xvfb-run with a session bus)
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_bridge_e2e import make_clip  # noqa: E402
from e2e_support import PageProbe, Window, end_window_test, http, ok, start_app, stored_project, wait_stored_project, x  # noqa: E402
from navigation_e2e import leave_editor, open_from_card  # noqa: E402

PERSONS = "我的剪辑"
TYPED_TEXT = "typed by hand"
BESIDE_TEXT, BESIDE_MORE = "typed beside an agent", " and on"
TICKS_PER_SECOND = 120000
NAME_BEFORE, NAME_AFTER = "Mine", " too"


# The project as the page's storage holds it: its name, the words of its titles, and its main clips' [start, duration] in seconds.
STORED = f"""{{ name: p.metadata.name,
    texts: p.scenes.flatMap((s) => s.tracks.overlay.flatMap((t) => t.elements)).filter((e) => e.type === 'text').map((e) => e.params.content),
    main: p.scenes.flatMap((s) => s.tracks.main.elements).map((e) => [e.startTime / {TICKS_PER_SECOND}, e.duration / {TICKS_PER_SECOND}]) }}"""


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


def type_into(window, selector, text, holds=None):
    """Types `text` into the focused field and waits until the field holds `holds` (the text itself unless given)."""
    holds = text if holds is None else holds
    x("type", "--delay", "40", text)
    window.probe.wait(f"document.querySelector({json.dumps(selector)})?.value === {json.dumps(holds)}", f"{selector} holding {holds!r}")


CONTENT_FIELD = '[data-panel="properties"] [data-param="content"] textarea'


def start_typing_content(window, port, text):
    """Selects the title, and types `text` over all of its 内容, staying in the field."""
    probe = window.probe
    title_id = [e["elementId"] for e in ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")["timeline"]["overlay"]][0]
    title = window.shown_element([title_id], "the title on the timeline")
    window.click(title["cx"], title["cy"])
    box = window.box(CONTENT_FIELD, "the title's 内容 field")
    window.click(box["cx"], box["cy"])
    probe.wait(f"document.activeElement === document.querySelector({json.dumps(CONTENT_FIELD)})", "the 内容 field focused")
    window.key("ctrl+a")
    type_into(window, CONTENT_FIELD, text)


def content_typed_across_an_apply(window, port, project_id, media_id):
    """内容 typed into the title while an agent places a clip: both are stored, and the person types on."""
    probe = window.probe
    start_typing_content(window, port, BESIDE_TEXT)
    applied = ok(*http(port, "POST", "/api/timeline/apply", {"timeline": {"main": [{"mediaId": media_id, "timelineStart": 1, "duration": 1}]}}), "apply")
    assert applied["insertedMainCount"] == 1, applied
    # The agent is answered once its change is stored: the typed words went in before it.
    assert stored(probe, project_id) == {"name": PERSONS, "texts": [BESIDE_TEXT], "main": [[1, 1]]}, stored(probe, project_id)
    probe.wait(f"""(() => {{
        const field = document.querySelector({json.dumps(CONTENT_FIELD)});
        return document.activeElement === field && field.value === {json.dumps(BESIDE_TEXT)};
    }})()""", "the 内容 field still being typed in")
    type_into(window, CONTENT_FIELD, BESIDE_MORE, BESIDE_TEXT + BESIDE_MORE)
    # Tab leaves the field (Return would start a new line of the words).
    window.key("Tab")
    probe.wait(f"document.activeElement !== document.querySelector({json.dumps(CONTENT_FIELD)})", "the 内容 field left")
    wait_stored(probe, project_id, lambda s: s["texts"] == [BESIDE_TEXT + BESIDE_MORE], "the words typed on")
    assert stored(probe, project_id)["main"] == [[1, 1]], stored(probe, project_id)


def content_typed_across_a_create(window, port, project_id):
    """内容 typed into the title, an agent's project made before Enter: the words stay in the person's project."""
    probe = window.probe
    start_typing_content(window, port, TYPED_TEXT)
    watch_notices(probe)
    agent = agent_creates(port, "代理一号")
    window.key("Return")
    wait_stored(probe, project_id, lambda s: s["texts"] == [TYPED_TEXT], f"the typed words {TYPED_TEXT!r}")
    assert stored(probe, agent) == {"name": "代理一号", "texts": [], "main": []}, stored(probe, agent)
    current = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")
    assert current["project"]["id"] == agent and current["timeline"]["overlay"] == [], current
    wait_notice(probe, "AI 代理已打开项目「代理一号」")


def name_typed_across_a_create(window, port, project_id):
    """The header's name typed while an agent's project is made, then Enter: only the person's project is renamed."""
    probe = window.probe
    field = '[data-testid="project-name"]'
    name = window.box(field, "the project's name in the header")
    window.click(name["cx"], name["cy"])
    probe.wait(f"""(() => {{
        const field = document.querySelector({json.dumps(field)});
        return document.activeElement === field && !field.readOnly && field.selectionStart === 0 && field.selectionEnd === field.value.length;
    }})()""", "the name editable with all of it selected")
    type_into(window, field, NAME_BEFORE)
    watch_notices(probe)
    agent = agent_creates(port, "代理二号")
    type_into(window, field, NAME_AFTER, NAME_BEFORE + NAME_AFTER)
    window.key("Return")
    wait_stored(probe, project_id, lambda s: s["name"] == NAME_BEFORE + NAME_AFTER, "the whole typed name")
    probe.wait(f"document.querySelector({json.dumps(field)}).value === '代理二号'", "the header naming the open project")
    names = {p["id"]: p["name"] for p in ok(*http(port, "GET", "/api/projects"), "list")}
    assert names[project_id] == NAME_BEFORE + NAME_AFTER and names[agent] == "代理二号", names
    assert stored(probe, agent)["name"] == "代理二号", stored(probe, agent)
    wait_notice(probe, "AI 代理已打开项目「代理二号」")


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
            srt = "1\n00:00:00,000 --> 00:00:04,000\n原来的字\n"
            assert ok(*http(http_port, "POST", "/api/subtitle/import", {"srtText": srt}), "subtitle import")["insertedCount"] == 1
            # The card is clicked once the list shows the project as stored with its title, so it moves no more.
            probe.wait(f"""[...document.querySelectorAll('[data-project-id="{project_id}"]')].some((c) => c.textContent.includes('00:04'))""",
                       "the project's card with its length")
            open_from_card(window, project_id)
            content_typed_across_an_apply(window, http_port, project_id, media_id)
            print("agent switch e2e: 内容 typed while an agent placed a clip stayed, beside the clip where it was asked", flush=True)
            content_typed_across_a_create(window, http_port, project_id)
            print("agent switch e2e: 内容 typed while an agent made a project stayed in the person's project", flush=True)
            leave_editor(window)
            open_from_card(window, project_id)
            name_typed_across_a_create(window, http_port, project_id)
            print("agent switch e2e: the name typed across an agent's create renamed the person's project only", flush=True)
            window.alive()
        finally:
            end_window_test(app, probe)
    print("agent switch e2e: ok")


if __name__ == "__main__":
    main()
