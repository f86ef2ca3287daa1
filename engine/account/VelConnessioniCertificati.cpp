// Server certificate trust: a certificate with a policy error passes only when the user trusted
// that very certificate (its SHA-256) for this host of this account; every other one is refused
// and remembered, so that the account window can show it and the user decide. Never "accept all".
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/account/VelAccounts.h"
#include "engine/account/VelCertificato.h"
#include "engine/account/VelConnessioni.h"
#include "engine/comune/VelNucleoPosta.h"

namespace vel {

namespace {

// Either end stays empty when it can't be read, and Problema then skips the test that needs it.
struct Validita {
  std::optional<ODataOra> Inizio, Fine;  // UTC
};

// The null test has to come first, because ASN1_TIME_to_tm given a null pointer fills in the
// current time instead of failing. timegm reads the broken-down time as UTC, whatever the
// machine's time zone.
std::optional<ODataOra> DaAsn1(const ASN1_TIME* t) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  return ODataOra::DaUnixSecondi(int64_t(timegm(&tm)), ODataOraTipo::Utc);
}

// The validity period read from the DER; nothing for bytes that are no certificate.
Validita LeggiValidita(const std::vector<uint8_t>& der) {
  // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets this separate
  // variable.
  const unsigned char* p = der.data();
  std::unique_ptr<X509, void (*)(X509*)> x(d2i_X509(nullptr, &p, long(der.size())), X509_free);
  if (!x) return {};
  // The two get0 calls return pointers still owned by the certificate, so both dates are converted
  // to values before x frees it.
  return {DaAsn1(X509_get0_notBefore(x.get())), DaAsn1(X509_get0_notAfter(x.get()))};
}

// Joins the names of the set bits for the log, and serves as the last resort in Problema. Name
// mismatch plus chain errors gives "RemoteCertificateNameMismatch, RemoteCertificateChainErrors";
// no known bit gives "None".
std::string NomiErrori(unsigned errori) {
  std::string s;
  auto aggiungi = [&](unsigned bit, const char* nome) {
    if (!(errori & bit)) return;
    if (!s.empty()) s += ", ";
    s += nome;
  };
  aggiungi(net::RemoteCertificateNotAvailable, "RemoteCertificateNotAvailable");
  aggiungi(net::RemoteCertificateNameMismatch, "RemoteCertificateNameMismatch");
  aggiungi(net::RemoteCertificateChainErrors, "RemoteCertificateChainErrors");
  return s.empty() ? std::string("None") : s;
}

}  // namespace

// Puts a colon between pairs of characters, so "A1B2C3" becomes "A1:B2:C3". This form is for
// reading; trust is compared on Impronta itself, without colons.
std::string VelCertificato::ImprontaLeggibile() const {
  std::string s;
  for (size_t i = 0; i < Impronta.size(); i += 2) {
    if (i) s += ':';
    s += Impronta.substr(i, 2);
  }
  return s;
}

std::string VelCertificato::ToString() const {
  return "VelCertificato { Host = " + Host + ", Impronta = " + Impronta + ", Soggetto = " + Soggetto +
         ", Emittente = " + Emittente + ", Scadenza = " + Scadenza.Iso() + ", Problema = " + Problema +
         ", ImprontaLeggibile = " + ImprontaLeggibile() + " }";
}

// Builds the explanation the user reads, with the reasons joined by "; ". The dates are read again
// from the DER, because the error bits don't say whether a certificate has expired.
std::string VelConnessioni::Problema(unsigned errori, const net::OCertificato& certificato) {
  std::vector<std::string> parti;
  if (errori & net::RemoteCertificateNameMismatch)
    parti.push_back(OTranslate::T("CertNomeDiverso", "il certificato è intestato a un altro nome"));
  Validita v = LeggiValidita(certificato.Der);
  ODataOra ora = ODataOra::AdessoUtc();
  bool valido = true;
  // An unreadable date counts as no problem here. At most one of the two date reasons is reported,
  // and expiry is tested first.
  if (v.Fine && *v.Fine < ora) {
    valido = false;
    std::string data = Testi::F("{0:d}", v.Fine->Locale());
    parti.push_back(Testi::F(OTranslate::T("CertScaduto", "il certificato è scaduto il {0}"), data));
  } else if (v.Inizio && *v.Inizio > ora) {
    valido = false;
    parti.push_back(OTranslate::T("CertNonAncoraValido", "il certificato non è ancora valido"));
  }
  // A date problem silences the chain reason, so an expired certificate with chain errors is
  // described just as expired. With good dates, subject equal to issuer is described as
  // self-signed, anything else as not from a recognised authority.
  if ((errori & net::RemoteCertificateChainErrors) && valido)
    parti.push_back(
        certificato.Soggetto == certificato.Emittente
            ? OTranslate::T("CertAutofirmato", "il certificato è autofirmato")
            : OTranslate::T("CertNonRiconosciuto", "il certificato non è emesso da un'autorità riconosciuta"));
  if (errori & net::RemoteCertificateNotAvailable)
    parti.push_back(OTranslate::T("CertMancante", "il server non ha presentato un certificato"));
  // Reached when no reason above applied, for example with an error bit that none of the tests
  // knows.
  if (parti.empty()) return NomiErrori(errori);
  std::string s;
  for (const auto& p : parti) s += (s.empty() ? "" : "; ") + p;
  return s;
}

// Returns the callback that judges the server's certificate during the handshake. It captures this
// object, so the object must outlive the connections using it. The trusted fingerprint is fixed
// here: one accepted later counts from the next call of Convalida.
net::OConvalida VelConnessioni::Convalida(const VelAccount& account, const std::string& host) {
  // The trusted fingerprint for this host: the account's as given (a window's copy being set up),
  // else the stored account's, copied now under the account lock so the callback reads no shared map.
  const std::string chiave = testo::Minuscolo(host);
  std::optional<std::string> fidato;
  if (account.CertificatiAccettati)
    if (const std::string* f = account.CertificatiAccettati->Trova(chiave)) fidato = *f;
  if (!fidato && account.Id)
    if (auto salvato = nucleo_.AccountConId(*account.Id); salvato && salvato->CertificatiAccettati)
      if (const std::string* f = salvato->CertificatiAccettati->Trova(chiave)) fidato = *f;
  return [this, host, chiave, fidato](const net::OCertificato& cert, const std::vector<net::OCertificato>& catena,
                                      unsigned errori) noexcept -> bool {
    try {
      // A validator set in the options decides alone, even for a certificate without errors, and
      // the list of refusals is left untouched.
      if (opzioni_.ConvalidaServer) return opzioni_.ConvalidaServer(cert, catena, errori);
      // A certificate without errors also clears an earlier refusal for the host, so the account
      // window stops showing a problem that is gone.
      if (errori == net::Nessuno) {
        std::lock_guard g(bloccoCertificati_);
        rifiutati_.erase(chiave);
        return true;
      }
      // Without the bytes there is no fingerprint the user could trust, so the refusal isn't
      // remembered.
      if (cert.Der.empty()) return false;
      const std::string impronta = cert.ImprontaSha256();
      // The match overrides whatever policy error was raised, name and date included, but for
      // these exact bytes: a renewed certificate has another fingerprint and is refused until
      // accepted.
      if (fidato && testo::UgualeIgnoraCase(*fidato, impronta)) return true;
      Validita v = LeggiValidita(cert.Der);
      VelCertificato c{host,
                       impronta,
                       cert.Soggetto,
                       cert.Emittente,
                       v.Fine ? v.Fine->Locale() : ODataOra{},
                       Problema(errori, cert)};
      {
        // The record is built before the lock is taken, and the lock is released before logging,
        // so it covers just the map write.
        std::lock_guard g(bloccoCertificati_);
        // One refusal is kept per host, and a later one replaces it.
        rifiutati_[chiave] = c;
      }
      VelLog::Info("certificato rifiutato per " + host + ": " + NomiErrori(errori) + " (impronta " + impronta + ")");
      return false;
    } catch (...) {
      return false;  // a refusal, never a failure in the middle of the handshake
    }
  };
}

// Returns a copy made under the lock, since a handshake on another thread may change the map right
// afterwards.
std::optional<VelCertificato> VelConnessioni::CertificatoRifiutato(const std::string& host) {
  std::lock_guard g(bloccoCertificati_);
  auto it = rifiutati_.find(testo::Minuscolo(host));
  if (it == rifiutati_.end()) return std::nullopt;
  return it->second;
}

std::optional<VelCertificato> VelConnessioni::CertificatoRifiutato(const VelAccount& account) {
  // The IMAP host comes first; a refusal on the SMTP host shows up once IMAP has none.
  if (auto c = CertificatoRifiutato(account.ServerImap.value_or(""))) return c;
  std::string smtp = account.ServerSmtp.value_or("");
  if (!smtp.empty()) return CertificatoRifiutato(smtp);
  return std::nullopt;
}

std::map<std::string, VelCertificato> VelConnessioni::CertificatiRifiutati() {
  std::lock_guard g(bloccoCertificati_);
  return rifiutati_;
}

// Records the user's choice in two places, the account passed in and the stored one, so that a
// window's copy not yet saved can already connect.
void VelConnessioni::AccettaCertificato(VelAccount& account, const VelCertificato& certificato) {
  // Lower case as in Convalida, or the lookup there would miss the entry: "Mail.Example.org" is
  // kept under "mail.example.org".
  const std::string chiave = testo::Minuscolo(certificato.Host);
  if (!account.CertificatiAccettati) account.CertificatiAccettati = ODizionario<std::string>{};
  // One fingerprint is kept per host, so accepting a new certificate ends the trust in the
  // previous one.
  account.CertificatiAccettati->Imposta(chiave, certificato.Impronta);
  {
    std::lock_guard g(bloccoCertificati_);
    rifiutati_.erase(chiave);
  }
  // The saved account of the same id keeps it too, if it is saved.
  if (account.Id)
    nucleo_.CambiaAccount(*account.Id, [&](VelAccount& a) {
      if (!a.CertificatiAccettati) a.CertificatiAccettati = ODizionario<std::string>{};
      a.CertificatiAccettati->Imposta(chiave, certificato.Impronta);
    });
  VelLog::Info("certificato accettato per " + certificato.Host + ": " + certificato.Impronta);
}

}  // namespace vel
