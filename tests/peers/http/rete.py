"""Routes for the tests of the HTTP layer itself (protocols/net)."""
import gzip
import hashlib
import os
import time
import zlib

ORIGINALE = ("testo originale, ripetuto: " * 40).encode()
SCHEMA = bytes(range(256)) * 4096  # 1 MiB


def eco(r):
    testo = "%s\n%s\n%s\n" % (r.metodo, r.intestazioni.get("X-Prova", ""), r.intestazioni.get("Accept-Encoding", ""))
    return 200, [("X-Risposta", "si"), ("Set-Cookie", "a=1")], testo.encode() + (r.corpo or b"")


def codificato(r):
    enc = r.percorso.rsplit("/", 1)[1]
    if enc == "gzip":
        dati = gzip.compress(ORIGINALE)
    elif enc == "deflate":
        dati = zlib.compress(ORIGINALE)
    else:  # the test writes the brotli body: Python has no brotli encoder
        with open(os.path.join(r.server.cartella, enc + ".bin"), "rb") as f:
            dati = f.read()
    return 200, [("Content-Encoding", enc)], dati


def rimanda(r):
    n = int(r.percorso.rsplit("/", 1)[1])
    if n == 0:
        return 200, [], b"arrivato"
    return 302, [("Location", "/rimanda/%d" % (n - 1))], b""


def rimanda_a(r):  # /rimanda-a?url=...: a redirect to any address
    return 302, [("Location", r.query["url"][0])], b""


def lento(r):
    time.sleep(30)
    return 200, [], b"tardi"


def stato(r):
    return int(r.percorso.rsplit("/", 1)[1]), [("X-Prova", "stato")], b"x"


def dati(r):  # /dati/N: N bytes of a fixed pattern, streamed, with their SHA-256 in X-Sha256
    n = int(r.percorso.rsplit("/", 1)[1])
    def pezzi():
        resto = n
        while resto > 0:
            k = min(resto, len(SCHEMA))
            yield SCHEMA[:k]
            resto -= k
    h = hashlib.sha256()
    for p in pezzi():
        h.update(p)
    return 200, [("Content-Length", str(n)), ("X-Sha256", h.hexdigest())], pezzi()


ROTTE = [
    ("*", r"/eco", eco),
    ("GET", r"/codificato/\w+", codificato),
    ("*", r"/rimanda/\d+", rimanda),
    ("*", r"/rimanda-a", rimanda_a),
    ("*", r"/lento", lento),
    ("*", r"/stato/\d+", stato),
    ("GET", r"/dati/\d+", dati),
    ("*", r"/carica", lambda r: (201, [], b"ok")),
]
