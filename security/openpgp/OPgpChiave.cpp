/*
 * Reads OpenPGP keys from armor or binary packets, selects the component for a given use, and
 * creates and exports keys. Reading walks the packets in order and attaches each signature to the
 * identity or subkey before it; only signatures that verify against the primary are collected.
 * When the key ends, the collected signatures settle its identities, flags, expiry and subkeys.
 * The raw packets are kept beside the settled view, and the exports are written from them.
 */
#include "security/openpgp/OPgpChiave.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "core/OTesto.h"
#include "security/openpgp/OPgpArmatura.h"
#include "security/openpgp/OPgpException.h"
#include "security/openpgp/OPgpFirma.h"
#include "security/openpgp/OPgpFlusso.h"

namespace vel {

namespace {

int64_t Adesso() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Big-endian, with zero octets kept: 86400 becomes 00 01 51 80.
std::string Be4(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The newest of a list of signatures (the later one among equals).
const OPgpFirma* PiuRecente(const std::vector<const OPgpFirma*>& fs) {
  // Null for an empty list. A signature without a creation time counts as time 0, so a dated one
  // beats it.
  const OPgpFirma* r = nullptr;
  for (const auto* f : fs)
    if (!r || f->Creata.value_or(0) >= r->Creata.value_or(0)) r = f;
  return r;
}

bool Segreto(OPgpTag t) { return t == OPgpTag::ChiaveSegreta || t == OPgpTag::SottochiaveSegreta; }

}  // namespace

// What the walk over one key's packets collects before the key is settled.
struct OPgpChiave::Componente {
  struct Uid {
    std::string testo;
    std::vector<OPgpFirma> cert;
    bool revocato = false;
  };
  struct Sotto {
    OPgpChiaveMateriale m;
    std::vector<OPgpFirma> legami;
    bool revocata = false;
  };
  OPgpChiave k;
  // Running size of the key's packets, compared with kMassimo.
  size_t dimensione = 0;
  std::vector<Uid> uid;
  std::vector<Sotto> sotto;
  std::vector<OPgpFirma> dirette;
  // False once the primary could not be parsed; the packets up to the next primary are then
  // ignored.
  bool letta = true;

  // A self-signature by the primary, not older than the key, that verifies over `dati`.
  std::optional<OPgpFirma> Autofirma(std::string_view corpo, const OPgpFirma::DatiDaHashare& dati,
                                     uint32_t minimo = 0) const {
    try {
      auto f = OPgpFirma::Leggi(corpo);
      // A signature naming another issuer is dropped before any cryptography; one that names none
      // is still tried against the primary.
      if (f.IdEmittente && *f.IdEmittente != k.Primaria.Id) return std::nullopt;
      if (f.Creata.value_or(0) < std::max(k.Primaria.Creata, minimo)) return std::nullopt;
      if (!f.Verifica(k.Primaria, dati)) return std::nullopt;
      return f;
    } catch (const OPgpException& e) {
      // An unsupported curve must not look like a bad signature, or the key would silently lose
      // its identities and subkeys. It leaves through Leggi instead. The test compares the message
      // text, so the wording where it is thrown must stay the same.
      if (std::string_view(e.what()) == "curva non gestita") throw;
      return std::nullopt;
    } catch (const std::invalid_argument&) {
      return std::nullopt;
    }
  }

  void Firma(std::string_view corpo, Uid* u, Sotto* s) {
    // A body too short to hold a type yields 0, which matches no branch.
    uint8_t tipo = corpo.size() > 1 ? static_cast<uint8_t>(corpo[1]) : 0;
    const auto& p = k.Primaria;
    if (tipo >= 0x10 && tipo <= 0x13 && u) {
      if (auto f = Autofirma(corpo, OPgpFirma::DatiIdentita(p, u->testo))) u->cert.push_back(*f);
    } else if (tipo == 0x30 && u) {
      // One valid revocation is enough and final: a later certification of the same identity does
      // not undo it. Subkey and key revocations below work the same way.
      if (Autofirma(corpo, OPgpFirma::DatiIdentita(p, u->testo))) u->revocato = true;
    } else if (tipo == 0x18 && s) {
      // The subkey's creation time is the lower bound, so a binding dated before the subkey is
      // refused.
      if (auto f = Autofirma(corpo, OPgpFirma::DatiSottochiave(p, s->m), s->m.Creata)) s->legami.push_back(*f);
    } else if (tipo == 0x28 && s) {
      if (Autofirma(corpo, OPgpFirma::DatiSottochiave(p, s->m))) s->revocata = true;
    } else if (tipo == 0x20) {
      if (Autofirma(corpo, OPgpFirma::DatiChiave(p))) k.Revocata = true;
    } else if (tipo == 0x1F) {
      if (auto f = Autofirma(corpo, OPgpFirma::DatiChiave(p))) dirette.push_back(*f);
    }
  }

  // Settles identities, flags, expiry and subkeys from what was collected.
  void Chiudi() {
    auto& p = k.Primaria;
    std::vector<const OPgpFirma*> autofirme;
    for (const auto& u : uid) {
      // An identity with no valid certification, or a revoked one, is left out, and its signatures
      // have no say in the expiry or flags below.
      if (u.cert.empty() || u.revocato) continue;
      std::vector<const OPgpFirma*> fs;
      for (const auto& f : u.cert) fs.push_back(&f);
      autofirme.insert(autofirme.end(), fs.begin(), fs.end());
      // A repeated identity is listed once, but its certifications have already joined autofirme
      // and still count there.
      if (std::find(k.Identita.begin(), k.Identita.end(), u.testo) != k.Identita.end()) continue;
      // An identity marked primary goes to the front; if several are marked, the last one
      // processed ends up first.
      if (PiuRecente(fs)->IdUtentePrimario) k.Identita.insert(k.Identita.begin(), u.testo);
      else k.Identita.push_back(u.testo);
    }
    for (const auto& f : dirette) autofirme.push_back(&f);
    // The newest self-signature decides the expiry; the newest that carries flags, the flags.
    if (const auto* f = PiuRecente(autofirme)) {
      k.Scadenza.reset();
      // The stored value is a span from the key's creation, not from the signature, and zero or
      // absent means no expiry. Created at 1000000000 with 86400 gives 1000086400. Widening before
      // the addition keeps late dates from wrapping at 32 bits.
      if (f->ScadenzaChiave.value_or(0) != 0) k.Scadenza = static_cast<int64_t>(p.Creata) + *f->ScadenzaChiave;
    }
    std::vector<const OPgpFirma*> conUsi;
    for (const auto* f : autofirme)
      if (f->Usi) conUsi.push_back(f);
    // A newer signature without flags leaves the older flags in force, whereas one without an
    // expiry clears the expiry. If no signature carries flags, the primary gets no entry in Usi,
    // which PerCifrare and PerFirmare read as permission.
    if (const auto* f = PiuRecente(conUsi)) k.Usi[p.Impronta] = *f->Usi;

    for (const auto& s : sotto) {
      // Revoked subkeys never reach Sottochiavi, which is why Valida has no check for them.
      if (s.legami.empty() || s.revocata) continue;
      if (std::any_of(k.Sottochiavi.begin(), k.Sottochiavi.end(),
                      [&](const OPgpChiaveMateriale& x) { return x.Impronta == s.m.Impronta; }))
        continue;
      std::vector<const OPgpFirma*> fs;
      for (const auto& f : s.legami) fs.push_back(&f);
      const OPgpFirma* f = PiuRecente(fs);
      // A binding without flags counts as encryption only, so such a subkey is never picked for
      // signing.
      uint8_t usi = f->Usi.value_or(0x0C);
      // Signing needs the subkey's own consent: a valid back-signature embedded in the binding.
      if (usi & 0x02) {
        bool retro = false;
        for (const auto& e : f->Incorporate) {
          try {
            auto r = OPgpFirma::Leggi(e);
            // The embedded signature is checked with the subkey's own key, over the same primary
            // and subkey data as the binding. This shows that the subkey's holder agreed, and not
            // just that the primary claimed it.
            retro = retro || (r.Tipo == 0x19 && r.Verifica(s.m, OPgpFirma::DatiSottochiave(p, s.m)));
          } catch (const std::exception&) {
          }
        }
        // Only the signing bit is lost: 0x0E becomes 0x0C and the subkey can still encrypt.
        if (!retro) usi = static_cast<uint8_t>(usi & ~0x02);
      }
      k.Sottochiavi.push_back(s.m);
      k.Usi[s.m.Impronta] = usi;
      std::optional<int64_t> scad;
      if (f->ScadenzaChiave.value_or(0) != 0) scad = static_cast<int64_t>(s.m.Creata) + *f->ScadenzaChiave;
      // Stored even when empty; Valida takes an empty entry as no expiry of its own.
      k.ScadenzeSottochiavi[s.m.Impronta] = scad;
    }
  }
};

// True for a locked key as well, since HaSegreto does not depend on Sblocca having been called.
bool OPgpChiave::Segreta() const {
  if (Primaria.HaSegreto) return true;
  return std::any_of(Sottochiavi.begin(), Sottochiavi.end(), [](const auto& m) { return m.HaSegreto; });
}

std::string OPgpChiave::EmailDi(std::string_view id) {
  size_t a = id.rfind('<'), b = id.rfind('>');
  std::string_view e;
  if (a != std::string_view::npos && b != std::string_view::npos && a < b) e = id.substr(a + 1, b - a - 1);
  else if (id.find('@') != std::string_view::npos) e = id;
  return testo::Minuscolo(testo::Trim(e));
}

// Follows the order of Identita, so the primary identity's address comes first. Addresses are
// compared in lower case, so variants in case collapse into one.
std::vector<std::string> OPgpChiave::Email() const {
  std::vector<std::string> out;
  for (const auto& id : Identita) {
    auto e = EmailDi(id);
    if (!e.empty() && std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  }
  return out;
}

std::vector<OPgpChiave> OPgpChiave::Leggi(std::string_view dati) {
  std::vector<OPgpChiave> out;
  // The first octet of a binary packet has its high bit set, so it can't be a dash. Armored input
  // may hold several blocks, and the keys of all of them are gathered in one list.
  if (!dati.empty() && dati[0] == '-') {
    for (size_t da = 0;;) {
      size_t inizio = dati.find("-----BEGIN PGP ", da);
      if (inizio == std::string_view::npos) break;
      LeggiBinario(OPgpArmatura::Decodifica(dati.substr(inizio)).Dati, out);
      size_t fine = dati.find("-----END PGP ", inizio);
      if (fine == std::string_view::npos) break;
      da = fine + 5;
    }
    return out;
  }
  LeggiBinario(dati, out);
  return out;
}

void OPgpChiave::LeggiBinario(std::string_view dati, std::vector<OPgpChiave>& out) {
  auto pacchetti = OPgpFlusso::Leggi(dati);
  std::optional<Componente> c;
  constexpr size_t kNessuno = static_cast<size_t>(-1);
  // Indices and not pointers, because the vectors they refer to grow during the walk.
  size_t uid = kNessuno, sotto = kNessuno;
  auto chiudi = [&] {
    // Keys that could not be read or are too large are dropped without an error; the other keys in
    // the same input are still returned.
    if (c && c->letta && c->dimensione <= kMassimo) {
      c->Chiudi();
      out.push_back(std::move(c->k));
    }
    c.reset();
  };
  for (const auto& p : pacchetti) {
    if (p.Tag == OPgpTag::ChiaveSegreta || p.Tag == OPgpTag::ChiavePubblica) {
      // A primary packet is the only sign that the previous key has ended; the call after the loop
      // closes the last one.
      chiudi();
      c.emplace();
      uid = sotto = kNessuno;
      try {
        c->k.Primaria = OPgpChiaveMateriale::Leggi(p.Corpo, p.Tag == OPgpTag::ChiaveSegreta);
      } catch (const OPgpException&) {
        c->letta = false;
      }
    }
    if (!c || !c->letta) continue;
    if (p.Tag == OPgpTag::Marcatore || p.Tag == OPgpTag::Fiducia) continue;
    // The fixed amount per packet makes a flood of empty packets reach the limit too.
    c->dimensione += p.Corpo.size() + 6;
    // Past the size limit nothing more is checked: the key will be dropped.
    if (c->dimensione > kMassimo) continue;
    // Kept before it is judged, so exports also carry packets that contribute nothing here, such
    // as certifications by other keys.
    c->k.Pacchetti.push_back(p);
    switch (p.Tag) {
      case OPgpTag::SottochiaveSegreta:
      case OPgpTag::SottochiavePubblica:
        // Cleared before parsing: if this subkey can't be read, the signatures after it must not
        // attach to the identity or subkey before it.
        uid = sotto = kNessuno;
        try {
          c->sotto.push_back({OPgpChiaveMateriale::Leggi(p.Corpo, p.Tag == OPgpTag::SottochiaveSegreta), {}, false});
          sotto = c->sotto.size() - 1;
        } catch (const OPgpException&) {
        }
        break;
      case OPgpTag::IdUtente:
        sotto = kNessuno;
        c->uid.push_back({std::string(p.Corpo), {}, false});
        uid = c->uid.size() - 1;
        break;
      // Signatures that follow an attribute belong to it, so neither an identity nor a subkey may
      // stay current.
      case OPgpTag::AttributoUtente: uid = sotto = kNessuno; break;
      case OPgpTag::Firma:
        c->Firma(p.Corpo, uid == kNessuno ? nullptr : &c->uid[uid], sotto == kNessuno ? nullptr : &c->sotto[sotto]);
        break;
      default: break;
    }
  }
  chiudi();
}

// Revocation and expiry of the primary also disable its subkeys. The expiry second itself is
// already invalid: with Scadenza 1000086400 the last valid time is 1000086399.
bool OPgpChiave::Valida(const OPgpChiaveMateriale& m, int64_t quando) const {
  if (Revocata) return false;
  if (Scadenza && quando >= *Scadenza) return false;
  auto it = ScadenzeSottochiavi.find(m.Impronta);
  if (it != ScadenzeSottochiavi.end() && it->second) return quando < *it->second;
  return true;
}

// Prefers the newest usable subkey, the first one on equal dates, and falls back to the primary. A
// subkey must have an encryption flag, while a primary without recorded flags is accepted. The
// result points into this object, or is null if nothing fits.
const OPgpChiaveMateriale* OPgpChiave::PerCifrare(std::optional<int64_t> quando) const {
  int64_t t = quando.value_or(Adesso());
  const OPgpChiaveMateriale* scelta = nullptr;
  for (const auto& s : Sottochiavi) {
    auto u = Usi.find(s.Impronta);
    if (u == Usi.end() || !(u->second & 0x0C) || !s.PuoCifrare() || !Valida(s, t)) continue;
    if (!scelta || s.Creata > scelta->Creata) scelta = &s;
  }
  if (scelta) return scelta;
  auto u = Usi.find(Primaria.Impronta);
  if (Primaria.PuoCifrare() && Valida(Primaria, t) && (u == Usi.end() || (u->second & 0x0C))) return &Primaria;
  return nullptr;
}

// The reverse order of PerCifrare: the primary signs if it can, and only then is the newest
// signing subkey looked for. This matters for keys whose primary secret is absent.
const OPgpChiaveMateriale* OPgpChiave::PerFirmare(std::optional<int64_t> quando) const {
  int64_t t = quando.value_or(Adesso());
  auto u = Usi.find(Primaria.Impronta);
  if (Primaria.HaSegreto && Primaria.PuoFirmare() && Valida(Primaria, t) && (u == Usi.end() || (u->second & 0x02)))
    return &Primaria;
  const OPgpChiaveMateriale* scelta = nullptr;
  for (const auto& s : Sottochiavi) {
    auto us = Usi.find(s.Impronta);
    if (!s.HaSegreto || !s.PuoFirmare() || us == Usi.end() || !(us->second & 0x02) || !Valida(s, t)) continue;
    if (!scelta || s.Creata > scelta->Creata) scelta = &s;
  }
  return scelta;
}

// Looks only at the id, so expired or revoked keys are found too; a caller that cares must ask
// Valida.
const OPgpChiaveMateriale* OPgpChiave::ConId(uint64_t id) const {
  if (Primaria.Id == id) return &Primaria;
  for (const auto& s : Sottochiavi)
    if (s.Id == id) return &s;
  return nullptr;
}

std::vector<const OPgpChiaveMateriale*> OPgpChiave::Segrete() const {
  std::vector<const OPgpChiaveMateriale*> out;
  if (Primaria.HaSegreto) out.push_back(&Primaria);
  for (const auto& s : Sottochiavi)
    if (s.HaSegreto) out.push_back(&s);
  return out;
}

bool OPgpChiave::Sblocca(std::string_view passphrase) {
  bool tutte = true;
  // The call stands left of && so that every secret component is tried even after one has failed.
  // A key without any secret returns true.
  if (Primaria.HaSegreto) tutte = Primaria.Sblocca(passphrase) && tutte;
  for (auto& s : Sottochiavi)
    if (s.HaSegreto) tutte = s.Sblocca(passphrase) && tutte;
  return tutte;
}

bool OPgpChiave::VerificaCompleta() const {
  if (!Primaria.VerificaCompleta()) return false;
  return std::all_of(Sottochiavi.begin(), Sottochiavi.end(),
                     [](const OPgpChiaveMateriale& s) { return s.VerificaCompleta(); });
}

std::string OPgpChiave::EsportaPubblica() const {
  std::string out;
  for (const auto& p : Pacchetti) {
    if (Segreto(p.Tag)) {
      // Reading the secret packet as a public one leaves just the public fields, and the tag
      // changes to match: 5 to 6, 7 to 14. Signatures cover only the public part, so they can be
      // copied as they are.
      auto m = OPgpChiaveMateriale::Leggi(p.Corpo, false);
      out += OPgpFlusso::Scrivi(p.Tag == OPgpTag::ChiaveSegreta ? 6 : 14, m.CorpoPubblico);
    } else {
      out += OPgpFlusso::Scrivi(static_cast<uint8_t>(p.Tag), p.Corpo);
    }
  }
  return OPgpArmatura::Codifica("PUBLIC KEY BLOCK", out);
}

// Writes the secret packets exactly as they were read, so they keep their original protection even
// if the key has since been unlocked.
std::string OPgpChiave::EsportaSegreta() const {
  std::string out;
  for (const auto& p : Pacchetti) out += OPgpFlusso::Scrivi(static_cast<uint8_t>(p.Tag), p.Corpo);
  return OPgpArmatura::Codifica("PRIVATE KEY BLOCK", out);
}

std::string OPgpChiave::EsportaSegretaCon(std::optional<std::string_view> passphrase) const {
  auto segrete = Segrete();
  for (const auto* m : segrete)
    if (!m->Valori) throw OPgpException("chiave bloccata: serve la passphrase attuale");
  std::string out;
  for (const auto& p : Pacchetti) {
    if (!Segreto(p.Tag)) {
      out += OPgpFlusso::Scrivi(static_cast<uint8_t>(p.Tag), p.Corpo);
      continue;
    }
    auto pubblica = OPgpChiaveMateriale::Leggi(p.Corpo, false).CorpoPubblico;
    for (const auto* m : segrete) {
      // The public body links a raw packet to its unlocked material. A secret packet with no
      // match, such as a subkey without a valid binding, is left out.
      if (m->CorpoPubblico != pubblica) continue;
      out += OPgpFlusso::Scrivi(static_cast<uint8_t>(p.Tag), m->CorpoSegreto(passphrase));
      break;
    }
  }
  return OPgpArmatura::Codifica("PRIVATE KEY BLOCK", out);
}

OPgpChiave OPgpChiave::Crea(std::string_view nome, std::string_view email, std::optional<std::string_view> passphrase,
                            std::optional<int64_t> creata, std::optional<int64_t> validita) {
  uint32_t t = static_cast<uint32_t>(creata.value_or(Adesso()));
  auto primaria = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::EdDsa, t);
  auto sotto = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::Ecdh, t);
  auto n = testo::Trim(nome);
  std::string uid = (n.empty() ? "<" : std::string(n) + " <") + std::string(testo::Trim(email)) + ">";
  // The 27 entries are key flags: 0x03 includes the signing bit PerFirmare tests, and 0x0C below
  // holds the encryption bits PerCifrare tests. The value ending in a zero octet needs its
  // explicit length, or the string would stop after two octets.
  std::vector<std::pair<uint8_t, std::string>> cert = {{27, "\x03"},     {11, "\x09\x07"},
                                                       {21, "\x0A\x08"}, {22, std::string("\x02\x01\x00", 3)},
                                                       {30, "\x01"},     {25, "\x01"}};
  std::vector<std::pair<uint8_t, std::string>> legame = {{27, "\x0C"}};
  // Both signatures get the same span and both keys the same creation time, so primary and subkey
  // expire together.
  if (validita) {
    cert.emplace_back(9, Be4(static_cast<uint32_t>(*validita)));
    legame.emplace_back(9, Be4(static_cast<uint32_t>(*validita)));
  }
  // The order is binding: LeggiBinario attaches each signature to the identity or subkey just
  // before it.
  std::string pacchetti =
      OPgpFlusso::Scrivi(5, primaria.CorpoSegreto(passphrase)) + OPgpFlusso::Scrivi(13, uid) +
      OPgpFlusso::Scrivi(2, OPgpFirma::Crea(0x13, primaria, OPgpFirma::DatiIdentita(primaria, uid), t, cert)) +
      OPgpFlusso::Scrivi(7, sotto.CorpoSegreto(passphrase)) +
      OPgpFlusso::Scrivi(2, OPgpFirma::Crea(0x18, primaria, OPgpFirma::DatiSottochiave(primaria, sotto), t, legame));
  // Reading the new packets back puts them through the same checks as an imported key and fills in
  // Pacchetti, Usi and the expiry fields.
  auto chiavi = Leggi(pacchetti);
  if (chiavi.size() != 1) throw OPgpException("chiave creata illeggibile");
  // The key read back is locked when a passphrase was given, so it is unlocked here for immediate
  // use.
  if (passphrase && !passphrase->empty()) chiavi[0].Sblocca(*passphrase);
  return std::move(chiavi[0]);
}

}  // namespace vel
