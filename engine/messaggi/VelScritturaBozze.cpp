// Drafts: the sending account of a folder, new drafts, replies, forwards, reopened drafts, the
// plain-text signature block, and the stored copy of a draft.
#include <algorithm>

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/messaggi/VelLetture.h"
#include "engine/messaggi/VelScrittura.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "mailstore/archive/OFolderName.h"
#include "mailstore/mime/OHtmlText.h"
#include "mailstore/mime/OMailComposer.h"
#include "security/VelCertificati.h"
#include "security/VelChiaviPgp.h"

namespace vel {

namespace {

// Compares without regard to case through the folder-name helper, so "Anna@x" and "anna@X" count
// as one correspondent.
bool StessoIndirizzo(std::string_view a, std::string_view b) { return OFolderName::UgualeSenzaCase(a, b); }

std::string Leggibili(const std::vector<OMailAddress>& elenco) {
  std::vector<std::string> v;
  for (const auto& a : elenco) v.push_back(OMailComposer::IndirizzoLeggibile(a));
  return testo::Unisci(v, ", ");
}

std::string SenzaSpaziFinali(std::string_view s) { return std::string(testo::TrimFine(s)); }

// Drops a CR only where an LF follows: "a\r\nb" becomes "a\nb", while a lone CR stays in the text.
std::string Righe(std::string s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) r += s[i];
  return r;
}

// Plain text, else the HTML's text.
std::string TestoDi(const OMailMessage& m) { return m.Testo ? *m.Testo : m.TestoPerIndice(); }

// The draft gets references, not bytes: the message id and the position in m.Allegati. That
// position must stay the parser's own order, because it is what identifies the attachment later.
std::vector<VelAllegatoDaMessaggio> AllegatiDi(const OMailMessage& m, int32_t id) {
  std::vector<VelAllegatoDaMessaggio> v;
  for (size_t i = 0; i < m.Allegati.size(); ++i)
    v.push_back({id, int32_t(i), m.Allegati[i].Nome, int64_t(m.Allegati[i].Dati.size())});
  return v;
}

}  // namespace

// With a folder, the active account whose address, in its file-system form, equals the folder's
// root wins. The first active account is kept as the fallback, and is the direct answer when no
// folder is given. Empty when no account is active, so callers must test the result.
std::optional<VelAccount> VelScrittura::AccountPer(const std::optional<std::string>& cartella) const {
  std::optional<VelAccount> primo;
  const std::string radice = cartella ? VelNucleoPosta::RadiceAccount(*cartella) : std::string();
  for (const auto& a : nucleo_.Account()) {
    if (!a.Attivo) continue;
    if (!primo) primo = a;
    if (!cartella) break;
    const std::string indirizzo = a.Indirizzo.value_or("");
    if (!indirizzo.empty() && OFolderName::ToFs(indirizzo) == radice) return a;
  }
  return primo;
}

std::string VelScrittura::FirmaTesto(const std::optional<VelAccount>& account) const {
  return FirmaTesto(account, *nucleo_.Preferenze());
}

// Order of choice: the account's own signature, the general plain text, then the text of the
// general HTML one. An account signature that is set but blank still wins, which lets one account
// go without the general signature.
std::string VelScrittura::FirmaTesto(const std::optional<VelAccount>& account, const VelPreferenzePosta& p) {
  if (account && account->FirmaPropria) return SenzaSpaziFinali(*account->FirmaPropria);
  if (!testo::Trim(p.Firma).empty()) return SenzaSpaziFinali(p.Firma);
  if (testo::Trim(p.FirmaHtml).empty()) return "";
  std::string t(testo::Trim(OHtmlText::ToPlain(p.FirmaHtml)));
  // HTML without any text, such as a lone image, yields a placeholder. An empty string here would
  // make BloccoFirma leave the whole block out.
  return t.empty() ? OTranslate::T("FirmaSegnaposto", "(firma)") : t;
}

std::string VelScrittura::BloccoFirma(const std::optional<VelAccount>& account) const {
  return BloccoFirma(account, *nucleo_.Preferenze());
}

// CambiaFirma finds a signature by searching for exactly this string, so the blank line, the "-- "
// line with its final space and the text must be built in this one place.
std::string VelScrittura::BloccoFirma(const std::optional<VelAccount>& account, const VelPreferenzePosta& p) {
  std::string f = FirmaTesto(account, p);
  return f.empty() ? "" : "\n\n-- \n" + f;
}

bool VelScrittura::FirmaPredefinita(const std::optional<VelAccount>& account) {
  return FirmaPredefinita(account, *nucleo_.Preferenze());
}

// True only if the preference is on and the account's address has an own OpenPGP key or, failing
// that, an own certificate. Without either, signing by default would only produce drafts that
// cannot be signed.
bool VelScrittura::FirmaPredefinita(const std::optional<VelAccount>& account, const VelPreferenzePosta& p) {
  if (!p.FirmaSempre || !account) return false;
  const std::string indirizzo = account->Indirizzo.value_or("");
  if (letture_.ChiaviPgp().MiaPer(indirizzo)) return true;
  return letture_.Certificati().MioPer(indirizzo).has_value();
}

// Swaps the signature when the sending account changes, by replacing the first exact copy of the
// old block. An id without account gives the general signature.
std::string VelScrittura::CambiaFirma(const std::string& testo, const std::string& vecchioId,
                                      const std::string& nuovoId) const {
  const std::string vecchio = BloccoFirma(nucleo_.AccountConId(vecchioId)),
                    nuovo = BloccoFirma(nucleo_.AccountConId(nuovoId));
  if (vecchio == nuovo) return testo;
  if (!vecchio.empty()) {
    size_t p = testo.find(vecchio);
    // The user has edited or deleted the old block: the text is left as it is rather than given a
    // second signature.
    if (p == std::string::npos) return testo;
    return testo.substr(0, p) + nuovo + testo.substr(p + vecchio.size());
  }
  // The old account had no signature, so there is nothing to replace. The new block goes in front
  // only if nothing was typed at the top: the text is empty, or begins with the blank line that
  // Rispondi and Inoltra put before the quoted part.
  if (testo.empty() || testo.starts_with("\n\n")) return nuovo + testo;
  return testo;
}

// The first two letters of the prefix choose which known prefixes count as already present. "Re: "
// on "RE: ciao" returns "RE: ciao" unchanged; "Fwd: " looks for "fwd:" and "fw:", so "Re: ciao"
// becomes "Fwd: Re: ciao".
std::string VelScrittura::ConPrefisso(std::string_view prefisso, std::string_view oggetto) {
  static const std::vector<std::string> noti{"re:", "r:", "fwd:", "fw:", "i:", "inoltra:"};
  const std::string_view t = testo::Trim(oggetto);
  const std::string inizio = testo::Minuscolo(prefisso.substr(0, std::min<size_t>(2, prefisso.size())));
  for (const auto& n : noti) {
    if (!n.starts_with(inizio)) continue;
    if (t.size() >= n.size() && testo::Minuscolo(t.substr(0, n.size())) == n) return std::string(t);
  }
  return std::string(prefisso) + std::string(t);
}

std::string VelScrittura::Citazione(const OMailMessage& m) {
  std::string chi;
  if (m.Da) chi = !m.Da->Nome.empty() ? m.Da->Nome : m.Da->Indirizzo;
  std::string r;
  if (m.Data)
    r = Testi::F(OTranslate::T("HaScrittoIl", "Il {0}, {1} ha scritto:"), Testi::F("{0:D} {0:t}", m.Data->Locale()),
                 chi);
  else r = Testi::F(OTranslate::T("HaScritto", "{0} ha scritto:"), chi);
  r += "\n";
  // Line ends are unified before the split, or the CR of a CRLF would stay at the end of the
  // quoted lines. Trimming the end avoids a tail of empty quote marks.
  const std::string corpo = SenzaSpaziFinali(Righe(TestoDi(m)));
  for (auto riga : testo::Dividi(corpo, '\n')) {
    // A line already quoted gets no space after the new mark, so levels stay together: "ciao"
    // becomes "> ciao", and "> ciao" becomes ">> ciao".
    r += riga.starts_with(">") ? ">" : "> ";
    r += riga;
    r += "\n";
  }
  return r;
}

VelBozza VelScrittura::NuovaBozza(const std::optional<std::string>& cartella) {
  VelBozza b;
  auto account = AccountPer(cartella);
  b.AccountId = account ? account->Id.value_or("") : "";
  b.Testo = BloccoFirma(account);
  b.Firma = FirmaPredefinita(account);
  return b;
}

// Builds the answer from the message as letture_ shows it. The account comes from the folder the
// message lies in, not from its recipients.
VelBozza VelScrittura::Rispondi(int32_t id, bool aTutti) {
  auto r = nucleo_.Archivio().Tabella().Trova(id);
  if (!r) throw OMailNonInArchivio(id);
  auto [m, sicurezza] = letture_.Apri(id);
  auto account = AccountPer(r->Cartella);
  const std::string mio = account ? account->Indirizzo.value_or("") : "";

  std::vector<OMailAddress> a = m.RispondiA;
  if (a.empty() && m.Da) a.push_back(*m.Da);
  // Must come after the Reply-To and From choice, since it overrides both: answering a message one
  // has sent goes on to its recipients, not back to oneself.
  if (m.Da && !mio.empty() && StessoIndirizzo(m.Da->Indirizzo, mio)) a = m.A;
  std::vector<OMailAddress> cc;
  if (aTutti) {
    // Seeded with the own address and the main recipients, then extended with each address taken,
    // so nobody is listed twice. From anna, to me and bruno, copy to Bruno and carla: A is anna,
    // Cc is bruno and carla.
    std::vector<std::string> visti{mio};
    for (const auto& x : a) visti.push_back(x.Indirizzo);
    auto nuovo = [&](const OMailAddress& x) {
      for (const auto& v : visti)
        if (StessoIndirizzo(v, x.Indirizzo)) return false;
      return true;
    };
    for (const auto* elenco : {&m.A, &m.Cc})
      for (const auto& x : *elenco)
        if (nuovo(x)) {
          visti.push_back(x.Indirizzo);
          cc.push_back(x);
        }
  }
  VelBozza b;
  b.AccountId = account ? account->Id.value_or("") : "";
  b.A = Leggibili(a);
  b.Cc = Leggibili(cc);
  b.Oggetto = ConPrefisso("Re: ", m.Oggetto);
  // Read once and held, so that the signature, the quotation and the signing default come from the
  // same preferences even if they change meanwhile.
  const auto preferenze = nucleo_.Preferenze();
  b.Testo = BloccoFirma(account, *preferenze);
  if (preferenze->CitaNelleRisposte) *b.Testo += "\n\n" + Citazione(m);
  b.InRispostaA = m.MessageId;
  // The thread chain is the original's references plus its own id: [a, b] answered at c gives [a,
  // b, c]. An id already in the chain is not repeated.
  std::vector<std::string> rif = m.Riferimenti;
  if (m.MessageId && std::find(rif.begin(), rif.end(), *m.MessageId) == rif.end()) rif.push_back(*m.MessageId);
  b.Riferimenti = rif;
  // Carried through the outbox item to VelUscita::SegnaRisposta, which flags the original as
  // answered once the message has left.
  b.Risposta = id;
  b.Firma = FirmaPredefinita(account, *preferenze);
  // An answer to an encrypted message starts out encrypted, so that its quoted text does not go
  // back in clear by default.
  b.Cifra = sicurezza && sicurezza->Cifrato;
  return b;
}

// The original's text follows the signature under a short header block, without quote marks. Its
// attachments are passed on as references to the stored message.
VelBozza VelScrittura::Inoltra(int32_t id) {
  auto r = nucleo_.Archivio().Tabella().Trova(id);
  if (!r) throw OMailNonInArchivio(id);
  auto [m, sicurezza] = letture_.Apri(id);
  auto account = AccountPer(r->Cartella);
  std::string t = BloccoFirma(account) + "\n\n---------- " +
                  OTranslate::T("MessaggioInoltrato", "Messaggio inoltrato") + " ----------\n";
  t += OTranslate::T("CampoDa", "Da") + ": " + (m.Da ? m.Da->ToString() : "") + "\n";
  if (m.Data) t += OTranslate::T("ColData", "Data") + ": " + Testi::F("{0:F}", m.Data->Locale()) + "\n";
  t += OTranslate::T("CampoOggetto", "Oggetto") + ": " + m.Oggetto + "\n";
  if (!m.A.empty()) {
    std::vector<std::string> v;
    for (const auto& x : m.A) v.push_back(x.ToString());
    t += OTranslate::T("CampoA", "A") + ": " + testo::Unisci(v, ", ") + "\n";
  }
  t += "\n" + m.TestoPerIndice();
  VelBozza b;
  b.AccountId = account ? account->Id.value_or("") : "";
  b.Testo = t;
  b.Oggetto = ConPrefisso("Fwd: ", m.Oggetto);
  b.AllegatiDaMessaggio = vel::AllegatiDi(m, id);
  b.Inoltro = id;
  b.Firma = FirmaPredefinita(account);
  b.Cifra = sicurezza && sicurezza->Cifrato;
  return b;
}

// Parses the stored bytes directly. The account is looked up by the draft's From address first,
// because the user may have chosen another sender than the account owning the folder.
VelBozza VelScrittura::ApriBozza(int32_t id) {
  auto r = nucleo_.Archivio().Tabella().Trova(id);
  if (!r) throw OMailNonInArchivio(id);
  OMailMessage m = OMailMessage::Analizza(nucleo_.Archivio().Leggi(id));
  std::optional<VelAccount> account;
  if (m.Da)
    for (const auto& a : nucleo_.Account())
      if (StessoIndirizzo(a.Indirizzo.value_or(""), m.Da->Indirizzo)) {
        account = a;
        break;
      }
  if (!account) account = AccountPer(r->Cartella);
  std::string t = Righe(m.Testo ? *m.Testo : m.TestoPerIndice());
  // Runs after Righe, so a final CRLF is already a single "\n". Only one is removed, and further
  // blank lines at the end survive.
  if (t.ends_with("\n")) t.pop_back();
  VelBozza b;
  b.AccountId = account ? account->Id.value_or("") : "";
  b.A = Leggibili(m.A);
  b.Cc = Leggibili(m.Cc);
  b.Ccn = Leggibili(m.Ccn);
  b.Oggetto = m.Oggetto;
  b.Testo = t;
  b.AllegatiDaMessaggio = vel::AllegatiDi(m, id);
  b.InRispostaA = m.InRispostaA;
  b.Riferimenti = m.Riferimenti;
  // Ties the draft to its stored copy, which TogliBozza needs in order to remove it after sending.
  b.BozzaId = id;
  return b;
}

// The flag is enough by itself. Without it, a message still counts as a draft when it lies in the
// folder mapped to \Drafts for its account root.
bool VelScrittura::EBozza(int32_t id) {
  auto r = nucleo_.Archivio().Tabella().Trova(id);
  if (!r) return false;
  if (Ha(r->Flag, OMailFlags::Bozza)) return true;
  const VelMappaSpeciali speciali = albero_.CartelleSpecialiDi(VelNucleoPosta::RadiceAccount(r->Cartella));
  const std::string* k = speciali.Trova("\\Drafts");
  return k && *k == r->Cartella;
}

// Does nothing for a draft never stored. The record is fetched before the removal because the
// deletion queued for the server needs its folder and Uid; with Uid 0 none is queued.
void VelScrittura::TogliBozza(VelBozza& bozza) {
  if (!bozza.BozzaId) return;
  auto r = nucleo_.Archivio().Tabella().Trova(*bozza.BozzaId);
  if (!r) return;
  nucleo_.Archivio().RimuoviMail(r->Id);
  if (r->Uid != 0)
    nucleo_.Archivio().Azioni().Aggiungi(
        OMailAzione{OMailTipoAzione::Elimina, r->Cartella, r->Uid, OMailFlags::Nessuno, std::nullopt, r->Id});
  bozza.BozzaId.reset();
  nucleo_.PostaCambiata.Solleva();
}

}  // namespace vel
