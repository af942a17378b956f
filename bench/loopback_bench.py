#!/usr/bin/env python3
"""Loopback throughput and latency of wavetally, side by side with the usual
peers when they are installed: throughput (Gbit/s) and CPU seconds per GB
(client and receiver processes together) for download and upload, and the
ping median against a TCP ping-pong round trip. Prints figures; never fails
on speed."""
import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import wavetally_receiver

TICK = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    """User + system CPU of a live process, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


class Server:
    """A long-running server process whose CPU use is read from /proc: ours,
    already listening, or a peer started from `argv`."""

    def __init__(self, argv=None, proc=None):
        if proc:
            self.proc = proc
            return
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.2)

    def cpu(self):
        return cpu_seconds(self.proc.pid)

    def stop(self):
        self.proc.send_signal(2)
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def run_client(argv, on_line=None):
    """Runs a client to completion; its output and CPU seconds (from wait4)."""
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    out = []
    for line in proc.stdout:
        out.append(line)
        if on_line:
            on_line(line, proc.pid)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.stderr.write("".join(out))
        raise RuntimeError(f"{argv[0]} exited with {proc.returncode}")
    return "".join(out), usage.ru_utime + usage.ru_stime


def row(tool, direction, gbps, cpu, gbytes):
    return {"tool": tool, "dir": direction, "gbps": gbps, "cpu_per_gb": cpu / gbytes if gbytes else 0}


def bench_ours(exe, streams, duration):
    with tempfile.TemporaryFile("w+", prefix="wavetally-bench-") as log:
        return bench_ours_logged(exe, streams, duration, log)


def bench_ours_logged(exe, streams, duration, log):
    proc, port = wavetally_receiver.start(exe, log)
    srv = Server(proc=proc)
    marks = {}

    def mark(line, pid):
        for key in ("\u2192 Download phase", "\u2713 Download", "\u2192 Upload phase", "\u2713 Upload"):
            if line.startswith(key):
                marks[key] = srv.cpu() + cpu_seconds(pid)

    try:
        out, client_cpu = run_client([exe, "-host", "127.0.0.1", "-port", str(port), "-v", "-pings", "1",
                                      "-streams", str(streams), "-duration", f"{duration}s"], mark)
    finally:
        srv.stop()
    log.seek(0)
    text = log.read()
    sent = sum(int(n) for n in re.findall(r"download stream done, sent (\d+) bytes", text))
    received = sum(int(n) for n in re.findall(r"upload stream done, received (\d+) bytes", text))
    down = float(re.search(r"Download:\s+([\d.]+) Mbps", out).group(1)) / 1000
    up = float(re.search(r"Upload:\s+([\d.]+) Mbps", out).group(1)) / 1000
    down_cpu = marks["\u2713 Download"] - marks["\u2192 Download phase"]
    up_cpu = marks["\u2713 Upload"] - marks["\u2192 Upload phase"]
    return [row("wavetally", "download", down, down_cpu, sent / 1e9),
            row("wavetally", "upload", up, up_cpu, received / 1e9)]


def bench_iperf2(streams, duration):
    rows = []
    for direction, extra in (("upload", []), ("download", ["-R"])):
        port = free_port()
        srv = Server(["iperf", "-s", "-p", str(port)])
        try:
            before = srv.cpu()
            out, client_cpu = run_client(["iperf", "-c", "127.0.0.1", "-p", str(port), "-P", str(streams),
                                          "-t", str(duration), "-y", "C"] + extra)
            cpu = client_cpu + srv.cpu() - before
        finally:
            srv.stop()
        lines = [l.split(",") for l in out.splitlines() if l.count(",") >= 8]
        total = [l for l in lines if l[5] == "-1"] or lines
        nbytes = sum(int(l[7]) for l in total)
        bps = sum(float(l[8]) for l in total)
        rows.append(row("iperf2", direction, bps / 1e9, cpu, nbytes / 1e9))
    return rows


def bench_iperf3(streams, duration):
    rows = []
    for direction, extra in (("upload", []), ("download", ["-R"])):
        port = free_port()
        srv = Server(["iperf3", "-s", "-p", str(port)])
        try:
            before = srv.cpu()
            out, client_cpu = run_client(["iperf3", "-c", "127.0.0.1", "-p", str(port), "-P", str(streams),
                                          "-t", str(duration), "-J"] + extra)
            cpu = client_cpu + srv.cpu() - before
        finally:
            srv.stop()
        end = json.loads(out)["end"]["sum_received"]
        rows.append(row("iperf3", direction, end["bits_per_second"] / 1e9, cpu, end["bytes"] / 1e9))
    return rows


def ping_ours(exe, seconds):
    with tempfile.TemporaryFile("w+", prefix="wavetally-ping-") as log:
        proc, port = wavetally_receiver.start(exe, log)
        srv = Server(proc=proc)
        try:
            out, _ = run_client([exe, "-host", "127.0.0.1", "-port", str(port), "-pings",
                                 str(seconds * 10), "-ping-interval", "100ms", "-duration", "0",
                                 "-streams", "0"])
        finally:
            srv.stop()
    return float(re.search(r"Ping:\s+([\d.]+) ms", out).group(1)) * 1000


def ping_sockperf(seconds):
    port = free_port()
    srv = Server(["sockperf", "sr", "--tcp", "-i", "127.0.0.1", "-p", str(port)])
    try:
        out, _ = run_client(["sockperf", "pp", "--tcp", "-i", "127.0.0.1", "-p", str(port), "-t", str(seconds),
                             "--mps", "10", "-m", "64", "--full-rtt"])
    finally:
        srv.stop()
    return float(re.search(r"percentile 50\.000 =\s+([\d.]+)", out).group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--exe", default="build/release/wavetally")
    ap.add_argument("--streams", type=int, default=4)
    ap.add_argument("--duration", type=int, default=10)
    ap.add_argument("--rounds", type=int, default=1, help="alternations of all tools")
    ap.add_argument("--ping-seconds", type=int, default=10)
    ap.add_argument("--only-ours", action="store_true")
    args = ap.parse_args()

    peers = [] if args.only_ours else [
        (name, fn) for name, fn, cmd in (("iperf2", bench_iperf2, "iperf"), ("iperf3", bench_iperf3, "iperf3"))
        if shutil.which(cmd)]
    rows = []
    for _ in range(args.rounds):
        rows += bench_ours(args.exe, args.streams, args.duration)
        for _, fn in peers:
            rows += fn(args.streams, args.duration)

    print(f"\nLoopback, {args.streams} streams x {args.duration} s, {args.rounds} round(s); "
          "CPU = client + receiver, per 10^9 bytes moved")
    print(f"{'tool':<10} {'direction':<9} {'Gbit/s':>8} {'CPU-s/GB':>9}")
    summary = {}
    for r in rows:
        print(f"{r['tool']:<10} {r['dir']:<9} {r['gbps']:8.2f} {r['cpu_per_gb']:9.3f}")
        s = summary.setdefault((r["tool"], r["dir"]), [])
        s.append(r)
    if args.rounds > 1:
        print("means:")
        for (tool, d), rs in summary.items():
            print(f"{tool:<10} {d:<9} {sum(r['gbps'] for r in rs) / len(rs):8.2f} "
                  f"{sum(r['cpu_per_gb'] for r in rs) / len(rs):9.3f}")

    def mean(tool, d, key):
        rs = summary.get((tool, d), [])
        return sum(r[key] for r in rs) / len(rs) if rs else None

    for d in ("download", "upload"):
        ours_g, ours_c = mean("wavetally", d, "gbps"), mean("wavetally", d, "cpu_per_gb")
        for peer in ("iperf2", "iperf3"):
            g, c = mean(peer, d, "gbps"), mean(peer, d, "cpu_per_gb")
            if g:
                print(f"ratio {d:<8} vs {peer}: throughput {ours_g / g:5.2f}x, CPU per GB {ours_c / c:5.2f}x")

    ours_ping = ping_ours(args.exe, args.ping_seconds)
    print(f"\nping median (10/s, {args.ping_seconds} s): wavetally {ours_ping:.1f} us", end="")
    if not args.only_ours and shutil.which("sockperf"):
        rtt = ping_sockperf(args.ping_seconds)
        print(f", TCP ping-pong round trip {rtt:.1f} us, ratio {ours_ping / rtt:.2f}x")
    else:
        print()


if __name__ == "__main__":
    main()
