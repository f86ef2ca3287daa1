#!/usr/bin/env python3
"""The calls between the mail engine's parts, read from the owner's wiring, and the loops among them.

A part calls the parts its constructor is given; given the owner itself as one of the small
interfaces, it calls what the owner's answers to that interface call. Printed: each part with the
parts it may call, the groups of parts that may call each other round, then the same read method
by method from the engine's sources (a method calls what its body calls through the part's
references, the interfaces and the account back-ends), where a loop is a chain of calls that
leaves a part and comes back to it.

With --verifica it fails on such a chain, and on a part handed, by its own type, a part built
after it (which it must reach through an interface instead).

What it does not follow: events (VelEvento) and the callbacks parts keep for later.

usage: cablaggio.py [root] [--verifica]
"""
import os
import re
import sys

PROPRIETARIO = "VelPosta"
NUCLEO = "VelNucleoPosta"


def sorgenti(radice):
    """The engine's files, tests left out."""
    for cartella, sotto, file in os.walk(os.path.join(radice, "engine")):
        sotto[:] = sorted(s for s in sotto if s != "tests")
        for f in sorted(file):
            yield os.path.join(cartella, f)


def trova(radice, nome):
    for percorso in sorgenti(radice):
        if os.path.basename(percorso) == nome:
            return percorso
    sys.exit(f"{nome} non trovato sotto engine/")


def leggi(percorso):
    with open(percorso, encoding="utf-8") as f:
        return f.read()


def dividi(testo):
    """Splits at the commas outside brackets."""
    pezzi, livello, attuale = [], 0, ""
    for i, c in enumerate(testo):
        if c in "([{<":
            livello += 1
        elif c in ")]}" or (c == ">" and testo[i - 1] != "-"):
            livello -= 1
        if c == "," and livello == 0:
            pezzi.append(attuale)
            attuale = ""
        else:
            attuale += c
    if attuale.strip():
        pezzi.append(attuale)
    return [p.strip() for p in pezzi]


def chiusa(testo, inizio):
    """The index after the bracket that closes the one at `inizio`."""
    apre, chiude = testo[inizio], {"(": ")", "{": "}"}[testo[inizio]]
    livello = 0
    for i in range(inizio, len(testo)):
        if testo[i] == apre:
            livello += 1
        elif testo[i] == chiude:
            livello -= 1
            if livello == 0:
                return i + 1
    sys.exit("parentesi non chiusa")


def interfacce(radice):
    """Every interface of the engine with its methods' names."""
    out = {}
    for percorso in sorgenti(radice):
        if not percorso.endswith(".h"):
            continue
        testo = leggi(percorso)
        for m in re.finditer(r"^class (IVel\w+) \{", testo, re.M):
            corpo = testo[m.end():testo.index("\n};", m.end())]
            out[m.group(1)] = set(re.findall(r"virtual (?!~)[^;(]*?\b(\w+)\(", corpo))
    return out


def parametri(radice, tipo):
    """The type names of the parameters of the part's constructor."""
    testo = leggi(trova(radice, tipo + ".h"))
    m = re.search(r"^\s*(?:explicit\s+)?" + tipo + r"\((?!const " + tipo + r"&)", testo, re.M)
    if not m:
        sys.exit(f"costruttore di {tipo} non trovato")
    inizio = m.end() - 1
    lista = testo[inizio + 1:chiusa(testo, inizio) - 1]
    return [re.sub(r"\s+\w+$", "", p).replace("&", "").replace("const ", "").strip() for p in dividi(lista)]


def grafo(radice):
    h = leggi(trova(radice, PROPRIETARIO + ".h"))
    cpp = leggi(trova(radice, PROPRIETARIO + ".cpp"))
    classe = h[h.index("class " + PROPRIETARIO + " "):]
    attuate = set(re.findall(r"private (IVel\w+)", classe[:classe.index("{")]))
    privata = classe[classe.rindex(" private:"):]
    parti = dict((n, t) for t, n in re.findall(r"^  (Vel\w+) (\w+_);", privata, re.M))

    # What the owner's answers call: the bodies in the source, and the one-line ones in the header.
    risposte = {}
    for m in re.finditer(r"^[^\s/#].*?\b" + PROPRIETARIO + r"::(\w+)\([^;]*?\{", cpp, re.M):
        corpo = cpp[m.end() - 1:chiusa(cpp, m.end() - 1)]
        risposte[m.group(1)] = set(re.findall(r"\b(\w+_)\.", corpo)) & parti.keys()
    for nome, corpo in re.findall(r"^  [^/\n]*?\b(\w+)\([^\n]*\) override \{(.*)\}$", classe, re.M):
        risposte[nome] = set(re.findall(r"\b(\w+_)\.", corpo)) & parti.keys()
    metodi = interfacce(radice)

    inizio = cpp.index(PROPRIETARIO + "::" + PROPRIETARIO + "(")
    inizio = cpp.index(": " + NUCLEO + "(", inizio) + 2
    lista = cpp[inizio:cpp.index(" {}", inizio)]
    archi, vie = {}, {}
    for voce in dividi(lista):
        m = re.match(r"(\w+)\((.*)\)$", voce, re.S)
        if not m or m.group(1) not in parti:
            continue
        nome, argomenti = m.group(1), m.group(2)
        chiamate = set(re.findall(r"\b(\w+_)\b", argomenti)) & parti.keys()
        if "*this" in argomenti:
            for tipo in parametri(radice, parti[nome]):
                if tipo not in attuate:
                    continue
                vie.setdefault(nome, set()).add(tipo)
                for metodo in metodi[tipo]:
                    if metodo not in risposte:
                        sys.exit(f"{PROPRIETARIO} non risponde a {tipo}::{metodo}")
                    chiamate |= risposte[metodo]
        archi[nome] = chiamate - {nome}
    # Handed by its own type a part built after it.
    ordine, sopra = list(parti), {}
    for voce in dividi(lista):
        m = re.match(r"(\w+)\((.*)\)$", voce, re.S)
        if m and m.group(1) in parti:
            for dato in set(re.findall(r"\b(\w+_)\b", m.group(2))) & parti.keys():
                if ordine.index(dato) > ordine.index(m.group(1)):
                    sopra.setdefault(m.group(1), set()).add(dato)
    return parti, archi, vie, sopra, attuate, classe


def pulisci(testo):
    """The source without comments and the contents of string and character literals."""
    testo = re.sub(r"/\*.*?\*/", " ", testo, flags=re.S)
    testo = re.sub(r"//[^\n]*", "", testo)
    testo = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', testo)
    return re.sub(r"'(?:\\.|[^'\\\n])+'", "' '", testo)


def campi(radice, tipo):
    """The parts and interfaces a class holds by reference: member -> type."""
    testo = leggi(trova(radice, tipo + ".h"))
    inizio = re.search(r"^class " + tipo + r"\b[^;]*?\{", testo, re.M)
    corpo = testo[inizio.end():] if inizio else testo
    return dict((n, t) for t, n in re.findall(r"^\s+(I?Vel\w+)& (\w+_);", corpo, re.M))


def chiamate(radice, classi, server, owner):
    """Method-level calls: (class, method) -> set of (class, method)."""
    corpi = {}
    for percorso in sorgenti(radice):
        if not percorso.endswith(".cpp"):
            continue
        testo = pulisci(leggi(percorso))
        for m in re.finditer(r"^(?:[^\s#}][^\n;{}]*?[\s*&])?(\w+)::(~?\w+)\(", testo, re.M):
            classe, metodo = m.group(1), m.group(2)
            if classe not in classi or metodo == classe:
                continue
            fine = chiusa(testo, m.end() - 1)
            graffa = re.match(r"[^;{]*\{", testo[fine:])
            if not graffa:
                continue
            apre = fine + graffa.end() - 1
            corpi.setdefault((classe, metodo), []).append(testo[apre:chiusa(testo, apre)])
    propri = {}
    for classe, metodo in corpi:
        propri.setdefault(classe, set()).add(metodo)
    grafo = {}
    for (classe, metodo), testi in corpi.items():
        uscite = grafo.setdefault((classe, metodo), set())
        membri = classi[classe]
        for corpo in testi:
            for membro, chiamato in re.findall(r"\b(\w+_)\s*(?:\.|->)\s*(\w+)\s*\(", corpo):
                tipo = membri.get(membro)
                if tipo in owner:
                    uscite.add((PROPRIETARIO, chiamato))
                elif tipo in classi:
                    uscite.add((tipo, chiamato))
            for chiamato in re.findall(r"->\s*(\w+)\s*\(", corpo):
                if chiamato in server:
                    for altro in server[chiamato]:
                        uscite.add((altro, chiamato))
            for chiamato in re.findall(r"(?<![\w.>:~])(\w+)\s*\(", corpo):
                if chiamato in propri.get(classe, ()) and chiamato != metodo:
                    uscite.add((classe, chiamato))
    return grafo


def anelli(archi):
    """The strongly connected groups of more than one part (Tarjan)."""
    indice, basso, pila, sulla, gruppi = {}, {}, [], set(), []

    def visita(v):
        indice[v] = basso[v] = len(indice)
        pila.append(v)
        sulla.add(v)
        for w in sorted(archi.get(v, ())):
            if w not in indice:
                visita(w)
                basso[v] = min(basso[v], basso[w])
            elif w in sulla:
                basso[v] = min(basso[v], indice[w])
        if basso[v] == indice[v]:
            gruppo = []
            while True:
                w = pila.pop()
                sulla.discard(w)
                gruppo.append(w)
                if w == v:
                    break
            if len(gruppo) > 1:
                gruppi.append(tuple(sorted(gruppo)))

    sys.setrecursionlimit(10000)
    for v in sorted(archi):
        if v not in indice:
            visita(v)
    return sorted(gruppi)


def metodi(radice, parti, attuate, classe_proprietario):
    """The loops of calls, method by method, that leave a part and come back to it."""
    protocolli = leggi(trova(radice, "VelProtocolli.h"))
    privata = protocolli[protocolli.rindex(" private:"):]
    backend = dict((n, t) for t, n in re.findall(r"^  (Vel\w+) (\w+_);", privata, re.M))
    classi = {t: campi(radice, t) for t in set(parti.values()) | set(backend.values())}
    classi["VelProtocolli"] = backend
    classi[PROPRIETARIO] = parti
    server = {}
    for m in interfacce(radice)["IVelAccountServer"]:
        server[m] = sorted(backend.values())
    grafo_metodi = chiamate(radice, classi, server, attuate)
    for nome, corpo in re.findall(r"^  [^/\n]*?\b(\w+)\([^\n]*\) override \{(.*)\}$", classe_proprietario, re.M):
        grafo_metodi[(PROPRIETARIO, nome)] = {(parti[m], c) for m, c in re.findall(r"\b(\w+_)\.(\w+)\(", corpo)}
    archi = {f"{c}::{m}": {f"{d}::{n}" for d, n in u} for (c, m), u in grafo_metodi.items()}
    fuori = []
    for gruppo in anelli(archi):
        tipi = {n.split("::")[0] for n in gruppo} - {PROPRIETARIO}
        if len(tipi) > 1:
            fuori.append(gruppo)
    return len(grafo_metodi), fuori


def main():
    argomenti = [a for a in sys.argv[1:] if not a.startswith("--")]
    radice = argomenti[0] if argomenti else "."
    parti, archi, vie, sopra, attuate, classe = grafo(radice)
    for nome in parti:
        if nome not in archi:
            sys.exit(f"{nome} non è costruito da {PROPRIETARIO}")
        attraverso = f"  (via {PROPRIETARIO}: {', '.join(sorted(vie[nome]))})" if nome in vie else ""
        print(f"{nome} -> {', '.join(sorted(archi[nome])) or '-'}{attraverso}")
    for g in anelli(archi):
        print(f"parti in giro ({len(g)}): " + " ".join(g))
    contati, fuori = metodi(radice, parti, attuate, classe)
    print(f"metodi letti: {contati}")
    for g in fuori:
        print("catena che torna indietro: " + " ".join(g))
    if not fuori:
        print("nessuna catena di chiamate torna alla parte da cui è partita")
    for nome, dati in sorted(sopra.items()):
        print(f"{nome} riceve parti costruite dopo: {', '.join(sorted(dati))}")
    if "--verifica" in sys.argv and (fuori or sopra):
        sys.exit(1)


if __name__ == "__main__":
    main()
