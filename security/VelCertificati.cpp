#include "security/VelCertificati.h"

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
#include "security/OPkcs12.h"
#include "security/smime/OMittente.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

using Pulisci = ODeposito::Pulisci;

std::string SenzaChiave() {
  return OTranslate::T("CertificatoSenzaChiave",
                       "Il file non contiene la chiave privata: serve il certificato completo (.p12 / .pfx) "
                       "esportato con la chiave.");
}
std::string SenzaEmail() {
  return OTranslate::T("CertificatoSenzaEmail",
                       "Il certificato non riporta un indirizzo di posta: non si può usare per le mail.");
}

bool PrimaNonScaduto(const OX509& c) { return c.Scadenza() > ODataOra::Adesso(); }

}  // namespace

VelCertificati::VelCertificati(fs::path cartella, IVelSegreti& segreti)
    : cartella_(std::move(cartella)), segreti_(segreti) {}

VelCertificati::~VelCertificati() { Dispose(); }

bool VelCertificati::ImprontaValida(std::string_view impronta) { return ODeposito::ImprontaValida(impronta); }

std::optional<std::string> VelCertificati::Email(const OX509& c) {
  auto alt = c.EmailAlternative();
  if (!alt.empty()) return testo::Minuscolo(alt.front());
  std::string s = c.EmailSoggetto();
  if (!s.empty()) return testo::Minuscolo(s);
  return std::nullopt;
}

VelCertificatoVista VelCertificati::Vista(const OX509& c, VelTipoCertificato tipo) {
  return {c.Impronta(), tipo, Email(c).value_or(""), c.NomeSemplice(), c.NomeEmittente(), c.Scadenza()};
}

fs::path VelCertificati::CartellaDi(VelTipoCertificato tipo) const {
  return cartella_ / (tipo == VelTipoCertificato::Autorita ? "autorita" : "corrispondenti");
}

std::vector<VelCertificati::Voce> VelCertificati::LeggiPersonali() const {
  return ODeposito::LeggiLista<ListVoce>(cartella_ / "personali.json");
}

void VelCertificati::ScriviPersonali(const std::vector<Voce>& voci) const {
  OCartelle::CreaPrivate(cartella_);
  OAtomicFile::ScriviTesto(cartella_ / "personali.json", VelJson::Scrivi(voci), true);
}

std::vector<VelCertificatoVista> VelCertificati::Elenco(VelTipoCertificato tipo) {
  std::vector<VelCertificatoVista> out;
  if (tipo == VelTipoCertificato::Personale) {
    for (auto& v : LeggiPersonali())
      out.push_back({v.Impronta.value_or(""), tipo, v.Email.value_or(""), v.Nome.value_or(""), v.Emittente.value_or(""),
                     v.Scadenza});
    return out;
  }
  for (auto& c : Pubblici(tipo)) out.push_back(Vista(c, tipo));
  std::stable_sort(out.begin(), out.end(), [](const VelCertificatoVista& a, const VelCertificatoVista& b) {
    return testo::Minuscolo(a.Email) < testo::Minuscolo(b.Email);
  });
  return out;
}

std::optional<std::string> VelCertificati::ImportaPersonale(const fs::path& file, std::optional<std::string> password) {
  std::string byte;
  Pulisci pb{byte};
  std::string pass = password.value_or("");
  Pulisci pp{pass};
  if (password) OPENSSL_cleanse(password->data(), password->size());
  try {
    byte = OFile::Leggi(file);
  } catch (const std::exception& e) {
    return e.what();
  }
  OPkcs12::Contenuto c;
  try {
    c = OPkcs12::Carica(byte, pass);
  } catch (const OPkcs12Errore&) {
    return Testi::CertificatoPasswordErrata();
  }
  if (!c.Mio) return SenzaChiave();
  auto email = Email(*c.Mio);
  if (!email) return SenzaEmail();
  std::string impronta = c.Mio->Impronta();

  std::string b64 = base64::Codifica(byte);
  Pulisci p64{b64};
  ODeposito::SalvaCoppia(segreti_, "smime-" + impronta, b64, pass);

  auto voci = LeggiPersonali();
  std::erase_if(voci, [&](const Voce& v) { return v.Impronta == impronta; });
  voci.push_back(Voce{impronta, *email, c.Mio->NomeSemplice(), c.Mio->NomeEmittente(), c.Mio->Scadenza()});
  ScriviPersonali(voci);
  {
    std::lock_guard l(blocco_);
    miei_.reset();
  }
  Cambiati.Solleva();
  return std::nullopt;
}

std::optional<std::string> VelCertificati::ImportaPubblico(const fs::path& file, VelTipoCertificato tipo) {
  std::string byte;
  try {
    byte = OFile::Leggi(file);
  } catch (const std::exception& e) {
    return e.what();
  }
  auto c = OX509::Carica(byte);
  if (!c) return Testi::CertificatoNonValido();
  if (tipo != VelTipoCertificato::Autorita && !Email(*c)) return SenzaEmail();
  fs::path cartella = CartellaDi(tipo);
  OCartelle::CreaPrivate(cartella);
  OAtomicFile::ScriviByte(cartella / (c->Impronta() + ".cer"), c->Der(), true);
  Cambiati.Solleva();
  return std::nullopt;
}

void VelCertificati::Ricorda(const OCmsFirma& firma, std::string_view mittente) {
  if (!firma.Valida || !firma.Attendibile || !firma.Certificato) return;
  const OX509& c = *firma.Certificato;
  if (c.HaChiavePrivata() || !Email(c) || !OMittente::Porta(c, mittente)) return;
  std::string impronta = c.Impronta();
  for (auto& v : LeggiPersonali())
    if (v.Impronta == impronta) return;
  fs::path cartella = CartellaDi(VelTipoCertificato::Corrispondente);
  fs::path file = cartella / (impronta + ".cer");
  std::error_code ec;
  if (fs::exists(file, ec)) return;
  OCartelle::CreaPrivate(cartella);
  OAtomicFile::ScriviByte(file, c.Der(), true);
}

void VelCertificati::Elimina(std::string_view impronta) {
  if (!ImprontaValida(impronta)) return;
  std::string nome = std::string(impronta) + ".cer";
  std::error_code ec;
  fs::remove(CartellaDi(VelTipoCertificato::Corrispondente) / nome, ec);
  fs::remove(CartellaDi(VelTipoCertificato::Autorita) / nome, ec);
  auto voci = LeggiPersonali();
  size_t tolte = std::erase_if(voci, [&](const Voce& v) { return v.Impronta == impronta; });
  if (tolte) {
    segreti_.Elimina("smime-" + std::string(impronta));
    ScriviPersonali(voci);
    std::lock_guard l(blocco_);
    miei_.reset();
  }
  Cambiati.Solleva();
}

std::vector<VelCertificati::Mio> VelCertificati::Miei() {
  std::lock_guard l(blocco_);
  if (miei_) return *miei_;
  std::vector<Mio> out;
  for (auto& v : LeggiPersonali()) {
    if (!v.Impronta || !ImprontaValida(*v.Impronta)) continue;
    try {
      auto coppia = ODeposito::LeggiCoppia(segreti_, "smime-" + *v.Impronta);
      if (!coppia) continue;
      Pulisci p0{coppia->first}, p1{coppia->second};
      auto byte = base64::Decodifica(coppia->first);
      if (!byte) {
        VelLog::Info("certificato personale non leggibile dal deposito: Base64");
        continue;
      }
      Pulisci pb{*byte};
      auto c = OPkcs12::Carica(*byte, coppia->second);
      if (!c.Mio) continue;
      out.emplace_back(std::move(*c.Mio), std::move(c.Altri));
    } catch (const OPkcs12Errore&) {
      VelLog::Info("certificato personale non leggibile dal deposito: OPkcs12Errore");
    } catch (const VelJsonErrore&) {
      VelLog::Info("certificato personale non leggibile dal deposito: VelJsonErrore");
    }
  }
  miei_ = out;
  return out;
}

std::optional<VelCertificati::Mio> VelCertificati::MioPer(std::string_view indirizzo) {
  std::optional<Mio> scelto;
  for (auto& m : Miei()) {
    auto e = Email(m.first);
    if (!e || !testo::UgualeIgnoraCase(*e, indirizzo) || !PrimaNonScaduto(m.first)) continue;
    if (!scelto || m.first.Scadenza() > scelto->first.Scadenza()) scelto = m;
  }
  return scelto;
}

std::optional<OX509> VelCertificati::Di(std::string_view indirizzo) {
  if (auto m = MioPer(indirizzo)) return m->first;
  std::optional<OX509> scelto;
  for (auto& c : Pubblici(VelTipoCertificato::Corrispondente)) {
    auto e = Email(c);
    if (!e || !testo::UgualeIgnoraCase(*e, indirizzo) || !PrimaNonScaduto(c)) continue;
    if (!scelto || c.Scadenza() > scelto->Scadenza()) scelto = c;
  }
  return scelto;
}

std::vector<OX509> VelCertificati::Pubblici(VelTipoCertificato tipo) {
  std::vector<OX509> out;
  std::error_code ec;
  for (fs::directory_iterator it(CartellaDi(tipo), ec), fine; !ec && it != fine; it.increment(ec)) {
    if (it->path().extension() != ".cer") continue;
    std::error_code el;
    auto byte = OFile::Leggi(it->path(), el);
    if (!byte) continue;
    if (auto c = OX509::Carica(*byte)) out.push_back(std::move(*c));
  }
  return out;
}

void VelCertificati::Dispose() {
  std::lock_guard l(blocco_);
  miei_.reset();
}

}  // namespace vel
