#!/usr/bin/env python3
"""Agents' edits and exports land as meant, in the real window under Xvfb.

A first start makes a project with one clip over HTTP; between starts the project's media records
are lost (its media database removed from the web view's storage, as a lost disk would), so on the
second start the person opens a project whose clip points at nothing:
- `/api/export` answers 409 `media_missing` naming the clip and writes no file, and the MCP tool
  `project_export` answers `isError` with the same words;
- once a second clip is imported and placed beside it, both exports succeed and name the lost
  medium in `missingMedia` and `warnings`;
- the person turns 波纹编辑 (ripple) on with the mouse, and an agent's `timeline/apply` with
  `clearTimeline` still puts its clip at the second it asked for.

usage: agent_edits_e2e.py <zentu-desktop> <probe_page.js>   (inside xvfb-run with a session bus)
"""
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_bridge_e2e import make_clip, ok  # noqa: E402
from e2e_support import TIMEOUT, McpClient, PageProbe, Window, end_window_test, http, start_app  # noqa: E402
from navigation_e2e import open_from_card  # noqa: E402
from webview_storage_e2e import database_named  # noqa: E402

PROJECT_NAME = "丢了素材的剪辑"


def main_clips(port):
    snapshot = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")
    return [(c["name"], round(c["startSeconds"], 2), round(c["durationSeconds"], 2)) for c in snapshot["timeline"]["main"]]


def first_run(binary, work, folder):
    """A project with clip.mp4 at 0-2 s, stored; its id and the clip's media id."""
    app, port, _ = start_app(binary, work)
    try:
        ok(*http(port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
        project = ok(*http(port, "POST", "/api/projects/create", {"name": PROJECT_NAME}), "create")["id"]
        imported = ok(*http(port, "POST", "/api/media/import",
                            {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": os.path.join(folder, "clip.mp4")}]}), "import")
        media_id = imported["idMap"]["clip"]
        ok(*http(port, "POST", "/api/timeline/apply", {"timeline": {"main": [{"mediaId": media_id, "duration": 2}]}}), "apply")
        deadline = time.monotonic() + TIMEOUT
        while not any(p["id"] == project and p["durationSeconds"] == 2 for p in ok(*http(port, "GET", "/api/projects"), "list")):
            assert time.monotonic() < deadline, "the project was never stored with its clip"
            time.sleep(0.5)
        return project, media_id
    finally:
        app.stop()


def tool_text(result):
    return result["content"][0]["text"]


def exports_name_missing_media(port, mcp_port, work, folder, media_id):
    """All media gone: refused over HTTP and MCP. Some gone: exported, naming them."""
    refused_file = os.path.join(work, "refused.mp4")
    code, refused = http(port, "POST", "/api/export", {"output": refused_file, "fps": 10}, timeout=200)
    assert code == 409 and refused["code"] == "media_missing", (code, refused)
    assert "clip.mp4" in refused["error"] and "素材都已丢失" in refused["error"], refused
    assert refused["missingMedia"] == [{"mediaId": media_id, "name": "clip.mp4"}], refused
    assert not os.path.exists(refused_file), "a refused export wrote a file"
    mcp = McpClient(mcp_port)
    try:
        mcp.request("initialize", {"protocolVersion": "2024-11-05", "capabilities": {}, "clientInfo": {"name": "e2e", "version": "1"}})
        result = mcp.tool("project_export", {"output": refused_file, "fps": 10})
        assert result.get("isError") is True and "clip.mp4" in tool_text(result), result
        assert not os.path.exists(refused_file), "a refused export wrote a file"

        ok(*http(port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
        imported = ok(*http(port, "POST", "/api/media/import",
                            {"media": [{"id": "second", "name": "second.mp4", "tauriPath": os.path.join(folder, "second.mp4")}]}), "import")
        second = imported["idMap"]["second"]
        ok(*http(port, "POST", "/api/timeline/apply", {"timeline": {"main": [{"mediaId": second, "start": 2, "duration": 1}]}}), "apply")
        named = {"mediaId": media_id, "name": "clip.mp4"}
        output = os.path.join(work, "部分.mp4")
        exported = ok(*http(port, "POST", "/api/export", {"output": output, "fps": 10}, timeout=200), "export")
        assert exported["saved"] is True and os.path.getsize(output) == exported["byteLength"] > 0, exported
        assert exported["missingMedia"] == [named] and "clip.mp4" in exported["warnings"][0], exported
        output = os.path.join(work, "mcp.mp4")
        result = mcp.tool("project_export", {"output": output, "fps": 10})
        assert not result.get("isError"), result
        body = json.loads(tool_text(result))
        assert body["saved"] is True and body["missingMedia"] == [named], body
        assert os.path.getsize(output) == body["byteLength"] > 0, body
        return second
    finally:
        mcp.sock.close()


def main():
    binary, probe_script = sys.argv[1], sys.argv[2]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-edits-e2e-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "素材")
        os.makedirs(folder)
        make_clip(os.path.join(folder, "clip.mp4"))
        make_clip(os.path.join(folder, "second.mp4"))
        project, media_id = first_run(binary, work, folder)
        # The project's media records are gone; its timeline still names the clip.
        shutil.rmtree(os.path.dirname(database_named(work, f"video-editor-media-{project}")))

        probe = PageProbe()
        hook = probe.hook_file(work, probe_script)
        app, port, mcp_port = start_app(binary, work, hook)
        try:
            window = Window(app, probe)
            open_from_card(window, project, "document.querySelectorAll('[data-timeline-element]').length === 1", "the editor with the clip")
            assert main_clips(port) == [("clip.mp4", 0, 2)], main_clips(port)

            second = exports_name_missing_media(port, mcp_port, work, folder, media_id)
            print("agent edits e2e: an export of lost media is refused, one with some lost names them")

            ripple = window.box('button[aria-label="波纹编辑"]', "the ripple toggle")
            window.click(ripple["cx"], ripple["cy"])
            probe.wait("document.querySelector('button[aria-label=\"波纹编辑\"]').getAttribute('aria-pressed') === 'true'", "ripple on")
            applied = ok(*http(port, "POST", "/api/timeline/apply",
                               {"clearTimeline": True, "timeline": {"main": [{"mediaId": second, "timelineStart": 8, "duration": 1}]}}), "apply")
            assert applied["insertedMainCount"] == 1, applied
            assert main_clips(port) == [("second.mp4", 8, 1)], main_clips(port)
            print("agent edits e2e: with ripple on, a cleared timeline's clip stands where it was asked")
            window.alive()
        finally:
            end_window_test(app, probe)
    print("agent edits e2e: ok")


if __name__ == "__main__":
    main()
