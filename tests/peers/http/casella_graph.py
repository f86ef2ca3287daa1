"""A Microsoft Graph mailbox with state, for the mail engine's tests of Graph accounts.

The mailbox, in the service's shapes under /v1.0/me (a Bearer token is required; 401 otherwise):
  GET  /me                                     the address
  GET  /me/mailFolders/WELLKNOWN               the folder of that well-known name, else 404
  GET|POST /me/mailFolders, .../ID/childFolders  the top level or the children (pages of 2); a new folder
  PATCH|DELETE /me/mailFolders/ID              rename; delete with children and mail
  GET  /me/mailFolders/ID/messages/delta       the folder's feed in pages of 2: everything, or with
                                               $deltatoken=N what changed or left since change N;
                                               a token that is not a number answers 410
  GET  /me/messages/ID/$value                  the MIME
  PATCH /me/messages/ID                        isRead, flag, categories
  POST /me/messages/ID/move                    a new id ("ID.m") in the destination
  POST /me/messages/ID/permanentDelete         gone (404 when it was not there)
  POST /me/messages                            a draft from base64 MIME, in the drafts folder
  POST /me/sendMail                            kept in the sent list
The test drives it under /prova (no token needed):
  POST /prova/imposta {cartelle, messaggi, token}  a new mailbox (folders: id, nome, padre, nota)
  POST /prova/messaggio {id, cartella, letto, contrassegnato, mime}  added or changed on the server
  POST /prova/elimina {id}      gone with a removal in its folder's feed
  POST /prova/dimentica {id}    gone without a trace in the feed (only a full listing shows it)
  POST /prova/guasto {metodo, percorso (regex), stato, volte, altrove}  the next matching requests
                                fail with that status, or (altrove) answer a page whose next link
                                is on another origin
  POST /prova/token {token}     the token accepted from now on
  GET  /prova/stato             folders, messages (without MIME), categories, sent mail
"""
import base64
import json
import re
import threading

BLOCCO = threading.Lock()
S = {}


def azzera(dati):
    S.clear()
    S.update(token=dati.get("token", "tok-1"), seq=0, eventi=[], guasti=[], inviati=[], nuove=0,
             cartelle={c["id"]: dict(c) for c in dati.get("cartelle", [])}, messaggi={})
    for m in dati.get("messaggi", []):
        metti(m)


def metti(m):
    vecchio = S["messaggi"].get(m["id"])
    nuovo = dict(vecchio or {"letto": False, "contrassegnato": False, "categorie": [], "mime": ""})
    nuovo.update({k: v for k, v in m.items() if k != "id"})
    if vecchio and vecchio["cartella"] != nuovo["cartella"]:
        evento(vecchio["cartella"], m["id"])
    S["messaggi"][m["id"]] = nuovo
    evento(nuovo["cartella"], m["id"])


def evento(cartella, id_):
    S["seq"] += 1
    S["eventi"].append((S["seq"], cartella, id_))


def togli(id_, traccia=True):
    m = S["messaggi"].pop(id_, None)
    if m and traccia:
        evento(m["cartella"], id_)
    return m


azzera({})


def json_(stato, valore):
    return stato, [("Content-Type", "application/json")], json.dumps(valore).encode()


def errore(stato, messaggio="errore di prova"):
    return json_(stato, {"error": {"code": "Prova", "message": messaggio}})


def corpo(r):
    return json.loads(r.corpo or b"{}")


def controllo(r):
    azione = r.percorso.rsplit("/", 1)[1]
    with BLOCCO:
        if azione == "stato":
            return json_(200, {"cartelle": list(S["cartelle"].values()), "inviati": S["inviati"],
                               "messaggi": {k: {c: v for c, v in m.items() if c != "mime"}
                                            for k, m in S["messaggi"].items()}})
        d = corpo(r)
        if azione == "imposta":
            azzera(d)
        elif azione == "messaggio":
            metti(d)
        elif azione == "elimina":
            togli(d["id"])
        elif azione == "dimentica":
            togli(d["id"], False)
        elif azione == "guasto":
            S["guasti"].append(dict(d, volte=d.get("volte", 1)))
        elif azione == "token":
            S["token"] = d["token"]
        return json_(200, {})


def guasto(r):
    for g in S["guasti"]:
        if g["volte"] > 0 and g.get("metodo", r.metodo) == r.metodo and re.fullmatch(g["percorso"], r.percorso):
            g["volte"] -= 1
            if g.get("altrove"):
                porta = r.intestazioni["Host"].rsplit(":", 1)[1]
                return json_(200, {"value": [], "@odata.nextLink": "http://localhost:%s%s" % (porta, r.percorso)})
            return errore(g["stato"])
    return None


def pagine(r, elementi, base, fine):
    inizio = int(r.query.get("$skiptoken", ["0"])[0])
    p = {"value": elementi[inizio:inizio + 2]}
    if inizio + 2 < len(elementi):
        resto = "&".join("%s=%s" % (k, v[0]) for k, v in r.query.items() if k != "$skiptoken")
        p["@odata.nextLink"] = base + "?" + (resto + "&" if resto else "") + "$skiptoken=%d" % (inizio + 2)
    else:
        p.update(fine)
    return json_(200, p)


def host(r):
    return "http://%s" % r.intestazioni["Host"]


def vista_cartella(c):
    figli = sum(1 for x in S["cartelle"].values() if x.get("padre") == c["id"])
    return {"id": c["id"], "displayName": c["nome"], "parentFolderId": c.get("padre") or "RADICE",
            "childFolderCount": figli}


def vista_messaggio(id_, m):
    return {"id": id_, "isRead": m["letto"], "flag": {"flagStatus": "flagged" if m["contrassegnato"] else "notFlagged"}}


def cartelle(r):
    parti = r.percorso.split("/")
    padre = parti[4] if len(parti) > 5 else None
    if r.metodo == "POST":
        S["nuove"] += 1
        c = {"id": "F-nuova-%d" % S["nuove"], "nome": corpo(r)["displayName"], "padre": padre}
        S["cartelle"][c["id"]] = c
        return json_(201, vista_cartella(c))
    if padre and padre not in S["cartelle"]:
        return errore(404, "cartella inesistente")
    elenco = [vista_cartella(c) for c in S["cartelle"].values() if c.get("padre") == padre]
    return pagine(r, elenco, host(r) + r.percorso, {})


def cartella(r):
    nome = r.percorso.split("/")[4]
    for c in S["cartelle"].values():
        if c.get("nota") == nome:
            return json_(200, {"id": c["id"]})
    c = S["cartelle"].get(nome)
    if not c:
        return errore(404, "cartella inesistente")
    if r.metodo == "PATCH":
        c["nome"] = corpo(r)["displayName"]
        return json_(200, vista_cartella(c))
    if r.metodo == "DELETE":
        via = {nome}
        while True:
            altre = {x["id"] for x in S["cartelle"].values() if x.get("padre") in via} - via
            if not altre:
                break
            via |= altre
        for x in via:
            del S["cartelle"][x]
        for id_ in [k for k, m in S["messaggi"].items() if m["cartella"] in via]:
            togli(id_)
        return 204, [], b""
    return json_(200, vista_cartella(c))


def delta(r):
    cartella = r.percorso.split("/")[4]
    if cartella not in S["cartelle"]:
        return errore(404, "cartella inesistente")
    base = host(r) + r.percorso
    token = r.query.get("$deltatoken", [None])[0]
    if token is None:
        elementi = [vista_messaggio(k, m) for k, m in S["messaggi"].items() if m["cartella"] == cartella]
    elif not token.isdigit():
        return errore(410, "delta token scaduto")
    else:
        elementi, visti = [], set()
        for seq, c, id_ in S["eventi"]:
            if seq <= int(token) or c != cartella or id_ in visti:
                continue
            visti.add(id_)
            m = S["messaggi"].get(id_)
            if m and m["cartella"] == cartella:
                elementi.append(vista_messaggio(id_, m))
            else:
                elementi.append({"id": id_, "@removed": {"reason": "deleted"}})
    return pagine(r, elementi, base, {"@odata.deltaLink": base + "?$deltatoken=%d" % S["seq"]})


def messaggio(r):
    parti = r.percorso.split("/")
    id_ = parti[4]
    m = S["messaggi"].get(id_)
    if not m:
        return errore(404, "messaggio inesistente")
    coda = parti[5] if len(parti) > 5 else ""
    if coda == "$value":
        return 200, [("Content-Type", "text/plain")], m["mime"].encode()
    if coda == "move":
        destinazione = corpo(r)["destinationId"]
        for c in S["cartelle"].values():
            if c.get("nota") == destinazione:
                destinazione = c["id"]
        if destinazione not in S["cartelle"]:
            return errore(400, "destinazione inesistente")
        togli(id_)
        metti(dict(m, id=id_ + ".m", cartella=destinazione))
        return json_(201, {"id": id_ + ".m"})
    if coda == "permanentDelete":
        togli(id_)
        return 204, [], b""
    if r.metodo == "PATCH":
        d = corpo(r)
        cambi = {"id": id_}
        if "isRead" in d:
            cambi["letto"] = d["isRead"]
        if "flag" in d:
            cambi["contrassegnato"] = d["flag"]["flagStatus"] == "flagged"
        if "categories" in d:
            cambi["categorie"] = d["categories"]
        metti(cambi)
        return json_(200, vista_messaggio(id_, S["messaggi"][id_]))
    return json_(200, vista_messaggio(id_, m))


def bozza(r):
    bozze = next((c["id"] for c in S["cartelle"].values() if c.get("nota") == "drafts"), None)
    S["nuove"] += 1
    id_ = "D-%d" % S["nuove"]
    metti({"id": id_, "cartella": bozze, "mime": base64.b64decode(r.corpo).decode("utf-8", "replace")})
    return json_(201, {"id": id_})


def invia(r):
    S["inviati"].append(base64.b64decode(r.corpo).decode("utf-8", "replace"))
    return 202, [], b""


def me(r):
    return json_(200, {"mail": "utente@esempio.it"})


GRAPH = [
    ("GET", r"/v1\.0/me", me),
    ("*", r"/v1\.0/me/mailFolders(/[^/]+/childFolders)?", cartelle),
    ("GET", r"/v1\.0/me/mailFolders/[^/]+/messages/delta", delta),
    ("*", r"/v1\.0/me/mailFolders/[^/]+", cartella),
    ("POST", r"/v1\.0/me/messages", bozza),
    ("POST", r"/v1\.0/me/sendMail", invia),
    ("*", r"/v1\.0/me/messages/[^/]+(/\$value|/move|/permanentDelete)?", messaggio),
]


def graph(r):
    with BLOCCO:
        if r.intestazioni.get("Authorization") != "Bearer " + S["token"]:
            return errore(401, "token non valido")
        g = guasto(r)
        if g:
            return g
        for metodo, regex, funzione in GRAPH:
            if metodo in ("*", r.metodo) and re.fullmatch(regex, r.percorso):
                return funzione(r)
    return errore(404, "percorso sconosciuto: " + r.metodo + " " + r.percorso)


ROTTE = [
    ("*", r"/prova/\w+", controllo),
    ("*", r"/v1\.0/.*", graph),
]
