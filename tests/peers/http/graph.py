"""A Microsoft Graph stand-in under /v1.0 answering in the service's shapes, for the Graph clients' tests.

  GET  /v1.0/me                      the signed-in user; 401 without "Bearer tok"
  *    /v1.0/eco                     what was sent: method, body, Content-Type, Prefer, Authorization
  *    /v1.0/vuoto                   200 with an empty body
  GET  /v1.0/rotto                   200 with a body that is not JSON
  *    /v1.0/errore/CODE             CODE with an error object (code X, message Y)
  *    /v1.0/errore-nudo/CODE        CODE with a body that is not JSON
  *    /v1.0/ritenta/N/CODE/KEY      CODE (Retry-After 2 for 429) the first N times a KEY is asked, then 200
  GET  /v1.0/pagina/N                a result page whose next link leads to N+1, the last is 3
  GET  /v1.0/altrove                 a page whose next link is on another origin
"""
import json

CONTATORI = {}
ERRORE = {"error": {"code": "X", "message": "Y", "innerError": {"request-id": "r1"}}}


def risposta(stato, valore):
    return stato, [("Content-Type", "application/json")], json.dumps(valore).encode()


def me(r):
    if r.intestazioni.get("Authorization") != "Bearer tok":
        return risposta(401, {"error": {"code": "InvalidAuthenticationToken", "message": "Access token is empty."}})
    return risposta(200, {"id": "U1", "displayName": "Utente", "mail": "utente@esempio.it",
                          "userPrincipalName": "utente@esempio.it"})


def eco(r):
    return risposta(200, {"metodo": r.metodo, "corpo": (r.corpo or b"").decode("utf-8", "replace"),
                          "tipo": r.intestazioni.get("Content-Type"), "prefer": r.intestazioni.get("Prefer"),
                          "auth": r.intestazioni.get("Authorization")})


def errore(r):
    return risposta(int(r.percorso.rsplit("/", 1)[1]), ERRORE)


def ritenta(r):
    _, _, _, n, codice, chiave = r.percorso.split("/")
    CONTATORI[chiave] = CONTATORI.get(chiave, 0) + 1
    if CONTATORI[chiave] <= int(n):
        intestazioni = [("Retry-After", "2")] if codice == "429" else []
        return int(codice), intestazioni, b""
    return risposta(200, {"tentativi": CONTATORI[chiave]})


def pagina(r):
    n = int(r.percorso.rsplit("/", 1)[1])
    p = {"@odata.context": "https://graph.microsoft.com/v1.0/$metadata#Collection", "value": [{"id": "p%d-%d" % (n, i)} for i in range(2)]}
    if n < 3:
        p["@odata.nextLink"] = "http://%s/v1.0/pagina/%d?$skiptoken=x" % (r.intestazioni["Host"], n + 1)
    return risposta(200, p)


def altrove(r):
    porta = r.intestazioni["Host"].rsplit(":", 1)[1]
    return risposta(200, {"value": [], "@odata.nextLink": "http://localhost:%s/v1.0/pagina/1" % porta})


ROTTE = [
    ("GET", r"/v1\.0/me", me),
    ("*", r"/v1\.0/eco", eco),
    ("*", r"/v1\.0/vuoto", lambda r: (200, [], b"")),
    ("GET", r"/v1\.0/rotto", lambda r: (200, [("Content-Type", "application/json")], b"<html>")),
    ("*", r"/v1\.0/errore/\d+", errore),
    ("*", r"/v1\.0/errore-nudo/\d+", lambda r: (int(r.percorso.rsplit("/", 1)[1]), [], b"non json")),
    ("*", r"/v1\.0/ritenta/\d+/\d+/\w+", ritenta),
    ("GET", r"/v1\.0/pagina/\d+", pagina),
    ("GET", r"/v1\.0/altrove", altrove),
]
