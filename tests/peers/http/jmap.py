"""A scripted JMAP server: canned sessions and method answers for the JMAP client's tests.

The first path segment names the scenario: /SCENARIO/.well-known/jmap redirects to the session at
/SCENARIO/sessione, whose apiUrl, downloadUrl and uploadUrl stay under /SCENARIO/.
  basico     accepts Basic utente:segreto only        portatore  accepts Bearer segreto only
  chiuso     refuses everything with 401              rotto      answers 500 with a 250-character body
  vuoto      answers 500 with an empty body           estraneo   gives an apiUrl of another origin
  senzaapi   has no apiUrl                            senzaposta has no mail account
  ridotto    no submission, relative URLs without their leading slash, no downloadUrl
The API answers each call by its method name: Identity/get lists identities, Prova/eco echoes its
arguments, Prova/errore gives an unknownMethod error, Prova/nudo an error without type; a call
whose arguments hold "rispondi" gets that text as the whole answer body. Mailbox/get gives a fixed
tree. Email/query pages by scenario:
  pagine     200 ids a page, total 450          senzatotale 200 ids a page up to 600, no total
  corto      200 ids a page up to 300, total 450
  ripete     the same 3 ids on every page        (others)    no email
  trenta...  (any scenario named so) 50 ids SCENARIO-0 to -49, total 50; its Email/changes creates
             the same 50 from any state; its 31st download answers 500, every other one a message
             named after its blob; each such scenario counts its own downloads
Email/get reads any id ("-nb" ids have no blobId, "-x" ids are not found), "#ids" included.
Email/changes by scenario:
  modifiche  s0: a, b created, c updated, more; s1: c, a updated, b destroyed
  molte      1251 created, 11 of them updated again, the last 50 destroyed
  infinite   nothing, always more, newState counts the calls
  senzastato no newState                         noncalcola  cannotCalculateChanges
Writes: Email/set refuses to update "negato" (forbidden), destroys "sparito" as notFound and
refuses "bloccato"; Mailbox/set creates "MB-name" except names "rifiutata" (created null,
invalidProperties) and "muta" (no answer for it), refuses to rename "M9", destroys "sparito" as
notFound; Email/import gives "E-" + blobId except into "Mrifiuta" (overQuota);
EmailSubmission/set refuses envelopes with rifiutato@esempio.it (forbiddenToSend).
"""
import base64
import json

BASIC = "Basic " + base64.b64encode(b"utente:segreto").decode()
BEARER = "Bearer segreto"


def ammesso(scenario, r):
    a = r.intestazioni.get("Authorization", "")
    if scenario == "portatore":
        return a == BEARER
    if scenario == "chiuso":
        return False
    return a == BASIC or (scenario != "basico" and a == BEARER)


def noto(r):
    scenario = r.percorso.split("/")[1]
    return 301, [("Location", "/%s/sessione" % scenario)], b""


def sessione(r):
    scenario = r.percorso.split("/")[1]
    if scenario == "rotto":
        return 500, [], b"x" * 250
    if scenario == "vuoto":
        return 500, [], b""
    if not ammesso(scenario, r):
        return 401, [("WWW-Authenticate", 'Basic realm="jmap"')], ("negato a " + scenario).encode()
    s = {
        "capabilities": {"urn:ietf:params:jmap:core": {}, "urn:ietf:params:jmap:mail": {},
                         "urn:ietf:params:jmap:submission": {}},
        "accounts": {"A1": {"name": "utente"}},
        "primaryAccounts": {"urn:ietf:params:jmap:mail": "A1"},
        "apiUrl": "/%s/api/" % scenario,
        "downloadUrl": "/%s/scarica/{accountId}/{blobId}/{name}?type={type}" % scenario,
        "uploadUrl": "/%s/carica/{accountId}/" % scenario,
        "state": "s1",
    }
    if scenario == "estraneo":
        host = r.intestazioni.get("Host", "").split(":")[-1]
        s["apiUrl"] = "http://localhost:%s/%s/api/" % (host, scenario)
    elif scenario == "senzaapi":
        del s["apiUrl"]
    elif scenario == "senzaposta":
        s["primaryAccounts"] = {"urn:ietf:params:jmap:contacts": "A1"}
    elif scenario == "ridotto":
        del s["capabilities"]["urn:ietf:params:jmap:submission"]
        del s["downloadUrl"]
        s["apiUrl"] = "%s/api/" % scenario
    return 200, [("Content-Type", "application/json")], json.dumps(s).encode()


CASELLE = [
    {"id": "M1", "name": "Inbox", "parentId": None, "role": "inbox"},
    {"id": "M2", "parentId": "M1", "role": None},
    {"name": "senza id"},
    {"id": "M3", "name": "Inviata", "role": "sent", "parentId": 7},
]


def pagina(scenario, posizione, limite):
    if scenario == "pagine":
        return {"ids": ["e%d" % i for i in range(posizione, min(posizione + min(limite, 200), 450))], "total": 450}
    if scenario == "senzatotale":
        return {"ids": ["e%d" % i for i in range(posizione, min(posizione + min(limite, 200), 600))]}
    if scenario == "corto":
        return {"ids": ["e%d" % i for i in range(posizione, min(posizione + min(limite, 200), 300))], "total": 450}
    if scenario == "ripete":
        return {"ids": ["e1", "e2", "e3"], "total": 1000}
    if scenario.startswith("trenta"):
        return {"ids": trenta(scenario)[posizione:posizione + min(limite, 200)], "total": 50}
    return {"ids": [], "total": 0}


def trenta(scenario):
    return ["%s-%d" % (scenario, i) for i in range(50)]


scaricati = {}


def email(i):
    e = {"id": i, "blobId": "b" + i, "mailboxIds": {"M1": True, "M2": False}, "keywords": {"$seen": True, "$flagged": False}}
    if i.endswith("-nb"):
        del e["blobId"]
    return e


def modifiche(scenario, da):
    if scenario == "modifiche":
        if da == "s0":
            return {"oldState": da, "newState": "s1", "hasMoreChanges": True, "created": ["a", "b", None], "updated": ["c"], "destroyed": []}
        return {"oldState": da, "newState": "s2", "hasMoreChanges": False, "created": [], "updated": ["c", "a"], "destroyed": ["b"]}
    if scenario == "molte":
        creati = ["c%d" % i for i in range(1251)]
        return {"newState": "s1", "hasMoreChanges": False, "created": creati, "updated": creati[:11], "destroyed": creati[1201:]}
    if scenario.startswith("trenta"):
        return {"newState": "s-" + scenario, "hasMoreChanges": False, "created": trenta(scenario), "updated": [], "destroyed": []}
    if scenario == "infinite":
        n = int(da[1:]) if da[1:].isdigit() else 0
        return {"newState": "n%d" % (n + 1), "hasMoreChanges": True, "created": [], "updated": [], "destroyed": []}
    return {"hasMoreChanges": False, "created": ["a"]}


def api(r):
    if r.intestazioni.get("Authorization", "") not in (BASIC, BEARER):
        return 401, [], b""
    scenario = r.percorso.split("/")[1]
    busta = json.loads(r.corpo)
    risposte = []
    for metodo, argomenti, id_chiamata in busta["methodCalls"]:
        if "rispondi" in argomenti:
            return 200, [("Content-Type", "application/json")], argomenti["rispondi"].encode()
        if metodo == "Identity/get":
            risposte.append([metodo, {"accountId": argomenti["accountId"], "state": "i1", "list": [
                {"id": "I1", "name": "Utente", "email": "utente@esempio.it"},
                {"name": "senza id", "email": "x@esempio.it"},
                {"id": "I2", "name": "Senza indirizzo"}], "notFound": []}, id_chiamata])
        elif metodo == "Prova/eco":
            risposte.append([metodo, argomenti, id_chiamata])
        elif metodo == "Prova/errore":
            risposte.append(["error", {"type": "unknownMethod", "description": "non so"}, id_chiamata])
        elif metodo == "Prova/nudo":
            risposte.append(["error", {}, id_chiamata])
        elif metodo == "Mailbox/get":
            risposte.append([metodo, {"accountId": "A1", "state": "m1", "list": CASELLE, "notFound": []}, id_chiamata])
        elif metodo == "Email/query":
            risposte.append([metodo, dict(pagina(scenario, argomenti["position"], argomenti["limit"]),
                                          accountId="A1", queryState="q1", position=argomenti["position"]), id_chiamata])
        elif metodo == "Email/get":
            if "#ids" in argomenti:
                rif = argomenti["#ids"]
                ids = next(a for m, a, c in risposte if c == rif["resultOf"])["ids"]
            else:
                ids = argomenti["ids"]
            risposte.append([metodo, {"accountId": "A1", "state": "st-" + scenario,
                                      "list": [email(i) for i in ids if not i.endswith("-x")],
                                      "notFound": [i for i in ids if i.endswith("-x")]}, id_chiamata])
        elif metodo == "Email/set":
            a = {"accountId": "A1", "updated": {}, "destroyed": [], "notUpdated": {}, "notDestroyed": {}}
            for i in argomenti.get("update", {}):
                if i == "negato":
                    a["notUpdated"][i] = {"type": "forbidden", "description": "sola lettura"}
                else:
                    a["updated"][i] = None
            for i in argomenti.get("destroy", []):
                if i == "sparito":
                    a["notDestroyed"][i] = {"type": "notFound"}
                elif i == "bloccato":
                    a["notDestroyed"][i] = {"type": "forbidden"}
                else:
                    a["destroyed"].append(i)
            risposte.append([metodo, a, id_chiamata])
        elif metodo == "Mailbox/set":
            a = {"accountId": "A1"}
            for c, m in argomenti.get("create", {}).items():
                if m["name"] == "rifiutata":
                    a["created"] = None
                    a["notCreated"] = {c: {"type": "invalidProperties", "description": "nome non valido"}}
                elif m["name"] != "muta":
                    a["created"] = {c: {"id": "MB-" + m["name"]}}
            for i in argomenti.get("update", {}):
                if i == "M9":
                    a["notUpdated"] = {i: {"type": "invalidProperties", "description": "nome doppio"}}
            for i in argomenti.get("destroy", []):
                if i == "sparito":
                    a["notDestroyed"] = {i: {"type": "notFound"}}
            risposte.append([metodo, a, id_chiamata])
        elif metodo == "Email/import":
            a = {"accountId": "A1", "created": {}, "notCreated": {}}
            for c, e in argomenti["emails"].items():
                if "Mrifiuta" in e["mailboxIds"]:
                    a["notCreated"][c] = {"type": "overQuota"}
                else:
                    a["created"][c] = {"id": "E-" + e["blobId"], "blobId": e["blobId"]}
            risposte.append([metodo, a, id_chiamata])
        elif metodo == "EmailSubmission/set":
            a = {"accountId": "A1"}
            for c, s in argomenti["create"].items():
                if any(x["email"] == "rifiutato@esempio.it" for x in s["envelope"]["rcptTo"]):
                    a["notCreated"] = {c: {"type": "forbiddenToSend", "description": "no"}}
                else:
                    a["created"] = {c: {"id": "S1", "undoStatus": "final"}}
            risposte.append([metodo, a, id_chiamata])
        elif metodo == "Email/changes":
            if scenario == "noncalcola":
                risposte.append(["error", {"type": "cannotCalculateChanges"}, id_chiamata])
            else:
                risposte.append([metodo, dict(modifiche(scenario, argomenti["sinceState"]), accountId="A1"), id_chiamata])
    return 200, [("Content-Type", "application/json")], json.dumps({"methodResponses": risposte, "sessionState": "s1"}).encode()


def scarica(r):
    scenario = r.percorso.split("/")[1]
    if scenario.startswith("trenta"):
        scaricati[scenario] = scaricati.get(scenario, 0) + 1
        if scaricati[scenario] == 31:
            return 500, [], b"guasto"
        blob = r.percorso.split("/")[4]
        return 200, [("Content-Type", "message/rfc822")], (
            "Subject: %s\r\nMessage-ID: <%s@esempio.it>\r\n\r\ncorpo\r\n" % (blob, blob)).encode()
    return 200, [("Content-Type", "message/rfc822")], b"Subject: scaricato\r\n\r\ncorpo\r\n"


def carica(r):
    if r.percorso.split("/")[1] == "ridotto":
        return 201, [("Content-Type", "application/json")], b'{"type": "message/rfc822"}'
    return 201, [("Content-Type", "application/json")], json.dumps(
        {"accountId": "A1", "blobId": "B-%d" % len(r.corpo), "type": "message/rfc822", "size": len(r.corpo)}).encode()


ROTTE = [
    ("GET", r"/\w+/\.well-known/jmap", noto),
    ("GET", r"/\w+/sessione", sessione),
    ("POST", r"/\w+/api/", api),
    ("GET", r"/\w+/scarica/.*", scarica),
    ("POST", r"/\w+/carica/.*", carica),
]
