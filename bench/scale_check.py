#!/usr/bin/env python3
"""Scale check of the receiver and the client: the receiver's peak resident
memory and thread count while serving many concurrent control sessions and
many concurrent download streams, the client's peak memory with many
streams, and what expensive frames cost the receiver (resident memory per
MiB of frames in flight, longest log line). The receiver and the client start
with the stock soft descriptor limit of 1024, as from a login shell, so the
figures also show that they raise it. Prints figures; never fails on them."""
import argparse
import os
import resource
import selectors
import socket
import struct
import subprocess
import tempfile
import time

import wavetally_receiver


def frame(body):
    return struct.pack(">I", len(body)) + body


def read_frame(sock):
    def exactly(n):
        data = b""
        while len(data) < n:
            chunk = sock.recv(n - len(data))
            if not chunk:
                raise EOFError("receiver closed the connection")
            data += chunk
        return data
    (n,) = struct.unpack(">I", exactly(4))
    return exactly(n)


def status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return {"rss_mb": int(fields["VmRSS"].split()[0]) / 1024,
            "peak_mb": int(fields["VmHWM"].split()[0]) / 1024,
            "threads": int(fields["Threads"])}


STOCK_SOFT_LIMIT = 1024


def stock_limit():
    """Run in the child before exec: the usual soft limit, the hard one kept."""
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(STOCK_SOFT_LIMIT, hard), hard))


def open_file_limit(pid):
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max open files"):
                return line.split()[3]
    return "?"


def start_receiver(exe, log):
    """A listening receiver, its standard error to `log`, and its port."""
    return wavetally_receiver.start(exe, log, preexec_fn=stock_limit)


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def control_sessions(port, pid, n):
    socks = []
    started = time.time()
    for _ in range(n):
        s = connect(port)
        s.sendall(frame(b'{"client":"scale-check","type":"hello","v":1}'))
        socks.append(s)
    for s in socks:
        assert b'"hello_ack"' in read_frame(s)
    for i, s in enumerate(socks):
        s.sendall(frame(b'{"seq":%d,"ts_ns":1,"type":"ping"}' % i))
    for i, s in enumerate(socks):
        assert b'"seq":%d,' % i in read_frame(s)
    busy = status(pid)
    took = time.time() - started
    for s in socks:
        s.sendall(frame(b'{"type":"bye"}'))
        s.close()
    return busy, took


def download_streams(port, pid, n, seconds):
    sel = selectors.DefaultSelector()
    socks = []
    for _ in range(n):
        s = connect(port)
        s.sendall(frame(b'{"duration_ms":%d,"type":"download_stream"}' % (seconds * 1000)))
        assert b'"ready"' in read_frame(s)
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ)
        socks.append(s)
    total, open_count, ended, peak = 0, n, 0, status(pid)
    buf = bytearray(1 << 16)
    while open_count:
        for key, _ in sel.select(timeout=1):
            try:
                got = key.fileobj.recv_into(buf)
            except BlockingIOError:
                continue
            if got == 0:
                sel.unregister(key.fileobj)
                key.fileobj.close()
                open_count -= 1
                ended += 1
            total += got
        now = status(pid)
        peak = {"rss_mb": max(peak["rss_mb"], now["rss_mb"]),
                "threads": max(peak["threads"], now["threads"])}
    return peak, total, ended


def settle(pid, want_threads, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline and status(pid)["threads"] > want_threads:
        time.sleep(0.1)
    return status(pid)


def expensive_frames(size):
    """Opening frames of `size` payload bytes built to cost the receiver the
    most: peer text that quotes four times longer, invalid bytes that decode
    three times longer, a number too long for its field."""
    def pad(prefix, filler, suffix):
        return prefix + filler * (size - len(prefix) - len(suffix)) + suffix
    return {
        "unknown type of 0x7f": pad(b'{"type":"', b"\x7f", b'"}'),
        "unknown type of letters": pad(b'{"type":"', b"A", b'"}'),
        "unknown type of invalid bytes": pad(b'{"type":"', b"\x80", b'"}'),
        "integer too long": pad(b'{"type":"ping","seq":', b"1", b"}"),
        "fraction too long": pad(b'{"type":"ping","seq":1.', b"5", b"}"),
        "hello, client of 0x7f": pad(b'{"type":"hello","v":1,"client":"', b"\x7f", b'"}'),
        "hello, client of invalid bytes": pad(b'{"type":"hello","v":1,"client":"', b"\x80", b'"}'),
        "escaped key of invalid bytes": pad(b'{"\\u0074ype":"bye","\\', b"\x80", b'":1}'),
    }


def amplification(exe, peers, size, kinds=None):
    """Peak resident growth of a fresh receiver while `peers` peers each send
    one expensive frame at once and close, and its longest log line."""
    log = tempfile.TemporaryFile()
    srv, port = start_receiver(exe, log)
    try:
        time.sleep(0.5)
        idle = status(srv.pid)
        frames = [f for k, f in expensive_frames(size).items() if kinds is None or k in kinds]
        socks = []
        for i in range(peers):
            s = connect(port)
            socks.append((s, frame(frames[i % len(frames)])))
        # Every frame but its last byte first, so that all of them are in the
        # receiver at once; then the last bytes, all together.
        for s, f in socks:
            s.sendall(f[:-1])
        time.sleep(1)
        for s, f in socks:
            s.sendall(f[-1:])
            s.shutdown(socket.SHUT_WR)
        for s, _ in socks:
            s.settimeout(30)
            while s.recv(1 << 16):
                pass
            s.close()
        after = settle(srv.pid, idle["threads"])
        peak = status(srv.pid)["peak_mb"]
    finally:
        srv.send_signal(2)
        srv.wait(10)
    log.seek(0)
    longest = max((len(line) for line in log.read().split(b"\n")), default=0)
    log.close()
    in_flight = peers * size / (1 << 20)
    growth = peak - idle["rss_mb"]
    what = "mixed" if kinds is None else ", ".join(kinds)
    print(f"{peers} peers x one {size}-byte expensive frame ({what}; {in_flight:.0f} MiB in flight): "
          f"peak resident growth {growth:.1f} MiB ({growth / in_flight:.2f}x the bytes in flight); "
          f"longest log line {longest} bytes; after: {after['rss_mb']:.1f} MiB, {after['threads']} threads")


def client_peak(exe, port, streams, seconds):
    """Peak resident memory of one client run, from its rusage."""
    proc = subprocess.Popen([exe, "-host", "127.0.0.1", "-port", str(port), "-pings", "1",
                             "-streams", str(streams), "-duration", f"{seconds}s"],
                            stdout=subprocess.DEVNULL, preexec_fn=stock_limit)
    _, code, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(code)
    if proc.returncode != 0:
        raise RuntimeError(f"client exited with {proc.returncode}")
    return usage.ru_maxrss / 1024


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--exe", default="build/release/wavetally")
    ap.add_argument("--sessions", type=int, default=10000)
    ap.add_argument("--streams", type=int, default=1000)
    ap.add_argument("--client-streams", type=int, default=2000)
    ap.add_argument("--seconds", type=int, default=5)
    ap.add_argument("--amp-peers", type=int, default=60)
    ap.add_argument("--amp-size", type=int, default=1 << 20)
    ap.add_argument("--only", choices=["amplification", "scale"], help="run one part alone")
    args = ap.parse_args()

    # This side holds one descriptor per session or stream too.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    if args.only != "scale":
        amplification(args.exe, args.amp_peers, args.amp_size)
        if args.only:
            for kind in expensive_frames(64):
                amplification(args.exe, args.amp_peers, args.amp_size, [kind])
            return

    log = tempfile.TemporaryFile()
    srv, port = start_receiver(args.exe, log)
    try:
        time.sleep(0.5)
        idle = status(srv.pid)
        print(f"receiver idle: {idle['rss_mb']:.1f} MiB resident, {idle['threads']} threads; "
              f"started with a soft descriptor limit of {STOCK_SOFT_LIMIT}, "
              f"now {open_file_limit(srv.pid)}")

        busy, took = control_sessions(port, srv.pid, args.sessions)
        after = settle(srv.pid, idle["threads"], timeout=60)
        print(f"{args.sessions} concurrent control sessions (all answered hello and ping in {took:.2f} s): "
              f"{busy['rss_mb']:.1f} MiB resident (peak {busy['peak_mb']:.1f} MiB), {busy['threads']} threads; "
              f"after they closed: {after['rss_mb']:.1f} MiB, {after['threads']} threads")

        peak, moved, ended = download_streams(port, srv.pid, args.streams, args.seconds)
        after = settle(srv.pid, idle["threads"], timeout=60)
        print(f"{args.streams} concurrent download streams of {args.seconds} s ({moved / 1e9:.2f} GB moved, "
              f"{ended} of {args.streams} ended by the receiver): "
              f"{peak['threads']} threads, peak resident {peak['rss_mb']:.1f} MiB; "
              f"after they closed: {after['rss_mb']:.1f} MiB, {after['threads']} threads")

        mb = client_peak(args.exe, port, args.client_streams, args.seconds)
        print(f"client with -streams {args.client_streams} x {args.seconds} s, started with a soft "
              f"descriptor limit of {STOCK_SOFT_LIMIT}: succeeded, peak resident {mb:.1f} MiB")
    finally:
        srv.send_signal(2)
        srv.wait(10)
        log.close()


if __name__ == "__main__":
    main()
