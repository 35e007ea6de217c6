#!/usr/bin/env python3
"""The page's store in the real window: it never hangs for good, and what reads it answers true.

1. An agent's import by `localPath` ends with the failed fetch of the page's local-media route
   (the page scheme answers a path under /api/ with 404, not with the page's HTML).
2. Agents make six projects one after another: the web view's storage process (which keeps every
   database a page opened open, three files each, while the page's process lives) holds no more
   databases afterwards.
3. The page leaves the projects page early after it loaded (50 ms and 1.5 s), through one of its
   own links, each way a page goes: activating the link, or going to its address, which starts a
   new document while the one left is kept in the web view's back/forward cache. Agents' calls
   made right after are answered, every time (five rounds of each).
4. In a document where the engine's fallback bridge serves (no editor attaches), an agent creates
   a project, finds it current in the list and validates it: the validation makes no media
   database for it.
5. A newer build upgrades the profile's projects database past the version this build opens: the
   agents' lists, the current project and new projects answer 503 with `profile_from_newer_version` (MCP: isError), from
   the fallback and from the editor alike, and the projects page says so in Chinese instead of
   showing no projects.

usage: store_e2e.py <zentu-desktop> <probe_page.js> <leave_projects.js>   (inside xvfb-run with a session bus)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (TIMEOUT, App, McpClient, PageProbe, app_env, descendants, end_window_test, free_port, http, ok,  # noqa: E402
                         wait_page_bridge, wait_status)

ROUNDS = 5
DELAYS_MS = (50, 1500)
# A file of the app's own origin that runs none of the editor's scripts, where the fallback serves.
BARE_DOCUMENT = "zentu://localhost/projects/index.txt"


def ask_until(probe, expr, what, timeout=TIMEOUT):
    """Asks a question that only reads the page until its answer is truthy, again when a document
    the page was leaving took it and never answered."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = probe.ask(expr, timeout=3)
            if value:
                return value
        except AssertionError:
            pass
        assert time.monotonic() < deadline, f"the page never showed {what}"
        time.sleep(0.1)


def local_path_import(port, clip):
    answer = ok(*http(port, "POST", "/api/media/import", {"media": [{"id": "lp", "name": "clip.mp4", "localPath": clip}]}), "import")
    assert answer["imported"] == [] and answer["idMap"] == {}, answer
    assert answer["failed"] == [{
        "tempId": "lp", "name": "clip.mp4", "code": "fetch_404",
        "reason": f"Could not fetch clip.mp4: 404 sourceType=localPath stage=processing source={clip}",
    }], answer["failed"]
    print("store e2e: a localPath import ends with the route's 404", flush=True)


def leave_projects(probe, token, ms, how):
    """Has the page open the projects page and leave it `ms` after it loaded; answers what it did."""
    plan = json.dumps({"token": token, "ms": ms, "how": how})
    # Asked again if the answer is lost; the page acts on the first asking only.
    ask_until(probe, f"""sessionStorage.getItem('zentu-e2e-asked') === {json.dumps(token)}
        || (sessionStorage.setItem('zentu-e2e-asked', {json.dumps(token)}), sessionStorage.setItem('zentu-e2e-leave', {json.dumps(plan)}),
            setTimeout(() => location.assign('/projects/'), 50), true)""", "the projects page asked for")
    left = ask_until(probe, f"""(() => {{
        const left = JSON.parse(sessionStorage.getItem('zentu-e2e-left') || 'null');
        return left && left.token === {json.dumps(token)} && location.pathname !== '/projects/' && document.readyState === 'complete' && left;
    }})()""", f"the page after leaving the projects page ({token})", timeout=90)
    # The page's clock is coarsened (and read as a float), so two readings a timer of `ms` apart can
    # differ by a hair less than `ms` (104.00000000000001 to 154).
    assert left["leftAt"] - left["loadedAt"] >= ms - 0.5, left
    return left


def agent_calls(port, mcp, where):
    """A round of calls from an agent over HTTP and one over MCP; every one must be answered."""
    began = time.monotonic()
    assert isinstance(ok(*http(port, "GET", "/api/projects"), f"list {where}"), list)
    assert ok(*http(port, "GET", "/api/projects/current"), f"current {where}")["id"]
    created = ok(*http(port, "POST", "/api/projects/create", {"name": f"离开 {where}"}, timeout=60), f"create {where}")
    assert created["id"] in [p["id"] for p in ok(*http(port, "GET", "/api/projects"), f"list again {where}")], where
    result = mcp.tool("project_current", {})
    assert result.get("isError") is not True, (where, result)
    assert json.loads(result["content"][0]["text"])["id"] == created["id"], (where, result)
    return time.monotonic() - began


def storage_process_files(app):
    """The files the web view's storage process (its network process) holds open: the folders of its
    IndexedDB databases (each named by the SHA-256 of the database's name) and its descriptor count."""
    folders, count = set(), 0
    for pid in descendants(app.proc.pid):
        try:
            with open(f"/proc/{pid}/comm", encoding="utf-8", errors="replace") as f:
                if not f.read().startswith("WebKitNetworkP"):
                    continue
            for fd in os.listdir(f"/proc/{pid}/fd"):
                count += 1
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
                if os.path.basename(target).startswith("IndexedDB.sqlite3"):
                    folders.add(os.path.basename(os.path.dirname(target)))
        except OSError:
            pass  # a descriptor or the process went while read
    return folders, count


def no_database_per_created_project(port, app):
    """Agents make project after project (as a long session does): the storage process holds no more
    databases afterwards, as the page opens none of a project whose media it never used."""
    ok(*http(port, "POST", "/api/projects/create", {"name": "起点"}), "create the first")
    before, fds_before = storage_process_files(app)
    for n in range(6):
        ok(*http(port, "POST", "/api/projects/create", {"name": f"接连 {n}"}), f"create {n}")
    ok(*http(port, "GET", "/api/projects"), "list")
    after, fds_after = storage_process_files(app)
    assert after <= before, f"the storage process holds {len(after - before)} more databases after 6 projects were made"
    print(f"store e2e: 6 projects made: {len(before)} databases held before, {len(after)} after "
          f"({fds_before} and {fds_after} descriptors)", flush=True)


def fallback_validation(port, probe):
    probe.ask(f"void setTimeout(() => (location.href = {json.dumps(BARE_DOCUMENT)}), 50)")
    wait_status(port, lambda s: isinstance(s["frontend_status"], dict)
                and s["frontend_status"].get("href") == BARE_DOCUMENT, "the bare document's engine reporting")
    # Answered by the fallback once the hold has passed with no editor attached.
    created = ok(*http(port, "POST", "/api/projects/create", {"name": "后备校验"}, timeout=60), "create")
    assert created["bridgeMode"] == "fallback_indexeddb", created
    listed = ok(*http(port, "GET", "/api/projects"), "list")
    assert [p["id"] for p in listed if p["isCurrent"]] == [created["id"]], listed
    validation = ok(*http(port, "GET", f"/api/projects/validate?projectId={created['id']}"), "validate")
    assert validation["bridgeMode"] == "fallback_indexeddb" and validation["ok"] is True, validation
    names = ask_until(probe, "indexedDB.databases().then((all) => all.map((d) => d.name))", "the page's databases")
    assert "video-editor-projects" in names and f"video-editor-media-{created['id']}" not in names, names
    print("store e2e: the fallback's validation made no media database", flush=True)


NEWER_PROFILE = "已被更新版本的墨维AI剪辑升级"


def refused_as_newer_profile(port, mcp, where):
    """Lists, the current project and a new project are refused with the newer profile's code and words, never answered empty."""
    for method, path, body in (("GET", "/api/projects", None), ("GET", "/api/projects/current", None),
                               ("POST", "/api/projects/create", {"name": "升级后"})):
        code, answer = http(port, method, path, body, timeout=60)
        assert code == 503 and answer["bridgeResult"]["code"] == "profile_from_newer_version", (where, path, code, answer)
        assert NEWER_PROFILE in answer["error"], (where, path, answer)
    result = mcp.tool("project_list", {})
    assert result.get("isError") is True and NEWER_PROFILE in result["content"][0]["text"], (where, result)


def newer_profile(port, probe, mcp):
    # What a newer build does to the profile: it opens the projects database at a higher version.
    probe.ask("""new Promise((resolve, reject) => {
        const open = indexedDB.open('video-editor-projects', 3);
        open.onupgradeneeded = () => open.result.createObjectStore('newer-build');
        open.onsuccess = () => { open.result.close(); resolve(true); };
        open.onerror = () => reject(open.error);
        open.onblocked = () => console.warn('the upgrade waits for other connections');
    })""")
    refused_as_newer_profile(port, mcp, "fallback")
    probe.ask("void setTimeout(() => location.assign('/projects/'), 50)")
    shown = ask_until(probe, "document.querySelector('[data-projects-load-error]')?.textContent", "the projects page's failure")
    assert "项目列表加载失败" in shown and NEWER_PROFILE in shown and "VersionError" not in shown, shown
    wait_page_bridge(port)
    refused_as_newer_profile(port, mcp, "editor")
    print(f"store e2e: a profile a newer build upgraded is refused with its code; the page says: {shown}", flush=True)


def main():
    binary, probe_script, leave_script = sys.argv[1], sys.argv[2], sys.argv[3]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-store-e2e-", ignore_cleanup_errors=True) as work:
        clip = os.path.join(work, "clip.mp4")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:duration=1",
                        "-c:v", "libx264", "-pix_fmt", "yuv420p", clip], check=True)
        probe = PageProbe()
        with open(leave_script, encoding="utf-8") as f:
            hook = probe.hook_file(work, probe_script, before=f.read())
        http_port, mcp_port = free_port(), free_port()
        app = App(binary, app_env(work, http_port, mcp_port, ZENTU_TEST_PAGE_SCRIPT=hook), echo_width=200)
        try:
            app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
            wait_page_bridge(http_port)
            local_path_import(http_port, clip)
            no_database_per_created_project(http_port, app)
            mcp = McpClient(mcp_port)
            mcp.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "store-e2e", "version": "1"}})
            for round_ in range(1, ROUNDS + 1):
                for ms in DELAYS_MS:
                    how = "link" if round_ % 2 else "address"
                    left = leave_projects(probe, f"{round_}-{ms}", ms, how)
                    seconds = agent_calls(http_port, mcp, f"{round_}-{ms}")
                    print(f"store e2e: round {round_}: left /projects/ {ms} ms after it loaded ({how} to {left['to']}); "
                          f"the agents' calls answered in {seconds:.1f} s", flush=True)
            fallback_validation(http_port, probe)
            newer_profile(http_port, probe, mcp)
        finally:
            end_window_test(app, probe)
    print("store e2e: ok")


if __name__ == "__main__":
    main()
