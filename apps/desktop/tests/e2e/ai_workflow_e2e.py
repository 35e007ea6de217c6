#!/usr/bin/env python3
"""End-to-end test of the AI editing workflow in the real window under Xvfb, with no cloud
configured: POST /api/ai-editing/from-folder over a folder of three small clips builds a project,
analyses the clips in the page, plans and applies a rough cut on the vertical canvas and answers
with the workflow's result; `ai_export_review_loop` over MCP then exports that cut, validates the
file and has the page review it to an approved or revised outcome, its answer naming each distinct
picture by one file.

usage: ai_workflow_e2e.py <zentu-desktop>   (inside xvfb-run with a session bus)
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import App, McpClient, app_env, free_port, http, ok, wait_page_bridge  # noqa: E402

GOAL = "做一条 15 秒的街头探店短视频，开头先给结果"


def make_clips(folder):
    """Three clips with a tone, the middle one with a second of silence in it (a pause)."""
    for i, freq in enumerate((440, 550, 660)):
        audio = (f"sine=frequency={freq}:duration=4" if i != 1 else
                 f"aevalsrc='if(between(t,1.5,2.5),0,0.4*sin(2*PI*{freq}*t))':s=44100:d=4")
        subprocess.run(
            ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4",
             "-f", "lavfi", "-i", audio, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
             os.path.join(folder, f"镜头{i + 1}.mp4")],
            check=True)


def run(binary, work):
    folder = os.path.join(work, "素材")
    os.makedirs(folder)
    make_clips(folder)
    http_port, mcp_port = free_port(), free_port()
    app = App(binary, app_env(work, http_port, mcp_port), echo_width=300)
    try:
        app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
        app.wait_line(lambda l: l.endswith(f"ws://127.0.0.1:{mcp_port}/mcp"), "MCP start")
        wait_page_bridge(http_port)

        result = ok(*http(http_port, "POST", "/api/ai-editing/from-folder", {"folder": folder, "goal": GOAL},
                          timeout=900), "from-folder")
        text = json.dumps(result, ensure_ascii=False)
        assert result.get("status") == "completed", text[:2000]
        assert result.get("agentNextAction") in ("review_cut", "apply_revised_plan", "request_human_review",
                                                 "export_after_human_review", "analyze_assets"), text[:2000]
        snapshot = ok(*http(http_port, "GET", "/api/projects/snapshot"), "snapshot")
        assert snapshot["project"]["canvasSize"] == {"width": 720, "height": 1280}, snapshot["project"]
        assert len(snapshot["media"]) == 3, snapshot["media"]
        assert any(el["type"] == "video" for el in snapshot["timeline"]["main"]), snapshot["timeline"]
        print(f"workflow: {result['agentStatus']} / {result['agentNextAction']}, "
              f"{len(snapshot['timeline']['main'])} main clips")

        output = os.path.join(work, "成片", "final.mp4")
        mcp = McpClient(mcp_port)
        mcp.request("initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                                   "clientInfo": {"name": "ai-workflow-e2e", "version": "1"}})
        loop = mcp.tool("ai_export_review_loop", {"goal": GOAL, "output": output, "maxIterations": 1})
        assert "isError" not in loop, loop
        body = json.loads(loop["content"][0]["text"])
        assert body["roundCount"] == 1, body
        first = body["rounds"][0]
        assert first["exportValidation"] is not None, first
        assert first["review"] is not None and first["review"]["reviewSource"] in (
            "export_validation_frames", "timeline_preview_frames"), first["review"]
        assert body["status"] in ("ready_for_human_final_review", "needs_revision", "needs_human_review",
                                  "needs_asset_analysis", "needs_manual_export_review"), body["status"]
        assert os.path.getsize(first["file"]) > 0, first
        # The answer names its pictures by files beside the output, each distinct picture one file.
        pictures = {}
        for root, _dirs, files in os.walk(os.path.dirname(output)):
            for name in files:
                if name.endswith((".jpg", ".png", ".webp", ".img")):
                    with open(os.path.join(root, name), "rb") as f:
                        pictures.setdefault(hashlib.sha256(f.read()).hexdigest(), []).append(name)
        assert pictures and all(len(names) == 1 for names in pictures.values()), pictures
        assert "data:image" not in loop["content"][0]["text"]
        print(f"export review loop: {body['status']} ({body['agentStatus']}), {len(pictures)} pictures")
    finally:
        app.stop()


def main():
    binary = sys.argv[1]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-ai-workflow-e2e-", ignore_cleanup_errors=True) as work:
        run(binary, work)
    print("ai workflow e2e: ok")


if __name__ == "__main__":
    main()
