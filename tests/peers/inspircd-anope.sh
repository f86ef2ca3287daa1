#!/bin/bash
# InspIRCd 3 + Anope 2.0 services => IRC with SASL PLAIN (CAP sasl=PLAIN,EXTERNAL). Clients: IRC_PORT plain, IRCS_PORT TLS;
# services link on LINK_PORT (loopback only). Account testuser/testpass registered via NickServ at start.
# apt: inspircd anope      usage: inspircd-anope.sh start|stop
set -euo pipefail; . "$(dirname "$0")/common.sh"
IR=$PEERS/inspircd; A=$PEERS/anope; IRC=${IRC_PORT:-31668} IRCS=${IRCS_PORT:-31698} LINK=${LINK_PORT:-31700}
if [ "${1:-start}" = stop ]; then stoppid "$A/pid"; stoppid "$IR/pid"; exit; fi
rm -rf "$IR" "$A"; mkdir -p "$IR/data" "$IR/logs" "$A/conf" "$A/data" "$A/logs"; mkcert "$IR"; echo "test peer" > "$IR/motd"
certtool --get-dh-params --sec-param medium --outfile "$IR/dh.pem" 2>/dev/null
cat > "$IR/inspircd.conf" <<CONF
# InspIRCd 3 config: '#' comments only (an XML <!-- --> comment makes it ignore everything)
<config format="xml">
<path configdir="$IR" datadir="$IR/data" logdir="$IR/logs" moduledir="/usr/lib/inspircd/modules">
<server name="irc.localhost" description="test peer" network="TestNet">
<admin name="admin" nick="admin" email="admin@example.test">
<module name="ssl_gnutls">
<sslprofile name="Clients" provider="gnutls" certfile="$IR/cert.pem" keyfile="$IR/key.pem" dhfile="$IR/dh.pem" requestclientcert="no">
<bind address="127.0.0.1" port="$IRC" type="clients">
<bind address="127.0.0.1" port="$IRCS" type="clients" sslprofile="Clients">
<bind address="127.0.0.1" port="$LINK" type="servers">
<module name="cap">
<module name="ircv3">
<module name="ircv3_capnotify">
<module name="ircv3_servertime">
<module name="ircv3_echomessage">
<module name="ircv3_accounttag">
<module name="sasl">
<module name="spanningtree">
<module name="hidechans">
<module name="svshold">
<module name="chghost">
<module name="chgident">
<module name="chgname">
<module name="services_account">
<sasl target="services.localhost" requiressl="no">
<link name="services.localhost" ipaddr="127.0.0.1" port="$LINK" allowmask="127.0.0.0/8" sendpass="linkpass" recvpass="linkpass" hidden="no">
<uline server="services.localhost" silent="yes">
<connect allow="*" timeout="60" threshold="100" pingfreq="120" hardsendq="1048576" softsendq="65536" recvq="65536" localmax="100" globalmax="100" resolvehostnames="no" useident="no" limit="500">
<class name="ServerLink" commands="CONNECT SQUIT RCONNECT RSQUIT MKPASSWD">
<type name="NetAdmin" classes="ServerLink" host="netadmin.localhost">
<oper name="oper" password="operpass" host="*@127.0.0.1" type="NetAdmin">
<files motd="$IR/motd">
<dns server="127.0.0.1" timeout="1">
<pid file="$IR/inspircd.pid">
<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" target="$IR/logs/ircd.log">
<options casemapping="ascii" prefixquit="Quit: " syntaxhints="no" announcets="yes" hostintopic="yes" pingwarning="15" splitwhois="no" exemptchanops="">
<security hideserver="" userstats="Pu" customversion="" flatlinks="no" hidesplits="no" hideulines="no" hidebans="no" maxtargets="20">
<performance quietbursts="yes" softlimit="1024" somaxconn="128" netbuffersize="10240" clonesonconnect="no">
<channels users="20" opers="60">
CONF
# Anope: Debian's stock config (protocol inspircd3, m_sasl loaded) with 9 values changed
cp /etc/anope/*.conf "$A/conf/"; echo services > "$A/conf/services.motd"
sed -i -e "s/^\tport = 7000/\tport = $LINK/" -e 's/^\tpassword = "mypassword"/\tpassword = "linkpass"/' \
  -e 's/^\tname = "services.example.com"/\tname = "services.localhost"/' -e 's/^\tvalue = "services.example.com"/\tvalue = "services.localhost"/' \
  -e "s#^\tpid = \"/var/run/anope/anope.pid\"#\tpid = \"$A/anope.pid\"#" -e "s#^\tmotd = \"/etc/anope/services.motd\"#\tmotd = \"$A/conf/services.motd\"#" \
  -e 's/^\tusemail = yes/\tusemail = no/' -e 's/^\tkeepbackups = 3/\tkeepbackups = 0/' "$A/conf/services.conf"
sed -i -e 's/^\tregdelay = 30s/\tregdelay = 0s/' "$A/conf/nickserv.conf"
chown -R nobody:nogroup "$IR" "$A"
AS=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
# Each server starts in its own folder: the test's working folder (the build tree, maybe inside a
# private home) may be closed to the server's user, and both of them change into where they start.
(cd "$IR" && exec "${AS[@]}" inspircd --config="$IR/inspircd.conf" --nofork) > "$IR/stdout.log" 2>&1 &
echo $! > "$IR/pid"
waitport "$LINK"; waitport "$IRC"
(cd "$A" && exec "${AS[@]}" anope --confdir="$A/conf" --dbdir="$A/data" --logdir="$A/logs" --modulesdir=/usr/lib/anope \
  --localedir=/usr/share/anope/locale --nofork) > "$A/stdout.log" 2>&1 &
echo $! > "$A/pid"
for _ in $(seq 1 200); do grep -q 'services.localhost.*is done syncing' "$A/stdout.log" && break; sleep 0.05; done
grep -q 'is done syncing' "$A/stdout.log" || { echo "anope did not link" >&2; tail "$A/stdout.log" >&2; exit 1; }
/usr/bin/python3 - "$IRC" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=15); f = s.makefile("rb")
send = lambda x: s.sendall((x + "\r\n").encode())
send("NICK testuser"); send("USER testuser 0 * :testuser")
while True:
    l = f.readline().decode(errors="replace").rstrip()
    if not l: raise SystemExit("EOF while registering")
    if l.startswith("PING"): send("PONG" + l[4:])
    if " 001 " in l: send("PRIVMSG NickServ :REGISTER testpass testuser@example.test")
    if "NickServ" in l and "NOTICE" in l and "registered" in l: break
send("QUIT :registered")
PY
echo "inspircd+anope READY ircd=$(cat "$IR/pid") anope=$(cat "$A/pid") irc=$IRC ircs=$IRCS sasl=PLAIN account=testuser/testpass"
