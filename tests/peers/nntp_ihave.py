"""Feeds articles to innd over IHAVE, as a peer server would: nntp_ihave.py PORT GROUP FIRST COUNT.

Article i gets the Message-ID <art-GROUP-i@prova.test> and the subject "articolo i"; prints how many
innd took (235)."""
import socket
import sys

porta, gruppo, primo, quanti = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
s = socket.create_connection(("127.0.0.1", porta), timeout=30)
f = s.makefile("rwb")
f.readline()
presi = 0
for i in range(primo, primo + quanti):
    mid = "<art-%s-%d@prova.test>" % (gruppo, i)
    f.write(b"IHAVE " + mid.encode() + b"\r\n")
    f.flush()
    if not f.readline().startswith(b"335"):
        continue
    art = ("Path: prova.test!not-for-mail\r\nFrom: Tester <t@prova.test>\r\nNewsgroups: %s\r\n"
           "Subject: articolo %d\r\nMessage-ID: %s\r\nDate: Tue, 10 Jun 2025 04:00:00 +0000\r\n\r\ntesto %d\r\n.\r\n"
           % (gruppo, i, mid, i))
    f.write(art.encode())
    f.flush()
    if f.readline().startswith(b"235"):
        presi += 1
f.write(b"QUIT\r\n")
f.flush()
print(presi)
