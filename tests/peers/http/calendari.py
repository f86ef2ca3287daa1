"""A Microsoft Graph calendar stand-in under /v1.0/me, answering in the service's shapes.

  GET    /v1.0/me/calendars             "cal1" Calendario (writable), "cal2" Compleanni (read-only, a colour)
  GET    /v1.0/me/calendars/ID/calendarView/delta?startDateTime=..&endDateTime=..
         the window's instances (a weekly series expanded into its occurrences, with seriesMasterId),
         two a page through @odata.nextLink, then an @odata.deltaLink
  GET    /v1.0/me/calendars/ID/calendarView/delta?$deltatoken=N
         what changed since N: changed instances, and {"id", "@removed"} for removed ones
  POST   /v1.0/me/calendars/ID/events   creates E1, E2, ... (201); a transactionId seen before
                                        answers the event it created, as the service does
  PATCH  /v1.0/me/events/ID             updates it (404 when there is none)
  DELETE /v1.0/me/events/ID             204, or 404 when there is none
Every request without "Authorization: Bearer ..." answers 401.
"""
import datetime
import json
import urllib.parse

EVENTI = {}      # id -> the event as sent, plus "_v" (the change counter when last written)
RIMOSSI = []     # (change counter, instance id)
STATO = {"v": 0, "n": 0}
GIORNI = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"]


def risposta(stato, valore):
    return stato, [("Content-Type", "application/json")], json.dumps(valore).encode()


def muro(t):
    return datetime.datetime.fromisoformat(t["dateTime"].split(".")[0])


def scrivi(d, zona):
    return {"dateTime": d.strftime("%Y-%m-%dT%H:%M:%S") + ".0000000", "timeZone": zona}


def istanze(id_, e):
    """The single event itself, or a series' occurrences (weekly only, as the tests need)."""
    base = {k: v for k, v in e.items() if k not in ("_v", "recurrence", "transactionId")}
    base["id"] = id_
    regola = e.get("recurrence")
    if not regola:
        base["type"] = "singleInstance"
        return [base]
    inizio, fine = muro(e["start"]), muro(e["end"])
    schema, intervallo = regola["pattern"], regola["range"]
    giorni = [GIORNI.index(g) for g in schema.get("daysOfWeek", [])] or [inizio.weekday()]
    passo = int(schema.get("interval", 1))
    ultimo = intervallo.get("endDate")
    ultimo = datetime.date.fromisoformat(ultimo) if ultimo and intervallo.get("type") == "endDate" else None
    quante = int(intervallo["numberOfOccurrences"]) if intervallo.get("type") == "numbered" else None
    lunedi = inizio.date() - datetime.timedelta(days=inizio.weekday())
    v = []
    for k in range(800):
        d = inizio + datetime.timedelta(days=k)
        if (ultimo and d.date() > ultimo) or (quante is not None and len(v) >= quante):
            break
        if d.weekday() in giorni and ((d.date() - lunedi).days // 7) % passo == 0:
            o = dict(base)
            o.update({"id": "%s_%s" % (id_, d.strftime("%Y%m%d")), "type": "occurrence", "seriesMasterId": id_,
                      "start": scrivi(d, e["start"]["timeZone"]),
                      "end": scrivi(d + (fine - inizio), e["end"]["timeZone"])})
            v.append(o)
    return v


def autorizzata(r):
    return (r.intestazioni.get("Authorization") or "").startswith("Bearer ")


def non_autorizzata():
    return risposta(401, {"error": {"code": "InvalidAuthenticationToken", "message": "Access token is empty."}})


def calendari(r):
    if not autorizzata(r):
        return non_autorizzata()
    return risposta(200, {"value": [{"id": "cal1", "name": "Calendario", "canEdit": True},
                                    {"id": "cal2", "name": "Compleanni", "hexColor": "#33aa55", "canEdit": False}]})


def delta(r):
    if not autorizzata(r):
        return non_autorizzata()
    radice = "http://%s%s" % (r.intestazioni["Host"], r.percorso)
    link = {"@odata.deltaLink": radice + "?$deltatoken=%d" % STATO["v"]}
    if "$deltatoken" in r.query:
        da = int(r.query["$deltatoken"][0])
        v = [o for id_, e in EVENTI.items() if e["_v"] > da for o in istanze(id_, e)]
        v += [{"id": i, "@removed": {"reason": "deleted"}} for (n, i) in RIMOSSI if n > da]
        return risposta(200, dict({"value": v}, **link))
    if "startDateTime" not in r.query and "$skiptoken" not in r.query:
        return risposta(400, {"error": {"code": "ErrorInvalidParameter", "message": "startDateTime"}})
    tutte = [o for id_, e in EVENTI.items() for o in istanze(id_, e)]
    salto = int(r.query.get("$skiptoken", ["0"])[0])
    pagina = {"value": tutte[salto:salto + 2]}
    if salto + 2 < len(tutte):
        pagina["@odata.nextLink"] = radice + "?$skiptoken=%d" % (salto + 2)
    else:
        pagina.update(link)
    return risposta(200, pagina)


def cambia(e, corpo):
    e.update(corpo)
    STATO["v"] += 1
    e["_v"] = STATO["v"]
    e["changeKey"] = "ck%d" % STATO["v"]


def pubblico(id_, e):
    v = {k: x for k, x in e.items() if k != "_v"}
    v["id"] = id_
    return v


def crea(r):
    if not autorizzata(r):
        return non_autorizzata()
    corpo = json.loads(r.corpo or b"{}")
    for id_, e in EVENTI.items():
        if corpo.get("transactionId") and e.get("transactionId") == corpo["transactionId"]:
            return risposta(201, pubblico(id_, e))
    STATO["n"] += 1
    id_ = "E%d" % STATO["n"]
    EVENTI[id_] = {}
    cambia(EVENTI[id_], corpo)
    return risposta(201, pubblico(id_, EVENTI[id_]))


def evento(r):
    if not autorizzata(r):
        return non_autorizzata()
    id_ = urllib.parse.unquote(r.percorso.rsplit("/", 1)[1])
    if id_ not in EVENTI:
        return risposta(404, {"error": {"code": "ErrorItemNotFound", "message": "not found"}})
    if r.metodo == "PATCH":
        cambia(EVENTI[id_], json.loads(r.corpo or b"{}"))
        return risposta(200, pubblico(id_, EVENTI[id_]))
    if r.metodo == "DELETE":
        e = EVENTI.pop(id_)
        STATO["v"] += 1
        RIMOSSI.extend((STATO["v"], o["id"]) for o in istanze(id_, e))
        return 204, [], b""
    return risposta(405, {"error": {"code": "X", "message": "Y"}})


ROTTE = [
    ("GET", r"/v1\.0/me/calendars", calendari),
    ("GET", r"/v1\.0/me/calendars/[^/]+/calendarView/delta", delta),
    ("POST", r"/v1\.0/me/calendars/[^/]+/events", crea),
    ("*", r"/v1\.0/me/events/[^/]+", evento),
]
