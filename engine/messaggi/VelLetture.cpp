// Opening messages: the view the reader shows, the S/MIME outcome, and the read cache.
#include "engine/messaggi/VelLetture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelAllegati.h"
#include "engine/messaggi/VelCautele.h"
#include "engine/news/VelGruppiNews.h"
#include "mailstore/mime/OHtmlText.h"
#include "mailstore/mime/OMimeParser.h"
#include "security/openpgp/OPgpMime.h"
#include "security/smime/OSmime.h"

namespace vel {
namespace fs = std::filesystem;

// Only references are kept, so both arguments must outlive this object. No key store is opened
// here: Certificati() and ChiaviPgp() make theirs when a message first needs one.
VelLetture::VelLetture(VelNucleoPosta& nucleo, IVelNoteLettura& note) : nucleo_(nucleo), note_(note) {}

namespace {

std::string Indirizzi(const std::vector<OMailAddress>& v) {
  std::vector<std::string> t;
  for (const auto& a : v) t.push_back(a.ToString());
  return testo::Unisci(t, ", ");
}

// "0x" and the issuer key id in 16 upper-case hexadecimal digits; empty for id 0.
std::string IdChiave(uint64_t id) {
  // Id 0 counts as no key id at all, so the signer field stays empty instead of showing sixteen
  // zeros.
  if (id == 0) return {};
  // Two characters for "0x", sixteen digits and the closing NUL make 19. Id 0xAB becomes
  // "0x00000000000000AB".
  char t[19];
  std::snprintf(t, sizeof t, "0x%016llX", static_cast<unsigned long long>(id));
  return t;
}

// A library's error as a sentence: first letter in upper case, a full stop at the end.
std::string Frase(std::string s) {
  // 32 is the distance between lower and upper case in ASCII. A first letter outside a-z, such as
  // an accented one in UTF-8, is left as it is, and an empty text stays empty: "bad key" becomes
  // "Bad key.".
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 32);
  if (!s.empty() && s.back() != '.') s += '.';
  return s;
}

// What both kinds share: encryption, and the library's error as the first problem.
template <class E>
VelSicurezza SicurezzaDi(const char* metodo, const E& esito) {
  VelSicurezza s;
  s.Metodo = metodo;
  s.Cifrato = esito.Cifrato;
  s.Decifrato = esito.Decifrato;
  // Set before any signature is looked at. The callers' problema helper writes only into an empty
  // Problema, so the library's error wins over later findings.
  if (esito.Errore) s.Problema = Frase(*esito.Errore);
  return s;
}

}  // namespace

VelCertificati& VelLetture::Certificati() {
  // The lock covers the making of the store, so two threads cannot make it twice. The reference
  // outlives the lock because the pointer is never reset once set. If construction throws, the
  // pointer stays null and the next call tries again.
  std::lock_guard g(bloccoArchivi_);
  if (!certificati_) {
    if (!nucleo_.Segreti) throw std::logic_error("nessun archivio dei segreti");
    certificati_ =
        std::make_unique<VelCertificati>(fs::path(nucleo_.FileAccount).parent_path() / "certificati", *nucleo_.Segreti);
    // New certificates may open what could not be opened before.
    certificatiCambiati_ = certificati_->Cambiati.Iscrivi([this] { SvuotaLetture(); });
  }
  return *certificati_;
}

VelChiaviPgp& VelLetture::ChiaviPgp() {
  // The same mutex guards both stores and is not recursive, so neither getter may be called while
  // it is held. The SvuotaLetture callback does not take it.
  std::lock_guard g(bloccoArchivi_);
  if (!chiaviPgp_) {
    if (!nucleo_.Segreti) throw std::logic_error("nessun archivio dei segreti");
    chiaviPgp_ =
        std::make_unique<VelChiaviPgp>(fs::path(nucleo_.FileAccount).parent_path() / "openpgp", *nucleo_.Segreti);
    // A key imported or collected may verify what showed an unknown key before.
    chiaviPgpCambiate_ = chiaviPgp_->Cambiate.Iscrivi([this] { SvuotaLetture(); });
  }
  return *chiaviPgp_;
}

// The key changes whenever something the view depends on does. Id 12 in "Posta" with stamp 900 and
// warning basis 3 gives "12|Posta|900|3"; after a move or a rewrite the old entry is simply no
// longer found. A message missing from the table has no key.
std::optional<std::string> VelLetture::ChiaveLettura(int32_t id) {
  auto r = nucleo_.Archivio().Tabella().Trova(id);
  if (!r) return std::nullopt;
  return std::to_string(id) + "|" + r->Cartella + "|" + std::to_string(r->ModificaTick) + "|" +
         std::to_string(note_.BaseAvvisi());
}

VelMessaggioVista VelLetture::Leggi(int32_t id) {
  // The key is taken before the file is read. If the message is rewritten in between, the view is
  // filed under the old stamp, and later lookups with the new one miss it.
  auto chiave = ChiaveLettura(id);
  VelMessaggioVista v;
  if (chiave && cache_.TryGet(*chiave, v)) return v;
  v = LeggiDalDisco(id);
  // A view with an invitation is not kept, so InvitoDi is asked again at each opening. The weight
  // limit is a sixth of the capacity, 8 MiB, so one heavy message cannot push out most of the
  // others.
  if (chiave && !v.Invito && v.Peso() <= kMassimoInCache) cache_.Aggiungi(*chiave, v);
  return v;
}

void VelLetture::Precarica(const std::vector<int32_t>& ids, std::stop_token token) {
  for (int32_t id : ids) {
    // The token is looked at between messages only; one already being opened is finished.
    if (token.stop_requested()) return;
    auto chiave = ChiaveLettura(id);
    if (!chiave || cache_.Contiene(*chiave)) continue;
    // The row is looked up again because the message may have gone since its key was made. A file
    // of exactly 1 MiB is still prepared.
    if (auto r = nucleo_.Archivio().Tabella().Trova(id); !r || r->Dimensione > kLimitePrecarica) continue;
    try {
      auto v = LeggiDalDisco(id);
      if (!v.Invito && v.Peso() <= kMassimoInCache) cache_.Aggiungi(*chiave, std::move(v));
    } catch (const std::exception& e) {
      VelLog::Info("mail " + std::to_string(id) + " non preparata: " + e.what());
    }
  }
}

void VelLetture::SvuotaLetture() { cache_.Svuota(); }

VelMessaggioVista VelLetture::LeggiDalDisco(int32_t id) {
  // Apri has already decrypted and checked the message, so everything below works on the inner
  // content, not on the protected envelope.
  auto [m, sicurezza] = Apri(id);
  VelMessaggioVista v;
  v.Id = id;
  v.Oggetto = m.Oggetto.empty() ? OTranslate::T("SenzaOggetto", "(senza oggetto)") : m.Oggetto;
  if (m.Da) {
    v.Da = m.Da->ToString();
    v.DaIndirizzo = testo::Minuscolo(m.Da->Indirizzo);
  }
  v.A = Indirizzi(m.A);
  v.Cc = Indirizzi(m.Cc);
  if (m.Data) v.Data = m.Data->Locale();
  // The plain part is preferred, then text drawn from the HTML, then an empty string, so Testo is
  // filled even for HTML-only mail.
  v.Testo = m.Testo ? *m.Testo : m.Html ? OHtmlText::ToPlain(*m.Html) : std::string();
  v.Html = m.Html;
  for (const auto& parte : m.Inline)
    if (parte.ContentId)
      v.Incorporate.emplace(VelMessaggioVista::ChiaveCid(*parte.ContentId),
                            VelMessaggioVista::Byte(parte.Dati.begin(), parte.Dati.end()));
  // The last field is the attachment's position in the parsed message; it tells apart two
  // attachments with the same name.
  for (size_t i = 0; i < m.Allegati.size(); ++i)
    v.Allegati.push_back({VelAllegati::Limitato(m.Allegati[i].Nome), m.Allegati[i].Tipo,
                          int64_t(m.Allegati[i].Dati.size()), int32_t(i)});
  v.Sicurezza = std::move(sicurezza);
  v.MessageId = m.MessageId.value_or("");
  v.AvvisiMittente = note_.AvvisiMittente(m);
  v.Disiscrizione = VelCautele::Disiscrizione(m);
  v.Invito = note_.InvitoDi(id, m);
  // Groups are filled only for a message in a news folder, and stay unset when none is found.
  if (auto r = nucleo_.Archivio().Tabella().Trova(id); r && VelGruppiNews::CartellaNews(r->Cartella))
    if (auto g = VelGruppiNews::GruppiDi(m, r->Cartella); !g.empty()) v.Gruppi = testo::Unisci(g, ",");
  return v;
}

std::pair<OMailMessage, std::optional<VelSicurezza>> VelLetture::Apri(int32_t id) {
  std::string byte = nucleo_.Archivio().Leggi(id);
  // This comes before the opening so that a key arriving with this very message is already in the
  // store when ApriPgp asks for the known keys.
  LeggiAutocrypt(byte);
  if (OPgpMime::Protetta(byte)) {
    auto [m, s] = ApriPgp(byte);
    return {std::move(m), std::move(s)};
  }
  // The bytes are moved away only on this returning path; the S/MIME code below still reads them.
  if (!OSmime::Protetta(byte)) return {OMailMessage::Analizza(std::move(byte)), std::nullopt};

  VelCertificati& certificati = Certificati();
  std::vector<OX509> miei;
  for (auto& [c, altri] : certificati.Miei()) miei.push_back(std::move(c));
  const OSmimeEsito esito = OSmime::Apri(byte, miei, std::nullopt, certificati.Pubblici(VelTipoCertificato::Autorita));
  OMailMessage m = OMailMessage::Analizza(esito.Eml);

  VelSicurezza s = SicurezzaDi("S/MIME", esito);
  // The first problem stays. After a decryption error, for example, a doubtful certificate does
  // not replace the message shown.
  auto problema = [&](std::string testo) {
    if (!s.Problema) s.Problema = std::move(testo);
  };
  if (esito.Firma) {
    const OCmsFirma& f = *esito.Firma;
    s.Firmato = true;
    s.FirmaValida = f.Valida;
    s.Attendibile = f.Attendibile;
    const std::optional<std::string> email = f.Certificato ? VelCertificati::Email(*f.Certificato) : std::nullopt;
    if (f.Certificato) s.Firmatario = f.Certificato->NomeSemplice() + (email ? " <" + *email + ">" : "");
    const std::optional<std::string> mittente =
        m.Da ? std::optional<std::string>(testo::Minuscolo(m.Da->Indirizzo)) : std::nullopt;
    if (f.Valida) {
      // Only two known addresses that differ count as a mismatch. If the certificate has no
      // address or the message no sender, there is nothing to compare, and the only question left
      // is whether the certificate is trusted.
      if (!email || !mittente || testo::UgualeIgnoraCase(*email, *mittente)) {
        if (!f.Attendibile)
          problema(
              Testi::F(OTranslate::T("SmimeCertificatoDubbio", "Firma valida, ma il certificato non è affidabile: {0}"),
                       f.ProblemaCertificato.value_or("")));
      } else {
        problema(Testi::F(OTranslate::T("SmimeFirmatarioDiverso", "Firmata da {0}, che non è il mittente indicato."),
                          *email));
      }
      // The store keeps it only when trusted and made out to the sender.
      if (mittente) certificati.Ricorda(f, *mittente);
    } else {
      problema(Testi::F(OTranslate::T("SmimeFirmaNonValida", "Firma NON valida: {0}"), f.Problema.value_or("")));
    }
  }
  return {std::move(m), std::move(s)};
}

std::pair<OMailMessage, VelSicurezza> VelLetture::ApriPgp(std::string_view byte) {
  VelChiaviPgp& chiavi = ChiaviPgp();
  const std::vector<OPgpChiave> mie = chiavi.Mie();
  const std::vector<OPgpChiave> note = chiavi.Note();  // the verification points into it
  // Both lists are named locals because esito.Firma may hold a pointer to a key in note; a
  // temporary would be gone before f.Chiave is read below.
  const OPgpMimeEsito esito = OPgpMime::Apri(byte, mie, note);
  OMailMessage m = OMailMessage::Analizza(esito.Eml);

  VelSicurezza s = SicurezzaDi("OpenPGP", esito);
  auto problema = [&](std::string testo) {
    if (!s.Problema) s.Problema = std::move(testo);
  };
  if (esito.Firma) {
    const OPgpVerifica& f = *esito.Firma;
    s.Firmato = true;
    s.FirmaValida = f.Valida;
    const std::optional<std::string> mittente =
        m.Da ? std::optional<std::string>(testo::Minuscolo(m.Da->Indirizzo)) : std::nullopt;
    // Without the key the signature cannot be checked, which differs from a failed check:
    // ChiaveSconosciuta is set and the user is asked to import the key.
    if (!f.Chiave) {
      s.ChiaveSconosciuta = true;
      s.Firmatario = IdChiave(f.IdEmittente);
      problema(OTranslate::T("PgpChiaveSconosciuta",
                             "Firmata con una chiave che non hai: per verificarla importa la chiave del mittente."));
    } else {
      const OPgpChiave& k = *f.Chiave;
      const std::vector<std::string> indirizzi = k.Email();
      const bool delMittente = mittente && std::find(indirizzi.begin(), indirizzi.end(), *mittente) != indirizzi.end();
      const std::string firmatario = delMittente ? *mittente : indirizzi.empty() ? std::string() : indirizzi[0];
      s.Firmatario = k.Identita.empty() ? IdChiave(f.IdEmittente) : k.Identita[0];
      const std::string impronta = VelChiaviPgp::Impronta(k);
      for (const auto& voce : chiavi.Elenco())
        if (voce.Impronta == impronta) {
          // Trust follows from how the key came in: one collected from a mail header proves only
          // that the sender sent it. The flag speaks of the key alone, even for a bad signature,
          // so it must be read together with FirmaValida.
          s.Attendibile = voce.Origine != VelOrigineChiave::Autocrypt;
          break;
        }
      // An invalid signature is reported first, then a signer who is not the sender, and a key
      // known only through Autocrypt last. As above, a key without addresses or a message without
      // a sender is no mismatch.
      if (!f.Valida) {
        problema(Testi::F(OTranslate::T("SmimeFirmaNonValida", "Firma NON valida: {0}"), f.Problema.value_or("")));
      } else if (!mittente || indirizzi.empty() || delMittente) {
        if (!s.Attendibile)
          problema(OTranslate::T("PgpChiaveAutocrypt",
                                 "Firma valida con la chiave arrivata nelle sue mail (Autocrypt): per esserne certo "
                                 "confronta l'impronta con il mittente."));
      } else {
        problema(Testi::F(OTranslate::T("SmimeFirmatarioDiverso", "Firmata da {0}, che non è il mittente indicato."),
                          firmatario));
      }
    }
  }
  return {std::move(m), std::move(s)};
}

void VelLetture::LeggiAutocrypt(std::string_view byte) {
  const OMimeFineIntestazioni fine = OMimeParser::FineIntestazioni(byte);
  // Only the header block is parsed, so a large body costs nothing here.
  const OMimeHeaders h = OMimeHeaders::Analizza(byte.substr(0, fine.Lunghezza));
  const auto valore = h.Valore("Autocrypt");
  if (!valore) return;
  std::vector<std::string> da;
  // All From lines are joined, so a message with two of them is judged on both and not on the
  // first alone.
  for (const auto& v : h.Valori("From")) da.push_back(v);
  const auto mittente = OMailAddress::Uno(testo::Unisci(da, ","));
  try {
    // When no sender address can be read, an empty one is passed on.
    ChiaviPgp().DaAutocrypt(*valore, mittente ? mittente->Indirizzo : std::string());
  } catch (const std::system_error& e) {  // input-output and access errors, filesystem_error included
    VelLog::Info(std::string("chiave Autocrypt non salvata: ") + e.what());
  }
}

}  // namespace vel
