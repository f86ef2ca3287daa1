"""A Microsoft To Do stand-in under /v1.0/me/todo, answering in the service's shapes.

  GET    /v1.0/me/todo/lists                    two pages: L1 "Lavoro", L2 (no displayName) and two
                                                elements without id, then "L/3%" "Strano"
  GET    /v1.0/me/todo/lists/ID/tasks           the list's tasks through @odata.nextLink, two a page
                                                for lists whose id begins with "pagine", else 100
  POST   /v1.0/me/todo/lists/ID/tasks           creates T1, T2, ... and answers 201 with the task
  PATCH  /v1.0/me/todo/lists/ID/tasks/TASK      updates it (404 when there is none)
  DELETE /v1.0/me/todo/lists/ID/tasks/TASK      204, or 404 when there is none
  POST   /v1.0/todo/seme/ID                     replaces the list's tasks with the JSON array sent
Every request without "Authorization: Bearer ..." answers 401, and so does "Bearer revocato". Special lists: "rotto" answers 200
with a body that is not JSON, "vietato" 403, "guasto" 500 with an error object, "altrove" a page
whose next link is on another host, "spazzatura" a page whose "value" holds garbage.
Ids in the path are percent-decoded, so ids with "/" or "%" work when the client escapes them.
"""
import json
import urllib.parse

LISTE = {}
CONTATORE = [0]


def risposta(stato, valore):
    return stato, [("Content-Type", "application/json")], json.dumps(valore).encode()


def autorizzata(r):
    valore = r.intestazioni.get("Authorization") or ""
    return valore.startswith("Bearer ") and valore != "Bearer revocato"


def non_autorizzata():
    return risposta(401, {"error": {"code": "InvalidAuthenticationToken", "message": "Access token is empty."}})


def elenchi(r):
    if not autorizzata(r):
        return non_autorizzata()
    if r.query.get("$skiptoken"):
        return risposta(200, {"value": [{"id": "L/3%", "displayName": "Strano"}]})
    return risposta(200, {"value": [{"id": "L1", "displayName": "Lavoro"}, {"id": "L2"}, {"displayName": "senza id"}, 7],
                          "@odata.nextLink": "http://%s/v1.0/me/todo/lists?$skiptoken=2" % r.intestazioni["Host"]})


def parti(r):
    p = r.percorso.split("/")  # "", "v1.0", "me", "todo", "lists", ID, "tasks", [TASK]
    return urllib.parse.unquote(p[5]), (urllib.parse.unquote(p[7]) if len(p) > 7 else None)


def applica(t, corpo):
    for k in ("title", "body", "status", "importance", "dueDateTime"):
        if k in corpo:
            t[k] = corpo[k]
    CONTATORE[0] += 1
    t["lastModifiedDateTime"] = "2027-01-10T12:00:%02d.1234567Z" % (CONTATORE[0] % 60)


def attivita(r):
    if not autorizzata(r):
        return non_autorizzata()
    elenco, compito = parti(r)
    if elenco == "rotto":
        return 200, [("Content-Type", "application/json")], b"<html>non json</html>"
    if elenco == "vietato":
        return risposta(403, {"error": {"code": "Forbidden", "message": "no"}})
    if elenco == "guasto":
        return risposta(500, {"error": {"code": "Guasto", "message": "rotto"}})
    compiti = LISTE.setdefault(elenco, [])
    if r.metodo == "GET" and compito is None:
        if elenco == "altrove":
            return risposta(200, {"value": [], "@odata.nextLink": "http://127.0.0.2:1/v1.0/me/todo/lists/altrove/tasks"})
        if elenco == "spazzatura":
            return risposta(200, {"value": [1, None, "x", {"title": "senza id"}, {"id": 5}, {"id": "ok", "dueDateTime": "x"}]})
        inizio = int(r.query.get("$skip", ["0"])[0])
        passo = 2 if elenco.startswith("pagine") else 100
        pagina = {"value": compiti[inizio:inizio + passo]}
        if inizio + passo < len(compiti):
            pagina["@odata.nextLink"] = "http://%s%s?$top=100&$skip=%d" % (r.intestazioni["Host"], r.percorso, inizio + passo)
        return risposta(200, pagina)
    if r.metodo == "POST" and compito is None:
        CONTATORE[0] += 1
        t = {"id": "T%d" % CONTATORE[0]}
        applica(t, json.loads(r.corpo or b"{}"))
        compiti.append(t)
        return risposta(201, t)
    trovato = [t for t in compiti if t["id"] == compito]
    if not trovato:
        return risposta(404, {"error": {"code": "ErrorItemNotFound", "message": "not found"}})
    if r.metodo == "PATCH":
        applica(trovato[0], json.loads(r.corpo or b"{}"))
        return risposta(200, trovato[0])
    if r.metodo == "DELETE":
        compiti.remove(trovato[0])
        return 204, [], b""
    return risposta(405, {"error": {"code": "X", "message": "Y"}})


def seme(r):
    LISTE[urllib.parse.unquote(r.percorso.rsplit("/", 1)[1])] = json.loads(r.corpo or b"[]")
    return 204, [], b""


ROTTE = [
    ("GET", r"/v1\.0/me/todo/lists", elenchi),
    ("*", r"/v1\.0/me/todo/lists/[^/]+/tasks(/[^/]+)?", attivita),
    ("POST", r"/v1\.0/todo/seme/[^/]+", seme),
]
