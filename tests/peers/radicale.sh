#!/bin/bash
# Radicale 3.1 CalDAV/CardDAV, htpasswd (plain) auth, filesystem storage under $R. HTTP on DAV_PORT, HTTPS on DAVS_PORT
# (one process each, on the same storage). Users testuser/testpass and otheruser/otherpass.
# apt: radicale        usage: radicale.sh start|stop
set -euo pipefail; . "$(dirname "$0")/common.sh"
R=$PEERS/radicale; DAV=${DAV_PORT:-31232} DAVS=${DAVS_PORT:-31233}
if [ "${1:-start}" = stop ]; then stoppid "$R/pid"; stoppid "$R/pid.tls"; exit; fi
rm -rf "$R"; mkdir -p "$R/collections"; mkcert "$R"
cat > "$R/config" <<CONF
[server]
hosts = 127.0.0.1:$DAV
[auth]
type = htpasswd
htpasswd_filename = $R/users
htpasswd_encryption = plain
delay = 0
[rights]
type = owner_only
[storage]
filesystem_folder = $R/collections
[logging]
level = warning
mask_passwords = True
[web]
type = none
CONF
printf 'testuser:testpass\notheruser:otherpass\n' > "$R/users"
radicale --config "$R/config" > "$R/log" 2>&1 &
echo $! > "$R/pid"
radicale --config "$R/config" --server-hosts "127.0.0.1:$DAVS" --server-ssl \
  --server-certificate "$R/cert.pem" --server-key "$R/key.pem" > "$R/log.tls" 2>&1 &
echo $! > "$R/pid.tls"
waitport "$DAV" 20; waitport "$DAVS" 20
echo "radicale READY http=$DAV https=$DAVS user=testuser/testpass base=http://127.0.0.1:$DAV/testuser/"
