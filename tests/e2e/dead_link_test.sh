#!/usr/bin/env bash
# A receiver that vanishes mid-phase (its host dies, its cable is pulled)
# fails the client's test within 60 s with the platform's error, instead of
# holding it for ever. A link that comes back within the phase is no
# failure, but a slow link: the phase's figure counts its dark seconds.
#
# Usage: dead_link_test.sh <wavetally executable>
#          control|download|upload|upload-end|download-stall|upload-stall
#          [user-timeout|silence-limit]
#   The last says what ends a client with data unacknowledged: TCP's user
#   time-out ("connection timed out", the default) or, where the platform has
#   none, the client's own silence limit ("i/o timeout"). A download, with
#   nothing unacknowledged, is ended by keep-alive either way.
#   upload-end: the link dies after the upload's end time, while the receiver
#   has not yet acknowledged everything (no figure may stand then either).
#   download-stall, upload-stall: both ways at 200 Mbit/s, 8 s phases with
#   1 s of warm-up; 3 s into the named phase the link goes dark for 4 s. The
#   test must succeed, and that phase's figure may not exceed by more than
#   10 % what the link could carry in the 3 of its 7 measured seconds that
#   it was up. It prints both figures. After 4 s without an answer TCP's
#   next retransmission (its time-out, at least 200 ms, doubled each time)
#   comes about 6.2 s after the cut at the earliest, past the end: the
#   phase ends while nothing moves, its last count from when the link went
#   dark.
#
# Three network namespaces joined by veth pairs, with private addresses that
# exist only inside them: the client, a router, the receiver. Once the
# client's verbose output shows the phase under way, the router's qdiscs
# become a token bucket of a few bits per second, so every packet is dropped
# both ways beyond the client's own interface. Needs root, ip and tc; exits 77
# (skipped) with the reason otherwise. Everything it made is removed, by name
# and PID, on every way out.
set -u

exe=$1
phase=$2
noticed_by=${3:-user-timeout}
skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "needs root for network namespaces"
command -v ip >/dev/null || skip "ip (iproute2) is missing"
command -v tc >/dev/null || skip "tc (iproute2) is missing"

# Names carry this script's PID: others run similar tests on this machine.
id=$$
ns_rx="wtdl-$id-rx"
ns_rt="wtdl-$id-rt"
ns_cl="wtdl-$id-cl"
work=$(mktemp -d)
rx_pid=""
cl_pid=""

cleanup() {
  for pid in $cl_pid $rx_pid; do
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  for ns in "$ns_rx" "$ns_rt" "$ns_cl"; do
    ip netns del "$ns" 2>/dev/null # takes its veth ends with it
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# A run killed outright (SIGKILL runs no trap) leaves its namespaces behind:
# those of a script that no longer runs go now, so they cannot pile up.
for ns in $(ip netns list | awk '/^wtdl-[0-9]+-(rx|rt|cl)( |$)/ {print $1}'); do
  owner=${ns#wtdl-}
  owner=${owner%-*}
  kill -0 "$owner" 2>/dev/null || ip netns del "$ns" 2>/dev/null
done

# client 10.213.7.2 -- 10.213.7.1 router 10.213.8.1 -- 10.213.8.2 receiver
for ns in "$ns_rx" "$ns_rt" "$ns_cl"; do
  ip netns add "$ns" || skip "cannot create a network namespace"
  ip -n "$ns" link set lo up
done
if ! ip link add "wtdl${id}c" netns "$ns_cl" type veth peer name "wtdl${id}a" netns "$ns_rt" ||
  ! ip link add "wtdl${id}r" netns "$ns_rx" type veth peer name "wtdl${id}b" netns "$ns_rt"; then
  skip "cannot create a veth pair"
fi
ip -n "$ns_cl" addr add 10.213.7.2/24 dev "wtdl${id}c"
ip -n "$ns_rt" addr add 10.213.7.1/24 dev "wtdl${id}a"
ip -n "$ns_rt" addr add 10.213.8.1/24 dev "wtdl${id}b"
ip -n "$ns_rx" addr add 10.213.8.2/24 dev "wtdl${id}r"
ip -n "$ns_cl" link set "wtdl${id}c" up
ip -n "$ns_rt" link set "wtdl${id}a" up
ip -n "$ns_rt" link set "wtdl${id}b" up
ip -n "$ns_rx" link set "wtdl${id}r" up
ip -n "$ns_cl" route add default via 10.213.7.1
ip -n "$ns_rx" route add default via 10.213.8.1
ip netns exec "$ns_rt" sysctl -qw net.ipv4.ip_forward=1 || skip "cannot forward in a namespace"

# Waits (at most $2 seconds) until file $1 holds the text $3.
wait_for() {
  local file=$1 limit=$2 text=$3 i
  for ((i = 0; i < limit * 10; i++)); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Both ways through the router at $1 (a tc rate): a bucket of 5 ms of the
# rate, a queue of 50 ms.
shape() {
  local bits=${1%mbit}000000 dev
  for dev in "wtdl${id}a" "wtdl${id}b"; do
    tc -n "$ns_rt" qdisc replace dev "$dev" root tbf rate "$1" burst $((bits / 8 / 200)) \
      limit $((bits / 8 / 20)) || fail "tc on $dev"
  done
}

# The router drops everything, both ways: every packet is larger than its
# bucket. Client and receiver send as usual and hear nothing back, as when
# a cable is pulled; a drop in their own qdisc would be local congestion,
# which TCP treats differently.
go_dark() {
  local dev
  for dev in "wtdl${id}a" "wtdl${id}b"; do
    tc -n "$ns_rt" qdisc replace dev "$dev" root tbf rate 8bit burst 1 limit 1 || fail "tc on $dev"
  done
}

ip netns exec "$ns_rx" "$exe" -port 7878 2>"$work/rx.err" &
rx_pid=$!
wait_for "$work/rx.err" 20 "receiver listening on :7878" || fail "receiver did not start"

case $phase in
  control)
    flags=(-pings 100000 -ping-interval 100ms)
    mark="  ping 3/100000: "
    want='^Test failed: (read pong|send ping) [0-9]+: (read|write) tcp [^ ]+: connection timed out$'
    ;;
  download)
    flags=(-pings 1 -duration 300s)
    mark="  download live: "
    want='^Test failed: download stream [0-9]+: download read( timeout)?: read tcp [^ ]+: connection timed out$'
    ;;
  upload)
    # The writes end on time; what they left unacknowledged never will be.
    flags=(-pings 1 -duration 3s -streams 2)
    mark="  upload live: "
    want='^Test failed: upload stream [0-9]+: read upload_done: read tcp [^ ]+: connection timed out$'
    ;;
  upload-end)
    # A slow link towards the receiver keeps data unacknowledged for a while
    # after the half-close; the cut comes then.
    tc -n "$ns_rt" qdisc replace dev "wtdl${id}b" root tbf rate 1mbit burst 1600 limit 200000 ||
      fail "tc on wtdl${id}b"
    flags=(-pings 1 -duration 1s -streams 1)
    mark="  upload live: "
    want='^Test failed: upload stream [0-9]+: read upload_done: read tcp [^ ]+: connection timed out$'
    ;;
  download-stall | upload-stall)
    shape 200mbit
    flags=(-pings 1 -duration 8s -warmup 1s)
    ;;
  *) fail "unknown phase $phase" ;;
esac
case $noticed_by in
  user-timeout) ;;
  silence-limit)
    # A download is ended by keep-alive either way; a stall ends in no error.
    case $phase in
      download | *-stall) ;;
      *) want=${want/connection timed out/i\/o timeout} ;;
    esac
    ;;
  *) fail "unknown cause $noticed_by" ;;
esac

ip netns exec "$ns_cl" "$exe" -host 10.213.8.2 -port 7878 -v "${flags[@]}" \
  >"$work/cl.out" 2>"$work/cl.err" &
cl_pid=$!

# The report's figure for $1 (Download or Upload).
reported() {
  awk -v label="  $1:" 'index($0, label) == 1 { print $2 }' "$work/cl.out"
}

if [[ $phase == *-stall ]]; then
  stalled=${phase%-stall}
  header="${stalled^} phase: "
  for ((i = 0; i < 1500; i++)); do
    grep -qF -- "$header" "$work/cl.out" && break
    sleep 0.02
  done
  grep -qF -- "$header" "$work/cl.out" || fail "the $stalled phase did not begin: $(cat "$work/cl.err")"
  sleep 3
  go_dark
  sleep 4
  shape 200mbit
  for ((i = 0; i < 600; i++)); do
    kill -0 "$cl_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$cl_pid" 2>/dev/null && fail "the client still runs 60 s after the link came back"
  wait "$cl_pid"
  status=$?
  cl_pid=""
  [ "$status" -eq 0 ] || fail "status $status: $(cat "$work/cl.err")"
  download=$(reported Download)
  upload=$(reported Upload)
  if [ -z "$download" ] || [ -z "$upload" ]; then fail "no report: $(cat "$work/cl.out")"; fi
  if [ "$stalled" = download ]; then
    figure=$download other=$upload
  else
    figure=$upload other=$download
  fi
  # The payload ceiling of 200 Mbit/s with 1514-byte frames, up for 3 of
  # the 7 measured seconds.
  awk -v figure="$figure" -v other="$other" -v which="$stalled" 'BEGIN {
    honest = 200 * 1448 / 1514 * 3 / 7
    printf "%s stalled: %.2f Mbps, the other phase %.2f Mbps; honest bound %.2f, ratio %.2f;", \
      which, figure, other, honest, figure / honest
    printf " by the other phase: bound %.2f, ratio %.2f\n", other * 3 / 7, figure / (other * 3 / 7)
    exit !(figure > 0 && figure <= 1.10 * honest)
  }' || fail "the $stalled figure is not that of a link dark for 4 of 7 s"
  echo "PASS"
  exit 0
fi

wait_for "$work/cl.out" 30 "$mark" || fail "the $phase phase did not begin: $(cat "$work/cl.err")"

# True while the client has half-closed an upload with data bytes still
# unacknowledged (the send queue holds more than the FIN).
draining() {
  ip netns exec "$ns_cl" ss -Htn state fin-wait-1 '( dport = :7878 )' | awk '$2 > 1 { f = 1 } END { exit !f }'
}
if [ "$phase" = upload-end ]; then
  for ((i = 0; i < 300; i++)); do
    draining && break
    sleep 0.02
  done
  draining || fail "never saw the upload half-closed with data unacknowledged"
fi

go_dark
cut=$SECONDS

for ((i = 0; i < 600; i++)); do
  kill -0 "$cl_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$cl_pid" 2>/dev/null; then
  fail "the client still waits $((SECONDS - cut)) s after the link died"
fi
wait "$cl_pid"
status=$?
cl_pid=""
err=$(cat "$work/cl.err")
echo "client ended $((SECONDS - cut)) s after the cut, status $status: $err"
[ "$status" -eq 1 ] || fail "status $status, not 1"
grep -qE -- "$want" <<<"$err" || fail "unexpected error, wanted $want"
grep -qF "Results for" "$work/cl.out" && fail "a report was printed"
echo "PASS"
