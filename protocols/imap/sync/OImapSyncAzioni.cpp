// Pushing the archive's queued local actions to the server.
#include <algorithm>

#include "core/OAnnullamento.h"
#include "core/VelLog.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "protocols/imap/sync/OImapSync.h"

namespace vel {

namespace {

const char* NomeTipo(OMailTipoAzione t) {
  switch (t) {
    case OMailTipoAzione::AggiungiFlag: return "AggiungiFlag";
    case OMailTipoAzione::TogliFlag: return "TogliFlag";
    case OMailTipoAzione::Sposta: return "Sposta";
    case OMailTipoAzione::Elimina: return "Elimina";
    case OMailTipoAzione::AggiungiEtichetta: return "AggiungiEtichetta";
    case OMailTipoAzione::TogliEtichetta: return "TogliEtichetta";
  }
  return "?";
}

bool Contiene(const std::vector<OMailAzione>& v, const OMailAzione& a) {
  return std::find(v.begin(), v.end(), a) != v.end();
}

}  // namespace

// Splits the actions into runs of neighbours with the same type, flags and destination. The order
// is kept and nothing is merged across a different action: add, add, remove, add of one flag gives
// runs of 2, 1 and 1.
std::vector<std::vector<OMailAzione>> OImapSync::Consecutive(const std::vector<OMailAzione>& azioni) {
  std::vector<std::vector<OMailAzione>> out;
  std::vector<OMailAzione> corrente;
  for (const auto& a : azioni) {
    if (!corrente.empty()) {
      const auto& p = corrente.front();
      if (a.Tipo != p.Tipo || a.Flag != p.Flag || a.Destinazione != p.Destinazione) {
        out.push_back(std::move(corrente));
        // A moved-from vector has no specified content, so it is emptied before reuse.
        corrente.clear();
      }
    }
    corrente.push_back(a);
  }
  if (!corrente.empty()) out.push_back(std::move(corrente));
  return out;
}

// Adding the actions to finite makes the caller take them out of the queue, so what is discarded
// here is not tried again.
void OImapSync::Scarta(const std::vector<OMailAzione>& azioni, const std::string& motivo,
                       std::vector<OMailAzione>& finite) {
  for (const auto& a : azioni) {
    AzioneScartata.Solleva(std::string(NomeTipo(a.Tipo)) + " uid " + std::to_string(a.Uid) + " in " + a.Cartella +
                           ": " + motivo);
    finite.push_back(a);
  }
}

// Works folder by folder, in the order in which the folders first appear, and takes a folder's
// finished actions off the queue before the next folder starts. The result counts discarded
// actions as well as those carried out, but not those held back.
int32_t OImapSync::ApplicaAzioniAsync(std::stop_token token) {
  const std::string radice = archivio_.Cartella(account_, {});
  std::vector<OMailAzione> nostre;
  // The "/" test keeps similar names apart: with the root "mail/a", "mail/a/Inbox" matches and
  // "mail/ab" does not.
  for (auto& a : archivio_.Azioni().Tutte())
    if (a.Cartella == radice || (a.Cartella.size() > radice.size() &&
                                 a.Cartella.compare(0, radice.size(), radice) == 0 && a.Cartella[radice.size()] == '/'))
      nostre.push_back(std::move(a));
  if (nostre.empty()) return 0;

  std::vector<std::string> ordine;
  for (const auto& a : nostre)
    if (std::find(ordine.begin(), ordine.end(), a.Cartella) == ordine.end()) ordine.push_back(a.Cartella);

  int32_t totale = 0;
  for (const auto& cartella : ordine) {
    LanciaSeAnnullato(token);
    std::vector<OMailAzione> gruppo;
    for (const auto& a : nostre)
      if (a.Cartella == cartella) gruppo.push_back(a);
    std::vector<OMailAzione> finite;
    // ApplicaGruppoAsync fills this list again for the folder at hand.
    trattenute_.clear();
    std::optional<std::string> nome;
    try {
      nome = LeggiStato(FileStatoDi(cartella)).Nome;
    } catch (const OArchivioException&) {
      nome.reset();  // a key that is no folder of the archive
    }
    if (!nome || nome->empty()) {
      Scarta(gruppo, "cartella sconosciuta al server", finite);
    } else {
      bool aperta = false;
      try {
        try {
          client_.SelezionaAsync(*nome, false, token);
          aperta = true;
          for (const auto& run : Consecutive(gruppo)) {
            ApplicaGruppoAsync(run, token);
            // Recorded run by run, so a failure in the third run leaves the first two marked as
            // finished. Actions whose message is gone count as finished too.
            for (const auto& a : run)
              if (!Contiene(trattenute_, a)) finite.push_back(a);
          }
        } catch (const OImapException& e) {
          if (!aperta) {
            // The folder may open again later (a server hiccup, a rename undone): nothing was
            // done yet, so the changes wait for the next call instead of being lost.
            VelLog::Info(account_ + ": " + *nome + " non apribile, modifiche lasciate in coda: " + e.what());
            continue;
          }
          // A server that hung up or is busy refused nothing: the rest waits for the next call.
          if (DiRete(e.Genere()) || e.Genere() == OGenereErrore::Temporaneo) throw;
          // After a refusal this gathers the refused run and the folder's runs after it, equal
          // actions once. Actions held back for want of a uid stay queued.
          std::vector<OMailAzione> resto;
          for (const auto& a : gruppo)
            if (!Contiene(finite, a) && !Contiene(trattenute_, a) && !Contiene(resto, a)) resto.push_back(a);
          Scarta(resto, e.what(), finite);
        }
      } catch (...) {
        // Whatever stops the group half-way, what the server has carried out leaves the queue
        // and is not sent again.
        if (!finite.empty()) archivio_.Azioni().Completate(finite);
        // Rethrowing also ends the loop over the folders, so the later ones keep their actions
        // queued.
        throw;
      }
    }
    if (!finite.empty()) archivio_.Azioni().Completate(finite);
    totale += int32_t(finite.size());
  }
  trattenute_.clear();
  return totale;
}

// The group must be one run from Consecutive: type, flags and destination are read from its first
// action alone and applied to all the uids.
void OImapSync::ApplicaGruppoAsync(const std::vector<OMailAzione>& gruppo, std::stop_token token) {
  if (gruppo.empty()) return;
  const OMailAzione& primo = gruppo.front();
  // The uid of each action: an action queued before its message had a uid takes the uid the
  // message has now, and waits in the queue while it still has none.
  std::vector<std::pair<const OMailAzione*, uint32_t>> risolte;
  std::vector<uint32_t> uid;
  for (const auto& a : gruppo) {
    uint32_t u = a.Uid;
    if (u == 0) {
      auto r = archivio_.Tabella().Trova(a.Id);
      // Uids belong to one folder, so the uid of a record that now sits elsewhere could name a
      // different message here and is not used.
      if (r && r->Cartella == a.Cartella) {
        if (r->Uid == 0) {
          trattenute_.push_back(a);
          continue;
        }
        u = r->Uid;
      }
    }
    if (u == 0) continue;  // the message is gone or elsewhere: nothing to send for it
    risolte.emplace_back(&a, u);
    // Two actions on the same message send its uid once, while risolte keeps both.
    if (std::find(uid.begin(), uid.end(), u) == uid.end()) uid.push_back(u);
  }
  if (uid.empty()) return;

  switch (primo.Tipo) {
    case OMailTipoAzione::AggiungiFlag:
    case OMailTipoAzione::TogliFlag:
      client_.ImpostaFlagAsync(uid, primo.Flag, primo.Tipo == OMailTipoAzione::AggiungiFlag, token);
      break;
    case OMailTipoAzione::Sposta: {
      std::optional<std::string> destinazione;
      if (primo.Destinazione) {
        try {
          destinazione = LeggiStato(FileStatoDi(*primo.Destinazione)).Nome;
        } catch (const OArchivioException&) {
          destinazione.reset();
        }
      }
      // Checked before the move, so an unknown destination sends nothing to the server for this
      // run.
      if (!destinazione || destinazione->empty())
        throw OImapException(OGenereErrore::Permanente, "cartella di destinazione sconosciuta al server");
      // mappa leads from a uid in the source folder to the uid in the destination. If 7 became 31,
      // the moved record, still at uid 0, is given 31; a record without an entry stays at 0.
      auto mappa = client_.SpostaAsync(uid, *destinazione, token);
      std::vector<int32_t> senzaUid;
      // The ids are collected first and updated afterwards, so ImpostaUid is not called from
      // inside the visit of the table.
      archivio_.Tabella().PerOgniFissi(*primo.Destinazione, [&](const OMailFissi& r) {
        if (r.Uid == 0) senzaUid.push_back(r.Id);
      });
      for (int32_t id : senzaUid) {
        for (const auto& [a, u] : risolte) {
          if (a->Id != id) continue;
          auto m = mappa.find(u);
          if (m != mappa.end()) archivio_.ImpostaUid(id, m->second);
          break;
        }
      }
      break;
    }
    case OMailTipoAzione::Elimina: client_.CancellaDefinitivoAsync(uid, token); break;
    case OMailTipoAzione::AggiungiEtichetta:
    case OMailTipoAzione::TogliEtichetta: {
      // Without a label name nothing is sent, and the action still counts as finished.
      if (!primo.Destinazione) break;
      const std::string& etichetta = *primo.Destinazione;
      bool aggiungi = primo.Tipo == OMailTipoAzione::AggiungiEtichetta;
      if (ConGmail()) {
        std::string g = AGmail(etichetta);
        if (!g.empty()) client_.ImpostaEtichettaGmailAsync(uid, g, aggiungi, token);
        // EtichetteServer merges keywords with Gmail labels, so a keyword left on the server would
        // bring the removed label back.
        if (!aggiungi && OImapClient::ParolaChiaveValida(etichetta))
          client_.ImpostaEtichettaAsync(uid, etichetta, false, token);
      } else if (OImapClient::ParolaChiaveValida(etichetta)) {
        client_.ImpostaEtichettaAsync(uid, etichetta, aggiungi, token);
      }
      break;
    }
  }
}

}  // namespace vel
