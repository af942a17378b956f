"""Starts a wavetally receiver on a port of its own, for the benchmarks and
the soak test.

The receiver refuses -port 0, and a port found free by binding and closing a
socket can be taken by another program before the receiver binds it. So the
receiver binds first: a port is picked at random below Linux's default
ephemeral range (32768 up, where the kernel's own picks land), the port is
known once the receiver's start line names it, and a port the receiver
reports taken means another try."""
import os
import random
import subprocess
import time

TRIES = 20
START_SECONDS = 10


def _text(log):
    return os.pread(log.fileno(), 1 << 16, 0).decode(errors="replace")


def start(exe, log, extra=(), **popen):
    """Starts `exe` as a receiver, its standard error to `log` (a file object
    it may empty between tries); returns the process and its port once it
    listens. Raises RuntimeError when it does not start for another reason
    than a taken port, or after TRIES taken ports."""
    for _ in range(TRIES):
        port = random.randint(20000, 32767)
        log.seek(0)
        log.truncate()
        proc = subprocess.Popen([exe, "-port", str(port), *extra], stdout=subprocess.DEVNULL,
                                stderr=log, **popen)
        line = f"Wave Tally receiver listening on :{port} (protocol v1)\n"
        deadline = time.monotonic() + START_SECONDS
        while True:
            ended = proc.poll() is not None
            text = _text(log)
            if line in text:
                return proc, port
            if ended:
                break
            if time.monotonic() > deadline:
                proc.kill()
                proc.wait()
                raise RuntimeError(f"the receiver did not start in {START_SECONDS} s: {text!r}")
            time.sleep(0.01)
        if "address already in use" not in text:
            raise RuntimeError(f"the receiver did not start: {text.strip()}")
    raise RuntimeError(f"the receiver found {TRIES} ports taken")
