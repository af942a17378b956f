#!/usr/bin/env python3
"""Small network probes for the delay line's test and measurements, each
bounded in time.

  probe.py echo PORT               TCP echo of one connection; prints "listening"
  probe.py ping HOST PORT COUNT    TCP ping-pong; prints min, median, p10, p90, max in ms
  probe.py udp-recv PORT           counts datagrams until 2 s of silence; prints
                                   "received=N in_order=yes|no"; prints "listening" first
  probe.py udp-send HOST PORT COUNT BURST
                                   numbered datagrams, BURST back to back, then a pause
"""
import socket
import statistics
import struct
import sys
import time

MESSAGE = 32


def echo(port):
    with socket.create_server(("0.0.0.0", port)) as srv:
        srv.settimeout(30)
        print("listening", flush=True)
        conn, _ = srv.accept()
        with conn:
            conn.settimeout(30)
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            while data := conn.recv(65536):
                conn.sendall(data)


def ping(host, port, count):
    with socket.create_connection((host, port), timeout=10) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        msg = b"x" * MESSAGE
        rtts = []
        for _ in range(count + 1):
            start = time.perf_counter_ns()
            s.sendall(msg)
            got = 0
            while got < MESSAGE:
                chunk = s.recv(MESSAGE - got)
                if not chunk:
                    sys.exit("echo ended early")
                got += len(chunk)
            rtts.append((time.perf_counter_ns() - start) / 1e6)
        rtts = sorted(rtts[1:])  # the first warms up both ends
        q = statistics.quantiles(rtts, n=10)
        print(f"min={rtts[0]:.3f} median={statistics.median(rtts):.3f} "
              f"p10={q[0]:.3f} p90={q[-1]:.3f} max={rtts[-1]:.3f}")


def udp_recv(port):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        s.bind(("0.0.0.0", port))
        s.settimeout(30)  # for the first datagram
        print("listening", flush=True)
        received, last, in_order = 0, -1, True
        try:
            while True:
                data = s.recv(2048)
                (seq,) = struct.unpack_from("!I", data)
                in_order = in_order and seq > last
                last = seq
                received += 1
                s.settimeout(2)
        except socket.timeout:
            pass
        print(f"received={received} in_order={'yes' if in_order else 'no'}", flush=True)


def udp_send(host, port, count, burst):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        pad = b"\0" * 200
        for seq in range(count):
            s.sendto(struct.pack("!I", seq) + pad, (host, port))
            if seq % burst == burst - 1:
                time.sleep(0.002)


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "echo":
        echo(int(args[0]))
    elif cmd == "ping":
        ping(args[0], int(args[1]), int(args[2]))
    elif cmd == "udp-recv":
        udp_recv(int(args[0]))
    elif cmd == "udp-send":
        udp_send(args[0], int(args[1]), int(args[2]), int(args[3]))
    else:
        sys.exit(f"unknown probe {cmd}")


if __name__ == "__main__":
    main()
