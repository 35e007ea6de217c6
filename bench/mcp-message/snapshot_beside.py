#!/usr/bin/env python3
"""How long GET /api/health waits beside 2.9 MB answers on the same event loop of the real HTTP API.

http_echo_server (built here: one loop, a page stand-in whose getProjectSnapshot answer is 2.9 MB)
is started; FETCHERS clients (default 1), each in a process of its own, ask GET
/api/projects/snapshot on a keep-alive connection each, again as soon as each answer has come
whole, so that a snapshot is always on its way, while this process asks GET
/api/health on another connection every 10 ms for SECONDS. A request's wait counts from its moment
on that schedule, also when the one before it held it back, so that the figures are those of a
request that comes at any moment (a loop held for 100 ms holds ten of them, not one). Printed as one
line: the health requests' wait (median, 90th percentile, slowest) and how many snapshots were
answered meanwhile and how long each took on average. `--fetchers 0` leaves the snapshots out: the
health requests alone.

usage: snapshot_beside.py HTTP_ECHO_SERVER [--seconds S] [--fetchers N]

Built from another commit's tree (copy this folder there and build the target), the server gives
that commit's figures; run the two in turn (A B A B ...) and compare the medians pair by pair.
"""
import argparse
import os
import socket
import statistics
import subprocess
import sys
import time

PERIOD = 0.010  # seconds between the health requests' moments


class Connection:
    """A keep-alive HTTP/1.1 client of one connection, for answers framed by Content-Length."""

    def __init__(self, port):
        self.port = port
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    def get(self, path):
        """Asks `path`; answers the status once the whole answer has come."""
        self.sock.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n\r\n".encode())
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.sock.recv(1 << 20)
            assert chunk, "the server closed the connection"
            self.buffer += chunk
        head, rest = self.buffer.split(b"\r\n\r\n", 1)
        lines = head.decode().split("\r\n")
        length = next(int(l.split(":", 1)[1]) for l in lines if l.lower().startswith("content-length:"))
        parts, have = [rest], len(rest)
        while have < length:
            chunk = self.sock.recv(max(1 << 20, length - have))
            assert chunk, "the server closed the connection"
            parts.append(chunk)
            have += len(chunk)
        data = b"".join(parts)
        self.buffer = data[length:]
        return int(lines[0].split()[1])


def fetch_snapshots(port):
    """The snapshot client: asks again and again until its input closes; prints one line when the
    first answer is in, and at the end how many came and their mean seconds."""
    import threading
    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    connection = Connection(port)
    took = []
    while not stop.is_set():
        began = time.monotonic()
        assert connection.get("/api/projects/snapshot") == 200
        took.append(time.monotonic() - began)
        if len(took) == 1:
            print("first", flush=True)
    print(f"{len(took)} {statistics.mean(took):.6f}", flush=True)


def measure(server, seconds, fetchers):
    proc = subprocess.Popen([server], env={**os.environ, "ZENTU_HTTP_PORT": "0"}, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    clients = []
    try:
        port = int(proc.stdout.readline().split()[1])
        health = Connection(port)
        assert health.get("/api/health") == 200
        clients = [subprocess.Popen([sys.executable, __file__, "--fetch", str(port)], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, text=True) for _ in range(fetchers)]
        for client in clients:
            assert client.stdout.readline().strip() == "first"
        waits = []
        start = time.monotonic()
        for slot in range(int(seconds / PERIOD)):
            due = start + slot * PERIOD
            if due > time.monotonic():
                time.sleep(due - time.monotonic())
            assert health.get("/api/health") == 200
            waits.append(time.monotonic() - due)
        snapshots = ""
        if clients:
            counts = []
            for client in clients:
                client.stdin.close()
                count, mean = client.stdout.readline().split()
                counts.append((int(count), float(mean)))
                client.wait()
            total = sum(c for c, _ in counts)
            mean_ms = sum(c * m for c, m in counts) / total * 1000
            snapshots = f"; {total} snapshots, {mean_ms:.1f} ms each"
        waits.sort()
        ms = [w * 1000 for w in waits]
        print(f"health median {statistics.median(ms):.3f} ms, p90 {ms[int(len(ms) * 0.9)]:.3f} ms, "
              f"slowest {ms[-1]:.3f} ms, {len(ms)} requests{snapshots}", flush=True)
    finally:
        for client in clients:
            if client.poll() is None:
                client.kill()
        proc.kill()
        proc.wait()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fetch":
        fetch_snapshots(int(sys.argv[2]))
        return
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("server")
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--fetchers", type=int, default=1)
    args = parser.parse_args()
    measure(args.server, args.seconds, args.fetchers)


if __name__ == "__main__":
    main()
