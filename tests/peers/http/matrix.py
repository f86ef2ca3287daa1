"""A Matrix home server stand-in speaking the client-server API's shapes, for the Matrix client's tests.

Users alice (password "segreta") and bob ("altra") on server name "localhost"; a login gives a new
token each time (a user "senzaid" gets no user_id, "senzatoken" no access_token); wrong passwords 403
M_FORBIDDEN; unknown tokens 401 M_UNKNOWN_TOKEN.
  GET  /.well-known/matrix/client       the scripted document (POST /_prova/wellknown {"stato", "corpo"})
  POST login, GET account/whoami, POST logout
  GET  sync                              since "sN"; the filter's timeline limit (limited, prev_batch);
                                         held until an event or the time-out (at most 10 s); state in
                                         the timeline; invites with invite_state; leave
  PUT  rooms/R/send/m.room.message/TXN  the same txn of the same token gives the same event
  POST join/R (id or alias), rooms/R/leave, createRoom (is_direct, invite)
Scripting: POST /_prova/azzera; POST /_prova/evento {"stanza", "evento"} adds a timeline event (a
member event changes membership); POST /_prova/stanza {"id", "alias"?, "membri"?}; POST
/_prova/copione {"percorso": regex, "risposte": [[status, body text, {headers}?], ...]} answers the
next matching requests as given; GET /altrove/... redirects to the HTTPS port's /dopo;
GET /grande/... streams 100 MB.
"""
import itertools
import json
import re
import threading
import time
import urllib.parse

API = "/_matrix/client/v3/"
UTENTI = {"alice": "segreta", "bob": "altra", "senzaid": "x", "senzatoken": "x"}
cond = threading.Condition()
S = {}


def azzera():
    with cond:
        S.clear()
        S.update(posizione=0, token={}, contatore=itertools.count(1), stanze={}, alias={}, txn={},
                 copioni=[], wellknown=(404, ""))
        cond.notify_all()


azzera()


def j(stato, valore, intestazioni=()):
    return stato, [("Content-Type", "application/json")] + list(intestazioni), json.dumps(valore).encode()


def errore(stato, codice, testo):
    return j(stato, {"errcode": codice, "error": testo})


def corpo_json(r):
    try:
        return json.loads((r.corpo or b"{}").decode() or "{}")
    except ValueError:
        return None


def stanza(rid):
    return S["stanze"].setdefault(rid, {"eventi": [], "membri": {}})


def aggiungi(rid, evento):
    """A timeline event; member events change the membership. Call with cond held."""
    S["posizione"] += 1
    evento = dict(evento)
    evento.setdefault("event_id", "$e%d" % S["posizione"])
    evento.setdefault("origin_server_ts", 1700000000000 + S["posizione"])
    st = stanza(rid)
    st["eventi"].append((S["posizione"], evento))
    if evento.get("type") == "m.room.member" and "state_key" in evento:
        st["membri"][evento["state_key"]] = (evento.get("content", {}).get("membership"), S["posizione"],
                                             evento.get("sender", ""))
    cond.notify_all()
    return evento["event_id"]


def utente(r):
    h = r.intestazioni.get("Authorization") or ""
    return S["token"].get(h[7:]) if h.startswith("Bearer ") else None


def sync_di(u, since, limite):
    rooms = {"join": {}, "invite": {}, "leave": {}}
    for rid, st in S["stanze"].items():
        stato, pos, mittente = st["membri"].get(u, (None, 0, ""))
        if stato == "join":
            nuovi = [e for p, e in st["eventi"] if p > since]
            if not nuovi:
                continue
            limited = len(nuovi) > limite
            carico = nuovi[-limite:] if limite else []
            linea = {"events": carico, "limited": limited}
            if limited:
                linea["prev_batch"] = "p%d" % since
            # The state before the carried timeline, when the client cannot know it yet (first
            # sync, a gap, a room joined since).
            stato_prima = {}
            if since == 0 or limited or pos > since:
                tenuti = {e["event_id"] for e in carico}
                for _, e in st["eventi"]:
                    if "state_key" in e and e["event_id"] not in tenuti:
                        stato_prima[(e["type"], e["state_key"])] = e
            rooms["join"][rid] = {"timeline": linea, "state": {"events": list(stato_prima.values())}}
        elif stato == "invite" and pos > since:
            rooms["invite"][rid] = {"invite_state": {"events": [
                {"type": "m.room.member", "state_key": u, "sender": mittente, "content": {"membership": "invite"}}]}}
        elif stato in ("leave", "ban") and pos > since:
            rooms["leave"][rid] = {"timeline": {"events": []}}
    return rooms


def sync(r):
    u = utente(r)
    if not u:
        return errore(401, "M_UNKNOWN_TOKEN", "Unknown token")
    since = int(r.query.get("since", ["s0"])[0][1:] or 0)
    filtro = json.loads(r.query.get("filter", ["{}"])[0])
    limite = filtro.get("room", {}).get("timeline", {}).get("limit", 10)
    attesa = min(int(r.query.get("timeout", ["0"])[0]), 10000) / 1000.0
    fine = time.time() + attesa
    with cond:
        while True:
            rooms = sync_di(u, since, limite)
            if any(rooms.values()) or "since" not in r.query or time.time() >= fine:
                break
            cond.wait(max(0.0, fine - time.time()))
        return j(200, {"next_batch": "s%d" % S["posizione"], "rooms": rooms})


def login(r):
    c = corpo_json(r) or {}
    nome = (c.get("identifier") or {}).get("user") or ""
    if nome.startswith("@") and ":" in nome:  # a full user id names the same user
        nome = nome[1:nome.index(":")]
    if c.get("type") != "m.login.password" or UTENTI.get(nome) != c.get("password"):
        return errore(403, "M_FORBIDDEN", "Invalid username or password")
    with cond:
        token = "tok-%s-%d" % (nome, next(S["contatore"]))
        S["token"][token] = "@%s:localhost" % nome
    if nome == "senzatoken":
        return j(200, {"user_id": "@senzatoken:localhost"})
    risposta = {"access_token": token, "device_id": "D1"}
    if nome != "senzaid":
        risposta["user_id"] = S["token"][token]
    return j(200, risposta)


def chiamata(r):
    p = r.percorso[len(API):]
    if r.metodo == "POST" and p == "login":
        return login(r)
    if r.metodo == "GET" and p == "sync":
        return sync(r)
    u = utente(r)
    if not u:
        return errore(401, "M_UNKNOWN_TOKEN", "Unknown token")
    if r.metodo == "GET" and p == "account/whoami":
        return j(200, {"user_id": u})
    if r.metodo == "POST" and p == "logout":
        with cond:
            S["token"].pop(r.intestazioni["Authorization"][7:], None)
        return 200, [], b""
    m = re.fullmatch(r"rooms/([^/]+)/send/m\.room\.message/([^/]+)", p)
    if r.metodo == "PUT" and m:
        rid, txn = urllib.parse.unquote(m.group(1)), m.group(2)
        with cond:
            if S["stanze"].get(rid, {}).get("membri", {}).get(u, (None,))[0] != "join":
                return errore(403, "M_FORBIDDEN", "not in room")
            chiave = (r.intestazioni["Authorization"], rid, txn)
            if chiave not in S["txn"]:
                S["txn"][chiave] = aggiungi(rid, {"type": "m.room.message", "sender": u, "content": corpo_json(r)})
            return j(200, {"event_id": S["txn"][chiave]})
    m = re.fullmatch(r"join/([^/]+)", p)
    if r.metodo == "POST" and m:
        rid = urllib.parse.unquote(m.group(1))
        with cond:
            rid = S["alias"].get(rid, rid)
            if rid not in S["stanze"]:
                return errore(404, "M_NOT_FOUND", "No such room")
            aggiungi(rid, {"type": "m.room.member", "state_key": u, "sender": u, "content": {"membership": "join"}})
        return j(200, {"room_id": rid})
    m = re.fullmatch(r"rooms/([^/]+)/leave", p)
    if r.metodo == "POST" and m:
        rid = urllib.parse.unquote(m.group(1))
        with cond:
            aggiungi(rid, {"type": "m.room.member", "state_key": u, "sender": u, "content": {"membership": "leave"}})
        return 200, [], b""
    if r.metodo == "POST" and p == "createRoom":
        c = corpo_json(r) or {}
        with cond:
            rid = "!r%d:localhost" % next(S["contatore"])
            aggiungi(rid, {"type": "m.room.member", "state_key": u, "sender": u, "content": {"membership": "join"}})
            for altro in c.get("invite", []):
                aggiungi(rid, {"type": "m.room.member", "state_key": altro, "sender": u,
                               "content": {"membership": "invite", "is_direct": c.get("is_direct", False)}})
        return j(200, {"room_id": rid})
    return errore(404, "M_UNRECOGNIZED", "Unrecognized request")


def prova(r):
    c = corpo_json(r) or {}
    comando = r.percorso.rsplit("/", 1)[1]
    with cond:
        if comando == "azzera":
            pass
        elif comando == "wellknown":
            S["wellknown"] = (c["stato"], c["corpo"])
        elif comando == "evento":
            aggiungi(c["stanza"], c["evento"])
        elif comando == "stanza":
            stanza(c["id"])
            if c.get("alias"):
                S["alias"][c["alias"]] = c["id"]
            for u in c.get("membri", []):
                aggiungi(c["id"], {"type": "m.room.member", "state_key": u, "sender": u,
                                   "content": {"membership": "join"}})
        elif comando == "copione":
            S["copioni"].append([re.compile(c["percorso"]), list(c["risposte"])])
    if comando == "azzera":
        azzera()
    return j(200, {})


def grande(r):
    pezzo = b" " * (1 << 20)
    return 200, [("Content-Type", "application/json"), ("Content-Length", str(100 << 20))], (pezzo for _ in range(100))


def instrada(r):
    if r.percorso.startswith("/_prova/"):
        return prova(r)
    with cond:
        for copione in S["copioni"]:
            if copione[0].fullmatch(r.percorso) and copione[1]:
                risposta = copione[1].pop(0)
                intestazioni = list((risposta[2] if len(risposta) > 2 else {}).items())
                return risposta[0], intestazioni, risposta[1].encode()
    if r.percorso == "/.well-known/matrix/client":
        stato, corpo = S["wellknown"]
        return stato, [("Content-Type", "application/json")], corpo.encode()
    if r.percorso.startswith("/altrove/"):
        porta = r.server.server_port
        return 302, [("Location", "http://localhost:%d/dopo%s" % (porta, r.percorso[len("/altrove"):]))], b""
    if r.percorso.startswith("/grande/"):
        return grande(r)
    if r.percorso.startswith(API):
        return chiamata(r)
    return 404, [], b"no"


ROTTE = [("*", r".*", instrada)]
