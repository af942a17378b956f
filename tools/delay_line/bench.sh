#!/usr/bin/env bash
# Figures for the delay line, between two namespaces of our own: round-trip
# precision of a TCP ping-pong at each delay, and the unshaped throughput of a
# wavetally test through the line at each delay, with the line's CPU time.
# Prints figures; fails only when something could not run.
#
# Usage: bench.sh <delay_line> <wavetally> [exchanges] [rtt delays ms] [throughput delays ms]
#   e.g. bench.sh build/release/tools/delay_line/delay_line build/release/wavetally 200 "10 50" "0 10"
# Needs root, ip and python3. Removes everything it made on every way out.
set -u

exe=$1
wavetally=$2
exchanges=${3:-200}
rtt_delays=${4:-10 50}
rate_delays=${5-0}
here=$(dirname "$0")
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 1; }
. "$here/lab.sh"
trap lab_cleanup EXIT
trap 'exit 1' INT TERM HUP
die() {
  echo "bench: $*" >&2
  cat "$lab_work/line.err" >&2 2>/dev/null
  exit 1
}

# CPU seconds (user + system) of process $1 so far.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat"
}

# "<thread id> <CPU seconds>" for each thread of process $1.
task_seconds() {
  local task
  for task in /proc/"$1"/task/*; do
    echo "${task##*/} $(cpu_seconds "$1/task/${task##*/}")"
  done
}

lab_start_namespaces || die "cannot create namespaces"
for delay in $rtt_delays; do
  lab_start_line "$exe" --delay-ms "$delay" --seconds 120 || die "line did not start"
  : >"$lab_work/echo.out"
  ip netns exec "$lab_ns_b" python3 "$here/probe.py" echo 9000 >"$lab_work/echo.out" 2>&1 &
  lab_pids+=($!)
  lab_wait_for "$lab_work/echo.out" 10 listening || die "echo did not start"
  rtt=$(ip netns exec "$lab_ns_a" python3 "$here/probe.py" ping "$lab_addr_b" 9000 "$exchanges") ||
    die "ping-pong failed"
  echo "delay ${delay} ms, ${exchanges} TCP exchanges, round trip ms: $rtt"
  lab_stop_line || die "line status $?"
  grep -- '->' "$lab_work/line.out" | sed 's/^/  /'
done

for delay in $rate_delays; do
  lab_start_line "$exe" --delay-ms "$delay" --seconds 120 || die "line did not start"
  ip netns exec "$lab_ns_b" "$wavetally" -port 7878 2>"$lab_work/rx.err" &
  lab_pids+=($!)
  lab_wait_for "$lab_work/rx.err" 10 "listening" || die "receiver did not start"
  tasks_before=$(task_seconds "$lab_line_pid")
  before=$(cpu_seconds "$lab_line_pid")
  start=$(date +%s.%N)
  ip netns exec "$lab_ns_a" timeout 60 "$wavetally" -host "$lab_addr_b" -duration 3s -pings 5 \
    >"$lab_work/cl.out" 2>&1 || die "client failed: $(cat "$lab_work/cl.out")"
  used=$(awk -v a="$before" -v b="$(cpu_seconds "$lab_line_pid")" -v s="$start" -v e="$(date +%s.%N)" \
    'BEGIN { printf "%.0f %% of one core over %.1f s", 100 * (b - a) / (e - s), e - s }')
  echo "delay ${delay} ms, unshaped wavetally -duration 3s: line CPU ${used}"
  # The busiest thread: one direction's thread near 100 % means the line is the limit.
  join <(echo "$tasks_before") <(task_seconds "$lab_line_pid") |
    awk -v s="$start" -v e="$(date +%s.%N)" '{ printf "  thread %s: %.0f %% of one core\n", $1, 100 * ($3 - $2) / (e - s) }'
  sed 's/^/  /' "$lab_work/cl.out"
  lab_stop_line || die "line status $?"
  sed 's/^/  /' "$lab_work/line.out"
  kill -TERM "${lab_pids[-1]}" 2>/dev/null
done
