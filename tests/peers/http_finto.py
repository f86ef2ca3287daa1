"""The one scriptable HTTP(S) fake of the tests, for services that have no packaged server.

usage: http_finto.py DIR HTTP_PORT HTTPS_PORT CERT KEY ROUTES
  ROUTES: route modules separated by ":", each a name in tests/peers/http/ or a path to a .py file.
  Every request is recorded as one JSON line in DIR/richieste.jsonl (after its body was read, before
  it is answered): metodo, percorso, intestazioni [[name, value]...], lunghezza, sha256, corpo (text,
  only up to 64 KiB, undecodable bytes as U+FFFD), cliente ("ip:port", one per connection), tls.

A route module defines ROTTE = [(method or "*", path regex, handler), ...]; the first match whose
regex matches the whole path (query excluded) answers. handler(richiesta) returns
(status, [(name, value)...], body) where body is bytes or an iterable of bytes (streamed; give a
Content-Length header, else the body is sent chunked). richiesta has metodo, percorso, query (dict
of lists), intestazioni (case-insensitive), corpo (bytes, or None beyond 8 MiB), tls, server (its cartella is DIR).
Unknown paths answer 404. Nothing here asks the resolver.
"""
import hashlib
import importlib.util
import json
import os
import re
import signal
import socketserver
import ssl
import sys
import threading
import urllib.parse
import http.server

DIR, HTTP_PORT, HTTPS_PORT, CERT, KEY, ROUTES = sys.argv[1:7]
QUI = os.path.dirname(os.path.abspath(__file__))
REGISTRO = os.path.join(DIR, "richieste.jsonl")
lock = threading.Lock()
ROTTE = []
for nome in filter(None, ROUTES.split(":")):
    percorso = nome if nome.endswith(".py") else os.path.join(QUI, "http", nome + ".py")
    origine = importlib.util.spec_from_file_location("rotte_" + os.path.basename(percorso)[:-3], percorso)
    modulo = importlib.util.module_from_spec(origine)
    origine.loader.exec_module(modulo)
    ROTTE += [(m, re.compile(p), f) for m, p, f in modulo.ROTTE]


class Richiesta:
    pass


class Gestore(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def leggi_corpo(self):
        h = hashlib.sha256()
        tenuto, n = [], 0
        def parte(dati):
            nonlocal n
            h.update(dati)
            n += len(dati)
            if n <= 8 << 20:
                tenuto.append(dati)
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            while True:
                misura = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if misura == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    break
                parte(self.rfile.read(misura))
                self.rfile.readline()
        else:
            resto = int(self.headers.get("Content-Length") or 0)
            while resto > 0:
                dati = self.rfile.read(min(resto, 1 << 20))
                if not dati:
                    break
                parte(dati)
                resto -= len(dati)
        corpo = b"".join(tenuto) if n <= 8 << 20 else None
        return corpo, n, h.hexdigest()

    def gestisci(self):
        corpo, n, impronta = self.leggi_corpo()
        url = urllib.parse.urlsplit(self.path)
        r = Richiesta()
        r.metodo, r.percorso, r.query = self.command, url.path, urllib.parse.parse_qs(url.query)
        r.intestazioni, r.corpo, r.tls = self.headers, corpo, isinstance(self.connection, ssl.SSLSocket)
        r.server = self.server
        voce = {"metodo": r.metodo, "percorso": self.path, "intestazioni": [[k, v] for k, v in self.headers.items()],
                "lunghezza": n, "sha256": impronta,
                "corpo": corpo.decode("utf-8", "replace") if corpo is not None and n <= 65536 else None,
                "cliente": "%s:%d" % self.client_address[:2], "tls": r.tls}
        with lock, open(REGISTRO, "a") as f:
            f.write(json.dumps(voce) + "\n")
        for metodo, regex, funzione in ROTTE:
            if metodo in ("*", r.metodo) and regex.fullmatch(r.percorso):
                stato, intestazioni, risposta = funzione(r)
                break
        else:
            stato, intestazioni, risposta = 404, [], b"no"
        self.send_response(stato)
        nomi = {k.lower() for k, _ in intestazioni}
        for k, v in intestazioni:
            self.send_header(k, v)
        if isinstance(risposta, (bytes, bytearray)):
            if "content-length" not in nomi:
                self.send_header("Content-Length", str(len(risposta)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(risposta)
            return
        a_pezzi = "content-length" not in nomi
        if a_pezzi:
            self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for pezzo in risposta:
            if a_pezzi:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(pezzo), pezzo))
            else:
                self.wfile.write(pezzo)
        if a_pezzi:
            self.wfile.write(b"0\r\n\r\n")

    def __getattr__(self, nome):  # every method, WebDAV's included
        if nome.startswith("do_"):
            return self.gestisci
        raise AttributeError(nome)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def server_bind(self):  # no getfqdn(): nothing may reach the resolver
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = "localhost", self.server_address[1]

    def handle_error(self, request, client_address):  # refused handshakes and hang-ups are expected
        pass


servers = [Server(("127.0.0.1", int(HTTP_PORT)), Gestore)]
servers[0].cartella = DIR
if int(HTTPS_PORT):
    s = Server(("127.0.0.1", int(HTTPS_PORT)), Gestore)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(CERT, KEY)
    # the handshake runs in the request's thread, so a silent client blocks nobody else
    s.socket = ctx.wrap_socket(s.socket, server_side=True, do_handshake_on_connect=False)
    s.cartella = DIR
    servers.append(s)
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})  # server threads inherit the mask
for s in servers:
    threading.Thread(target=s.serve_forever, daemon=True).start()
print("READY", flush=True)
signal.sigwait({signal.SIGTERM, signal.SIGINT})
