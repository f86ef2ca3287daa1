"""Local HTTP peer for the HTTP client tests: server_http.py DIR -> prints "PORT PID", serves until killed."""
import gzip
import http.server
import os
import socketserver
import sys
import time
import zlib

DIR = sys.argv[1]
ORIGINALE = ("testo originale, ripetuto: " * 40).encode()


class Gestore(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def rispondi(self, stato, corpo=b"", intestazioni=()):
        self.send_response(stato)
        for k, v in intestazioni:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(corpo)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(corpo)

    def gestisci(self):
        n = int(self.headers.get("Content-Length") or 0)
        corpo = self.rfile.read(n) if n else b""
        p = self.path
        if p == "/eco":
            testo = "%s\n%s\n%s\n" % (self.command, self.headers.get("X-Prova", ""),
                                      self.headers.get("Accept-Encoding", ""))
            self.rispondi(200, testo.encode() + corpo, [("X-Risposta", "si"), ("Set-Cookie", "a=1")])
        elif p.startswith("/codificato/"):
            enc = p.rsplit("/", 1)[1]
            if enc == "gzip":
                dati = gzip.compress(ORIGINALE)
            elif enc == "deflate":
                dati = zlib.compress(ORIGINALE)
            else:
                with open(os.path.join(DIR, enc + ".bin"), "rb") as f:
                    dati = f.read()
            self.rispondi(200, dati, [("Content-Encoding", enc)])
        elif p.startswith("/rimanda/"):
            n = int(p.rsplit("/", 1)[1])
            if n == 0:
                self.rispondi(200, b"arrivato")
            else:
                self.rispondi(302, b"", [("Location", "/rimanda/%d" % (n - 1))])
        elif p == "/lento":
            time.sleep(30)
            self.rispondi(200, b"tardi")
        elif p.startswith("/stato/"):
            self.rispondi(int(p.rsplit("/", 1)[1]), b"x", [("X-Prova", "stato")])
        else:
            self.rispondi(404, b"no")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = gestisci

    def do_PROPFIND(self):
        self.gestisci()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def server_bind(self):  # no getfqdn(): nothing may reach the resolver
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = "localhost", self.server_address[1]


s = Server(("127.0.0.1", 0), Gestore)
print(s.server_address[1], os.getpid(), flush=True)
s.serve_forever()
