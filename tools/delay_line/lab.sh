# Shared by the delay line's test and its measurements (sourced, bash): two
# network namespaces of our own with the delay line between them. Names carry
# the PID of the sourcing script, as others run similar tests on this machine.
#   lab_start_namespaces; lab_start_line <delay_line flags...>; ...; lab_cleanup
# Side a is 10.231.0.1 (namespace $lab_ns_a), side b 10.231.0.2 ($lab_ns_b).

lab_id=$$
lab_ns_a="wtdq-$lab_id-a"
lab_ns_b="wtdq-$lab_id-b"
lab_dev_a="wtdq${lab_id}a"
lab_dev_b="wtdq${lab_id}b"
lab_addr_a=10.231.0.1
lab_addr_b=10.231.0.2
lab_work=$(mktemp -d)
lab_line_pid=""
lab_pids=()

# Everything made, by PID and by name. The line goes first: its devices
# vanish with it, inside the namespaces about to go.
lab_cleanup() {
  local pid
  for pid in "${lab_pids[@]}" $lab_line_pid; do
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  lab_pids=()
  lab_line_pid=""
  ip netns del "$lab_ns_a" 2>/dev/null
  ip netns del "$lab_ns_b" 2>/dev/null
  rm -rf "$lab_work"
}

# Waits (at most $2 seconds) until file $1 holds the text $3, or until
# process $4 (when given) has ended.
lab_wait_for() {
  local file=$1 limit=$2 text=$3 pid=${4:-} i
  for ((i = 0; i < limit * 20; i++)); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null && return 1
    sleep 0.05
  done
  return 1
}

lab_start_namespaces() {
  ip netns add "$lab_ns_a" && ip netns add "$lab_ns_b" || return 1
  ip -n "$lab_ns_a" link set lo up && ip -n "$lab_ns_b" link set lo up
}

# Starts the line with the given flags and waits for it; then addresses the
# devices. IPv6 off keeps the line quiet, so its counts are ours alone.
lab_start_line() {
  local exe=$1
  shift
  "$exe" --ns-a "$lab_ns_a" --dev-a "$lab_dev_a" --ns-b "$lab_ns_b" --dev-b "$lab_dev_b" "$@" \
    >"$lab_work/line.out" 2>"$lab_work/line.err" &
  lab_line_pid=$!
  lab_wait_for "$lab_work/line.out" 10 ready "$lab_line_pid" || return 1
  local ns dev addr
  for side in a b; do
    ns=lab_ns_$side dev=lab_dev_$side addr=lab_addr_$side
    ip netns exec "${!ns}" sysctl -qw "net.ipv6.conf.${!dev}.disable_ipv6=1" 2>/dev/null
    ip -n "${!ns}" addr add "${!addr}/24" dev "${!dev}" &&
      ip -n "${!ns}" link set "${!dev}" mtu 1500 up || return 1
  done
}

# Ends the line with SIGTERM and waits (at most 10 s); its report is then in
# $lab_work/line.out. Returns its exit status.
lab_stop_line() {
  local pid=$lab_line_pid i status
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 200; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2>/dev/null && return 124
  wait "$pid"
  status=$?
  lab_line_pid=""
  return $status
}

# Value of key $2 on the report line for direction $1 ("a->b" or "b->a").
lab_count() {
  grep -F -- "$1 " "$lab_work/line.out" | tr ' ' '\n' | sed -n "s/^$2=//p"
}
