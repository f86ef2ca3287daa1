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
whose arguments hold "rispondi" gets that text as the whole answer body.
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


def api(r):
    if r.intestazioni.get("Authorization", "") not in (BASIC, BEARER):
        return 401, [], b""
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
    return 200, [("Content-Type", "application/json")], json.dumps({"methodResponses": risposte, "sessionState": "s1"}).encode()


def scarica(r):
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
