#!/bin/bash
# SMTP submission peer on aiosmtpd 1.4 (Debian python3-aiosmtpd): STARTTLS on SUBMIT_PORT, implicit TLS on SUBMITS_PORT,
# AUTH PLAIN/LOGIN only after TLS, every accepted message stored as NNNN.eml (+ NNNN.json envelope) in $S/spool.
# apt: python3-aiosmtpd        usage: smtp.sh start|stop        NOTE: run with /usr/bin/python3 (not a pyenv python3)
set -euo pipefail; . "$(dirname "$0")/common.sh"
S=$PEERS/smtp; SUBMIT=${SUBMIT_PORT:-31587} SUBMITS=${SUBMITS_PORT:-31465} PLAIN=${PLAIN_PORT:-0}
if [ "${1:-start}" = stop ]; then stoppid "$S/pid"; exit; fi
rm -rf "$S"; mkdir -p "$S/spool"; mkcert "$S"
cat > "$S/smtp_peer.py" <<'PY'
"""usage: smtp_peer.py HOST STARTTLS_PORT SPOOLDIR CERT KEY [IMPLICIT_TLS_PORT [PLAIN_PORT]]; user testuser/testpass;
RCPT *@reject.test -> 550; DATA to *@later.test -> 451, DATA to *@slow.test holds its 250 for SLOW_SECONDS (default 3);
PLAIN_PORT (not 0): no TLS, no AUTH offered"""
import asyncio, itertools, json, os, signal, ssl, sys
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

host, port, spool, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
tls_port = int(sys.argv[6]) if len(sys.argv) > 6 else None
plain_port = int(sys.argv[7]) if len(sys.argv) > 7 else 0
SLOW = float(os.environ.get("SLOW_SECONDS", "3"))
USERS = {b"testuser": b"testpass"}
os.makedirs(spool, exist_ok=True)
counter = itertools.count(len(os.listdir(spool)) // 2 + 1)

def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and USERS.get(auth_data.login) == auth_data.password
    return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)

class Store:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.endswith("@reject.test"):
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"
    async def handle_DATA(self, server, session, envelope):
        if any(r.endswith("@later.test") for r in envelope.rcpt_tos):
            return "451 4.3.0 try again later"
        if any(r.endswith("@slow.test") for r in envelope.rcpt_tos):
            await asyncio.sleep(SLOW)
        n = next(counter)
        # Each file appears whole (tests poll the folder), the envelope before the message.
        def scrivi(nome, dati):
            tmp = os.path.join(spool, "." + nome + ".tmp")
            with open(tmp, "wb") as f:
                f.write(dati)
            os.replace(tmp, os.path.join(spool, nome))
        scrivi("%04d.json" % n, json.dumps({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "mail_options": envelope.mail_options, "rcpt_options": envelope.rcpt_options,
                       "login": session.auth_data.decode() if isinstance(session.auth_data, bytes) else None,
                       "tls": server.transport.get_extra_info("ssl_object") is not None}).encode())
        scrivi("%04d.eml" % n, envelope.original_content)  # bytes as received, dot-unstuffed, final CRLF kept
        return "250 2.0.0 Ok: queued as %04d" % n

signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})   # server threads inherit the mask
ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(cert, key)
common = dict(auth_required=True, authenticator=authenticator, server_hostname="localhost", ident="test-smtp-peer")
servers = [Controller(Store(), hostname=host, port=port, tls_context=ctx, require_starttls=True,
                      auth_require_tls=True, **common)]
if tls_port:   # aiosmtpd 1.4 does not count implicit TLS for auth_require_tls, hence False here (channel is TLS anyway)
    servers.append(Controller(Store(), hostname=host, port=tls_port, ssl_context=ctx, auth_require_tls=False, **common))
if plain_port:
    servers.append(Controller(Store(), hostname=host, port=plain_port, server_hostname="localhost", ident="test-smtp-peer"))
for c in servers:
    c.start()
print("READY", flush=True)
signal.sigwait({signal.SIGTERM, signal.SIGINT})
for c in servers:
    c.stop()
PY
/usr/bin/python3 "$S/smtp_peer.py" 127.0.0.1 "$SUBMIT" "$S/spool" "$S/cert.pem" "$S/key.pem" "$SUBMITS" "$PLAIN" > "$S/log" 2>&1 &
echo $! > "$S/pid"
for _ in $(seq 1 500); do grep -q READY "$S/log" && break; sleep 0.01; done; grep -q READY "$S/log"
echo "smtp READY pid=$(cat "$S/pid") submission(STARTTLS)=$SUBMIT submissions(TLS)=$SUBMITS plain=$PLAIN user=testuser/testpass spool=$S/spool"
