#include "security/openpgp/OPgpFirma.h"

#include <openssl/evp.h>

#include <memory>

#include "security/openpgp/OPgpCifra.h"
#include "security/openpgp/OPgpException.h"
#include "security/openpgp/OPgpFlusso.h"

namespace vel {

namespace {

struct LiberaMd {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

void Aggiorna(EVP_MD_CTX* md, std::string_view s) { EVP_DigestUpdate(md, s.data(), s.size()); }

std::string Be(uint64_t v, int n) { return OPgpFlusso::Be(v, n); }
uint64_t LeggiBe(std::string_view s) { return OPgpFlusso::LeggiBe(s); }

std::string Sottopacchetto(uint8_t tipo, std::string_view corpo) {
  std::string s;
  s.push_back(static_cast<char>(corpo.size() + 1));
  s.push_back(static_cast<char>(tipo));
  s += corpo;
  return s;
}

// 2013-02-01 and 2023-02-01 UTC.
constexpr uint32_t kSha1Documenti = 1359676800;
constexpr uint32_t kSha1Chiavi = 1675209600;

}  // namespace

void OPgpFirma::DatiDaHashare::AggiungiChiave(EVP_MD_CTX* md, const OPgpChiaveMateriale& k) {
  Aggiorna(md, "\x99" + Be(k.CorpoPubblico.size(), 2));
  Aggiorna(md, k.CorpoPubblico);
}

void OPgpFirma::DatiDaHashare::Aggiungi(EVP_MD_CTX* md) const {
  if (Dati) {
    Aggiorna(md, *Dati);
    return;
  }
  if (Chiave) AggiungiChiave(md, *Chiave);
  if (Identita) {
    Aggiorna(md, "\xB4" + Be(Identita->size(), 4));
    Aggiorna(md, *Identita);
  }
  if (Sottochiave) AggiungiChiave(md, *Sottochiave);
}

OPgpFirma OPgpFirma::Leggi(std::string_view c) {
  OPgpFirma f;
  if (c.empty()) throw OPgpException("firma troncata");
  if (c[0] != 4)
    throw OPgpException("firma OpenPGP versione " + std::to_string(static_cast<uint8_t>(c[0])) + " non gestita");
  if (c.size() < 6) throw OPgpException("firma troncata");
  f.Tipo = static_cast<uint8_t>(c[1]);
  f.Algoritmo = static_cast<uint8_t>(c[2]);
  f.Hash = static_cast<uint8_t>(c[3]);
  size_t pos = 4;
  auto area = [&] {
    if (c.size() - pos < 2) throw OPgpException("firma troncata");
    size_t n = LeggiBe(c.substr(pos, 2));
    pos += 2;
    if (c.size() - pos < n) throw OPgpException("firma troncata");
    std::string a(c.substr(pos, n));
    pos += n;
    return a;
  };
  f.AreaFirmata = area();
  f.AreaLibera = area();
  if (c.size() - pos < 2) throw OPgpException("firma troncata");
  f.Sinistra16 = std::string(c.substr(pos, 2));
  pos += 2;
  if (f.Algoritmo == 27) {
    if (c.size() - pos < 64) throw OPgpException("firma troncata");
    f.Valori.emplace_back(c.substr(pos, 64));
  } else {
    while (pos < c.size()) f.Valori.emplace_back(OPgpFlusso::Mpi(c, pos));
  }
  f.Sottopacchetti(f.AreaFirmata, true);
  f.Sottopacchetti(f.AreaLibera, false);
  return f;
}

void OPgpFirma::Sottopacchetti(std::string_view a, bool firmata) {
  size_t pos = 0;
  while (pos < a.size()) {
    size_t l0 = static_cast<uint8_t>(a[pos]), n;
    if (l0 < 192) {
      n = l0;
      pos += 1;
    } else if (l0 < 255) {
      if (a.size() - pos < 2) return;
      n = ((l0 - 192) << 8) + static_cast<uint8_t>(a[pos + 1]) + 192;
      pos += 2;
    } else {
      if (a.size() - pos < 5) return;
      n = LeggiBe(a.substr(pos + 1, 4));
      pos += 5;
    }
    if (n < 1 || n > a.size() - pos) return;
    uint8_t grezzo = static_cast<uint8_t>(a[pos]);
    uint8_t tipo = grezzo & 0x7F;
    std::string_view b = a.substr(pos + 1, n - 1);
    pos += n;
    bool noto = true;
    switch (tipo) {
      case 2:
        if (firmata && b.size() >= 4) Creata = static_cast<uint32_t>(LeggiBe(b.substr(0, 4)));
        break;
      case 3:
        if (firmata && b.size() >= 4) ScadenzaFirma = static_cast<uint32_t>(LeggiBe(b.substr(0, 4)));
        break;
      case 9:
        if (firmata && b.size() >= 4) ScadenzaChiave = static_cast<uint32_t>(LeggiBe(b.substr(0, 4)));
        break;
      case 25:
        if (firmata) IdUtentePrimario = !b.empty() && b[0] != 0;
        break;
      case 27:
        if (firmata) Usi = b.empty() ? 0 : static_cast<uint8_t>(b[0]);
        break;
      case 16:
        if (!IdEmittente && b.size() >= 8) IdEmittente = LeggiBe(b.substr(0, 8));
        break;
      case 33:
        if (b.size() > 20) {
          if (ImprontaEmittente.empty()) ImprontaEmittente = std::string(b.substr(1));
          if (!IdEmittente) IdEmittente = LeggiBe(b.substr(b.size() - 8));
        }
        break;
      case 32: Incorporate.emplace_back(b); break;
      // Understood elsewhere or harmless: preferences, key server preferences, signer's user id, features.
      case 11:
      case 21:
      case 22:
      case 23:
      case 28:
      case 30: break;
      default: noto = false;
    }
    if (firmata && !noto && (grezzo & 0x80)) CriticoIgnoto = true;
  }
}

std::string OPgpFirma::Impronta(const DatiDaHashare& dati) const {
  const EVP_MD* tipo = EVP_get_digestbyname(OPgpCifra::NomeHash(Hash));
  std::unique_ptr<EVP_MD_CTX, LiberaMd> md(EVP_MD_CTX_new());
  if (!tipo || !md || EVP_DigestInit_ex(md.get(), tipo, nullptr) != 1) throw OPgpException("impronta non disponibile");
  dati.Aggiungi(md.get());
  std::string testa{4, static_cast<char>(Tipo), static_cast<char>(Algoritmo), static_cast<char>(Hash)};
  Aggiorna(md.get(), testa + Be(AreaFirmata.size(), 2));
  Aggiorna(md.get(), AreaFirmata);
  Aggiorna(md.get(), "\x04\xFF" + Be(AreaFirmata.size() + 6, 4));
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int n = 0;
  EVP_DigestFinal_ex(md.get(), reinterpret_cast<unsigned char*>(out.data()), &n);
  out.resize(n);
  return out;
}

bool OPgpFirma::Sha1Rifiutato() const {
  if (Hash != 2) return false;
  uint32_t t = Creata.value_or(0);
  bool documento = Tipo == 0x00 || Tipo == 0x01;
  return t > (documento ? kSha1Documenti : kSha1Chiavi);
}

bool OPgpFirma::ValidaAl(uint32_t quando) const {
  if (!ScadenzaFirma || *ScadenzaFirma == 0) return true;
  return static_cast<uint64_t>(quando) < static_cast<uint64_t>(Creata.value_or(0)) + *ScadenzaFirma;
}

bool OPgpFirma::Verifica(const OPgpChiaveMateriale& chiave, const DatiDaHashare& dati) const {
  if (CriticoIgnoto || Sha1Rifiutato()) return false;
  std::string d;
  try {
    d = Impronta(dati);
  } catch (const OPgpException&) {
    return false;
  }
  if (Sinistra16.size() != 2 || d.compare(0, 2, Sinistra16) != 0) return false;
  return chiave.VerificaImpronta(Hash, d, Valori);
}

std::string OPgpFirma::Crea(uint8_t tipo, const OPgpChiaveMateriale& chiave, const DatiDaHashare& dati, uint32_t creata,
                            const std::vector<std::pair<uint8_t, std::string>>& extra) {
  if (!chiave.PuoFirmare()) throw OPgpException("questa chiave non firma");
  if (!chiave.Valori) throw OPgpException("chiave segreta bloccata");
  OPgpFirma f;
  f.Tipo = tipo;
  f.Algoritmo = static_cast<uint8_t>(chiave.Algoritmo);
  f.Hash = 8;
  f.AreaFirmata = Sottopacchetto(2, Be(creata, 4)) + Sottopacchetto(33, "\x04" + chiave.Impronta);
  for (const auto& [t, b] : extra) f.AreaFirmata += Sottopacchetto(t, b);
  f.AreaLibera = Sottopacchetto(16, Be(chiave.Id, 8));
  std::string d = f.Impronta(dati);
  auto valori = chiave.FirmaImpronta(8, d);
  std::string out{4, static_cast<char>(tipo), static_cast<char>(f.Algoritmo), 8};
  out += Be(f.AreaFirmata.size(), 2) + f.AreaFirmata + Be(f.AreaLibera.size(), 2) + f.AreaLibera + d.substr(0, 2);
  for (const auto& v : valori) {
    if (chiave.Algoritmo == OPgpAlgoritmo::Ed25519) out += v;
    else OPgpFlusso::ScriviMpi(out, v);
  }
  return out;
}

OPgpFirma::DatiDaHashare OPgpFirma::DatiGrezzi(std::string_view documento) {
  DatiDaHashare d;
  d.Dati = documento;
  return d;
}

OPgpFirma::DatiDaHashare OPgpFirma::DatiChiave(const OPgpChiaveMateriale& chiave) {
  DatiDaHashare d;
  d.Chiave = &chiave;
  return d;
}

OPgpFirma::DatiDaHashare OPgpFirma::DatiIdentita(const OPgpChiaveMateriale& chiave, std::string_view identita) {
  DatiDaHashare d;
  d.Chiave = &chiave;
  d.Identita = identita;
  return d;
}

OPgpFirma::DatiDaHashare OPgpFirma::DatiSottochiave(const OPgpChiaveMateriale& primaria,
                                                    const OPgpChiaveMateriale& sotto) {
  DatiDaHashare d;
  d.Chiave = &primaria;
  d.Sottochiave = &sotto;
  return d;
}

}  // namespace vel
