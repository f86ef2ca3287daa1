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
The mailbox under /v1.0/me: well-known folders (archive 404), a top level over two pages, children
three levels deep (the deepest claims a child that is the inbox again), change feeds (F-in over
three pages ending in a delta link, F-sent one page without one, F-giro a next link to itself),
$value, PATCH, move, permanentDelete (405 for "vecchio" whose DELETE is 404, 404 for "sparito"),
drafts and sendMail.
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


NOTE = {"inbox": "F-in", "sentitems": "F-sent", "drafts": "F-dr", "deleteditems": "F-del", "junkemail": "F-junk"}
FIGLI = {
    "F-in": [{"id": "F-in-a", "displayName": "A", "parentFolderId": "F-in", "childFolderCount": 1},
             {"id": "F-in-b", "displayName": "B", "parentFolderId": "F-in", "childFolderCount": 0}],
    "F-in-a": [{"id": "F-in-a-1", "displayName": "A1", "parentFolderId": "F-in-a", "childFolderCount": 1}],
    "F-in-a-1": [{"id": "F-in", "displayName": "Posta in arrivo", "childFolderCount": 3}],
}


def nota(r):
    nome = r.percorso.rsplit("/", 1)[1]
    if nome not in NOTE:
        return risposta(404, {"error": {"code": "ErrorFolderNotFound", "message": "The specified folder could not be found."}})
    return risposta(200, {"id": NOTE[nome]})


def cartelle(r):
    if r.metodo == "POST":
        return risposta(201, {"id": "F-nuova", "displayName": "eco", "parentFolderId": "F-radice"})
    host = r.intestazioni["Host"]
    if r.query.get("$skiptoken") == ["2"]:
        return risposta(200, {"value": [{"id": "F-dr", "displayName": "Bozze", "childFolderCount": 0},
                                        {"id": "F-del", "displayName": "Eliminata", "childFolderCount": 0},
                                        {"id": "F-junk", "displayName": "Indesiderata"}]})
    return risposta(200, {"value": [
        {"id": "F-in", "displayName": "Posta in arrivo", "parentFolderId": "F-radice", "childFolderCount": 3},
        {"id": "F-sent", "parentFolderId": "F-radice", "childFolderCount": 0},
        {"displayName": "senza id"}],
        "@odata.nextLink": "http://%s/v1.0/me/mailFolders?$top=100&$skiptoken=2" % host})


def figli(r):
    padre = r.percorso.split("/")[4]
    if r.metodo == "POST":
        return risposta(201, {"id": "F-figlia", "displayName": "eco"})
    return risposta(200, {"value": FIGLI.get(padre, [])})


def delta(r):
    cartella = r.percorso.split("/")[4]
    host = r.intestazioni["Host"]
    base = "http://%s/v1.0/me/mailFolders/%s/messages/delta" % (host, cartella)
    if cartella == "F-giro":
        return risposta(200, {"value": [], "@odata.nextLink": base + "?$skiptoken=giro"})
    if cartella == "F-sent":
        return risposta(200, {"value": [{"id": "s1", "isRead": True}]})
    pagina = r.query.get("$skiptoken", ["1"])[0]
    if "$deltatoken" in r.query:
        return risposta(200, {"value": [{"id": "m9", "isRead": False}], "@odata.deltaLink": base + "?$deltatoken=T2"})
    if pagina == "1":
        return risposta(200, {"value": [{"id": "m1", "isRead": True, "flag": {"flagStatus": "Flagged"}},
                                        {"id": "m2", "isRead": True, "@removed": {"reason": "deleted"}}],
                              "@odata.nextLink": base + "?$skiptoken=2"})
    if pagina == "2":
        return risposta(200, {"value": [{"id": "m3", "flag": {"flagStatus": "notFlagged"}}, {"isRead": True},
                                        {"id": "m4", "isRead": "true", "flag": {}}],
                              "@odata.nextLink": base + "?$skiptoken=3"})
    return risposta(200, {"value": [{"id": "m5", "isRead": False}], "@odata.deltaLink": base + "?$deltatoken=T1"})


def messaggio(r):
    parti = r.percorso.split("/")
    id_ = parti[4]
    if len(parti) == 6 and parti[5] == "$value":
        return 200, [("Content-Type", "text/plain")], ("Subject: %s\r\n\r\ncorpo\r\n" % id_).encode()
    if len(parti) == 6 and parti[5] == "move":
        return risposta(201, {} if id_ == "senzaid" else {"id": "N-" + id_})
    if len(parti) == 6 and parti[5] == "permanentDelete":
        if id_ == "vecchio":
            return risposta(405, {"error": {"code": "ErrorInvalidRequest", "message": "no"}})
        if id_ == "sparito":
            return risposta(404, {"error": {"code": "ErrorItemNotFound", "message": "no"}})
        return 204, [], b""
    if r.metodo == "DELETE" and id_ == "vecchio":
        return risposta(404, {"error": {"code": "ErrorItemNotFound", "message": "no"}})
    return risposta(200, {"id": id_})


ROTTE = [
    ("GET", r"/v1\.0/me/mailFolders/(inbox|sentitems|drafts|deleteditems|junkemail|archive)", nota),
    ("*", r"/v1\.0/me/mailFolders", cartelle),
    ("*", r"/v1\.0/me/mailFolders/[^/]+/childFolders", figli),
    ("GET", r"/v1\.0/me/mailFolders/[^/]+/messages/delta", delta),
    ("*", r"/v1\.0/me/mailFolders/[^/]+", lambda r: (204, [], b"") if r.percorso.split("/")[4] != "sparita" else (404, [], b"")),
    ("POST", r"/v1\.0/me/messages", lambda r: risposta(201, {"id": "D1"} if r.corpo else {})),
    ("POST", r"/v1\.0/me/sendMail", lambda r: (202, [], b"")),
    ("*", r"/v1\.0/me/messages/[^/]+(/\$value|/move|/permanentDelete)?", messaggio),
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
