#!/usr/bin/env bash
# The delay line between two namespaces of our own: a round trip takes twice
# the delay, a loss share loses about that share and the line says how many,
# and datagrams sent in bursts arrive in order.
#
# Usage: delay_line_test.sh <delay_line executable>
#
# Needs root, ip, python3 and /dev/net/tun; exits 77 (skipped) with the
# reason otherwise. Everything it made is removed, by name and PID, on every
# way out.
set -u

exe=$1
here=$(dirname "$0")
skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  [ -f "$lab_work/line.err" ] && cat "$lab_work/line.err"
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "needs root for network namespaces and TUN devices"
command -v ip >/dev/null || skip "ip (iproute2) is missing"
command -v python3 >/dev/null || skip "python3 is missing"
[ -c /dev/net/tun ] || skip "no /dev/net/tun"

. "$here/lab.sh"
trap lab_cleanup EXIT
trap 'exit 1' INT TERM HUP

lab_start_namespaces || skip "cannot create a network namespace"
# Each probe bounds its own time. exec: a probe started in the background is
# then the process whose PID cleanup kills, not a subshell around it.
probe() { # <namespace> <probe arguments...>
  exec ip netns exec "$1" python3 "$here/probe.py" "${@:2}"
}

# A 5 ms line: every round trip takes at least 10 ms, and most not much more.
lab_start_line "$exe" --delay-ms 5 --seconds 60 || fail "the line did not start"
probe "$lab_ns_b" echo 9000 >"$lab_work/echo.out" 2>&1 &
lab_pids+=($!)
lab_wait_for "$lab_work/echo.out" 10 listening || fail "echo did not start"
rtt=$(probe "$lab_ns_a" ping "$lab_addr_b" 9000 100) || fail "ping-pong failed: $rtt"
echo "round trip, ms: $rtt"
python3 - "$rtt" <<'PY' || fail "round trip off 10 ms"
import sys
f = dict(kv.split("=") for kv in sys.argv[1].split())
# The floor is exact: each way holds every packet for the whole 5 ms.
sys.exit(not (float(f["min"]) >= 10.0 and float(f["median"]) <= 13.0))
PY
lab_stop_line || fail "the line ended with status $?"
cat "$lab_work/line.out"
grep -qx "end: signal SIGTERM" "$lab_work/line.out" || fail "no end reason"
[ "$(lab_count 'a->b' moved)" -ge 100 ] || fail "a->b moved too few"
[ "$(lab_count 'b->a' moved)" -ge 100 ] || fail "b->a moved too few"

# A 10 % loss share over 4000 datagrams sent 20 at a time: about 400 lost,
# exactly as many as the line says it lost, and the rest in order.
lab_start_line "$exe" --delay-ms 1 --loss 0.1 --seed 7 --seconds 60 || fail "the line did not start"
sent=4000
probe "$lab_ns_b" udp-recv 9001 >"$lab_work/udp.out" 2>&1 &
recv_pid=$!
lab_pids+=($recv_pid)
lab_wait_for "$lab_work/udp.out" 10 listening || fail "udp receiver did not start"
(probe "$lab_ns_a" udp-send "$lab_addr_b" 9001 "$sent" 20) || fail "udp sender failed"
wait "$recv_pid" || fail "udp receiver failed: $(cat "$lab_work/udp.out")"
result=$(tail -n1 "$lab_work/udp.out")
echo "sent=$sent $result"
lab_stop_line || fail "the line ended with status $?"
cat "$lab_work/line.out"
received=$(sed -n 's/^received=\([0-9]*\).*/\1/p' <<<"$result")
[[ $result == *in_order=yes ]] || fail "datagrams out of order"
((received >= 3400 && received <= 3800)) || fail "received $received of $sent, want about 3600"
lost=$(lab_count 'a->b' lost)
((lost + received == sent)) || fail "line lost $lost, yet $((sent - received)) went missing"
[ "$(lab_count 'a->b' dropped)" -eq 0 ] || fail "the queue dropped packets"

echo "PASS"
