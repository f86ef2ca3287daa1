#!/bin/bash
# knot (authoritative DNS) on 127.0.0.1:DNS_PORT with one test zone, foreground, as the calling
# user; rundir and storage inside the instance folder.   usage: knot.sh start|stop
# environment:
#   PEERS      state root (the instance lives in $PEERS/knot, wiped on start)
#   DNS_PORT   UDP (and TCP) port on 127.0.0.1
#   ZONA       zone name (default prova.test); ZONA_FILE: a zone file to serve instead of the built-in one
set -euo pipefail; . "$(dirname "$0")/common.sh"
K=$PEERS/knot; PORT=${DNS_PORT:-31553}; Z=${ZONA:-prova.test}
if [ "${1:-start}" = stop ]; then stoppid "$K/pid"; exit; fi
rm -rf "$K"; mkdir -p "$K/run" "$K/db"
if [ -n "${ZONA_FILE:-}" ]; then cp "$ZONA_FILE" "$K/db/$Z.zone"; else
cat > "$K/db/$Z.zone" <<ZONE
\$ORIGIN $Z.
\$TTL 60
@        SOA   ns.$Z. hostmaster.$Z. 1 3600 600 86400 60
@        NS    ns.$Z.
ns       A     127.0.0.1
@        MX    20 mx-b.$Z.
@        MX    10 mx-a1.$Z.
@        MX    10 mx-a2.$Z.
@        TXT   "v=spf1 include:_spf.$Z " "-all"
@        TXT   "altro testo"
_imaps._tcp   SRV 0 5 993 imap-5.$Z.
_imaps._tcp   SRV 0 10 993 imap-10.$Z.
_imaps._tcp   SRV 1 100 993 imap-100.$Z.
_pop3s._tcp   SRV 0 0 0 .
autodiscover  CNAME autodiscover.outlook.test.
alias         CNAME mx-a1.$Z.
ZONE
fi
cat > "$K/knot.conf" <<CONF
server:
    rundir: "$K/run"
    listen: 127.0.0.1@$PORT
log:
  - target: stderr
    any: info
database:
    storage: "$K/db"
zone:
  - domain: $Z
    storage: "$K/db"
    file: "$Z.zone"
CONF
knotd -c "$K/knot.conf" > "$K/log" 2>&1 &
echo $! > "$K/pid"
for _ in $(seq 1 500); do grep -q "loaded, serial" "$K/log" && break; sleep 0.01; done
grep -q "loaded, serial" "$K/log" || { cat "$K/log" >&2; exit 1; }
echo "knot READY pid=$(cat "$K/pid") port=$PORT zone=$Z"
