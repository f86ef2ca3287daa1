#!/bin/bash
# INN 2.7 in a temp dir: innd (feeds, local posting socket) on INND_PORT, nnrpd readers on NNTP_PORT (STARTTLS) and
# NNTPS_PORT (implicit TLS), AUTHINFO USER/PASS required (testuser/testpass; lettore/lettore may only read), groups local.test, local.moderated.
# apt: inn2  (its postinst FAILS unless inn.conf has a domain - see pitfalls)     usage: inn.sh start|stop
set -euo pipefail; . "$(dirname "$0")/common.sh"
I=$PEERS/inn; NNTP=${NNTP_PORT:-31119} NNTPS=${NNTPS_PORT:-31563} INND=${INND_PORT:-31120}
export INNCONF=$I/etc/inn.conf
if [ "${1:-start}" = stop ]; then
  stoppid "$I/nnrpd.pid"; stoppid "$I/nnrpds.pid"
  /usr/lib/news/bin/ctlinnd -s -t 5 shutdown "tests done" 2>/dev/null || true; stoppid "$I/innd.pid"; exit
fi
rm -rf "$I"; mkdir -p "$I"/{etc,db,log,run,http,filter} "$I"/spool/{articles,overview,outgoing,archive} "$I"/spool/incoming/{tmp,bad}
mkcert "$I/etc"; chmod 640 "$I/etc/key.pem"
cat > "$I/etc/inn.conf" <<CONF
domain:             localdomain
pathhost:           test.localdomain
fromhost:           localdomain
server:             127.0.0.1
organization:       "test peer"
mta:                "/bin/true %s"
mailcmd:            /bin/true
port:               $INND
bindaddress:        127.0.0.1
bindaddress6:       "::1"
nnrpdpostport:      $INND
ovmethod:           tradindexed
hismethod:          hisv6
enableoverview:     true
wireformat:         true
storeonxref:        true
pgpverify:          false
doinnwatch:         false
docnfsstat:         false
htmlstatus:         false
status:             0
timer:              0
logstatus:          false
nnrpdoverstats:     false
readertrack:        false
noreader:           true
artcutoff:          0
maxartsize:         1000000
localmaxartsize:    1000000
nnrpdloadlimit:     0
addinjectionpostinghost: false
nnrpdauthsender:    false
verifygroups:       false
tlscertfile:        $I/etc/cert.pem
tlskeyfile:         $I/etc/key.pem
tlscafile:          $I/etc/cert.pem
pathnews:           /usr/lib/news
pathbin:            /usr/lib/news/bin
pathcontrol:        /usr/lib/news/bin/control
pathfilter:         $I/filter
pathetc:            $I/etc
pathdb:             $I/db
pathrun:            $I/run
pathlog:            $I/log
pathhttp:           $I/http
pathspool:          $I/spool
patharticles:       $I/spool/articles
pathoverview:       $I/spool/overview
pathincoming:       $I/spool/incoming
pathtmp:            $I/spool/incoming/tmp
pathoutgoing:       $I/spool/outgoing
patharchive:        $I/spool/archive
CONF
cat > "$I/etc/readers.conf" <<CONF
auth "users" {
    hosts: "*"
    auth: "ckpasswd -f $I/etc/passwd"
}
access "users" {
    users: "testuser"
    newsgroups: "*"
    access: RPA
    addcanlockuser: none
}
access "lettori" {
    users: "lettore"
    newsgroups: "*"
    access: R
}
CONF
printf 'method tradspool {\n    newsgroups: *\n    class: 0\n}\n' > "$I/etc/storage.conf"
echo 'ME:!*/!local::' > "$I/etc/newsfeeds"
printf 'peer ME {\n  hostname: "localhost, 127.0.0.1, ::1"\n}\n' > "$I/etc/incoming.conf"
printf '/remember/:11\n*:A:1:90:never\n' > "$I/etc/expire.ctl"
: > "$I/etc/moderators"; : > "$I/etc/distributions"; : > "$I/etc/subscriptions"; cp /etc/news/control.ctl "$I/etc/"
{ echo "testuser:$(openssl passwd -6 testpass)"; echo "lettore:$(openssl passwd -6 lettore)"; } > "$I/etc/passwd"
printf '%s\n' "control 0000000000 0000000001 n" "control.cancel 0000000000 0000000001 n" "junk 0000000000 0000000001 n" \
  "local.test 0000000000 0000000001 y" "local.moderated 0000000000 0000000001 m" > "$I/db/active"
printf 'local.test\tLocal test group.\nlocal.moderated\tA moderated group.\n' > "$I/db/newsgroups"
: > "$I/db/active.times"; : > "$I/db/history"
chown -R news:news "$I"
AS_NEWS=(setpriv --reuid=news --regid=news --init-groups)
(cd "$I/db" && "${AS_NEWS[@]}" /usr/lib/news/bin/makedbz -i -o -s 1000)
"${AS_NEWS[@]}" /usr/lib/news/bin/innd -f -u > "$I/log/innd.out" 2>&1 &
echo $! > "$I/innd.pid"
waitport "$INND"
"${AS_NEWS[@]}" /usr/lib/news/bin/nnrpd -D -f -n -b 127.0.0.1 -p "$NNTP" > "$I/log/nnrpd.out" 2>&1 &
echo $! > "$I/nnrpd.pid"
"${AS_NEWS[@]}" /usr/lib/news/bin/nnrpd -D -f -n -S -b 127.0.0.1 -p "$NNTPS" > "$I/log/nnrpds.out" 2>&1 &
echo $! > "$I/nnrpds.pid"
waitport "$NNTP"; waitport "$NNTPS"
echo "inn READY innd=$(cat "$I/innd.pid") nntp(STARTTLS)=$NNTP nntps=$NNTPS innd-feed=$INND user=testuser/testpass INNCONF=$INNCONF"
