// The one-level undo of message operations: the snapshot, the recorded operation, and undoing it
// under the engine lock.
#include <algorithm>
#include <set>

#include "core/OAnnullamento.h"
#include "core/OTesto.h"
#include "core/VelLog.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelCodaAzioni.h"
#include "engine/messaggi/VelOperazioni.h"

namespace vel {

namespace {

// Label keys compare without regard to case.
bool HaEtichetta(const std::vector<std::string>& etichette, std::string_view chiave) {
  return std::any_of(etichette.begin(), etichette.end(),
                     [&](const std::string& e) { return testo::UgualeIgnoraCase(e, chiave); });
}

}  // namespace

std::vector<VelOperazioni::Prima> VelOperazioni::Fotografa(const std::vector<int32_t>& ids) {
  std::vector<Prima> stato;
  stato.reserve(ids.size());
  // Ids the archive does not hold are left out, so the snapshot can be shorter than the list.
  for (int32_t id : ids)
    if (auto r = nucleo_.Archivio().Tabella().Trova(id)) stato.push_back({r->Id, r->Cartella, r->Flag, r->Etichette});
  return stato;
}

void VelOperazioni::Ricorda(const std::string& descrizione, const std::vector<Prima>& stato, bool spostamento) {
  Ricorda(
      [&](size_t n) {
        const auto pezzi = testo::Dividi(descrizione, '|');
        // For "Mail spostata|{0} mail spostate", 1 gives "Mail spostata" and 3 gives "3 mail
        // spostate". A text without "|" serves every count.
        const std::string_view scelto = n != 1 && pezzi.size() >= 2 ? pezzi[1] : pezzi[0];
        return testo::Sostituisci(scelto, "{0}", std::to_string(n));
      },
      stato, spostamento);
}

void VelOperazioni::Ricorda(const std::function<std::string(size_t n)>& descrizione, const std::vector<Prima>& stato,
                            bool spostamento) {
  Annullabile a;
  a.Spostamento = spostamento;
  for (const auto& p : stato) {
    auto r = nucleo_.Archivio().Tabella().Trova(p.Id);
    // Keeps only messages that differ from their snapshot or are gone. Of three chosen for a move,
    // one already in the destination is left out, and the description says 2.
    if (!r || r->Cartella != p.Cartella || r->Flag != p.Flag || !OMailStore::UgualiEtichette(r->Etichette, p.Etichette))
      a.Stato.push_back(p);
  }
  // An operation that changed nothing does not displace the undo recorded before it.
  if (a.Stato.empty()) return;
  a.Descrizione = descrizione(a.Stato.size());
  // Undoing a move may give a message its old uid back, which holds only under the same
  // UIDVALIDITY, so the value of each origin folder is noted now.
  if (spostamento)
    for (const auto& p : a.Stato)
      if (!a.Validita.count(p.Cartella)) a.Validita[p.Cartella] = ValiditaDi(p.Cartella);
  // The record is built outside the lock, which covers just the replacement.
  std::lock_guard g(bloccoAnnulla_);
  ultima_ = std::move(a);
}

void VelOperazioni::Dimentica() {
  std::lock_guard g(bloccoAnnulla_);
  ultima_.reset();
}

std::optional<std::string> VelOperazioni::DaAnnullare() {
  std::lock_guard g(bloccoAnnulla_);
  if (!ultima_) return std::nullopt;
  return ultima_->Descrizione;
}

std::optional<std::string> VelOperazioni::AnnullaAsync(std::stop_token token) {
  std::optional<Annullabile> a;
  {
    std::lock_guard g(bloccoAnnulla_);
    // Taking the record out under the lock means two calls cannot both undo the same operation.
    // The lock is then released, so DaAnnullare need not wait for the engine.
    a.swap(ultima_);
  }
  if (!a) return std::nullopt;
  if (!nucleo_.AttendiBloccoMotore(token)) throw OperazioneAnnullata();
  try {
    if (a->Spostamento) AnnullaSpostamenti(a->Stato, a->Validita);
    else AnnullaFlag(a->Stato);
  } catch (...) {
    // The engine lock is released by hand, so the failing path needs its own release before the
    // exception goes on.
    nucleo_.RilasciaBloccoMotore();
    throw;
  }
  nucleo_.RilasciaBloccoMotore();
  VelLog::Info("annullato: " + a->Descrizione);
  nucleo_.PostaCambiata.Solleva();
  return a->Descrizione;
}

void VelOperazioni::AccodaEtichette(const OMailRecord& r, const std::vector<std::string>& vecchie,
                                    const std::vector<std::string>& nuove, std::vector<OMailAzione>& azioni) {
  // From the labels a, b to b, c this queues adding c, then removing a; b, present in both, queues
  // nothing.
  for (const auto& e : nuove)
    if (!HaEtichetta(vecchie, e))
      azioni.push_back({OMailTipoAzione::AggiungiEtichetta, r.Cartella, r.Uid, OMailFlags::Nessuno, e, r.Id});
  for (const auto& e : vecchie)
    if (!HaEtichetta(nuove, e))
      azioni.push_back({OMailTipoAzione::TogliEtichetta, r.Cartella, r.Uid, OMailFlags::Nessuno, e, r.Id});
}

void VelOperazioni::AnnullaFlag(const std::vector<Prima>& stato) {
  VelCodaAzioni coda(nucleo_.Archivio().Azioni());
  for (const auto& p : stato) {
    auto r = nucleo_.Archivio().Tabella().Trova(p.Id);
    if (!r) continue;
    // Without uid, a change waits for the uid of the message's queued move; else it stays local.
    const bool server = r->Uid != 0 || coda.MossaVerso(r->Id, r->Cartella);
    OMailFlags f = r->Flag;
    // Only these two flags go back to the snapshot; others keep their present value. Each bit that
    // differs queues its own server action.
    for (OMailFlags bit : {OMailFlags::Letto, OMailFlags::Contrassegnato}) {
      const bool voluto = Ha(p.Flag, bit);
      if (Ha(f, bit) == voluto) continue;
      f = voluto ? (f | bit) : (f & ~bit);
      if (server)
        coda.Aggiungi({voluto ? OMailTipoAzione::AggiungiFlag : OMailTipoAzione::TogliFlag, r->Cartella, r->Uid, bit,
                       std::nullopt, r->Id});
    }
    // The archive gets the final flags in one write, after both bits are settled.
    if (f != r->Flag) nucleo_.Archivio().ImpostaFlag(r->Id, f);
    if (!OMailStore::UgualiEtichette(r->Etichette, p.Etichette)) {
      std::vector<OMailAzione> etichette;
      if (server) AccodaEtichette(*r, r->Etichette, p.Etichette, etichette);
      for (auto& e : etichette) coda.Aggiungi(std::move(e));
      // The labels are restored in the archive even when the server is not to hear of it.
      nucleo_.Archivio().ImpostaEtichette(r->Id, p.Etichette);
    }
  }
  coda.Scrivi();
}

void VelOperazioni::AnnullaSpostamenti(const std::vector<Prima>& stato,
                                       const std::map<std::string, uint32_t>& validita) {
  // Each message goes back through SpostaUno. If its move is still queued, that move is withdrawn;
  // if the message already has a uid in the new folder, an opposite move is queued.
  VelCodaAzioni coda(nucleo_.Archivio().Azioni());
  // Remembers the check for each origin folder, so many messages from one folder cost a single
  // look at the disk.
  std::map<std::string, bool> esiste;
  for (const auto& p : stato) {
    auto r = nucleo_.Archivio().Tabella().Trova(p.Id);
    // Nothing to do for a message that is gone or already back in its folder.
    if (!r || r->Cartella == p.Cartella) continue;
    auto e = esiste.find(p.Cartella);
    if (e == esiste.end()) {
      bool c = true;
      try {
        // A folder that is missing or refused by the path check leaves its messages where they
        // are, while the rest of the undo goes on.
        CartellaEsistente(p.Cartella);
      } catch (const std::exception&) {
        c = false;
      }
      e = esiste.emplace(p.Cartella, c).first;
    }
    if (!e->second) {
      VelLog::Info("annulla: mail " + std::to_string(p.Id) + " lasciata dov'è, la cartella di partenza non c'è più");
      continue;
    }
    // Without a noted UIDVALIDITY, SpostaUno gets no value and skips the comparison.
    auto v = validita.find(p.Cartella);
    const Esito esito =
        SpostaUno(*r, p.Cartella, coda, v == validita.end() ? std::nullopt : std::optional<uint32_t>(v->second));
    if (esito == Esito::SoloLocale)
      VelLog::Info("annulla: mail " + std::to_string(p.Id) +
                   " senza UID nella cartella di arrivo, rimessa solo in locale");
  }
  // One write at the end covers the queue changes of all the messages put back.
  coda.Scrivi();
}

}  // namespace vel
