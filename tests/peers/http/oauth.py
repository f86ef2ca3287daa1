"""Routes for the OAuth 2 tests: a token endpoint whose answers each test scripts.

POST /token/NAME answers with the file token-NAME.txt of the server folder: the status on the first
line, the body after it. The test checks the recorded forms itself.
"""
import os


def token(r):
    nome = r.percorso.rsplit("/", 1)[1]
    with open(os.path.join(r.server.cartella, "token-" + nome + ".txt"), "rb") as f:
        dati = f.read()
    stato, _, corpo = dati.partition(b"\n")
    return int(stato), [("Content-Type", "application/json")], corpo


ROTTE = [("POST", r"/token/[A-Za-z0-9_-]+", token)]
