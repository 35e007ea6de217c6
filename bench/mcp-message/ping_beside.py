#!/usr/bin/env python3
"""One large input's whole road through a real server with a page that echoes every call, and what
it costs the other connections: seconds from sending it to its answer, the pings answered on the
other connections meanwhile, the slowest of them on the connection that shares its loop and on any,
how many of those connections the server closed meanwhile (the MCP test server closes one it has not
heard from for 1 s), and the server's peak resident growth. Inputs:
- none: no message; the MCP pings alone for a second, for what the pinging itself shows;
- tiny: 15 MiB of empty lists in lists of 10,000 (the last of 10,001), about 5.2 million values (a
  `timeline_apply`);
- largest: the largest input agents may send, a `project_apply` at its list bounds (11.6 MB);
- http_refused: a 0.93 MB body to POST /api/timeline/apply of lists of empty lists (the most values
  for their bytes), the one list beyond its bound last and deepest, so that every value is walked
  before the refusal (400).
MCP (mcp_test_server): one connection per core pings, so that the last of them shares the loop of
the message's (the listener hands connections to its loops in turn). HTTP (http_echo_server, which
serves on one loop): one connection per core asks GET /api/health, each sharing the loop.

usage: ping_beside.py MCP_SERVER HTTP_SERVER [REF_MCP_SERVER REF_HTTP_SERVER] [--rounds N] [--only NAME ...]
       ping_beside.py MCP_SERVER HTTP_SERVER --once NAME    (one run, one line: for a whole-process timer)

With the reference servers (the same targets built from another commit) each round runs both in
turn, and the medians of both and their ratios are printed.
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


def refused_body(size=930_000):
    """timeline.main: lists of 40 empty lists, then, last and one level deeper, a list of 10,001."""
    head, tail = '{"timeline":{"main":[', "]}}"
    inner = "[" + ",".join(["[]"] * 40) + "]"
    deepest = "[[" + ",".join(["0"] * 10001) + "]]"
    count = (size - len(head) - len(tail) - len(deepest)) // (len(inner) + 1)
    return head + ",".join([inner] * count + [deepest]) + tail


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


class HttpConnection:
    """A keep-alive HTTP/1.1 client of one connection."""

    def __init__(self, port):
        self.port = port
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    @staticmethod
    def request_bytes(port, method, path, body=b""):
        head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
        if method == "GET":
            return (head + "\r\n").encode()
        return (head + f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode() + body

    def receive(self):
        """The next response: (status, body text)."""
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.sock.recv(1 << 20)
            assert chunk, "the server closed the connection"
            self.buffer += chunk
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        lines = head.decode().split("\r\n")
        length = next(int(l.split(":", 1)[1]) for l in lines if l.lower().startswith("content-length:"))
        while len(self.buffer) < length:
            chunk = self.sock.recv(max(1 << 20, length - len(self.buffer)))
            assert chunk, "the server closed the connection"
            self.buffer += chunk
        body, self.buffer = self.buffer[:length], self.buffer[length:]
        return int(lines[0].split()[1]), body.decode()


def mcp_outcome(text):
    reply = json.loads(text)
    if reply.get("error"):
        return f"error {reply['error']['code']}"
    if reply["result"].get("isError"):
        return "isError: " + reply["result"]["content"][0]["text"][:60]
    return "answered"


def http_outcome(answer):
    status, body = answer
    return f"{status}: " + json.loads(body).get("error", "")[:70]


def one_run(server, kind, message):
    """One server, one input (None: no message, the pings alone for a second). The input's bytes are
    made beforehand: making them would hold the pinging threads back."""
    variable = "ZENTU_MCP_PORT" if kind == "mcp" else "ZENTU_HTTP_PORT"
    proc = subprocess.Popen([server], env={**os.environ, variable: "0"}, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(proc.stdout.readline().split()[1])
        if kind == "http" and message is not None:
            message = HttpConnection.request_bytes(port, "POST", "/api/timeline/apply", message)
        opened = Connection if kind == "mcp" else HttpConnection
        big = opened(port)
        others = [opened(port) for _ in range(os.cpu_count())]
        # MCP: the last shares the loop of `big`; HTTP: one loop, all share it.
        sharing = others[-1]
        base = peak = rss_mb(proc.pid)
        done = threading.Event()
        answer = {}
        pings, sharing_pings, dropped = [], [], []

        def send_and_wait():
            started = time.monotonic()
            if message is None:
                time.sleep(1)
            else:
                big.sock.sendall(message)
                answer["reply"] = big.receive()
            answer["seconds"] = time.monotonic() - started
            done.set()

        def sample():
            nonlocal peak
            while not done.wait(0.01):
                peak = max(peak, rss_mb(proc.pid))

        def ping(other):
            request = HttpConnection.request_bytes(port, "GET", "/api/health") if kind == "http" else None
            while not done.is_set():
                began = time.monotonic()
                try:
                    if kind == "mcp":
                        other.send(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "ping"}))
                    else:
                        other.sock.sendall(request)
                    other.receive()
                except (OSError, AssertionError):
                    # The test server closes a connection it has not heard from for 1 s: one whose
                    # loop was held that long did not read its pings in time.
                    dropped.append(other)
                    return
                took = time.monotonic() - began
                pings.append(took)
                if other is sharing:
                    sharing_pings.append(took)

        threads = [threading.Thread(target=send_and_wait), threading.Thread(target=sample)]
        threads += [threading.Thread(target=ping, args=(other,)) for other in others]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if message is None:
            outcome = "no message"
        else:
            outcome = mcp_outcome(answer["reply"]) if kind == "mcp" else http_outcome(answer["reply"])
        return {"answer_s": answer["seconds"], "pings": len(pings), "sharing_ms": max(sharing_pings, default=0) * 1000,
                "slowest_ping_ms": max(pings, default=0) * 1000, "dropped": len(dropped), "peak_mb": peak - base,
                "outcome": outcome}
    finally:
        proc.kill()
        proc.wait()


def inputs():
    """name: (server kind, the bytes sent: an MCP frame, or an HTTP body)."""
    texts = {"none": None, "tiny": tiny_message(15 << 20), "largest": largest_message()}
    made = {name: ("mcp", text and Connection.frame_bytes(1, text.encode())) for name, text in texts.items()}
    made["http_refused"] = ("http", refused_body().encode())
    return made


def describe(run):
    return (f"answer {run['answer_s']:.2f} s, {run['pings']} pings beside, slowest {run['sharing_ms']:.1f} ms on the "
            f"sharing connection and {run['slowest_ping_ms']:.1f} ms on any, {run['dropped']} connections beside "
            f"closed, peak +{run['peak_mb']:.0f} MB, {run['outcome']}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mcp_server")
    parser.add_argument("http_server")
    parser.add_argument("ref", nargs="*", help="REF_MCP_SERVER REF_HTTP_SERVER")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", nargs="+")
    parser.add_argument("--once")
    args = parser.parse_args()
    made = inputs()
    if args.once:
        kind, message = made[args.once]
        server = args.mcp_server if kind == "mcp" else args.http_server
        print(f"{args.once}: {describe(one_run(server, kind, message))}", flush=True)
        return
    builds = [("new", {"mcp": args.mcp_server, "http": args.http_server})]
    if args.ref:
        assert len(args.ref) == 2, "give both reference servers"
        builds.append(("ref", {"mcp": args.ref[0], "http": args.ref[1]}))
    names = args.only or list(made)
    results = {}
    for round_ in range(args.rounds):
        for name in names:
            kind, message = made[name]
            order = builds if round_ % 2 == 0 else builds[::-1]
            for build, servers in order:
                run = one_run(servers[kind], kind, message)
                results.setdefault((name, build), []).append(run)
                print(f"round {round_ + 1} {name:12} {build}: {describe(run)}", flush=True)
    print("\nmedians (min-max):")
    keys = ("answer_s", "sharing_ms", "slowest_ping_ms", "peak_mb")
    for name in names:
        line = f"{name:12}"
        medians = {}
        for build, _ in builds:
            runs = results[(name, build)]
            medians[build] = {k: statistics.median(r[k] for r in runs) for k in keys}
            spread = {k: (min(r[k] for r in runs), max(r[k] for r in runs)) for k in keys}
            m = medians[build]
            line += (f" | {build}: answer {m['answer_s']:.2f} s ({spread['answer_s'][0]:.2f}-{spread['answer_s'][1]:.2f}), "
                     f"sharing ping {m['sharing_ms']:.1f} ms ({spread['sharing_ms'][0]:.1f}-{spread['sharing_ms'][1]:.1f}), "
                     f"any ping {m['slowest_ping_ms']:.1f} ms, peak +{m['peak_mb']:.0f} MB")
        if len(builds) == 2:
            ratio = {k: medians["new"][k] / medians["ref"][k] if medians["ref"][k] else float("nan") for k in keys}
            line += (f" | new/ref: answer {ratio['answer_s']:.3f}, sharing ping {ratio['sharing_ms']:.3f}, "
                     f"any ping {ratio['slowest_ping_ms']:.3f}, peak {ratio['peak_mb']:.3f}")
        print(line)


if __name__ == "__main__":
    main()
