#include "security/openpgp/OPgpFlusso.h"

#include "security/openpgp/OPgpException.h"

namespace vel {

namespace {

uint8_t Ottetto(std::string_view d, size_t pos) { return static_cast<uint8_t>(d[pos]); }

// n big-endian octets at pos as a length; refused from 2^31 on and when it passes the end.
size_t LunghezzaFissa(std::string_view d, size_t& pos, int n) {
  if (d.size() - pos < static_cast<size_t>(n)) throw OPgpException("pacchetto troncato");
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | Ottetto(d, pos++);
  if (v >= (uint64_t{1} << 31) || v > d.size() - pos) throw OPgpException("pacchetto troncato");
  return static_cast<size_t>(v);
}

}  // namespace

std::vector<OPgpPacchetto> OPgpFlusso::Leggi(std::string_view dati) {
  return Leggi(std::make_shared<const std::string>(dati));
}

std::vector<OPgpPacchetto> OPgpFlusso::Leggi(std::shared_ptr<const std::string> dati) {
  std::string_view v = *dati;
  return Leggi(v, std::move(dati));
}

std::vector<OPgpPacchetto> OPgpFlusso::Leggi(std::string_view d, std::shared_ptr<const std::string> proprietario) {
  std::vector<OPgpPacchetto> out;
  size_t pos = 0;
  while (pos < d.size()) {
    uint8_t h = Ottetto(d, pos++);
    if (!(h & 0x80)) throw OPgpException("pacchetto OpenPGP non valido");
    OPgpPacchetto p;
    if (h & 0x40) {
      p.Tag = static_cast<OPgpTag>(h & 0x3F);
      std::string unito;  // the chunks of a partial body
      bool parziale = false;
      for (;;) {
        if (pos >= d.size()) throw OPgpException("pacchetto troncato");
        uint8_t l = Ottetto(d, pos++);
        size_t n;
        bool ancora = false;
        if (l < 192) {
          n = l;
        } else if (l < 224) {
          if (pos >= d.size()) throw OPgpException("pacchetto troncato");
          n = (static_cast<size_t>(l - 192) << 8) + Ottetto(d, pos++) + 192;
        } else if (l == 255) {
          n = LunghezzaFissa(d, pos, 4);
        } else {
          n = size_t{1} << (l & 31);
          ancora = true;
        }
        if (n > d.size() - pos) throw OPgpException("pacchetto troncato");
        if (!ancora && !parziale) {
          p.Corpo = d.substr(pos, n);
          pos += n;
          break;
        }
        parziale = true;
        unito.append(d.substr(pos, n));
        pos += n;
        if (!ancora) break;
      }
      if (parziale) {
        auto buf = std::make_shared<const std::string>(std::move(unito));
        p.Corpo = *buf;
        p.Buffer = std::move(buf);
      }
    } else {
      p.Tag = static_cast<OPgpTag>((h >> 2) & 0x0F);
      size_t n;
      switch (h & 3) {
        case 0: n = LunghezzaFissa(d, pos, 1); break;
        case 1: n = LunghezzaFissa(d, pos, 2); break;
        case 2: n = LunghezzaFissa(d, pos, 4); break;
        default: n = d.size() - pos; break;
      }
      p.Corpo = d.substr(pos, n);
      pos += n;
    }
    if (!p.Buffer && !p.Corpo.empty()) p.Buffer = proprietario;
    out.push_back(std::move(p));
  }
  return out;
}

std::string OPgpFlusso::Intestazione(uint8_t tag, size_t n) {
  std::string out;
  out.push_back(static_cast<char>(0xC0 | (tag & 0x3F)));
  if (n < 192) {
    out.push_back(static_cast<char>(n));
  } else if (n < 8384) {
    out.push_back(static_cast<char>(((n - 192) >> 8) + 192));
    out.push_back(static_cast<char>((n - 192) & 0xFF));
  } else {
    out.push_back(static_cast<char>(0xFF));
    ScriviU32(out, static_cast<uint32_t>(n));
  }
  return out;
}

std::string OPgpFlusso::Scrivi(uint8_t tag, std::string_view corpo) {
  std::string out = Intestazione(tag, corpo.size());
  out.reserve(out.size() + corpo.size());
  out.append(corpo);
  return out;
}

std::string_view OPgpFlusso::Mpi(std::string_view d, size_t& pos) {
  if (pos > d.size() || d.size() - pos < 2) throw OPgpException("MPI troncato");
  size_t bit = (static_cast<size_t>(Ottetto(d, pos)) << 8) | Ottetto(d, pos + 1);
  size_t n = (bit + 7) / 8;
  if (d.size() - pos - 2 < n) throw OPgpException("MPI troncato");
  auto m = d.substr(pos + 2, n);
  pos += 2 + n;
  return m;
}

void OPgpFlusso::ScriviMpi(std::string& out, std::string_view m) {
  size_t i = 0;
  while (i + 1 < m.size() && m[i] == 0) ++i;
  m.remove_prefix(i);
  size_t bit = m.size() * 8;
  if (!m.empty()) {
    for (uint8_t primo = Ottetto(m, 0), maschera = 0x80; maschera && !(primo & maschera); maschera >>= 1) --bit;
  }
  out.push_back(static_cast<char>((bit >> 8) & 0xFF));
  out.push_back(static_cast<char>(bit & 0xFF));
  out.append(m);
}

std::string OPgpFlusso::Lungo(std::string_view v, size_t n) {
  if (v.size() > n) {
    for (size_t i = 0; i < v.size() - n; ++i)
      if (v[i] != 0) throw OPgpException("valore troppo lungo");
    return std::string(v.substr(v.size() - n));
  }
  std::string out(n - v.size(), '\0');
  out.append(v);
  return out;
}

uint32_t OPgpFlusso::U32(std::string_view d, size_t pos) {
  if (pos > d.size() || d.size() - pos < 4) throw OPgpException("pacchetto troncato");
  return (uint32_t{Ottetto(d, pos)} << 24) | (uint32_t{Ottetto(d, pos + 1)} << 16) |
         (uint32_t{Ottetto(d, pos + 2)} << 8) | Ottetto(d, pos + 3);
}

std::string OPgpFlusso::Be(uint64_t v, int n) {
  std::string s(static_cast<size_t>(n), '\0');
  for (int i = n - 1; i >= 0; --i, v >>= 8) s[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
  return s;
}

uint64_t OPgpFlusso::LeggiBe(std::string_view s) {
  uint64_t v = 0;
  for (unsigned char c : s) v = (v << 8) | c;
  return v;
}

void OPgpFlusso::ScriviU32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

}  // namespace vel
