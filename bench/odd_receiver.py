#!/usr/bin/env python3
"""A stand-in receiver that speaks the protocol but misbehaves on purpose, to
show how the client copes (prints nothing itself; run the client against it):

  --slow-upload BYTES_PER_S  reads upload streams at that rate behind a 4 MiB
                             receive buffer (the client's figure should be
                             about that rate)
  --name-bytes N             announces a server name of N bytes, with a
                             right-to-left override at its start
  --silent STEP              never answers at STEP: hello, ping, download,
                             upload (the client should give up after 40 s)

Usage: odd_receiver.py PORT [options]; serves until killed."""
import argparse
import json
import socket
import struct
import threading
import time


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        part = conn.recv(n - len(data))
        if not part:
            raise EOFError
        data += part
    return data


def read_msg(conn):
    (n,) = struct.unpack(">I", read_exact(conn, 4))
    return json.loads(read_exact(conn, n))


def send_msg(conn, msg):
    body = json.dumps(msg, separators=(",", ":"), sort_keys=True).encode()
    conn.sendall(struct.pack(">I", len(body)) + body)


def serve(conn, opts):
    try:
        msg = read_msg(conn)
        kind = msg["type"]
        if opts.silent == {"hello": "hello", "download_stream": "download",
                           "upload_stream": "upload"}.get(kind):
            time.sleep(3600)
        if kind == "hello":
            name = "\u202e" + "n" * max(opts.name_bytes - 3, 0) if opts.name_bytes else "Odd/1"
            send_msg(conn, {"server": name, "type": "hello_ack", "v": 1})
            while True:
                ping = read_msg(conn)
                if ping["type"] != "ping":
                    return
                if opts.silent == "ping":
                    time.sleep(3600)
                send_msg(conn, {"seq": ping["seq"], "ts_ns": ping["ts_ns"], "type": "pong"})
        elif kind == "download_stream":
            send_msg(conn, {"type": "ready"})
            block = bytes(65536)
            end = time.monotonic() + msg["duration_ms"] / 1000
            while time.monotonic() < end:
                conn.sendall(block)
        elif kind == "upload_stream":
            send_msg(conn, {"type": "ready"})
            total = 0
            start = time.monotonic()
            while True:
                want = 65536
                part = conn.recv(want)
                if not part:
                    break
                total += len(part)
                if opts.slow_upload:
                    ahead = total / opts.slow_upload - (time.monotonic() - start)
                    if ahead > 0:
                        time.sleep(ahead)
            send_msg(conn, {"bytes_received": total,
                            "duration_ms": int((time.monotonic() - start) * 1000),
                            "type": "upload_done"})
    except (EOFError, OSError, ValueError, KeyError):
        pass
    finally:
        conn.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("port", type=int)
    ap.add_argument("--slow-upload", type=float, default=0)
    ap.add_argument("--name-bytes", type=int, default=0)
    ap.add_argument("--silent", choices=["hello", "ping", "download", "upload"])
    opts = ap.parse_args()
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # Before listen, so that accepted sockets keep it: a fixed 4 MiB window.
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    srv.bind(("127.0.0.1", opts.port))
    srv.listen(128)
    print("ready", flush=True)
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn, opts), daemon=True).start()


main()
