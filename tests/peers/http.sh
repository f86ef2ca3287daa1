#!/bin/bash
# The scriptable HTTP(S) fake (http_finto.py, Python's standard library): plain HTTP on HTTP_PORT, TLS with a self-signed
# certificate ($S/cert.pem, for localhost, 127.0.0.1 and ::1, or for the names in CERT_SAN; issued by the CA in CA_DIR
# when set) on HTTPS_PORT, routes from ROTTE (modules of http/, ":"),
# every request recorded in $S/richieste.jsonl.      usage: http.sh start|stop
set -euo pipefail; . "$(dirname "$0")/common.sh"
S=$PEERS/http; HTTP=${HTTP_PORT:-31880} HTTPS=${HTTPS_PORT:-31881}
if [ "${1:-start}" = stop ]; then stoppid "$S/pid"; exit; fi
rm -rf "$S"; mkdir -p "$S"; : > "$S/richieste.jsonl"
if [ -n "${CA_DIR:-}" ]; then  # a certificate issued by the test's own CA ($CA_DIR/ca.pem, ca.key) instead
  openssl req -newkey rsa:2048 -nodes -keyout "$S/key.pem" -out "$S/req.pem" -subj "/CN=localhost" 2>/dev/null
  printf 'subjectAltName=%s\n' "${CERT_SAN:-DNS:localhost,IP:127.0.0.1,IP:::1}" > "$S/ext.cnf"
  openssl x509 -req -in "$S/req.pem" -CA "$CA_DIR/ca.pem" -CAkey "$CA_DIR/ca.key" -CAcreateserial -days 2 \
    -extfile "$S/ext.cnf" -out "$S/cert.pem" 2>/dev/null
else
  mkcert "$S" "${CERT_SAN:-}"
fi
/usr/bin/python3 "$(dirname "$0")/http_finto.py" "$S" "$HTTP" "$HTTPS" "$S/cert.pem" "$S/key.pem" "${ROTTE:-}" > "$S/log" 2>&1 &
echo $! > "$S/pid"
for _ in $(seq 1 500); do grep -q READY "$S/log" && break; sleep 0.01; done; grep -q READY "$S/log"
echo "http READY pid=$(cat "$S/pid") http=$HTTP https=$HTTPS routes=${ROTTE:-} log=$S/richieste.jsonl"
