# Sourced by the artefacts' checks (packaging/check-deb,
# packaging/check-static-tarball): a short test over loopback between two
# builds of wavetally, client and receiver. The caller defines fail(), keeps the
# running receiver's PID in `receiver` (to kill it on its way out) and names
# in `pair_log` a file for the receiver's log.

# Starts the receiver ("$@") on a random port below the kernel's ephemeral
# range and waits (10 s at most) for its start line. It binds the port
# itself; when another program holds that one, it tries another.
start_receiver() {
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 12768))
    "$@" -port "${port}" 2>"${pair_log}" &
    receiver=$!
    for _ in $(seq 200); do
      grep -q "listening on :${port} " "${pair_log}" && return 0
      kill -0 "${receiver}" 2>/dev/null || break
      sleep 0.05
    done
    kill -0 "${receiver}" 2>/dev/null && fail "the receiver ${1##*/} said nothing in 10 s: $(cat "${pair_log}")"
    wait "${receiver}" || true
    receiver=""
    grep -q "address already in use" "${pair_log}" || fail "the receiver $* did not start: $(cat "${pair_log}")"
  done
  fail "20 ports in use"
}

# Runs a test of client $1 against receiver $2 (names of arrays); the
# report must give every figure, the receiver must have served both
# streams each way and stop cleanly on SIGINT.
pair() {
  local -n client=$1 server=$2
  start_receiver "${server[@]}"
  local report
  report=$(timeout 60 "${client[@]}" -host 127.0.0.1 -port "${port}" -pings 3 -duration 2s \
    -warmup 500ms -streams 2 2>&1) || fail "the client $1 failed (exit $?): ${report}"
  kill -INT "${receiver}"
  wait "${receiver}" || fail "the receiver $2 ended with status $? on SIGINT: $(cat "${pair_log}")"
  receiver=""
  local line
  for line in "Results for 127\.0\.0\.1:${port}" "  Ping: +[0-9]+\.[0-9]{2} ms" "  Jitter: +[0-9]+\.[0-9]{2} ms" \
    "  Download: +[0-9]+\.[0-9]{2} Mbps" "  Upload: +[0-9]+\.[0-9]{2} Mbps"; do
    grep -Eq "^${line}$" <<<"${report}" || fail "$1 against $2: no line /${line}/ in the report: ${report}"
  done
  grep -Eq "^  (Download|Upload): +0\.00 Mbps$" <<<"${report}" && fail "$1 against $2: nothing moved: ${report}"
  [ "$(grep -c "download stream done" "${pair_log}")" -eq 2 ] && [ "$(grep -c "upload stream done" "${pair_log}")" -eq 2 ] &&
    grep -q "server stopped cleanly" "${pair_log}" ||
    fail "$1 against $2: the receiver did not serve two streams each way and stop cleanly: $(cat "${pair_log}")"
  echo "loopback, ${1} client against ${2} receiver:"
  grep -v '^$' <<<"${report}" | sed 's/^/  | /'
}
