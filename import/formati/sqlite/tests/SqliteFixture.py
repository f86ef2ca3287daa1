#!/usr/bin/python3
"""Makes the SQLite files the reader's tests read: python3's sqlite3 and the sqlite3 shell write
them, a few are damaged by hand afterwards. Usage: SqliteFixture.py <folder>."""
import os
import shutil
import sqlite3
import struct
import subprocess
import sys

out = sys.argv[1]


def nuovo(nome, pagina=4096, codifica=None):
    p = os.path.join(out, nome)
    c = sqlite3.connect(p)
    c.execute(f"PRAGMA page_size={pagina}")
    if codifica:
        c.execute(f"PRAGMA encoding='{codifica}'")
    return c


def righe_miste(c, n=300):
    c.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, testo TEXT, numero, reale REAL, dati BLOB)")
    c.execute("CREATE INDEX t_testo ON t(testo)")
    for i in range(n):
        c.execute("INSERT INTO t (testo, numero, reale, dati) VALUES (?,?,?,?)",
                  (f"riga {i} àè€ 日本 🙂" * (1 + i % 7), [0, 1, -1, 127, -129, 40000, -8388609,
                   2**31, -2**40, 2**47 + 5, -2**63, 2**63 - 1][i % 12], i / 7.0,
                   bytes((i * k) % 256 for k in range(i % 50)) if i % 3 else None))
    c.commit()


# Page sizes, overflow chains short and long, deep interior pages.
for pagina in (512, 4096, 65536):
    c = nuovo(f"pagine{pagina}.db", pagina)
    righe_miste(c, 2000 if pagina == 512 else 300)
    c.execute("CREATE TABLE grandi (k INTEGER PRIMARY KEY, v TEXT, b BLOB)")
    for i, n in enumerate((100, 600, 5000, 70000, 300000)):
        c.execute("INSERT INTO grandi VALUES (?,?,?)", (i + 1, "x" * n, bytes(range(256)) * (n // 256)))
    c.commit()
    c.close()

# 32 reserved bytes at the end of each page (only the shell can ask for them).
p = os.path.join(out, "riservati.db")
sql = ["CREATE TABLE grandi (k INTEGER PRIMARY KEY, v TEXT);"]
for i, n in enumerate((10, 4000, 4060, 4061, 4100, 9000, 50000)):
    sql.append(f"INSERT INTO grandi VALUES ({i + 1}, printf('%.{n}c', 'q') || '{i}');")
subprocess.run(["sqlite3", p, ".filectrl reserve_bytes 32", "\n".join(sql)], check=True)

# Text encodings.
for cod in ("UTF-8", "UTF-16le", "UTF-16be"):
    c = nuovo(f"testo-{cod}.db", 1024, cod)
    righe_miste(c, 200)
    c.close()

# Schema shapes: ALTER TABLE, INT vs INTEGER PRIMARY KEY, quoted names, WITHOUT ROWID, views,
# indexes, deleted rows left on freelist pages.
c = nuovo("schema.db", 1024)
c.executescript("""
CREATE TABLE vecchia (a TEXT, b INTEGER);
INSERT INTO vecchia VALUES ('prima', 1), ('seconda', 2);
ALTER TABLE vecchia ADD COLUMN c TEXT;
INSERT INTO vecchia VALUES ('terza', 3, 'nuova');
CREATE TABLE conint (id INT PRIMARY KEY, v TEXT);
INSERT INTO conint VALUES (7, 'sette'), (9, 'nove');
CREATE TABLE "Quotata" ("id" INTEGER PRIMARY KEY, [altra colonna] TEXT, `terza, con virgola` TEXT,
  CONSTRAINT u UNIQUE ("altra colonna"));
INSERT INTO Quotata VALUES (41, 'a', 'b'), (42, 'c', NULL);
CREATE TABLE sr (k TEXT PRIMARY KEY, v) WITHOUT ROWID;
INSERT INTO sr VALUES ('a', 1);
CREATE VIEW vista AS SELECT * FROM vecchia;
CREATE TABLE cancellate (id INTEGER PRIMARY KEY, v TEXT);
""")
for i in range(400):
    c.execute("INSERT INTO cancellate (v) VALUES (?)", ("da tenere" if i % 10 == 0 else "da cancellare " * 20,))
c.commit()
c.execute("DELETE FROM cancellate WHERE v <> 'da tenere'")
c.commit()
c.close()

# The address book of a mail profile.
c = nuovo("abook.sqlite", 4096)
c.executescript("""
CREATE TABLE properties (card TEXT, name TEXT, value TEXT);
CREATE TABLE lists (uid TEXT PRIMARY KEY, name TEXT, nickName TEXT, description TEXT);
CREATE TABLE list_cards (list TEXT, card TEXT, PRIMARY KEY(list, card));
CREATE INDEX properties_card ON properties(card);
CREATE INDEX properties_name ON properties(name);
""")
for i in range(50):
    for k, v in (("DisplayName", f"Persona {i}"), ("PrimaryEmail", f"p{i}@example.org"), ("LastModifiedDate", 1700000000 + i)):
        c.execute("INSERT INTO properties VALUES (?,?,?)", (f"uid-{i}", k, v))
c.commit()
c.close()


# The write-ahead log left unapplied: the files are copied while the writer keeps them open.
def copia(base, nome):
    for suff in ("", "-wal"):
        if os.path.exists(base + suff):
            shutil.copyfile(base + suff, os.path.join(out, nome + suff))


base = os.path.join(out, "lavoro", "wal.db")
os.makedirs(os.path.dirname(base))
c = sqlite3.connect(base, isolation_level=None)
c.execute("PRAGMA page_size=1024")
c.execute("PRAGMA journal_mode=WAL")
c.execute("PRAGMA wal_autocheckpoint=0")
c.execute("CREATE TABLE prima (id INTEGER PRIMARY KEY, v TEXT)")
c.execute("INSERT INTO prima (v) VALUES ('nel file')")
c.execute("PRAGMA wal_checkpoint(TRUNCATE)")
c.execute("BEGIN")
for i in range(300):
    c.execute("INSERT INTO prima (v) VALUES (?)", (f"nel wal {i} " * 5,))
c.execute("COMMIT")
c.execute("CREATE TABLE solo_wal (id INTEGER PRIMARY KEY, v TEXT)")
c.execute("INSERT INTO solo_wal (v) VALUES ('solo nel wal')")
c.execute("UPDATE prima SET v = 'cambiata' WHERE id = 1")
copia(base, "wal.db")
copia(base, "wal-copia.db")
# A transaction written to the log but not committed: its frames are spilled by a tiny cache.
c2 = sqlite3.connect(base, isolation_level=None)
c2.execute("PRAGMA cache_size=2")
c2.execute("PRAGMA cache_spill=1")
c2.execute("BEGIN")
for i in range(200):
    c2.execute("INSERT INTO prima (v) VALUES (?)", ("mai confermata " * 20,))
copia(base, "wal-aperta.db")
c2.execute("ROLLBACK")
c2.close()
c.execute("PRAGMA wal_checkpoint(TRUNCATE)")
copia(base, "wal-applicato.db")
c.close()
shutil.rmtree(os.path.dirname(base))

# Damaged logs, made from the first copy.
wal = open(os.path.join(out, "wal.db-wal"), "rb").read()
pagina = struct.unpack(">I", wal[8:12])[0]
frame = 24 + pagina
nframe = (len(wal) - 32) // frame


def scrivi(nome, principale, log):
    shutil.copyfile(os.path.join(out, "wal.db"), os.path.join(out, nome))
    open(os.path.join(out, nome + "-wal"), "wb").write(log)


def commit_frames(w):
    return [i for i in range(nframe) if struct.unpack(">I", w[32 + i * frame + 4:32 + i * frame + 8])[0]]


commits = commit_frames(wal)
# Cut in the middle of the last frame, and a wrong salt in the last frame.
scrivi("wal-tagliato.db", None, wal[:len(wal) - pagina // 2])
rotto = bytearray(wal)
rotto[32 + (nframe - 1) * frame + 8] ^= 0xFF
scrivi("wal-sale.db", None, bytes(rotto))
# A wrong header checksum: the whole log is ignored.
rotto = bytearray(wal)
rotto[24] ^= 1
scrivi("wal-intestazione.db", None, bytes(rotto))
# The log cut where the second-to-last commit ends, for comparison.
fine = 32 + (commits[-2] + 1) * frame
scrivi("wal-fino-penultimo.db", None, wal[:fine])


# Hand-made damage in table pages.
def leggi_varint(b, i):
    v = 0
    for k in range(9):
        x = b[i]
        i += 1
        if k == 8:
            return (v << 8) | x, i
        v = (v << 7) | (x & 0x7F)
        if not x & 0x80:
            return v, i
    return v, i


def radice(percorso, tabella):
    c = sqlite3.connect(percorso)
    r = c.execute("SELECT rootpage FROM sqlite_master WHERE name=?", (tabella,)).fetchone()[0]
    c.close()
    return r


# An overflow chain that returns to its own first page, and one cut short by a zero.
for nome, come in (("overflow-ciclo.db", "ciclo"), ("overflow-corto.db", "corto")):
    p = os.path.join(out, nome)
    c = nuovo(nome, 512)
    c.execute("CREATE TABLE t (v BLOB)")
    c.execute("INSERT INTO t VALUES (?)", (bytes(3000),))
    c.commit()
    c.close()
    b = bytearray(open(p, "rb").read())
    r = radice(p, "t")
    o = (r - 1) * 512
    cella = o + struct.unpack(">H", b[o + 8:o + 10])[0]
    P, i = leggi_varint(b, cella)
    _, i = leggi_varint(b, i)
    U = 512
    M = ((U - 12) * 32 // 255) - 23
    K = M + ((P - M) % (U - 4))
    locale = K if K <= U - 35 else M
    primo = struct.unpack(">I", b[i + locale:i + locale + 4])[0]
    catena = [primo]
    while True:
        n = struct.unpack(">I", b[(catena[-1] - 1) * 512:(catena[-1] - 1) * 512 + 4])[0]
        if n == 0:
            break
        catena.append(n)
    if come == "ciclo":
        b[(catena[1] - 1) * 512:(catena[1] - 1) * 512 + 4] = struct.pack(">I", catena[0])
    else:
        b[(catena[1] - 1) * 512:(catena[1] - 1) * 512 + 4] = struct.pack(">I", 0)
    open(p, "wb").write(bytes(b))

# Serial type 10 in a record.
p = os.path.join(out, "tipo10.db")
c = nuovo("tipo10.db", 512)
c.execute("CREATE TABLE t (v)")
c.execute("INSERT INTO t VALUES (123456789)")
c.commit()
c.close()
b = open(p, "rb").read()
b = b.replace(b"\x02\x04\x07\x5b\xcd\x15", b"\x02\x0a\x07\x5b\xcd\x15")
open(p, "wb").write(b)

# An index page met in a table walk: a child of the table's root points at the index's root.
p = os.path.join(out, "indice-in-tabella.db")
c = nuovo("indice-in-tabella.db", 512)
c.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)")
c.execute("CREATE TABLE piccola (v)")
c.execute("CREATE INDEX ix ON piccola(v)")
c.execute("INSERT INTO piccola VALUES ('a')")
for i in range(200):
    c.execute("INSERT INTO t (v) VALUES (?)", ("valore " * 5,))
c.commit()
c.close()
b = bytearray(open(p, "rb").read())
rt, ri = radice(p, "t"), radice(p, "ix")
o = (rt - 1) * 512
assert b[o] == 5
cella = o + struct.unpack(">H", b[o + 12:o + 14])[0]
b[cella:cella + 4] = struct.pack(">I", ri)
open(p, "wb").write(bytes(b))


# The address book cut in half.
b = open(os.path.join(out, "abook.sqlite"), "rb").read()
open(os.path.join(out, "abook-troncato.sqlite"), "wb").write(b[:len(b) // 2])
