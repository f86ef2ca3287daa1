#!/usr/bin/python3
# Independent reading of the test corpus with Python's email package, printed in the form that
# MimePythonTest compares with our own parser: addresses, subject, date and the part tree.
import email, email.policy, os, sys
from email.header import decode_header, make_header


def esc(s):
    return s.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t")


def norm(t):
    return t.replace("\r\n", "\n").rstrip("\n")


def indirizzi(msg, nome):
    h = msg[nome]
    if h is None:
        return ""
    return " ; ".join("%s|%s" % (a.display_name, a.addr_spec) for a in h.addresses)


def parti(p, livello, out):
    tipo = p.get_content_type()
    nome = p.get_filename() or ""
    if "=?" in nome:
        nome = str(make_header(decode_header(nome)))
    riga = ["part", str(livello), tipo, esc(nome)]
    if p.get_content_maintype() == "multipart" and isinstance(p.get_payload(), list):
        out.append("\t".join(riga))
        for f in p.get_payload():
            parti(f, livello + 1, out)
        return
    if tipo == "message/rfc822" or p.get_content_maintype() == "multipart":
        out.append("\t".join(riga))
        return
    dati = p.get_payload(decode=True) or b""
    riga.append(str(len(dati)))
    if tipo in ("text/plain", "text/html") and not nome and p.get_content_disposition() != "attachment":
        cs = p.get_content_charset() or "us-ascii"
        try:
            testo = dati.decode(cs)  # strict: where Python would replace, our fallback differs by design
        except (LookupError, UnicodeDecodeError):
            testo = None
        if testo is not None:
            riga.append(esc(norm(testo)))
    out.append("\t".join(riga))


def main(cartella):
    for f in sorted(os.listdir(cartella)):
        if not f.endswith(".eml"):
            continue
        with open(os.path.join(cartella, f), "rb") as fh:
            msg = email.message_from_bytes(fh.read(), policy=email.policy.default)
        out = ["FILE\t" + f]
        out.append("subject\t" + esc(str(msg["subject"] or "")))
        for n in ("from", "to", "cc"):
            out.append(n + "\t" + esc(indirizzi(msg, n)))
        d = msg["date"]
        data = ""
        if d is not None and d.datetime is not None:
            dt = d.datetime
            data = dt.isoformat() if dt.tzinfo else dt.isoformat() + "+00:00"
        out.append("date\t" + data)
        out.append("message-id\t" + esc(str(msg["message-id"] or "").strip().strip("<>")))
        parti(msg, 0, out)
        if difetti:
            n = sum(len(p.defects) for p in msg.walk())
            out.append("defects\t%d" % n)
        print("\n".join(out))


# With "difetti" the number of defects Python found in the message is printed too.
difetti = len(sys.argv) > 2 and sys.argv[2] == "difetti"
main(sys.argv[1])
