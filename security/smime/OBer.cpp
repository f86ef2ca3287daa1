#include "security/smime/OBer.h"

#include <algorithm>
#include <cstdio>

#include "core/ODataOra.h"

namespace vel {

namespace {

[[noreturn]] void Rotto(const std::string& cosa) { throw OBerErrore(cosa); }

// One element at `pos` of `dati`; `pos` moves past it.
OBerElemento Elemento(std::string_view dati, size_t& pos, int profondita);

size_t FineIndefinita(std::string_view dati, size_t pos, int profondita) {
  if (profondita > ber::kProfonditaMassima) Rotto("annidamento troppo profondo");
  for (;;) {
    if (dati.size() - pos < 2) Rotto("fine dei contenuti mancante");
    if (dati[pos] == 0 && dati[pos + 1] == 0) return pos;
    Elemento(dati, pos, profondita + 1);
  }
}

OBerElemento Elemento(std::string_view dati, size_t& pos, int profondita) {
  if (profondita > ber::kProfonditaMassima) Rotto("annidamento troppo profondo");
  const size_t inizio = pos;
  auto byte = [&]() -> uint8_t {
    if (pos >= dati.size()) Rotto("elemento troncato");
    return uint8_t(dati[pos++]);
  };
  OBerElemento e;
  uint8_t id = byte();
  e.Classe = id & 0xC0;
  e.Costruito = (id & 0x20) != 0;
  e.Numero = id & 0x1F;
  if (e.Numero == 0x1F) {
    e.Numero = 0;
    for (int i = 0;; ++i) {
      if (i == 4) Rotto("etichetta troppo lunga");
      uint8_t b = byte();
      e.Numero = (e.Numero << 7) | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
  }
  if (e.Classe == 0 && e.Numero == 0) Rotto("fine dei contenuti fuori posto");
  uint8_t l = byte();
  if (l == 0x80) {
    if (!e.Costruito) Rotto("lunghezza indefinita su un elemento semplice");
    e.Indefinito = true;
    size_t fine = FineIndefinita(dati, pos, profondita);
    e.Contenuto = dati.substr(pos, fine - pos);
    pos = fine + 2;
  } else {
    size_t n = l;
    if (l & 0x80) {
      int k = l & 0x7F;
      if (k > 8) Rotto("lunghezza troppo lunga");
      n = 0;
      for (int i = 0; i < k; ++i) {
        if (n >> 55) Rotto("lunghezza troppo lunga");
        n = (n << 8) | byte();
      }
    }
    if (n > dati.size() - pos) Rotto("lunghezza oltre la fine dei dati");
    e.Contenuto = dati.substr(pos, n);
    pos += n;
  }
  e.Intero = dati.substr(inizio, pos - inizio);
  return e;
}

void AggiungiOttetti(const OBerElemento& e, int profondita, std::string& out) {
  if (!e.Costruito) {
    out.append(e.Contenuto);
    return;
  }
  OBerLettore dentro(e.Contenuto, profondita + 1);
  while (!dentro.Fine()) {
    OBerElemento s = dentro.Leggi();
    if (!s.Universale(ber::kOctetString)) Rotto("segmento di OCTET STRING non valido");
    if (profondita + 1 > ber::kProfonditaMassima) Rotto("annidamento troppo profondo");
    AggiungiOttetti(s, profondita + 1, out);
  }
}

std::string Lunghezza(size_t n) {
  if (n < 0x80) return std::string(1, char(n));
  std::string b;
  while (n) {
    b.insert(b.begin(), char(n & 0xFF));
    n >>= 8;
  }
  return std::string(1, char(0x80 | b.size())) + b;
}

}  // namespace

bool OBerLettore::Guarda(OBerElemento& e) const {
  if (Fine()) return false;
  size_t p = pos_;
  e = Elemento(dati_, p, profondita_);
  return true;
}

OBerElemento OBerLettore::Leggi() {
  if (Fine()) Rotto("elemento mancante");
  return Elemento(dati_, pos_, profondita_);
}

OBerElemento OBerLettore::Leggi(uint8_t classe, uint32_t numero, std::string_view cosa) {
  if (Fine()) Rotto("dati finiti prima di " + std::string(cosa));
  OBerElemento e = Leggi();
  if (!e.E(classe, numero)) Rotto("elemento inatteso al posto di " + std::string(cosa));
  return e;
}

OBerLettore OBerLettore::Dentro(const OBerElemento& e) const {
  if (!e.Costruito) Rotto("elemento semplice dove serve una struttura");
  return OBerLettore(e.Contenuto, profondita_ + 1);
}

std::string OBerLettore::Oid() {
  OBerElemento e = Leggi(ber::kUniversale, ber::kOid, "un identificatore");
  if (e.Costruito) Rotto("identificatore non valido");
  return TestoOid(e.Contenuto);
}

std::string OBerLettore::TestoOid(std::string_view c) {
  if (c.empty() || (uint8_t(c.back()) & 0x80)) Rotto("identificatore non valido");
  std::string out;
  uint64_t v = 0;
  bool primo = true;
  for (size_t i = 0; i < c.size(); ++i) {
    uint8_t b = uint8_t(c[i]);
    if (v == 0 && b == 0x80) Rotto("identificatore non valido");
    if (v >> 56) Rotto("identificatore troppo grande");
    v = (v << 7) | (b & 0x7F);
    if (b & 0x80) continue;
    if (primo) {
      uint64_t a = v < 80 ? v / 40 : 2;
      out = std::to_string(a) + "." + std::to_string(v - a * 40);
      primo = false;
    } else {
      out += "." + std::to_string(v);
    }
    v = 0;
  }
  return out;
}

std::string OBerLettore::IntBytes() {
  OBerElemento e = Leggi(ber::kUniversale, ber::kIntero, "un INTEGER");
  if (e.Costruito || e.Contenuto.empty()) Rotto("INTEGER non valido");
  return std::string(e.Contenuto);
}

std::string OBerLettore::Ottetti() {
  if (Fine()) Rotto("dati finiti prima di un OCTET STRING");
  return Ottetti(Leggi(), profondita_);
}

std::string OBerLettore::Ottetti(const OBerElemento& e, int profondita) {
  std::string out;
  if (!e.Costruito) return std::string(e.Contenuto);
  out.reserve(e.Contenuto.size());
  AggiungiOttetti(e, profondita, out);
  return out;
}

namespace der {

std::string Tlv(uint8_t identificatore, std::string_view contenuto) {
  std::string l = Lunghezza(contenuto.size());
  std::string out;
  out.reserve(1 + l.size() + contenuto.size());
  out.push_back(char(identificatore));
  out += l;
  out.append(contenuto);
  return out;
}

std::string Sequenza(std::initializer_list<std::string_view> parti) {
  size_t n = 0;
  for (auto p : parti) n += p.size();
  std::string c;
  c.reserve(n);
  for (auto p : parti) c.append(p);
  return Tlv(0x30, c);
}

std::string Set(std::vector<std::string> elementi, uint8_t identificatore) {
  // DER compares encodings as octet strings, the shorter padded with zeros.
  std::sort(elementi.begin(), elementi.end(), [](const std::string& a, const std::string& b) {
    size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      uint8_t x = i < a.size() ? uint8_t(a[i]) : 0, y = i < b.size() ? uint8_t(b[i]) : 0;
      if (x != y) return x < y;
    }
    return false;
  });
  std::string c;
  for (auto& e : elementi) c += e;
  return Tlv(identificatore, c);
}

std::string Oid(std::string_view punti) {
  std::vector<uint64_t> archi;
  uint64_t v = 0;
  for (char ch : punti) {
    if (ch == '.') {
      archi.push_back(v);
      v = 0;
    } else {
      v = v * 10 + uint64_t(ch - '0');
    }
  }
  archi.push_back(v);
  std::string c;
  auto base128 = [&](uint64_t x) {
    std::string t(1, char(x & 0x7F));
    while (x >>= 7) t.insert(t.begin(), char(0x80 | (x & 0x7F)));
    c += t;
  };
  base128(archi[0] * 40 + (archi.size() > 1 ? archi[1] : 0));
  for (size_t i = 2; i < archi.size(); ++i) base128(archi[i]);
  return Tlv(0x06, c);
}

std::string Intero(int64_t v) {
  std::string c;
  do {
    c.insert(c.begin(), char(v & 0xFF));
    v >>= 8;
  } while (v != 0 && v != -1);
  if ((v == 0) != !(uint8_t(c[0]) & 0x80)) c.insert(c.begin(), char(v == 0 ? 0 : 0xFF));
  return Tlv(0x02, c);
}

std::string InteroSenzaSegno(std::string_view byte) {
  std::string c(byte);
  if (c.empty() || (uint8_t(c[0]) & 0x80)) c.insert(c.begin(), '\0');
  return Tlv(0x02, c);
}

std::string Null() { return std::string("\x05\x00", 2); }

std::string Ottetti(std::string_view byte) { return Tlv(0x04, byte); }

std::string UtcTime(int64_t s) {
  ODataOra t = ODataOra::DaUnixSecondi(s);
  char testo[40];
  std::snprintf(testo, sizeof testo, "%02d%02d%02d%02d%02d%02dZ", t.Anno() % 100, t.Mese(), t.Giorno(), t.Ora(),
                t.Minuto(), t.Secondo());
  return Tlv(0x17, testo);
}

}  // namespace der
}  // namespace vel
