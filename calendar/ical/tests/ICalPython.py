#!/usr/bin/python3
# Content lines of iCalendar files as python3-icalendar's parser reads them, one per output line:
# name, parameters (name=value, lists joined by ","), raw value; BEGIN and END lines included.
# Usage: ICalPython.py FILE...   Each file opens with "FILE\t<base name>".
import os
import sys

from icalendar.parser import Contentlines


def esc(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


for percorso in sys.argv[1:]:
    print("FILE\t" + os.path.basename(percorso))
    with open(percorso, "rb") as f:
        testo = f.read().decode("utf-8", "replace")
    for riga in Contentlines.from_ical(testo):
        if not riga:
            continue
        try:
            nome, parametri, valore = riga.parts()
        except ValueError:
            print("ERR\t" + esc(riga[:60]))
            continue
        nome = nome.upper()
        if nome in ("BEGIN", "END"):
            valore = valore.strip().upper()
        p = []
        for k, v in parametri.items():
            p.append(k.upper() + "=" + (",".join(v) if isinstance(v, list) else v))
        print(esc(nome) + "\t" + esc(";".join(p)) + "\t" + esc(valore))
