#!/bin/bash
# dovecot 2.3 IMAP+POP3 on loopback: plain+STARTTLS and implicit TLS, passwd-file users, maildir, foreground.
# usage: dovecot.sh start|stop
# environment:
#   PEERS                 state root (the instance lives in $PEERS/dovecot, wiped on start)
#   IMAP_PORT IMAPS_PORT POP3_PORT POP3S_PORT   ports on 127.0.0.1
#   IMAP_CAPABILITY       when set, the capability list dovecot announces (switch extensions off)
#   CERT_SAN              subjectAltName of the self-signed certificate (default localhost,127.0.0.1,::1)
#   EXTRA_USERS           more "user:password" lines (one per line) besides testuser:testpass
#   ROOTLESS=1            every process as 'nobody'
#   MAILBOX_ALL           when set, a mailbox of that name with special_use \All (a virtual-folder stand-in)
#   EXTRA_CONF            lines appended to dovecot.conf (e.g. a lower mail_max_userip_connections)
#   CERT_DIR              a folder with cert.pem and key.pem to serve instead of a fresh self-signed pair
#   OAUTH2_TOKENINFO      when set, XOAUTH2/OAUTHBEARER sign-in through the oauth2 passdb, which checks a
#                         token by a GET of this URL with the token appended (answer {"email": user})
#   SEPARATOR             the hierarchy separator of the mail namespace (default /)
#   INBOX_ONLY=1          no Drafts, Sent, Trash or Junk: the account has INBOX alone
# Seed mail with: /usr/lib/dovecot/dovecot-lda -c $PEERS/dovecot/dovecot.conf -d testuser -m INBOX < msg
set -euo pipefail; . "$(dirname "$0")/common.sh"
D=$PEERS/dovecot; IMAP=${IMAP_PORT:-31143} IMAPS=${IMAPS_PORT:-31993} POP3=${POP3_PORT:-31110} POP3S=${POP3S_PORT:-31995}
if [ "${1:-start}" = stop ]; then stoppid "$D/pid"; exit; fi
rm -rf "$D"; mkdir -p "$D"/run "$D"/state "$D"/mail
if [ -n "${CERT_DIR:-}" ]; then cp "$CERT_DIR/cert.pem" "$CERT_DIR/key.pem" "$D/"; fi
mkcert "$D" "${CERT_SAN:-}"
BOX_ALL=""
BOXES=""
if [ "${INBOX_ONLY:-0}" != 1 ]; then
  for b in Drafts Sent Trash Junk; do BOXES+=$(printf '  mailbox %s {\n    special_use = \\%s\n    auto = create\n  }\n' "$b" "$b"); BOXES+=$'\n'; done
fi
[ -n "${MAILBOX_ALL:-}" ] && BOX_ALL=$(printf '  mailbox %s {\n    special_use = \\All\n    auto = create\n  }' "$MAILBOX_ALL")
cat > "$D/dovecot.conf" <<CONF
protocols = imap pop3
listen = 127.0.0.1
base_dir = $D/run
state_dir = $D/state
instance_name = testdovecot
log_path = $D/dovecot.log
info_log_path = $D/dovecot.log
auth_verbose = yes
auth_failure_delay = 0
auth_username_chars =
ssl = yes
ssl_cert = <$D/cert.pem
ssl_key = <$D/key.pem
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = plain login
first_valid_uid = 1
mail_location = maildir:~/Maildir
# IDLE falls back to polling when inotify runs short (many instances at once): keep it quick.
mailbox_idle_check_interval = 1 secs
namespace inbox {
  inbox = yes
  separator = ${SEPARATOR:-/}
$BOXES
$BOX_ALL
}
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $D/users
}
userdb {
  driver = passwd-file
  args = username_format=%u $D/users
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $IMAP
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $IMAPS
    ssl = yes
  }
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $POP3
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $POP3S
    ssl = yes
  }
}
service anvil {
  chroot =
}
service stats {
  unix_listener stats-reader {
    mode = 0666
  }
  unix_listener stats-writer {
    mode = 0666
  }
}
CONF
if [ -n "${OAUTH2_TOKENINFO:-}" ]; then
  printf 'tokeninfo_url = %s\nusername_attribute = email\n' "$OAUTH2_TOKENINFO" > "$D/oauth2.conf.ext"
  cat >> "$D/dovecot.conf" <<CONF
auth_mechanisms = plain login xoauth2 oauthbearer
passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = $D/oauth2.conf.ext
}
CONF
fi
if [ -n "${EXTRA_CONF:-}" ]; then printf '%s\n' "$EXTRA_CONF" >> "$D/dovecot.conf"; fi
if [ -n "${IMAP_CAPABILITY:-}" ]; then
  printf 'protocol imap {\n  imap_capability = %s\n}\n' "$IMAP_CAPABILITY" >> "$D/dovecot.conf"
fi
users=$(printf 'testuser:testpass\n%s\n' "${EXTRA_USERS:-}")
: > "$D/users"
if [ "${ROOTLESS:-0}" = 1 ]; then
  cat >> "$D/dovecot.conf" <<'CONF'
default_login_user = nobody
default_internal_user = nobody
default_internal_group = nogroup
service imap-login {
  chroot =
}
service pop3-login {
  chroot =
}
CONF
  n=0; while IFS=: read -r u p; do [ -n "$u" ] || continue; n=$((n+1))
    echo "$u:{PLAIN}$p::::$D/mail/u$n" >> "$D/users"; done <<< "$users"        # no uid/gid: the invoking user
  chown -R nobody:nogroup "$D"; RUN=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  n=0; while IFS=: read -r u p; do [ -n "$u" ] || continue; n=$((n+1))
    echo "$u:{PLAIN}$p:65534:65534::$D/mail/u$n" >> "$D/users"; done <<< "$users"  # mail processes as nobody
  chown -R 65534:65534 "$D/mail"; RUN=()
fi
doveconf -c "$D/dovecot.conf" -n > /dev/null
"${RUN[@]}" dovecot -F -c "$D/dovecot.conf" > "$D/stdout.log" 2>&1 &
echo $! > "$D/pid"
waitport "$IMAP"; waitport "$POP3S"
echo "dovecot READY pid=$(cat "$D/pid") imap=$IMAP imaps=$IMAPS pop3=$POP3 pop3s=$POP3S user=testuser/testpass conf=$D/dovecot.conf"
