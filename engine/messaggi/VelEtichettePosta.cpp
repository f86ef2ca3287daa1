// Labels on messages: put, taken off, toggled, with one undo record; the server hears of every
// change as keyword actions (or Gmail labels, through the synchroniser's translation).
#include "engine/messaggi/VelEtichettePosta.h"

#include <algorithm>

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/messaggi/VelCodaAzioni.h"
#include "engine/messaggi/VelOperazioni.h"
#include "mailstore/archive/OFolderName.h"
#include "protocols/imap/OImapClient.h"
#include "protocols/imap/sync/OImapSync.h"

namespace vel {

// Changes the labels of archived messages and queues the matching actions for the server.
// Etichetta, InvertiEtichetta and TogliEtichette all end in CambiaEtichette, which photographs the
// messages, writes the new labels to the archive, queues the differences through one
// VelCodaAzioni, then keeps the undo record and raises PostaCambiata. MettiEtichettaSenzaRicordare
// and TogliEtichettaOvunque also write and queue, but leave no undo record. The Gmail methods give
// the synchroniser its translation and queue the labels an account already has here.
VelEtichettePosta::VelEtichettePosta(VelNucleoPosta& nucleo, VelOperazioni& operazioni)
    : nucleo_(nucleo), operazioni_(operazioni) {}

// Labels are compared ignoring case, so "Lavoro" is found in a list that holds "lavoro".
bool VelEtichettePosta::Contiene(const std::vector<std::string>& etichette, std::string_view chiave) {
  return std::any_of(etichette.begin(), etichette.end(),
                     [&](const std::string& e) { return testo::UgualeIgnoraCase(e, chiave); });
}

// For a single record: the queue is opened, filled and written within the call. Loops over many
// records use the overload that takes a queue, so that one Scrivi covers them all.
void VelEtichettePosta::AccodaEtichette(const OMailRecord& r, const std::vector<std::string>& vecchie,
                                        const std::vector<std::string>& nuove) {
  VelCodaAzioni coda(nucleo_.Archivio().Azioni());
  AccodaEtichette(r, vecchie, nuove, coda);
  coda.Scrivi();
}

void VelEtichettePosta::AccodaEtichette(const OMailRecord& r, const std::vector<std::string>& vecchie,
                                        const std::vector<std::string>& nuove, VelCodaAzioni& coda) {
  // Without uid the change waits for the one its queued move brings; a message only here queues nothing.
  if (r.Uid == 0 && !coda.MossaVerso(r.Id, r.Cartella)) return;
  std::vector<OMailAzione> azioni;
  VelOperazioni::AccodaEtichette(r, vecchie, nuove, azioni);
  for (auto& a : azioni) coda.Aggiungi(std::move(a));
}

// The photograph must come before the loop, since it holds the labels that undo brings back. Ids
// no longer in the table are skipped, and a message whose labels come out equal is neither written
// nor queued. When nothing changed at all there is no undo record and no event.
void VelEtichettePosta::CambiaEtichette(const std::vector<int32_t>& ids, const Trasformazione_t& trasforma,
                                        const std::function<std::string(size_t n)>& descrizione) {
  auto prima = operazioni_.Fotografa(ids);
  VelCodaAzioni coda(nucleo_.Archivio().Azioni());
  bool cambiato = false;
  for (int32_t id : ids) {
    auto r = nucleo_.Archivio().Tabella().Trova(id);
    if (!r) continue;
    // The transformation may return its list in rough form, as Etichetta does when it just appends
    // the key; OMailStore::Etichette gives the form that is compared and stored.
    auto nuove = OMailStore::Etichette(trasforma(r->Etichette));
    if (OMailStore::UgualiEtichette(r->Etichette, nuove)) continue;
    nucleo_.Archivio().ImpostaEtichette(id, nuove);
    AccodaEtichette(*r, r->Etichette, nuove, coda);
    cambiato = true;
  }
  coda.Scrivi();
  if (!cambiato) return;
  operazioni_.Ricorda(descrizione, prima, false);
  nucleo_.PostaCambiata.Solleva();
}

namespace {
// A "singular|plural" text with {1} already the label's name: the name is never read as a format.
std::function<std::string(size_t)> Descrizione(const std::string& modello, const std::string& nome) {
  // Both texts are captured by value, so the function still works after the caller's strings are
  // gone. With n = 3 the part after "|" is chosen and {0} becomes "3"; with n = 1 it is the part
  // before it.
  return [modello, nome](size_t n) {
    const auto pezzi = testo::Dividi(modello, '|');
    const std::string scelto(n != 1 && pezzi.size() >= 2 ? pezzi[1] : pezzi[0]);
    std::string out;
    // One pass over the template alone: inserted text is not scanned again, so a label named "{0}"
    // appears as written. Other bytes are copied one by one, which keeps UTF-8 sequences whole.
    for (size_t i = 0; i < scelto.size();) {
      if (scelto.compare(i, 3, "{0}") == 0) {
        out += std::to_string(n);
        i += 3;
      } else if (scelto.compare(i, 3, "{1}") == 0) {
        out += nome;
        i += 3;
      } else {
        out += scelto[i++];
      }
    }
    return out;
  };
}
}  // namespace

void VelEtichettePosta::Etichetta(const std::vector<int32_t>& ids, const std::string& chiave, bool metti,
                                  const std::string& nome) {
  // Captures by reference are enough here, because CambiaEtichette runs the transformation before
  // this call returns.
  Trasformazione_t t = [&](const std::vector<std::string>& v) {
    std::vector<std::string> r;
    if (metti) {
      r = v;
      r.push_back(chiave);
    } else {
      for (const auto& e : v)
        if (!testo::UgualeIgnoraCase(e, chiave)) r.push_back(e);
    }
    return r;
  };
  const std::string modello =
      metti
          ? OTranslate::T("AnnullaEtichettaMessa", "Etichetta «{1}» messa a una mail|Etichetta «{1}» messa a {0} mail")
          : OTranslate::T("AnnullaEtichettaTolta",
                          "Etichetta «{1}» tolta da una mail|Etichetta «{1}» tolta da {0} mail");
  CambiaEtichette(ids, t, Descrizione(modello, nome));
}

void VelEtichettePosta::InvertiEtichetta(const std::vector<int32_t>& ids, const std::string& chiave,
                                         const std::string& nome) {
  // An empty list counts as "not all", and so does a message missing from the table. If two of
  // three messages have the label, it is put on all three, and CambiaEtichette then touches just
  // the third.
  bool tutte = !ids.empty();
  for (int32_t id : ids) {
    auto r = nucleo_.Archivio().Tabella().Trova(id);
    if (!r || !Contiene(r->Etichette, chiave)) {
      tutte = false;
      break;
    }
  }
  Etichetta(ids, chiave, !tutte, nome);
}

void VelEtichettePosta::TogliEtichette(const std::vector<int32_t>& ids) {
  CambiaEtichette(
      ids, [](const std::vector<std::string>&) { return std::vector<std::string>{}; },
      Descrizione(OTranslate::T("AnnullaEtichetteTolte", "Etichette tolte da una mail|Etichette tolte da {0} mail"),
                  ""));
}

// Works from the labels in the record passed in, so the record must be current. Returns false,
// with nothing written or queued, when the message already has the label; PostaCambiata is not
// raised here, even on true.
bool VelEtichettePosta::MettiEtichettaSenzaRicordare(const OMailRecord& r, const std::string& chiave) {
  auto nuove = r.Etichette;
  nuove.push_back(chiave);
  nuove = OMailStore::Etichette(nuove);
  if (OMailStore::UgualiEtichette(r.Etichette, nuove)) return false;
  nucleo_.Archivio().ImpostaEtichette(r.Id, nuove);
  AccodaEtichette(r, r.Etichette, nuove);
  return true;
}

void VelEtichettePosta::EtichetteGmail(OImapSync& sync) {
  // The definitions are fetched at each translation, so later changes to them are seen without
  // installing the functions again. Both functions hold this object's pointer: it must outlive
  // their use by the synchroniser.
  sync.DaGmail = [this](const std::string& etichetta) {
    return VelEtichette::DaGmail(etichetta, *nucleo_.Etichette());
  };
  sync.AGmail = [this](const std::string& chiave) { return VelEtichette::AGmail(chiave, *nucleo_.Etichette()); };
}

void VelEtichettePosta::PortaEtichetteSuGmail(VelAccount& account, const OImapClient& client) {
  // Both flags must be set for the work to count as done. An account with just one of them set
  // still goes through the scan.
  if (!client.Gmail() || (account.EtichetteSuGmail && account.EtichetteRiservateGmail)) return;
  const std::string radice = OFolderName::ToFs(account.Indirizzo.value_or(""));
  if (radice.empty()) return;
  const auto definizioni = nucleo_.Etichette();
  const bool giaPortate = account.EtichetteSuGmail;
  std::vector<OMailAzione> azioni;
  // Messages without a uid are left out, as the action names its message by folder and uid. The
  // folder filter keeps the scan to the archive tree of this account's address.
  nucleo_.Archivio().Tabella().PerOgni(
      [&](const OMailFissi& r) { return r.Uid != 0 && VelAlberoCartelle::Dentro(r.Cartella, radice); },
      [&](const OMailRecord& r) {
        for (const auto& e : r.Etichette) {
          // When the first flag was already set, the ordinary labels are not queued again: just
          // those whose Gmail name starts with kPrefissoGmail go through.
          if (giaPortate && !VelEtichette::AGmail(e, *definizioni).starts_with(VelEtichette::kPrefissoGmail)) continue;
          azioni.push_back({OMailTipoAzione::AggiungiEtichetta, r.Cartella, r.Uid, OMailFlags::Nessuno, e, r.Id});
        }
      });
  // Queued before the flags are set: if the queue throws, the flags stay unset and a later call
  // starts over. The flags are then set on the stored account and on the caller's copy, even when
  // no label was found.
  if (!azioni.empty()) nucleo_.Archivio().Azioni().Aggiungi(azioni);
  if (account.Id)
    nucleo_.CambiaAccount(*account.Id, [](VelAccount& a) { a.EtichetteSuGmail = a.EtichetteRiservateGmail = true; });
  account.EtichetteSuGmail = account.EtichetteRiservateGmail = true;
  VelLog::Info(account.Indirizzo.value_or("") + ": " + std::to_string(azioni.size()) + " etichette portate su Gmail");
}

std::vector<std::string> VelEtichettePosta::EtichetteSenzaDefinizione(const std::vector<VelEtichetta>& definizioni) {
  // In the order of the ids, as the first message met gives the spelling kept.
  std::vector<std::pair<int32_t, std::string>> senza;
  nucleo_.Archivio().Tabella().PerOgni([&](const OMailRecord& r) {
    for (const auto& e : r.Etichette)
      if (!VelEtichette::Trova(definizioni, e)) senza.emplace_back(r.Id, e);
  });
  // The stable sort keeps the label order inside one message. If message 12 has "Lavoro" and
  // message 5 has "lavoro", the result holds "lavoro" once, whatever order the table was walked
  // in.
  std::stable_sort(senza.begin(), senza.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& [id, e] : senza)
    if (!Contiene(out, e)) out.push_back(std::move(e));
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return testo::Minuscolo(a) < testo::Minuscolo(b); });
  return out;
}

// Returns how many messages had the label. The records are copied out first and changed after the
// walk, so the table is not modified while PerOgni goes through it; sorting by id gives the queued
// actions a fixed order. The event is raised once, after the queue is written.
int32_t VelEtichettePosta::TogliEtichettaOvunque(const std::string& chiave) {
  VelCodaAzioni coda(nucleo_.Archivio().Azioni());
  int32_t n = 0;
  std::vector<OMailRecord> con;
  nucleo_.Archivio().Tabella().PerOgni([&](const OMailRecord& r) {
    if (Contiene(r.Etichette, chiave)) con.push_back(r);
  });
  std::sort(con.begin(), con.end(), [](const OMailRecord& a, const OMailRecord& b) { return a.Id < b.Id; });
  for (const auto& r : con) {
    std::vector<std::string> nuove;
    for (const auto& e : r.Etichette)
      if (!testo::UgualeIgnoraCase(e, chiave)) nuove.push_back(e);
    nucleo_.Archivio().ImpostaEtichette(r.Id, nuove);
    AccodaEtichette(r, r.Etichette, nuove, coda);
    ++n;
  }
  coda.Scrivi();
  if (n > 0) nucleo_.PostaCambiata.Solleva();
  return n;
}

}  // namespace vel
