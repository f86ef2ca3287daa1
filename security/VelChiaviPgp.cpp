#include "security/VelChiaviPgp.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "core/OAtomicFile.h"
#include "core/OBase64.h"
#include "core/OCartelle.h"
#include "core/OFile.h"
#include "core/OHex.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "core/records/VelJson.h"
#include "security/ODeposito.h"
#include "security/openpgp/OPgpException.h"
#include "security/openpgp/OPgpMime.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

using Pulisci = ODeposito::Pulisci;

bool Contiene(const std::vector<std::string>& v, std::string_view x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// Of the keys that carry the address and can do the job now, the newest by primary creation.
std::optional<OPgpChiave> Migliore(const std::vector<OPgpChiave>& chiavi, const std::string& indirizzo, bool firma) {
  const OPgpChiave* scelta = nullptr;
  for (auto& k : chiavi) {
    if (!Contiene(k.Email(), indirizzo)) continue;
    if (!(firma ? k.PerFirmare() : k.PerCifrare())) continue;
    if (!scelta || k.Primaria.Creata > scelta->Primaria.Creata) scelta = &k;
  }
  return scelta ? std::optional<OPgpChiave>(*scelta) : std::nullopt;
}

std::optional<std::vector<OPgpChiave>> LeggiFile(const fs::path& file) {
  try {
    return OPgpChiave::Leggi(OFile::Leggi(file));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string VelChiaveVista::ImprontaLeggibile() const {
  std::string out;
  for (size_t i = 0; i + 4 <= Impronta.size(); i += 4) {
    if (!out.empty()) out += ' ';
    out += Impronta.substr(i, 4);
  }
  return out;
}

VelChiaviPgp::VelChiaviPgp(fs::path cartella, IVelSegreti& segreti)
    : cartella_(std::move(cartella)), segreti_(segreti) {}

std::string VelChiaviPgp::Impronta(const OPgpChiave& k) { return OHex::Testo(k.Primaria.Impronta, true); }

bool VelChiaviPgp::ImprontaValida(std::string_view i) { return ODeposito::ImprontaValida(i); }

std::vector<std::string> VelChiaviPgp::LeggiProprie() const {
  return ODeposito::LeggiLista<ListString>(cartella_ / "proprie.json");
}

void VelChiaviPgp::ScriviProprie(const std::vector<std::string>& impronte) const {
  OCartelle::CreaPrivate(cartella_);
  OAtomicFile::ScriviTesto(cartella_ / "proprie.json", VelJson::Scrivi(impronte), true);
}

void VelChiaviPgp::Cambiato(bool proprie) {
  {
    std::lock_guard l(blocco_);
    // A collected or imported public key leaves the unlocked own keys where they are.
    if (proprie) mie_.reset();
    note_.reset();
  }
  Cambiate.Solleva();
}

void VelChiaviPgp::SalvaPropria(const OPgpChiave& k, std::string_view passphrase) {
  std::string impronta = Impronta(k);
  if (!ImprontaValida(impronta)) throw OPgpException("impronta non gestita");
  std::string segreta = k.EsportaSegreta();
  Pulisci p1{segreta};
  ODeposito::SalvaCoppia(segreti_, "pgp-" + impronta, segreta, passphrase);
  auto proprie = LeggiProprie();
  if (!Contiene(proprie, impronta)) {
    proprie.push_back(impronta);
    ScriviProprie(proprie);
  }
  Cambiato();
}

void VelChiaviPgp::SalvaPubblica(const OPgpChiave& k, VelOrigineChiave origine) {
  std::string impronta = Impronta(k);
  if (!ImprontaValida(impronta)) return;
  OCartelle::CreaPrivate(cartella_);
  OAtomicFile::ScriviTesto(cartella_ / (impronta + ".asc"), k.EsportaPubblica(), true);
  fs::path json = cartella_ / (impronta + ".json");
  std::error_code ec;
  if (origine == VelOrigineChiave::Importata || !fs::exists(json, ec))
    OAtomicFile::ScriviTesto(json, VelJson::Scrivi(Origine{origine, ODataOra::Adesso()}), true);
  Cambiato(false);
}

VelChiaviPgp::Origine VelChiaviPgp::OrigineDi(std::string_view impronta) {
  Origine nuova{VelOrigineChiave::Importata, ODataOra::Adesso()};
  if (!ImprontaValida(impronta)) return nuova;
  std::error_code ec;
  auto testo = OFile::Leggi(cartella_ / (std::string(impronta) + ".json"), ec);
  if (!testo) return nuova;
  try {
    return VelJson::Leggi<Origine>(*testo).value_or(nuova);
  } catch (const VelJsonErrore&) {
    return nuova;
  }
}

std::vector<OPgpChiave> VelChiaviPgp::Mie() {
  std::lock_guard l(blocco_);
  if (mie_) return *mie_;
  std::vector<OPgpChiave> out;
  for (auto& impronta : LeggiProprie()) {
    if (!ImprontaValida(impronta)) continue;
    try {
      auto coppia = ODeposito::LeggiCoppia(segreti_, "pgp-" + impronta);
      if (!coppia) continue;
      Pulisci p0{coppia->first}, p1{coppia->second};
      auto chiavi = OPgpChiave::Leggi(coppia->first);
      if (chiavi.size() != 1) throw OPgpException("attesa una chiave");
      if (!chiavi[0].Sblocca(coppia->second)) {
        VelLog::Info("chiave OpenPGP propria non sbloccata: passphrase nel deposito non valida");
        continue;
      }
      out.push_back(std::move(chiavi[0]));
    } catch (const VelJsonErrore&) {
      VelLog::Info("chiave OpenPGP propria non leggibile dal deposito: VelJsonErrore");
    } catch (const OPgpException&) {
      VelLog::Info("chiave OpenPGP propria non leggibile dal deposito: OPgpException");
    }
  }
  mie_ = out;
  return out;
}

std::vector<OPgpChiave> VelChiaviPgp::Note() {
  std::lock_guard l(blocco_);
  if (note_) return *note_;
  std::vector<OPgpChiave> out = Mie();
  std::vector<std::string> impronte;
  for (auto& k : out) impronte.push_back(Impronta(k));
  std::error_code ec;
  for (fs::directory_iterator it(cartella_, ec), fine; !ec && it != fine; it.increment(ec)) {
    if (it->path().extension() != ".asc") continue;
    auto chiavi = LeggiFile(it->path());
    if (!chiavi) continue;
    for (auto& k : *chiavi) {
      std::string i = Impronta(k);
      if (Contiene(impronte, i)) continue;
      impronte.push_back(i);
      out.push_back(std::move(k));
    }
  }
  note_ = out;
  return out;
}

VelChiaveVista VelChiaviPgp::Vista(const OPgpChiave& k, bool propria, VelOrigineChiave origine) {
  VelChiaveVista v;
  v.Impronta = Impronta(k);
  v.Identita = k.Identita.empty() ? "" : k.Identita.front();
  v.Email = k.Email();
  v.Creata = ODataOra::DaUnixSecondi(k.Primaria.Creata).Locale();
  if (k.Scadenza) v.Scadenza = ODataOra::DaUnixSecondi(*k.Scadenza).Locale();
  v.Propria = propria;
  v.Origine = origine;
  v.Revocata = k.Revocata;
  return v;
}

std::vector<VelChiaveVista> VelChiaviPgp::Elenco() {
  std::vector<VelChiaveVista> out, altre;
  std::vector<std::string> proprie;
  for (auto& k : Mie()) {
    out.push_back(Vista(k, true, VelOrigineChiave::Propria));
    proprie.push_back(out.back().Impronta);
  }
  for (auto& k : Note()) {
    std::string i = Impronta(k);
    if (Contiene(proprie, i)) continue;
    altre.push_back(Vista(k, false, OrigineDi(i).Tipo));
  }
  auto prima = [](const VelChiaveVista& v) { return testo::Minuscolo(v.Email.empty() ? "" : v.Email.front()); };
  std::stable_sort(altre.begin(), altre.end(),
                   [&](const VelChiaveVista& a, const VelChiaveVista& b) { return prima(a) < prima(b); });
  out.insert(out.end(), altre.begin(), altre.end());
  return out;
}

VelChiaveVista VelChiaviPgp::Crea(std::string_view nome, std::string_view indirizzo) {
  std::string casuali(24, '\0');
  ByteCasuali(casuali.data(), casuali.size());
  std::string passphrase = base64::Codifica(casuali);
  Pulisci p0{casuali}, p1{passphrase};
  OPgpChiave k = OPgpChiave::Crea(nome, indirizzo, passphrase, time(nullptr), std::nullopt);
  SalvaPropria(k, passphrase);
  return Vista(k, true, VelOrigineChiave::Propria);
}

std::optional<std::string> VelChiaviPgp::Importa(const fs::path& file, std::optional<std::string> passphrase) {
  std::string pass = passphrase.value_or("");
  Pulisci pp{pass};
  if (passphrase) OPENSSL_cleanse(passphrase->data(), passphrase->size());
  auto chiavi = LeggiFile(file);
  if (!chiavi || chiavi->empty()) return Testi::ChiaveNonValida();
  for (auto& k : *chiavi) {
    if (!k.Segreta()) {
      SalvaPubblica(k, VelOrigineChiave::Importata);
      continue;
    }
    if (!passphrase || !k.Sblocca(pass)) return OTranslate::T("PassphraseErrata", "Passphrase errata.");
    // Checked whole once here, so that reading it back from the store needs only the cheap check.
    if (!k.VerificaCompleta()) return Testi::ChiaveNonValida();
    SalvaPropria(k, pass);
  }
  return std::nullopt;
}

bool VelChiaviPgp::ContieneSegrete(const fs::path& file) {
  auto chiavi = LeggiFile(file);
  return chiavi && std::any_of(chiavi->begin(), chiavi->end(), [](const OPgpChiave& k) { return k.Segreta(); });
}

void VelChiaviPgp::DaAutocrypt(std::string_view valore, std::string_view mittente) {
  if (testo::Trim(mittente).empty()) return;
  auto a = OPgpMime::LeggiAutocrypt(valore);
  if (!a.Usabile || !a.Chiave) return;
  if (a.Indirizzo != testo::Minuscolo(mittente)) return;
  std::string impronta = Impronta(*a.Chiave);
  if (!ImprontaValida(impronta)) return;
  auto note = Note();
  auto nota =
      std::find_if(note.begin(), note.end(), [&](const OPgpChiave& k) { return Contiene(k.Email(), a.Indirizzo); });
  if (nota != note.end() && Impronta(*nota) == impronta) return;
  for (auto& k : Mie())
    if (Contiene(k.Email(), a.Indirizzo) || Impronta(k) == impronta) return;
  // The same key stored under another address keeps what the user imported.
  std::error_code ec;
  if (fs::exists(cartella_ / (impronta + ".asc"), ec) && OrigineDi(impronta).Tipo == VelOrigineChiave::Importata)
    return;
  if (nota != note.end()) {
    if (OrigineDi(Impronta(*nota)).Tipo == VelOrigineChiave::Importata) return;
    Elimina(Impronta(*nota));
  }
  SalvaPubblica(*a.Chiave, VelOrigineChiave::Autocrypt);
}

std::optional<OPgpChiave> VelChiaviPgp::MiaPer(std::string_view indirizzo) {
  return Migliore(Mie(), testo::Minuscolo(indirizzo), true);
}

std::optional<OPgpChiave> VelChiaviPgp::Di(std::string_view indirizzo) {
  std::string a = testo::Minuscolo(indirizzo);
  if (auto k = Migliore(Mie(), a, false)) return k;
  return Migliore(Note(), a, false);
}

std::optional<std::string> VelChiaviPgp::EsportaPubblica(std::string_view impronta) {
  for (auto& k : Note())
    if (Impronta(k) == impronta) return k.EsportaPubblica();
  return std::nullopt;
}

std::optional<std::string> VelChiaviPgp::EsportaSegreta(std::string_view impronta, std::string_view passphrase) {
  if (passphrase.empty() || !ImprontaValida(impronta)) return std::nullopt;
  try {
    auto coppia = ODeposito::LeggiCoppia(segreti_, "pgp-" + std::string(impronta));
    if (!coppia) return std::nullopt;
    Pulisci p0{coppia->first}, p1{coppia->second};
    auto chiavi = OPgpChiave::Leggi(coppia->first);
    if (chiavi.size() != 1 || !chiavi[0].Sblocca(coppia->second)) return std::nullopt;
    return chiavi[0].EsportaSegretaCon(passphrase);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool VelChiaviPgp::SalvaPubblica(std::string_view impronta, const fs::path& file) {
  auto t = EsportaPubblica(impronta);
  if (!t) return false;
  OAtomicFile::ScriviTesto(file, *t, true);
  return true;
}

bool VelChiaviPgp::SalvaCopia(std::string_view impronta, std::string_view passphrase, const fs::path& file) {
  auto t = EsportaSegreta(impronta, passphrase);
  if (!t) return false;
  Pulisci p{*t};
  OAtomicFile::ScriviTesto(file, *t, true, fs::perms::owner_read | fs::perms::owner_write);
  return true;
}

void VelChiaviPgp::Elimina(std::string_view impronta) {
  if (!ImprontaValida(impronta)) return;
  std::string i(impronta);
  auto proprie = LeggiProprie();
  const bool propria = Contiene(proprie, i);
  if (propria) {
    std::erase(proprie, i);
    ScriviProprie(proprie);
    segreti_.Elimina("pgp-" + i);
  }
  std::error_code ec;
  fs::remove(cartella_ / (i + ".asc"), ec);
  fs::remove(cartella_ / (i + ".json"), ec);
  Cambiato(propria);
}

}  // namespace vel
