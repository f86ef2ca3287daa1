#!/usr/bin/python3
# Independent clients for the round trips of composed messages: Python's smtplib submits a message
# to the SMTP peer, imaplib appends it to dovecot and fetches it back.
#   MailPeer.py smtp PORT FROM RCPT FILE
#   MailPeer.py imap PORT FILE OUT      (OUT receives the fetched BODY[])
import imaplib, smtplib, ssl, sys

def contesto():
    c = ssl.create_default_context()
    c.check_hostname = False
    c.verify_mode = ssl.CERT_NONE  # the peer's throwaway self-signed certificate on loopback
    return c

modo = sys.argv[1]
if modo == "smtp":
    porta, da, a, file = int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
    dati = open(file, "rb").read()
    with smtplib.SMTP("127.0.0.1", porta, local_hostname="localhost", timeout=30) as s:
        s.starttls(context=contesto())
        s.ehlo("localhost")
        s.login("testuser", "testpass")
        s.sendmail(da, [a], dati)
elif modo == "imap":
    porta, file, out = int(sys.argv[2]), sys.argv[3], sys.argv[4]
    dati = open(file, "rb").read()
    m = imaplib.IMAP4("127.0.0.1", porta, timeout=30)
    m.login("testuser", "testpass")
    tipo, r = m.append("INBOX", None, None, dati)
    assert tipo == "OK", r
    m.select("INBOX")
    tipo, uid = m.uid("search", None, "ALL")
    ultimo = uid[0].split()[-1]
    tipo, r = m.uid("fetch", ultimo, "(BODY.PEEK[])")
    assert tipo == "OK", r
    open(out, "wb").write(r[0][1])
    m.logout()
