"""Microsoft Graph's Teams chat calls under /v1.0, scripted per test, for the Teams chat tests.

Any "Bearer tok..." token is the user U1 (utente@esempio.it); another gets 401.
  GET  /v1.0/me                          id, mail, userPrincipalName
  GET  /v1.0/me/chats?$expand=members&$top=N   pages of N chats, the next link absolute, in the
                                         order the chats were added
  GET  /v1.0/me/chats/C/messages?$top=N  the newest N messages, newest first
  POST /v1.0/chats/C/messages            a text message of U1 (contentType must be "text")
  POST /v1.0/chats                       the one-to-one chat of two members given by
                                         "user@odata.bind" ("BASE/users('X')"), found or made; 400 else
Scripting: POST /_prova/azzera; POST /_prova/chat {chat object, "members" included}; POST
/_prova/messaggio {"chat", message object} (its "id" and "createdDateTime" filled when missing;
the chat's lastUpdatedDateTime moves with it unless "ferma" is true); POST /_prova/rifiuta {"percorso":
regex, "stato", "volte"} answers the next matching requests with that status and an error object;
POST /_prova/giro {} makes the chat list's next link point to itself.
"""
import json
import re
import threading
import urllib.parse

lock = threading.Lock()
S = {}


def azzera():
    S.clear()
    S.update(chat=[], messaggi={}, contatore=0, rifiuti=[], giro=False)


azzera()


def j(stato, valore):
    return stato, [("Content-Type", "application/json")], json.dumps(valore).encode()


def errore(stato, codice, testo):
    return j(stato, {"error": {"code": codice, "message": testo}})


def ora(n):
    return "2024-03-01T10:%02d:%02d.000Z" % (n // 60 % 60, n % 60)


def prossimo():
    S["contatore"] += 1
    return S["contatore"]


def chat_di(cid):
    for c in S["chat"]:
        if c["id"] == cid:
            return c
    return None


def me(r):
    return j(200, {"id": "U1", "mail": "utente@esempio.it", "userPrincipalName": "utente@esempio.it"})


def chats(r):
    top = int(r.query.get("$top", ["20"])[0])
    da = int(r.query.get("$skiptoken", ["0"])[0])
    pagina = {"value": S["chat"][da:da + top]}
    if da + top < len(S["chat"]) or S["giro"]:
        porta = r.server.server_port
        dopo = da if S["giro"] else da + top
        pagina["@odata.nextLink"] = "http://127.0.0.1:%d/v1.0/me/chats?$expand=members&$top=%d&$skiptoken=%d" % (
            porta, top, dopo)
    return j(200, pagina)


def messaggi(r, cid):
    top = int(r.query.get("$top", ["20"])[0])
    tutti = S["messaggi"].get(cid, [])
    return j(200, {"value": list(reversed(tutti))[:top]})


def aggiungi(cid, m, ferma=False):
    n = prossimo()
    m = dict(m)
    m.setdefault("id", "m%d" % n)
    m.setdefault("createdDateTime", ora(n))
    S["messaggi"].setdefault(cid, []).append(m)
    c = chat_di(cid)
    if c is not None and not ferma:
        c["lastUpdatedDateTime"] = m["createdDateTime"]
    return m


def scrivi(r, cid):
    corpo = json.loads(r.corpo or b"{}")
    body = corpo.get("body") or {}
    if body.get("contentType") != "text" or not isinstance(body.get("content"), str):
        return errore(400, "BadRequest", "body")
    if chat_di(cid) is None:
        return errore(404, "NotFound", "chat")
    m = aggiungi(cid, {"messageType": "message", "from": {"user": {"id": "U1", "displayName": "Utente"}},
                       "body": {"contentType": "text", "content": body["content"]}})
    return j(201, {"id": m["id"]})


def nuova(r):
    try:
        corpo = json.loads(r.corpo or b"{}")
    except ValueError:
        return errore(400, "BadRequest", "json")
    membri = corpo.get("members") or []
    utenti = []
    for m in membri:
        legame = m.get("user@odata.bind", "")
        trovato = re.fullmatch(r".*/users\('((?:[^']|'')*)'\)", legame)
        if (m.get("@odata.type") != "#microsoft.graph.aadUserConversationMember" or m.get("roles") != ["owner"]
                or not trovato):
            return errore(400, "BadRequest", "member")
        utenti.append(trovato.group(1).replace("''", "'"))
    if corpo.get("chatType") != "oneOnOne" or len(utenti) != 2 or utenti[0] != "U1":
        return errore(400, "BadRequest", "chat")
    altro = utenti[1]
    for c in S["chat"]:
        if c.get("chatType") == "oneOnOne" and c.get("_con") == altro:
            return j(201, {"id": c["id"]})
    cid = "19:%s_U1@unq.gbl.spaces" % altro
    S["chat"].append({"id": cid, "chatType": "oneOnOne", "_con": altro, "topic": None,
                      "members": [{"userId": "U1", "displayName": "Utente"},
                                  {"userId": "X-" + altro, "displayName": altro}]})
    return j(201, {"id": cid})


def prova(r):
    c = json.loads(r.corpo or b"{}")
    comando = r.percorso.rsplit("/", 1)[1]
    if comando == "azzera":
        azzera()
    elif comando == "chat":
        S["chat"].append(c)
    elif comando == "messaggio":
        aggiungi(c["chat"], c["messaggio"], c.get("ferma", False))
    elif comando == "rifiuta":
        S["rifiuti"].append([re.compile(c["percorso"]), c["stato"], c.get("volte", 1)])
    elif comando == "giro":
        S["giro"] = True
    return j(200, {})


def instrada(r):
    if r.percorso.startswith("/_prova/"):
        with lock:
            return prova(r)
    with lock:
        for rifiuto in S["rifiuti"]:
            if rifiuto[2] > 0 and rifiuto[0].fullmatch(r.percorso):
                rifiuto[2] -= 1
                return errore(rifiuto[1], "Forbidden" if rifiuto[1] == 403 else "Errore", "rifiutato")
        if not (r.intestazioni.get("Authorization") or "").startswith("Bearer tok"):
            return errore(401, "InvalidAuthenticationToken", "Access token is empty.")
        p = urllib.parse.unquote(r.percorso)
        if r.metodo == "GET" and p == "/v1.0/me":
            return me(r)
        if r.metodo == "GET" and p == "/v1.0/me/chats":
            return chats(r)
        m = re.fullmatch(r"/v1\.0/me/chats/(.+)/messages", p)
        if r.metodo == "GET" and m:
            return messaggi(r, m.group(1))
        m = re.fullmatch(r"/v1\.0/chats/(.+)/messages", p)
        if r.metodo == "POST" and m:
            return scrivi(r, m.group(1))
        if r.metodo == "POST" and p == "/v1.0/chats":
            return nuova(r)
    return errore(404, "NotFound", "no")


ROTTE = [("*", r"/_prova/.*", instrada), ("*", r"/v1\.0/.*", instrada)]
