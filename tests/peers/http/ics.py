"""Routes for calendar subscriptions: published iCalendar files that a test writes into the server folder.

GET /ics/NAME answers with the file "ics-NAME": 200 (or the status in "ics-NAME.stato"), with the ETag in
"ics-NAME.etag" when that file exists, and 304 when the request's If-None-Match is that tag.
GET /vai?a=URL answers 302 to URL. GET /enorme streams 65 MiB of a never-ending calendar.
"""
import os


def ics(r):
    nome = r.percorso.split("/ics/", 1)[1]
    if "/" in nome or nome.startswith("."):
        return 404, [], b"no"
    percorso = os.path.join(r.server.cartella, "ics-" + nome)
    if not os.path.exists(percorso):
        return 404, [], b"no"
    intestazioni = [("Content-Type", "text/calendar")]
    if os.path.exists(percorso + ".etag"):
        with open(percorso + ".etag") as f:
            etag = f.read().strip()
        if r.intestazioni.get("If-None-Match") == etag:
            return 304, [("ETag", etag)], b""
        intestazioni.append(("ETag", etag))
    stato = 200
    if os.path.exists(percorso + ".stato"):
        with open(percorso + ".stato") as f:
            stato = int(f.read().strip())
    with open(percorso, "rb") as f:
        return stato, intestazioni, f.read()


def vai(r):
    return 302, [("Location", r.query["a"][0])], b""


def enorme(r):
    pezzo = b"X" * (1 << 20)
    def corpo():
        yield b"BEGIN:VCALENDAR\r\n"
        for _ in range(65):
            yield pezzo
    return 200, [("Content-Type", "text/calendar"), ("Content-Length", str(17 + 65 * len(pezzo)))], corpo()


ROTTE = [("GET", r"/ics/[^/]+", ics), ("GET", r"/vai", vai), ("GET", r"/enorme", enorme)]
