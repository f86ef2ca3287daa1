"""Routes for followed feeds: documents a test wrote into the server folder, with validators.

GET /feed/NAME serves "feed-NAME" (404 when missing). Beside it, optional files change the answer:
"feed-NAME.tipo" the Content-Type (else application/xml), "feed-NAME.etag" an ETag (If-None-Match
equal to it gives 304), "feed-NAME.lm" a Last-Modified (If-Modified-Since equal to it gives 304),
"feed-NAME.gzip" (empty) a gzip body with Content-Encoding.
GET /vai/CODE/NAME answers CODE with Location /feed/NAME; /vai/ftp answers 302 to an ftp address.
GET /grande streams 11 MiB; GET /ferma waits 20 s before answering.
"""
import gzip
import os
import time


def _file(r, nome):
    return os.path.join(r.server.cartella, "feed-" + nome)


def _leggi(percorso):
    with open(percorso, "rb") as f:
        return f.read()


def feed(r):
    nome = r.percorso.split("/feed/", 1)[1]
    if "/" in nome or nome.startswith("."):
        return 404, [], b"no"
    p = _file(r, nome)
    if not os.path.exists(p):
        return 404, [], b"no"
    intestazioni = [("Content-Type", _leggi(p + ".tipo").decode().strip() if os.path.exists(p + ".tipo")
                     else "application/xml")]
    nuovo = True
    if os.path.exists(p + ".etag"):
        etag = _leggi(p + ".etag").decode().strip()
        intestazioni.append(("ETag", etag))
        if r.intestazioni.get("If-None-Match") == etag:
            nuovo = False
    if os.path.exists(p + ".lm"):
        lm = _leggi(p + ".lm").decode().strip()
        intestazioni.append(("Last-Modified", lm))
        if r.intestazioni.get("If-Modified-Since") == lm:
            nuovo = False
    if not nuovo:
        return 304, intestazioni, b""
    corpo = _leggi(p)
    if os.path.exists(p + ".gzip"):
        corpo = gzip.compress(corpo)
        intestazioni.append(("Content-Encoding", "gzip"))
    return 200, intestazioni, corpo


def vai(r):
    parti = r.percorso.split("/")
    if parti[2] == "ftp":
        return 302, [("Location", "ftp://127.0.0.1/feed.xml")], b""
    return int(parti[2]), [("Location", "/feed/" + parti[3])], b""


def grande(r):
    n = 11 << 20
    return 200, [("Content-Type", "application/xml"), ("Content-Length", str(n))], (b"x" * (1 << 20) for _ in range(11))


def ferma(r):
    time.sleep(20)
    return 200, [], b"<rss/>"


ROTTE = [("GET", r"/feed/[^/]+", feed), ("GET", r"/vai/(ftp|\d+/[^/]+)", vai), ("GET", r"/grande", grande),
         ("GET", r"/ferma", ferma)]
