#!/usr/bin/env python3
"""One large MCP message's whole road through the real server (mcp_test_server: the server with a
page that echoes every call), and what it costs the other connections: seconds from sending the
message to its answer, the pings answered on the other connections meanwhile (one per core, so that
one of them shares the message's loop), the slowest of them, how many of those connections the
server closed meanwhile (the test server closes one it has not heard from for 1 s), and the server's
peak resident growth. Messages:
- none: no message; the pings alone for a second, for what the pinging itself shows;
- tiny: 15 MiB of empty lists in lists of 10,000 (the last of 10,001), about 5.2 million values (a
  `timeline_apply`);
- largest: the largest input agents may send, a `project_apply` at its list bounds (11.6 MB).

usage: ping_beside.py SERVER [REF_SERVER] [--rounds N]

With REF_SERVER (the same target built from another commit) each round runs both in turn, and the
medians of both and their ratios are printed.
"""
import argparse
import json
import os
import socket
import statistics
import struct
import subprocess
import threading
import time


def tiny_message(size):
    """The last list holds one more than its bound, so that a server that reads it whole refuses it
    once its list bounds are checked, without the page."""
    head = '{"jsonrpc":"2.0","id":"big","method":"tools/call","params":{"name":"timeline_apply","arguments":{"timeline":{"main":['
    tail = "]}}}}"
    inner = "[" + ",".join(["[]"] * 10000) + "]"
    count = (size - len(head) - len(tail)) // (len(inner) + 1)
    return head + ",".join([inner] * (count - 1) + [inner[:-1] + ",[]]"]) + tail


def caption_style():
    return {"preset": "douyinSafe", "fontFamily": "Noto Sans CJK SC", "fontSize": 48, "fontSizeRatioOfPlayHeight": 0.045,
            "color": "#ffffff", "strokeColor": "#000000", "strokeWidth": 2.5, "textAlign": "center", "fontWeight": "bold",
            "fontStyle": "normal", "textDecoration": "none", "letterSpacing": 0.5, "lineHeight": 1.25, "maxCharsPerLine": 16,
            "maxLines": 2,
            "background": {"enabled": True, "color": "#00000080", "cornerRadius": 8, "paddingX": 12, "paddingY": 6,
                           "offsetX": 0, "offsetY": 0},
            "placement": {"verticalAlign": "bottom", "marginLeftRatio": 0.05, "marginRightRatio": 0.05,
                          "marginVerticalRatio": 0.08}}


def largest_message():
    """As apps/desktop/tests/mcp/message_fixtures.h builds it."""
    def clips(kind):
        return [{"duration": 1.5, "mediaId": f"media_{kind}_{i % 500}", "muted": False, "mutedSourceAudio": False,
                 "sourceAudioEnabled": True, "sourceEnd": 12.25, "sourceStart": 10.75, "start": i * 1.5,
                 "timelineStart": i * 1.5, "volume": -6.5, "volumeDb": -6.5} for i in range(10000)]
    media = [{"base64": "", "id": f"m{i}", "localPath": f"/home/user/素材/clip_{i}.mp4", "mimeType": "video/mp4",
              "name": f"clip_{i}.mp4", "tauriPath": f"/home/user/素材/clip_{i}.mp4", "type": "video", "url": ""}
             for i in range(500)]
    captions = [{"duration": 1.5, "isSpeech": True, "role": "narration", "source": "script", "start": i * 1.5,
                 "startTime": i * 1.5, "style": caption_style(), "text": f"第{i + 1}句字幕，说明这一段画面的内容"}
                for i in range(10000)]
    arguments = {"projectId": "project_0123456789abcdef", "canvasSize": {"width": 1080, "height": 1920},
                 "clearTimeline": True, "muteAllVideoSourceAudio": False, "media": media, "srtFileName": "captions.srt",
                 "subtitleStyle": caption_style(), "timeline": {"main": clips("v"), "audio": clips("a")},
                 "captions": captions}
    message = {"jsonrpc": "2.0", "id": "big", "method": "tools/call",
               "params": {"name": "project_apply", "arguments": arguments}}
    return json.dumps(message, ensure_ascii=False, separators=(",", ":"))


class Connection:
    """A WebSocket client of text frames. Frames are masked with the zero key, which leaves the
    payload as it is (any key is allowed), so megabytes need no masking pass here."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.sendall((f"GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        assert head.startswith(b"HTTP/1.1 101"), head
        self.buffer = b""

    @staticmethod
    def frame_bytes(opcode, data):
        n = len(data)
        size = bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else \
            bytes([0x80 | 127]) + struct.pack(">Q", n)
        return bytes([0x80 | opcode]) + size + b"\0\0\0\0" + data

    def frame(self, opcode, data):
        self.sock.sendall(self.frame_bytes(opcode, data))

    def send(self, text):
        self.frame(1, text.encode())

    def exact(self, n):
        parts, have = [self.buffer], len(self.buffer)
        while have < n:
            chunk = self.sock.recv(max(1 << 20, n - have))
            assert chunk, "the server closed the connection"
            parts.append(chunk)
            have += len(chunk)
        data = b"".join(parts)
        self.buffer = data[n:]
        return data[:n]

    def receive(self):
        """The next text message, its fragments joined (pings from the server are answered on the way)."""
        parts = []
        while True:
            b0, b1 = self.exact(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self.exact(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self.exact(8))[0]
            data = self.exact(n)
            opcode = b0 & 0x0F
            if opcode == 0x9:
                self.frame(0xA, data)
            elif opcode in (0x0, 0x1):
                parts.append(data)
                if b0 & 0x80:
                    return b"".join(parts).decode()


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def one_run(server, message):
    """One server, one message's frame (None: no message, the pings alone for a second). The frame is
    made beforehand: making it would hold the pinging threads back."""
    proc = subprocess.Popen([server], env={**os.environ, "ZENTU_MCP_PORT": "0"}, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(proc.stdout.readline().split()[1])
        big = Connection(port)
        others = [Connection(port) for _ in range(os.cpu_count())]
        base = peak = rss_mb(proc.pid)
        done = threading.Event()
        answer = {"text": '{"result":{}}'}
        pings, dropped = [], []

        def send_and_wait():
            started = time.monotonic()
            if message is None:
                time.sleep(1)
            else:
                big.sock.sendall(message)
                answer["text"] = big.receive()
            answer["seconds"] = time.monotonic() - started
            done.set()

        def sample():
            nonlocal peak
            while not done.wait(0.01):
                peak = max(peak, rss_mb(proc.pid))

        def ping(other):
            while not done.is_set():
                began = time.monotonic()
                try:
                    other.send(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "ping"}))
                    other.receive()
                except (OSError, AssertionError):
                    # The test server closes a connection it has not heard from for 1 s: one whose
                    # loop was held that long did not read its pings in time.
                    dropped.append(other)
                    return
                pings.append(time.monotonic() - began)

        threads = [threading.Thread(target=send_and_wait), threading.Thread(target=sample)]
        threads += [threading.Thread(target=ping, args=(other,)) for other in others]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        reply = json.loads(answer["text"])
        if reply.get("error"):
            outcome = f"error {reply['error']['code']}"
        elif reply["result"].get("isError"):
            outcome = "isError: " + reply["result"]["content"][0]["text"][:60]
        else:
            outcome = "answered"
        return {"answer_s": answer["seconds"], "pings": len(pings), "slowest_ping_ms": max(pings, default=0) * 1000,
                "dropped": len(dropped), "peak_mb": peak - base, "outcome": outcome}
    finally:
        proc.kill()
        proc.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("server")
    parser.add_argument("ref", nargs="?")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    builds = [("new", args.server)] + ([("ref", args.ref)] if args.ref else [])
    messages = {"none": None, "tiny": tiny_message(15 << 20), "largest": largest_message()}
    messages = {name: text and Connection.frame_bytes(1, text.encode()) for name, text in messages.items()}
    results = {}
    for round_ in range(args.rounds):
        for name, text in messages.items():
            order = builds if round_ % 2 == 0 else builds[::-1]
            for build, server in order:
                run = one_run(server, text)
                results.setdefault((name, build), []).append(run)
                print(f"round {round_ + 1} {name:7} {build}: answer {run['answer_s']:.2f} s, {run['pings']} pings beside, "
                      f"slowest {run['slowest_ping_ms']:.1f} ms, {run['dropped']} connections beside closed, "
                      f"peak +{run['peak_mb']:.0f} MB, {run['outcome']}", flush=True)
    print("\nmedians:")
    for name in messages:
        line = f"{name:7}"
        medians = {}
        for build, _ in builds:
            runs = results[(name, build)]
            medians[build] = {k: statistics.median(r[k] for r in runs) for k in ("answer_s", "slowest_ping_ms", "peak_mb")}
            m = medians[build]
            line += (f" | {build}: answer {m['answer_s']:.2f} s, slowest ping {m['slowest_ping_ms']:.1f} ms, "
                     f"peak +{m['peak_mb']:.0f} MB")
        if len(builds) == 2:
            ratio = {k: medians["new"][k] / medians["ref"][k] if medians["ref"][k] else float("nan") for k in medians["new"]}
            line += (f" | new/ref: answer {ratio['answer_s']:.3f}, slowest ping {ratio['slowest_ping_ms']:.3f}, "
                     f"peak {ratio['peak_mb']:.3f}")
        print(line)


if __name__ == "__main__":
    main()
