"""People and Graph contact pages for the address-book client's tests; the first path segment picks
the case, and every route wants "Bearer tok".

  GET /CASE/v1/people/me/connections    CASE: pagine (two pages by token), giro (the same token
                                        again and again), vuoto (an empty token), nessuno (no
                                        "connections"), tipi ("connections" an object), e401, e403
                                        (a 1,000-character body), e404
  REPORT /dav/libro/                    two cards without UID in one address-data (CDATA, LF line
                                        ends, default namespace), a response without address-data
  REPORT /dav/rotto/                    a multistatus cut short
  PROPFIND /dav/altrove/                a principal on another origin; at depth 1 two books, one of
                                        them on another origin
  GET /CASE/v1.0/me/contacts            CASE: pagine (two pages by next link on this origin),
                                        altrove (a next link to another host), giro (a link to
                                        itself), tipi ("value" a string), e401, e404
"""
import json


def risposta(stato, valore):
    return stato, [("Content-Type", "application/json")], json.dumps(valore).encode()


def errore(caso):
    if caso == "e403":
        return 403, [("Content-Type", "text/plain")], ("x" * 1000).encode()
    return risposta(int(caso[1:]), {"error": {"code": caso, "message": "no"}})


def google(r):
    caso = r.percorso.split("/")[1]
    if r.intestazioni.get("Authorization") != "Bearer tok":
        return risposta(401, {"error": {"code": 401}})
    if caso.startswith("e"):
        return errore(caso)
    token = (r.query.get("pageToken") or [""])[0]
    if caso == "nessuno":
        return risposta(200, {"totalPeople": 0})
    if caso == "tipi":
        return risposta(200, {"connections": {"a": 1}})
    uno = {"resourceName": "people/c1", "names": [{"displayName": ""}, {"displayName": "Anna Rossi"}],
           "emailAddresses": [{"value": "anna@x.example"}, {"value": "anna@x.example"}, {"value": 7},
                              {"value": "a2@x.example"}],
           "phoneNumbers": [{"value": "+39 1"}], "organizations": [{"name": "Ditta"}],
           "nicknames": [{"value": "Annina"}]}
    solo_nome = {"resourceName": "people/c2", "names": [{"displayName": "Senza Indirizzo"}]}
    niente = {"resourceName": "people/c3", "phoneNumbers": [{"value": "5"}]}
    strano = ["non", "un", "oggetto"]
    if caso == "pagine":
        if token == "":
            return risposta(200, {"connections": [uno, solo_nome, niente, strano], "nextPageToken": "t/2+"})
        if token == "t/2+":
            return risposta(200, {"connections": [{"resourceName": "people/c4",
                                                   "emailAddresses": [{"value": "b@x.example"}]}]})
        return risposta(400, {"error": "token " + token})
    if caso == "giro":
        return risposta(200, {"connections": [uno], "nextPageToken": "sempre"})
    if caso == "vuoto":
        return risposta(200, {"connections": [uno], "nextPageToken": ""})
    return risposta(404, {})


def graph(r):
    caso = r.percorso.split("/")[1]
    if r.intestazioni.get("Authorization") != "Bearer tok":
        return risposta(401, {"error": {"code": "InvalidAuthenticationToken"}})
    if caso.startswith("e"):
        return errore(caso)
    base = "http://%s/%s/v1.0/me/contacts" % (r.intestazioni["Host"], caso)
    pagina = (r.query.get("p") or ["1"])[0]
    uno = {"id": "m1", "displayName": "Bea", "emailAddresses": [{"address": "bea@x.example", "name": "Bea"}],
           "mobilePhone": "333", "businessPhones": ["1", "1"], "homePhones": ["2", 3], "companyName": "Ditta",
           "nickName": None}
    if caso == "tipi":
        return risposta(200, {"value": "no"})
    if caso == "pagine":
        if pagina == "1":
            return risposta(200, {"value": [uno], "@odata.nextLink": base + "?p=2"})
        return risposta(200, {"value": [{"id": "m2"}]})
    if caso == "altrove":
        return risposta(200, {"value": [uno], "@odata.nextLink": "http://altro.example/v1.0/me/contacts?p=2"})
    if caso == "giro":
        return risposta(200, {"value": [uno], "@odata.nextLink": base + "?p=1"})
    return risposta(404, {})


def xml(testo):
    return 207, [("Content-Type", "application/xml; charset=utf-8")], testo.encode()


def libro(r):
    carte = ("BEGIN:VCARD\nVERSION:3.0\nFN:Uno Senza\nEMAIL:uno@x.example\nEND:VCARD\n"
             "BEGIN:VCARD\nVERSION:3.0\nFN:Due Senza\nEMAIL:due@x.example\nTEL:12\nORG:Ditta;Reparto\n"
             "NICKNAME:Duetto\nEND:VCARD\n")
    return xml('<?xml version="1.0"?><multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">'
               '<response><href>/dav/libro/doppia.vcf</href><propstat><prop><getetag>"1"</getetag>'
               '<C:address-data><![CDATA[' + carte + ']]></C:address-data></prop></propstat></response>'
               '<response><href>/dav/libro/</href><propstat><prop><getetag>"2"</getetag></prop></propstat>'
               '</response></multistatus>')


def rotto(r):
    return xml('<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"><d:response><d:href>/x')


def altrove(r):
    if r.intestazioni.get("Depth") == "0":
        return xml('<d:multistatus xmlns:d="DAV:"><d:response><d:href>/dav/altrove/</d:href><d:propstat><d:prop>'
                   '<d:current-user-principal><d:href>http://altro.example/p/</d:href></d:current-user-principal>'
                   '</d:prop></d:propstat></d:response></d:multistatus>')
    libro = ('<d:response><d:href>%s</d:href><d:propstat><d:prop><d:resourcetype><d:collection/><c:addressbook/>'
             '</d:resourcetype></d:prop></d:propstat></d:response>')
    return xml('<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav">'
               + libro % "http://altro.example/dav/fuori/" + libro % "/dav/altrove/Contatti%20lavoro/"
               + '<d:response><d:href>/dav/altrove/cal/</d:href><d:propstat><d:prop><d:resourcetype>'
               '<d:collection/></d:resourcetype></d:prop></d:propstat></d:response></d:multistatus>')


ROTTE = [
    ("REPORT", r"/dav/libro/", libro),
    ("REPORT", r"/dav/rotto/", rotto),
    ("PROPFIND", r"/dav/altrove/", altrove),
    ("GET", r"/[a-z0-9]+/v1/people/me/connections", google),
    ("GET", r"/[a-z0-9]+/v1\.0/me/contacts", graph),
]
