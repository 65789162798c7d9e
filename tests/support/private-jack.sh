# Sourced by the tests that run a JACK server of their own.

# JACK keeps a registry of at most eight servers in shared memory and frees a slot only when a
# server of the same name starts again, so servers that ended without unregistering (a test killed
# at its timeout, a crash) fill it for good: "Too many servers already active". With no JACK server
# of this user running, everything JACK left in /dev/shm is stale. The tests that call this hold
# one ctest resource lock, so no other of them starts a server meanwhile.
clear_stale_jack_registry() {
  pgrep -u "$(id -u)" -x 'jackd|jackdbus' >/dev/null && return 0
  find /dev/shm -maxdepth 1 -user "$(id -u)" \
       \( -name 'jack-shm-registry' -o -name 'jack-[0-9]*' -o -name 'jack_sem.*' -o -name 'jack_db-*' \) \
       -exec rm -rf {} + 2>/dev/null || true
}

# start_private_jack PREFIX LOGDIR: a dummy-driver JACK server under a name of our own (so that no
# other server, or test, is touched), 48 kHz, 256-sample periods, two ins and outs; clients of this
# shell find it through JACK_DEFAULT_SERVER. Sets jack_pid; its log is LOGDIR/jackd.log. Fails when
# the server does not answer within 10 s.
start_private_jack() {
  export JACK_DEFAULT_SERVER="$1-$$-$RANDOM" JACK_NO_START_SERVER=1
  clear_stale_jack_registry
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 -C 2 -P 2 >"$2/jackd.log" 2>&1 &
  jack_pid=$!
  for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && return 0; sleep 0.1; done
  jack_lsp >/dev/null 2>&1
}
