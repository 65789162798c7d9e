# Sourced by the tests that start a private JACK server.
#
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
