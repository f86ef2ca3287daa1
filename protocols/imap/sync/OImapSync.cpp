// The object, the folder choice and the end of a pass.
#include "protocols/imap/sync/OImapSync.h"

#include <algorithm>

#include "core/OTesto.h"
#include "core/VelLog.h"

namespace vel {

OImapSync::OImapSync(OImapClient& client, OMailStore& archivio, std::string account)
    : client_(client), archivio_(archivio), account_(std::move(account)) {}

// Batches still being stored report through this object's events and turn counters, so they must
// finish before its members are destroyed.
OImapSync::~OImapSync() { AttendiSalvataggio(); }

// Both converters are required, because EtichetteServer and ApplicaGruppoAsync call them without a
// check of their own.
bool OImapSync::ConGmail() const { return client_.Gmail() && DaGmail && AGmail; }

// ControlloGlobale overrides the default choice, but cannot turn the global check on for a server
// without CONDSTORE.
bool OImapSync::Globale() const {
  if (!client_.CondStore()) return false;
  return ControlloGlobale ? *ControlloGlobale : client_.Gmail();
}

OImapSync::Stato OImapSync::StatoDi(const OImapCartella& cartella) {
  return LeggiStato(FileStatoDi(archivio_.Cartella(account_, cartella.Livelli())));
}

// Decides whether a folder can be skipped in this pass. A stored ModSeq of 0 leaves nothing to
// compare with, and queued local actions still have to be dealt with, so both give false. A
// changed name, use or delimiter also gives false, even when the messages are the same.
bool OImapSync::Ferma(const Stato& s, const OImapCartella& c, const OImapStatoCartella& st, bool conAzioni) const {
  if (!client_.CondStore() || conAzioni) return false;
  if (s.ModSeq == 0 || s.ModSeq != st.ModSeq) return false;
  if (st.Validita != s.Validita || st.UidNext != s.UidNext || st.Esistenti != s.Esistenti) return false;
  return s.Nome == std::optional<std::string>(c.Nome) && s.Uso == c.UsoSpeciale() && s.Delimitatore == c.Delimitatore;
}

std::set<std::string> OImapSync::CartelleConAzioni() {
  std::set<std::string> out;
  if (archivio_.Azioni().Conteggio() == 0) return out;
  for (const auto& a : archivio_.Azioni().Tutte()) out.insert(a.Cartella);
  return out;
}

std::vector<OMailAzione> OImapSync::Attese(const std::string& locale) {
  std::vector<OMailAzione> out;
  if (archivio_.Azioni().Conteggio() == 0) return out;
  for (auto& a : archivio_.Azioni().Tutte())
    if (a.Cartella == locale) out.push_back(std::move(a));
  return out;
}

void OImapSync::AggiungiInAttesa(const std::string& locale, std::set<uint32_t>& uid) {
  for (const auto& a : Attese(locale)) uid.insert(a.Uid);
}

// Without Gmail labels the keywords are returned as they came. Otherwise keywords go first and a
// later name that differs just in case is dropped: keyword "work" and label "Work" yield "work".
std::vector<std::string> OImapSync::EtichetteServer(const std::vector<std::string>& parole,
                                                    const std::vector<std::string>& gmail) const {
  if (!ConGmail() || gmail.empty()) return parole;
  std::vector<std::string> out;
  auto aggiungi = [&](const std::string& e) {
    for (const auto& x : out)
      if (testo::UgualeIgnoraCase(x, e)) return;
    out.push_back(e);
  };
  for (const auto& p : parole) aggiungi(p);
  for (const auto& g : gmail) aggiungi(DaGmail(g));
  return out;
}

std::vector<OImapCartella> OImapSync::CartelleDaSincronizzareAsync(const std::vector<OImapCartella>& cartelle,
                                                                   std::stop_token token) {
  std::vector<OImapCartella> scelte;
  for (const auto& c : cartelle) {
    if (!c.Selezionabile()) continue;
    // Its name could not be kept in a state file: leave it to the server alone.
    if (!NomeRegistrabile(c.Nome)) {
      VelLog::Info(account_ + ": cartella con a capo nel nome non sincronizzata");
      continue;
    }
    scelte.push_back(c);
  }
  if (!client_.CondStore() || scelte.empty()) return scelte;
  if (Globale()) return DaSincronizzareGlobaleAsync(scelte, token);

  // stati stays parallel to scelte, because the loop below pairs them by index. Folders without a
  // stored mod-sequence are not asked about, since Ferma would refuse them anyway.
  std::vector<std::string> completate;
  std::vector<Stato> stati;
  for (const auto& c : scelte) {
    stati.push_back(StatoDi(c));
    if (stati.back().ModSeq != 0) completate.push_back(c.Nome);
  }
  auto risposte = client_.StatoCartelleAsync(completate, token);
  auto conAzioni = CartelleConAzioni();
  std::vector<OImapCartella> out;
  for (size_t i = 0; i < scelte.size(); ++i) {
    auto r = risposte.find(scelte[i].Nome);
    if (r != risposte.end() &&
        Ferma(stati[i], scelte[i], r->second, conAzioni.count(archivio_.Cartella(account_, scelte[i].Livelli())) > 0))
      continue;
    out.push_back(scelte[i]);
  }
  return out;
}

// One mod-sequence, read from INBOX or else from the first folder, stands for the whole account.
// If it equals the saved one and the last full pass is recent, what remains is folders absent from
// the saved list, with queued actions or without a stored mod-sequence.
std::vector<OImapCartella> OImapSync::DaSincronizzareGlobaleAsync(const std::vector<OImapCartella>& cartelle,
                                                                  std::stop_token token) {
  if (cartelle.empty()) return {};
  const OImapCartella* inbox = &cartelle.front();
  for (const auto& c : cartelle)
    if (testo::UgualeIgnoraCase(c.Nome, "INBOX")) {
      inbox = &c;
      break;
    }
  // Read before the folders are synced and saved later by ConcludiGiro, so a change arriving
  // during the pass makes the next comparison differ.
  ModSeqGiro = client_.SelezionaAsync(inbox->Nome, true, token).ModSeq;
  StatoAccount salvato = LeggiStatoAccount();
  int64_t adesso = ODataOra::AdessoUtc().Ticks;
  bool recente = salvato.Completo > 0 && adesso - salvato.Completo < IntervalloGlobale.Ticks;
  bool uguale = ModSeqGiro != 0 && ModSeqGiro == salvato.ModSeq;
  // With the default interval of one hour, an equal value 20 minutes after a full pass gives a
  // short pass, and after 70 minutes a full one.
  GiroCompleto = !(recente && uguale);
  if (GiroCompleto) return cartelle;
  auto conAzioni = CartelleConAzioni();
  std::vector<OImapCartella> out;
  for (const auto& c : cartelle) {
    bool elencata = std::find(salvato.Cartelle.begin(), salvato.Cartelle.end(), c.Nome) != salvato.Cartelle.end();
    if (!elencata || conAzioni.count(archivio_.Cartella(account_, c.Livelli())) || StatoDi(c).ModSeq == 0)
      out.push_back(c);
  }
  return out;
}

void OImapSync::ConcludiGiro(const std::vector<OImapCartella>& cartelle) {
  if (!Globale() || ModSeqGiro == 0) return;
  std::vector<std::string> nomi;
  bool completo = true;
  for (const auto& c : cartelle) {
    if (!c.Selezionabile()) continue;
    if (!NomeRegistrabile(c.Nome)) {
      completo = false;  // never mirrored, so never complete
      continue;
    }
    nomi.push_back(c.Nome);
    if (StatoDi(c).ModSeq == 0) completo = false;
  }
  StatoAccount salvato = LeggiStatoAccount();
  StatoAccount nuovo;
  // An incomplete pass saves 0, which the comparison in DaSincronizzareGlobaleAsync cannot match,
  // so the next pass is full.
  nuovo.ModSeq = completo ? ModSeqGiro : 0;
  // A short pass keeps the older time, so repeated short passes cannot postpone the full pass due
  // after the interval.
  nuovo.Completo = completo && GiroCompleto ? ODataOra::AdessoUtc().Ticks : salvato.Completo;
  nuovo.Cartelle = std::move(nomi);
  ScriviStatoAccount(nuovo);
  // A second call without a new choice of folders then does nothing.
  ModSeqGiro = 0;
}

}  // namespace vel
