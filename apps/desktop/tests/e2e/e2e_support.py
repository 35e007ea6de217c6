"""What the end-to-end tests share: free loopback ports, the app process with its stderr lines,
the environment of a fresh start, the HTTP helper, the bridge status poll, the dialog answerer, a
minimal MCP client, the page probe, the window under xdotool's mouse and keys, the conductor
through which a page script asks for real mouse and keyboard input, and a clip whose frames show
their own number."""
import base64
import fcntl
import http.server as http_server
import json
import os
import queue
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TIMEOUT = 45.0
# How long the app's start may take, and so each line the app is waited for: its page's reports come
# after it. About a second on an idle machine; a starved 2-core machine has been seen to take most of
# a minute (loading the program's libraries, starting the display and the web view, each CPU-bound),
# so this is only the point at which a start counts as stuck.
START_TIMEOUT = 180.0


# Ports this process has claimed: the lock on each port's file is held until the process ends.
_claimed_ports = []


def free_port():
    """A loopback port free now and claimed for this process until it ends. Real-window tests run
    side by side and bind their ports only later (the app as it starts), so a port is also claimed
    by a lock on a file named after it, which every test of the machine looks at before it takes
    one."""
    claims = os.path.join(tempfile.gettempdir(), "zentu-e2e-ports")
    os.makedirs(claims, exist_ok=True)
    while True:
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        fd = os.open(os.path.join(claims, str(port)), os.O_RDWR | os.O_CREAT, 0o666)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(fd)  # another test holds it: take another
            continue
        _claimed_ports.append(fd)
        return port


def app_env(data, http_port, mcp_port, **extra):
    """The environment of a start with its own XDG folders under `data` and the given ports."""
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(data, "data"), XDG_CACHE_HOME=os.path.join(data, "cache"),
               XDG_CONFIG_HOME=os.path.join(data, "config"), ZENTU_HTTP_PORT=str(http_port),
               ZENTU_MCP_PORT=str(mcp_port), LIBGL_ALWAYS_SOFTWARE="1")
    env.update(extra)
    return env


class App:
    """The app process; its stderr lines are echoed and kept for wait_line. `command`, when given,
    starts it instead of the binary alone (it must end by exec'ing the app, so that the process is
    the app's)."""

    def __init__(self, binary, env, echo_width=None, command=None):
        self.lines = []
        self.cond = threading.Condition()
        self.echo_width = echo_width
        self.proc = subprocess.Popen(command or [binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            shown = line if self.echo_width is None else line[:self.echo_width]
            sys.stderr.write("  app| " + shown + "\n")
            with self.cond:
                self.lines.append(line)
                self.cond.notify_all()

    def wait_line(self, predicate, what, timeout=START_TIMEOUT):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    if predicate(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError(f"no line {what} on stderr (exit code {self.proc.poll()})")
                self.cond.wait(min(left, 0.5))

    def stop(self):
        """Ends the app, then waits until the processes it started (its web view's) have ended too,
        so that a next start on the same data finds them gone; answers the app's exit code."""
        started = [p for p in descendants(self.proc.pid) if p != self.proc.pid]
        self.proc.terminate()
        try:
            code = self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
        deadline = time.monotonic() + TIMEOUT
        while (left := [p for p in started if running(p)]) and time.monotonic() < deadline:
            time.sleep(0.05)
        if left:
            sys.stderr.write(f"  the app's processes {left} outlived it by {TIMEOUT:.0f} s\n")
        return code


def descendants(pid):
    """The process and everything it started, found through /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def web_processes(pid):
    """The WebKit web processes among the process's descendants."""
    found = []
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/comm", encoding="utf-8", errors="replace") as f:
                if f.read().startswith("WebKitWebProces"):
                    found.append(p)
        except OSError:
            pass  # ended while read
    return found


def thread_names(pid):
    """The names of the process's threads (none once it has ended)."""
    names = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/comm", encoding="utf-8", errors="replace") as f:
                names.append(f.read().strip())
    except OSError:
        pass  # the process or a thread ended while read
    return names


def running(pid):
    """Whether the process is there and not a zombie waiting to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


# How long a call waits for its answer unless told otherwise: longer than any route of the HTTP API
# waits for the page (120 s), so that a slow answer arrives instead of being cut off by the caller.
HTTP_TIMEOUT = 150


def http(port, method, path, body=None, timeout=HTTP_TIMEOUT):
    data = None if body is None else json.dumps(body).encode("utf-8")
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, json.loads(r.read())
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read() or b"null")


def wait_status(port, predicate, what, timeout=START_TIMEOUT):
    """Waits until the bridge status satisfies `predicate` (mostly the page's state after a start,
    so bounded as the start is); answers it."""
    deadline = time.monotonic() + timeout
    status = None
    while time.monotonic() < deadline:
        code, status = http(port, "GET", "/api/bridge/status")
        snapshot = status.get("bridge") if isinstance(status, dict) else None
        if code == 200 and isinstance(snapshot, dict) and predicate(snapshot):
            return snapshot
        time.sleep(0.25)
    raise AssertionError(f"bridge status never showed {what}: {status}")


def wait_page_bridge(port):
    """Waits until the page's own agent bridge has reported ready (the page's first load is part of the start)."""
    return wait_status(port, lambda s: isinstance(s["frontend_status"], dict)
                       and s["frontend_status"].get("bridgeStatus") == "ready", "the page bridge ready")


def wait_servers(port, timeout=START_TIMEOUT):
    """Waits until /api/health answers 200: both servers listen (503 until then)."""
    deadline = time.monotonic() + timeout
    while True:
        code, body = http(port, "GET", "/api/health")
        if code == 200:
            return body
        assert time.monotonic() < deadline, f"the servers never all listened: {body}"
        time.sleep(0.05)


def start_app(binary, work, hook=None, echo_width=300):
    """Starts the app on data folders under `work` (with `hook` as its test page script) and waits
    until both servers listen and the page's bridge is ready; answers the app and its HTTP and MCP
    ports. An app that does not get there is stopped before the failure is raised."""
    http_port, mcp_port = free_port(), free_port()
    extra = {"ZENTU_TEST_PAGE_SCRIPT": hook} if hook else {}
    app = App(binary, app_env(work, http_port, mcp_port, **extra), echo_width=echo_width)
    try:
        app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
        wait_servers(http_port)
        wait_page_bridge(http_port)
    except BaseException:
        app.stop()
        raise
    return app, http_port, mcp_port


def answer_dialog(title, stop):
    """Accepts the native chooser titled `title` in the folder it starts in, as a user would."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline and not stop.is_set():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                               capture_output=True, text=True).stdout.split()
        if found:
            time.sleep(1.0)  # let the chooser load the folder
            # No window manager runs under Xvfb: give the chooser the focus, then press Enter.
            subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], capture_output=True)
            time.sleep(0.3)
            subprocess.run(["xdotool", "key", "Return"], capture_output=True)
            return
        time.sleep(0.2)


class McpClient:
    """A minimal WebSocket client speaking JSON-RPC text frames to the MCP server."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT * 4)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            assert chunk, "MCP server closed during the upgrade"
            head += chunk
        assert head.startswith(b"HTTP/1.1 101"), head
        self.next_id = 0

    def _send(self, text):
        data = text.encode("utf-8")
        mask = os.urandom(4)
        n = len(data)
        header = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                  bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else
                                  bytes([0x80 | 127]) + struct.pack(">Q", n))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            assert chunk, "MCP server closed the connection"
            out += chunk
        return out

    def _receive(self):
        message = b""
        while True:
            b0, b1 = self._exact(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._exact(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._exact(8))[0]
            payload = self._exact(n)
            opcode = b0 & 0x0F
            if opcode == 0x9:  # ping
                continue
            message += payload
            if b0 & 0x80:
                return json.loads(message.decode("utf-8"))

    def request(self, method, params):
        self.next_id += 1
        self._send(json.dumps({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params}))
        while True:
            reply = self._receive()
            if reply.get("id") == self.next_id:
                return reply

    def tool(self, name, arguments):
        reply = self.request("tools/call", {"name": name, "arguments": arguments})
        assert "result" in reply, reply
        return reply["result"]


def make_bar_clip(path, seconds, fps=30, size="1920x1080", key_seconds=2):
    """An H.264 clip whose frame N shows N in binary: twelve bars across the top half (bit 0 on the
    left, light for 1, dark for 0) over a grey bottom half (picture_probe.js reads them back)."""
    bars = ("geq=lum='if(lt(Y,54),if(eq(mod(floor(N/pow(2,floor(X/16))),2),1),220,40),128)':cb=128:cr=128,"
            f"scale={size.replace('x', ':')}:flags=neighbor")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"color=c=gray:s=192x108:r={fps}:d={seconds}",
                    "-vf", bars, "-c:v", "libx264", "-preset", "veryfast", "-g", str(fps * key_seconds),
                    "-pix_fmt", "yuv420p", path], check=True)


def page_script(path, *parts, **constants):
    """Writes a page script for the test hook: the constants, then the given script files in order."""
    with open(path, "w", encoding="utf-8") as out:
        for name, value in constants.items():
            out.write(f"const {name} = {json.dumps(value)};\n")
        for part in parts:
            with open(part, encoding="utf-8") as src:
                out.write(src.read() + "\n")
    return path


WINDOW_TITLE = "墨维AI剪辑"


def find_window():
    """The app's window id and its top-left corner on the screen, once it shows."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + WINDOW_TITLE + "$"],
                               capture_output=True, text=True).stdout.split()
        if found:
            shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]],
                                   capture_output=True, text=True, check=True).stdout
            geometry = dict(kv.split("=") for kv in shell.split())
            return found[0], int(geometry["X"]), int(geometry["Y"])
        time.sleep(0.2)
    raise AssertionError("the window never showed")


CRASHED = "web process crashed"


def x(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True, text=True).stdout


class Window:
    """The app's window: page coordinates become screen coordinates for xdotool."""

    def __init__(self, app, probe):
        self.app, self.probe = app, probe
        deadline = time.monotonic() + TIMEOUT
        found = []
        while not found and time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + WINDOW_TITLE + "$"],
                                   capture_output=True, text=True).stdout.split()
            time.sleep(0.2)
        assert found, "no visible window"
        geometry = dict(kv.split("=") for kv in x("getwindowgeometry", "--shell", found[0]).split())
        self.left, self.top = int(geometry["X"]), int(geometry["Y"])
        x("windowfocus", "--sync", found[0])

    def box(self, selector, what=None):
        """The screen rectangle {x, y, w, h, cx, cy} of the first element matching `selector`."""
        rect = self.probe.wait(f"""(() => {{
            const el = [...document.querySelectorAll({json.dumps(selector)})].find((e) => e.getBoundingClientRect().width > 0);
            if (!el) return null;
            const r = el.getBoundingClientRect();
            return {{ x: r.left, y: r.top, w: r.width, h: r.height }};
        }})()""", what or selector)
        rect["x"] += self.left
        rect["y"] += self.top
        rect["cx"], rect["cy"] = rect["x"] + rect["w"] / 2, rect["y"] + rect["h"] / 2
        return rect

    def shown_element(self, ids, what):
        """The screen rectangle of the first of these timeline elements drawn inside the rows' view."""
        rect = self.probe.wait(f"""(() => {{
            const view = document.querySelector('[data-timeline-rows]').getBoundingClientRect();
            for (const id of {json.dumps(ids)}) {{
                const el = document.querySelector(`[data-timeline-element="${{id}}"]`);
                const r = el && el.getBoundingClientRect();
                if (r && r.width > 0 && r.right > view.left + 20 && r.left + 20 < view.right && r.top >= view.top && r.bottom <= view.bottom)
                    return {{ x: r.left, y: r.top, w: r.width, h: r.height }};
            }}
            return null;
        }})()""", what)
        rect["x"] += self.left
        rect["y"] += self.top
        rect["cx"], rect["cy"] = rect["x"] + rect["w"] / 2, rect["y"] + rect["h"] / 2
        return rect

    def click(self, px, py):
        x("mousemove", int(px), int(py))
        x("click", 1)

    def drag(self, start, end, hold=None, steps=12, shown=None):
        """Presses at `start`, moves to `end` in steps (a web view starts a drag only after a few
        moves), calls `hold()` while still pressed, and releases.

        A drag the web view carries itself (HTML drag and drop) begins only once the page has taken
        the press and the first moves, and the web view learns where it is only from moves made
        after that, one at a time as the page answers each: with `shown`, the button is let go only
        once `shown()` says the page shows the drag at `end`, as a person lets go once what they
        drag is under the pointer; until then the pointer stays there, stirring by a pixel as a
        hand does."""
        x("mousemove", int(start[0]), int(start[1]))
        x("mousedown", 1)
        for i in range(1, steps + 1):
            x("mousemove", int(start[0] + (end[0] - start[0]) * i / steps), int(start[1] + (end[1] - start[1]) * i / steps))
            time.sleep(0.04)
        if shown:
            deadline = time.monotonic() + TIMEOUT
            stir = 0
            while not shown():
                assert time.monotonic() < deadline, "the page never showed the drag where the pointer held it"
                stir = 1 - stir
                x("mousemove", int(end[0]) + stir, int(end[1]))
                time.sleep(0.1)
        else:
            time.sleep(0.3)
        if hold:
            hold()
        x("mouseup", 1)

    def key(self, *keys):
        for k in keys:
            x("key", k)
            time.sleep(0.15)

    def picture(self, rect):
        """The window's picture of a screen rectangle, as raw RGB bytes."""
        geometry = f"{int(rect['w'])}x{int(rect['h'])}+{int(rect['x'])}+{int(rect['y'])}"
        return subprocess.run(["import", "-window", "root", "-crop", geometry, "+repage", "rgb:-"],
                              capture_output=True, check=True).stdout

    def wait_picture(self, rect, predicate, what):
        deadline = time.monotonic() + TIMEOUT
        last = None
        while True:
            shown = self.picture(rect)
            if predicate(shown, last):
                return shown
            assert time.monotonic() < deadline, f"the window's picture never showed {what}"
            last = shown
            time.sleep(0.2)

    def alive(self):
        assert not any(CRASHED in line for line in self.app.lines), "the web process crashed"


class Conductor:
    """A loopback HTTP server a page script talks to (`fetch` POST /<action> with a JSON body; the
    answer is JSON): `click` {x, y} clicks the real mouse at a point in the page's coordinates,
    `key` {keys} presses keys, `type` {text} types text, in the app's window through xdotool, and
    `focus` finds the window and gives it the keyboard focus (the first input of any kind does); each
    answers once the input is sent. The page's origin may read the answers (CORS); a text body
    needs no preflight."""

    def __init__(self):
        self.window = None
        conductor = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _answer(self, code, body):
                data = json.dumps(body).encode("utf-8")
                self.send_response(code)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_OPTIONS(self):  # noqa: N802
                self._answer(204, None)

            def do_POST(self):  # noqa: N802
                length = int(self.headers.get("Content-Length") or 0)
                body = json.loads(self.rfile.read(length) or b"null") if length else None
                try:
                    self._answer(200, conductor.act(self.path.strip("/"), body))
                except Exception as error:  # noqa: BLE001 - the page sees the failure
                    self._answer(500, {"error": repr(error)})

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def _xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], capture_output=True, check=True)

    def _window(self):
        """The window's top-left corner; found, and given the keyboard focus, at the first input."""
        if self.window is None:
            self.window = find_window()
            # No window manager runs under Xvfb: the window takes the keyboard focus when told. Not
            # with --sync, which waits 15 s when the focus lands on one of the window's children.
            self._xdotool("windowfocus", self.window[0])
        return self.window[1], self.window[2]

    def act(self, action, body):
        wx, wy = self._window()
        if action == "click":
            # Not with --sync, which waits for a motion that never comes when the pointer stands there.
            self._xdotool("mousemove", wx + round(body["x"]), wy + round(body["y"]))
            self._xdotool("click", body.get("button", 1))
        elif action == "key":
            self._xdotool("key", "--delay", "30", *body["keys"])
        elif action == "focus":
            pass
        elif action == "type":
            self._xdotool("type", "--delay", "30", body["text"])
        else:
            raise ValueError(f"unknown action {action}")
        return {"ok": True}

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class PageProbe:
    """A loopback channel to probe_page.js in the page: `ask(expr)` has the page evaluate a
    JavaScript expression (awaited when it is a promise) and answers its JSON value. For reading the
    page only (where a control is drawn, what it shows); tests act with the mouse and keys."""

    def __init__(self):
        self.questions = queue.Queue()
        self.answers = {}
        self.cond = threading.Condition()
        self.count = 0
        probe = self

        class Handler(http_server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def reply(self, code, body=b""):
                """False when the page went away (a crash, a reload) while it waited."""
                try:
                    self.send_response(code)
                    self.send_header("Access-Control-Allow-Origin", "*")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    self.wfile.flush()
                    return True
                except (BrokenPipeError, ConnectionResetError):
                    return False

            def page_gone(self):
                """The asking page closed its end: its process ended or it navigated away."""
                try:
                    readable, _, _ = select.select([self.connection], [], [], 0)
                    return bool(readable) and self.connection.recv(1, socket.MSG_PEEK) == b""
                except OSError:
                    return True

            def do_GET(self):
                try:
                    question = probe.questions.get(timeout=5)
                except queue.Empty:
                    return self.reply(204)
                # A question taken for a page that is gone goes to the next page that asks, or the
                # test would wait for an answer nobody is working on.
                if self.page_gone() or not self.reply(200, json.dumps(question).encode()):
                    probe.questions.put(question)

            def do_POST(self):
                answer = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                with probe.cond:
                    probe.answers[answer["id"]] = answer
                    probe.cond.notify_all()
                self.reply(200)

        self.server = http_server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def page_script(self, path):
        """The test hook's text: probe_page.js with this channel's port."""
        with open(path, encoding="utf-8") as f:
            return f"const probePort = {self.port};\n" + f.read()

    def hook_file(self, folder, path, before=""):
        """Writes the test hook (`before`, then the page script at `path` with this channel's port)
        into `folder` for ZENTU_TEST_PAGE_SCRIPT; answers its path."""
        hook = os.path.join(folder, "probe_page.js")
        with open(hook, "w", encoding="utf-8") as f:
            f.write(before + self.page_script(path))
        return hook

    def ask(self, expr, timeout=TIMEOUT):
        self.count += 1
        ident = self.count
        self.questions.put({"id": ident, "expr": expr})
        deadline = time.monotonic() + timeout
        with self.cond:
            while ident not in self.answers:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"the page did not answer {expr!r}")
                self.cond.wait(left)
            answer = self.answers.pop(ident)
        if "error" in answer:
            raise AssertionError(f"the page failed on {expr!r}: {answer['error']}")
        return answer["value"]

    def wait(self, expr, what, timeout=TIMEOUT):
        """Asks until the answer is truthy; answers it."""
        deadline = time.monotonic() + timeout
        while True:
            # A page busy with a load may take long to answer at all: within the wait's own bound.
            value = self.ask(expr, timeout=max(TIMEOUT, deadline - time.monotonic()))
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"the page never showed {what}")
            time.sleep(0.1)

    def close(self):
        self.server.shutdown()


def ok(code, body, what):
    """The body of a 200 answer; any other status fails the test, naming `what`."""
    assert code == 200, (what, code, body)
    return body


def switch_project(port, path, body, what):
    """Creates (`/api/projects/create`, `body` {"name"}) or opens (`/api/projects/open`, `body` {"id"})
    a project and answers its summary. Those routes give the page 20 s and answer 408 when it takes
    longer, while the page goes on to finish the switch; a page short of processor time can take that
    long, so after a 408 the summary is the current project's once the page has made the asked one
    current."""
    before = http(port, "GET", "/api/projects/current")
    previous = before[1].get("id") if before[0] == 200 and isinstance(before[1], dict) else None
    code, answer = http(port, "POST", path, body)
    if code != 408:
        return ok(code, answer, what)
    if "id" in body:
        done = lambda current: current.get("id") == body["id"]  # noqa: E731
    else:
        done = lambda current: current.get("id") != previous and current.get("name") == body["name"]  # noqa: E731
    deadline = time.monotonic() + START_TIMEOUT
    while True:
        code, current = http(port, "GET", "/api/projects/current")
        if code == 200 and isinstance(current, dict) and done(current):
            return current
        assert time.monotonic() < deadline, (what, "answered 408 and never finished", answer, code, current)
        time.sleep(0.2)


def stored_project(probe, project_id, pick):
    """What `pick`, a JavaScript expression of the record `p`, makes of the project as the page's
    storage holds it now; None when none is stored under the id."""
    return probe.ask(f"""new Promise((resolve, reject) => {{
        const open = indexedDB.open('video-editor-projects');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {{
            const get = open.result.transaction('projects', 'readonly').objectStore('projects').get({json.dumps(project_id)});
            get.onsuccess = () => {{
                open.result.close();
                const p = get.result;
                resolve(p ? ({pick}) : null);
            }};
            get.onerror = () => reject(get.error);
        }};
    }})""")


def wait_stored_project(probe, project_id, pick, predicate, what):
    """Waits until the stored project, as `pick` makes it, satisfies `predicate`; answers it."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        state = stored_project(probe, project_id, pick)
        if state is not None and predicate(state):
            return state
        assert time.monotonic() < deadline, f"the stored project never showed {what}: {state}"
        time.sleep(0.2)


def end_window_test(app, probe):
    """Stops the app and the probe; first, when ZENTU_E2E_SHOT names a file, saves a picture of the
    screen as the test left it."""
    if os.environ.get("ZENTU_E2E_SHOT"):
        subprocess.run(["import", "-window", "root", os.environ["ZENTU_E2E_SHOT"]], check=False)
    app.stop()
    probe.close()
