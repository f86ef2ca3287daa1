// Message operations: flags, moves, deletion. The archive changes at once; the server actions
// wait in the archive's queue, pushed by the next cycle.
#include "engine/messaggi/VelOperazioni.h"

#include <filesystem>
#include <unordered_set>

#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/messaggi/VelCodaAzioni.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "protocols/imap/sync/OImapSync.h"

namespace vel {
namespace fs = std::filesystem;

// ---- the queue of one operation ----

void VelCodaAzioni::Carica() {
  // The queue is read once, on first need, and this object works on that copy. ritirata_ runs
  // parallel to tutte_, and perId_ lists each message's positions in queue order.
  if (caricata_) return;
  caricata_ = true;
  tutte_ = azioni_.Tutte();
  ritirata_.assign(tutte_.size(), false);
  for (size_t i = 0; i < tutte_.size(); ++i) perId_[tutte_[i].Id].push_back(i);
}

// Finds the queued move that brought the message to the folder where it lies now. The search runs
// from the newest action back and passes over moves already withdrawn in this operation.
std::optional<size_t> VelCodaAzioni::Indice(int32_t id, const std::string& cartella) {
  Carica();
  auto it = perId_.find(id);
  if (it == perId_.end()) return std::nullopt;
  for (auto i = it->second.rbegin(); i != it->second.rend(); ++i) {
    const OMailAzione& a = tutte_[*i];
    if (!ritirata_[*i] && a.Tipo == OMailTipoAzione::Sposta && a.Destinazione == cartella) return *i;
  }
  return std::nullopt;
}

std::optional<OMailAzione> VelCodaAzioni::MossaVerso(int32_t id, const std::string& cartella) {
  auto i = Indice(id, cartella);
  if (!i) return std::nullopt;
  return tutte_[*i];
}

// Marks the move so that later lookups skip it, and notes it for removal from the archive's queue
// when the changes are written or handed over.
void VelCodaAzioni::Ritira(int32_t id, const std::string& cartella) {
  auto i = Indice(id, cartella);
  if (!i) return;
  ritirata_[*i] = true;
  ritirate_.push_back(tutte_[*i]);
}

template <typename F>
void VelCodaAzioni::Attese(int32_t id, const std::string& cartella, F&& f) {
  // Visits the actions that were queued for this message in this folder without a uid, which wait
  // for a move to supply one. Each is withdrawn before f sees it, so f decides only whether
  // something takes its place.
  Carica();
  auto it = perId_.find(id);
  if (it == perId_.end()) return;
  for (size_t i : it->second) {
    const OMailAzione& a = tutte_[i];
    if (ritirata_[i] || a.Uid != 0 || a.Cartella != cartella) continue;
    ritirata_[i] = true;
    ritirate_.push_back(a);
    f(a);
  }
}

// Requeues the waiting actions under the message's new place. A flag change waiting in B with uid
// 0 becomes one in A with uid 7 when the message returns to A under uid 7; with uid 0 it goes on
// waiting there.
void VelCodaAzioni::Riporta(int32_t id, const std::string& da, const std::string& a, uint32_t uid) {
  Attese(id, da, [&](const OMailAzione& x) {
    OMailAzione y = x;
    y.Cartella = a;
    y.Uid = uid;
    nuove_.push_back(std::move(y));
  });
}

void VelCodaAzioni::RitiraAttese(int32_t id, const std::string& cartella) {
  Attese(id, cartella, [](const OMailAzione&) {});
}

// Appends to the caller's lists, keeping what they already hold, and empties its own, so the same
// changes cannot be delivered twice.
void VelCodaAzioni::Consegna(std::vector<OMailAzione>& nuove, std::vector<OMailAzione>& ritirate) {
  nuove.insert(nuove.end(), nuove_.begin(), nuove_.end());
  ritirate.insert(ritirate.end(), ritirate_.begin(), ritirate_.end());
  nuove_.clear();
  ritirate_.clear();
}

void VelCodaAzioni::Scrivi() {
  // Withdrawn actions leave the archive's queue before the new ones join it. With nothing
  // gathered, the queue is not touched.
  if (!ritirate_.empty()) azioni_.Completate(ritirate_);
  if (!nuove_.empty()) azioni_.Aggiungi(nuove_);
  ritirate_.clear();
  nuove_.clear();
}

// ---- helpers ----

VelOperazioni::VelOperazioni(VelNucleoPosta& nucleo, VelAlberoCartelle& albero, IVelCestinoLocale& cestino)
    : nucleo_(nucleo), albero_(albero), cestino_(cestino) {}

std::string VelOperazioni::CartellaEsistente(const std::string& cartella) {
  std::string assoluto = nucleo_.Archivio().PercorsoAssoluto(cartella);
  std::error_code ec;
  // The error_code overload makes a failed disk check count as a missing folder, so callers meet
  // one kind of exception for both.
  if (!fs::is_directory(assoluto, ec)) throw OArchivioException("cartella inesistente: " + cartella);
  return assoluto;
}

std::optional<std::string> VelOperazioni::CestinoDi(const std::string& radice) {
  const auto speciali = albero_.CartelleSpecialiDi(radice);
  if (const std::string* k = speciali.Trova("\\Trash")) return *k;
  return std::nullopt;
}

VelOperazioni::Esito VelOperazioni::SpostaUno(const OMailRecord& r, const std::string& destinazione,
                                              VelCodaAzioni& coda, std::optional<uint32_t> validitaNotata) {
  // A uid belongs to one folder, so the archive copy goes to its new place with uid 0, while the
  // queued action keeps the old folder and uid by which the server knows the message.
  if (r.Uid != 0) {
    nucleo_.Archivio().Sposta(r.Id, destinazione, 0);
    coda.Aggiungi({OMailTipoAzione::Sposta, r.Cartella, r.Uid, OMailFlags::Nessuno, destinazione, r.Id});
    return Esito::Server;
  }
  // No uid: either the message lives only here, or its own move is still queued (the server
  // has it where that move starts, under the move's uid).
  auto mossa = coda.MossaVerso(r.Id, r.Cartella);
  // With no uid and no queued move, the server has nothing to be told, and the move stays within
  // the archive.
  if (!mossa) {
    nucleo_.Archivio().Sposta(r.Id, destinazione, 0);
    return Esito::SoloLocale;
  }
  // The old move is withdrawn in both cases below; left in the queue, it would still carry the
  // message to the folder it is now leaving.
  coda.Ritira(r.Id, r.Cartella);
  if (mossa->Cartella == destinazione) {
    // Back where the server still has it: the move is withdrawn and the uid holds again, unless
    // the folder was rebuilt by the server since (another UIDVALIDITY).
    uint32_t uid = mossa->Uid;
    if (validitaNotata && ValiditaDi(destinazione) != *validitaNotata) uid = 0;
    nucleo_.Archivio().Sposta(r.Id, destinazione, uid);
    coda.Riporta(r.Id, r.Cartella, destinazione, uid);
    return Esito::Ritirata;
  }
  // The two moves become one. With A to B queued under uid 7, a move on to C queues A to C under
  // uid 7, as the server still has the message in A.
  OMailAzione nuova = *mossa;
  nuova.Destinazione = destinazione;
  coda.Aggiungi(nuova);
  nucleo_.Archivio().Sposta(r.Id, destinazione, 0);
  // The waiting actions follow the message to its new folder, still without a uid, and are
  // requeued after the move that will bring it.
  coda.Riporta(r.Id, r.Cartella, destinazione, 0);
  return Esito::Riscritta;
}

uint32_t VelOperazioni::ValiditaDi(const std::string& cartella) {
  try {
    // Reads the state saved beside the folder's mail; 0 stands for a state that cannot be read.
    return OImapSync::LeggiStato(nucleo_.Archivio().PercorsoAssoluto(cartella) + "/.omailimap").Validita;
  } catch (const std::exception&) {
    return 0;
  }
}

// ---- operations ----

void VelOperazioni::CambiaFlag(const std::vector<int32_t>& ids, OMailFlags bit, bool imposta,
                               const std::optional<std::string>& descrizione) {
  // Taken before any change: Ricorda later compares it with the archive to find which messages
  // really changed.
  auto prima = Fotografa(ids);
  VelCodaAzioni coda(nucleo_.Archivio().Azioni());
  bool cambiato = false;
  for (int32_t id : ids) {
    auto r = nucleo_.Archivio().Tabella().Trova(id);
    if (!r) continue;
    const OMailFlags nuovi = imposta ? (r->Flag | bit) : (r->Flag & ~bit);
    // A message already in the wanted state queues nothing, and neither does an id listed twice,
    // since the second pass finds the flag set.
    if (nuovi == r->Flag) continue;
    nucleo_.Archivio().ImpostaFlag(id, nuovi);
    // Without uid the change waits for the one its queued move will bring; a message only
    // here queues nothing.
    if (r->Uid != 0 || coda.MossaVerso(id, r->Cartella))
      coda.Aggiungi({imposta ? OMailTipoAzione::AggiungiFlag : OMailTipoAzione::TogliFlag, r->Cartella, r->Uid, bit,
                     std::nullopt, id});
    cambiato = true;
  }
  // The queue is written before listeners hear of the change.
  coda.Scrivi();
  if (!cambiato) return;
  if (descrizione) Ricorda(*descrizione, prima, false);
  nucleo_.PostaCambiata.Solleva();
}

// Without a description nothing is recorded, so opening a message leaves the previous undo in
// place.
void VelOperazioni::SegnaApertaComeLetta(int32_t id) { CambiaFlag({id}, OMailFlags::Letto, true, std::nullopt); }

int32_t VelOperazioni::SegnaCartellaLetta(const std::string& cartella) {
  nucleo_.Archivio().PercorsoAssoluto(cartella);  // the key's check
  std::vector<int32_t> ids;
  // The ids are gathered first and changed afterwards, so the table is not altered while it is
  // being walked.
  nucleo_.Archivio().Tabella().PerOgniFissi(cartella, [&](const OMailFissi& r) {
    if (!Ha(r.Flag, OMailFlags::Letto)) ids.push_back(r.Id);
  });
  if (!ids.empty())
    CambiaFlag(ids, OMailFlags::Letto, true,
               OTranslate::T("AnnullaLette", "Mail segnata come letta|{0} mail segnate come lette"));
  return int32_t(ids.size());
}

int32_t VelOperazioni::SpostaSenzaRicordare(const std::vector<int32_t>& ids, const std::string& destinazione,
                                            std::vector<OMailAzione>& azioni, std::vector<OMailAzione>& ritirate) {
  // Throws on a missing folder before any message has been touched.
  CartellaEsistente(destinazione);
  const std::string radice = VelNucleoPosta::RadiceAccount(destinazione);
  // The caller queues: the changes are handed over, not written.
  VelCodaAzioni coda(nucleo_.Archivio().Azioni());
  int32_t spostati = 0;
  for (int32_t id : ids) {
    auto r = nucleo_.Archivio().Tabella().Trova(id);
    // Passed over and not counted: ids the archive lacks, messages already in the destination, and
    // those under another account root.
    if (!r || r->Cartella == destinazione || VelNucleoPosta::RadiceAccount(r->Cartella) != radice) continue;
    SpostaUno(*r, destinazione, coda);
    ++spostati;
  }
  coda.Consegna(azioni, ritirate);
  return spostati;
}

int32_t VelOperazioni::SpostaSenzaRicordare(const std::vector<int32_t>& ids, const std::string& destinazione) {
  std::vector<OMailAzione> azioni, ritirate;
  int32_t n = SpostaSenzaRicordare(ids, destinazione, azioni, ritirate);
  // Writes what the other overload handed over, in the same order as VelCodaAzioni::Scrivi.
  if (!ritirate.empty()) nucleo_.Archivio().Azioni().Completate(ritirate);
  if (!azioni.empty()) nucleo_.Archivio().Azioni().Aggiungi(azioni);
  return n;
}

int32_t VelOperazioni::Sposta(const std::vector<int32_t>& ids, const std::string& destinazione) {
  auto prima = Fotografa(ids);
  int32_t n = SpostaSenzaRicordare(ids, destinazione);
  // When nothing moved, the earlier undo stays and no listener is called.
  if (n > 0) {
    Ricorda(OTranslate::T("AnnullaSpostate", "Mail spostata|{0} mail spostate"), prima, true);
    nucleo_.PostaCambiata.Solleva();
  }
  return n;
}

void VelOperazioni::EliminaPerSempre(const OMailRecord& r, VelCodaAzioni& coda,
                                     const std::optional<std::string>& tieniIn) {
  // A message whose move is still queued is on the server where that move starts: it is deleted
  // there, and what waited for its uid goes.
  OMailAzione elimina{OMailTipoAzione::Elimina, r.Cartella, r.Uid, OMailFlags::Nessuno, std::nullopt, r.Id};
  // With a move from A to B queued under uid 7, the record says B and uid 0. The move is withdrawn
  // and the deletion names A and uid 7, where the server still has the message.
  if (r.Uid == 0) {
    auto mossa = coda.MossaVerso(r.Id, r.Cartella);
    if (mossa) {
      coda.Ritira(r.Id, r.Cartella);
      coda.RitiraAttese(r.Id, r.Cartella);
      elimina.Cartella = mossa->Cartella;
      elimina.Uid = mossa->Uid;
    }
  }
  // elimina was filled in beforehand, because this step takes the message out of the folder the
  // server action must name.
  if (tieniIn) nucleo_.Archivio().Sposta(r.Id, *tieniIn, 0);
  else nucleo_.Archivio().RimuoviMail(r.Id);
  // A uid still 0 means the message was only local, so there is no server copy to delete.
  if (elimina.Uid != 0) coda.Aggiungi(elimina);
}

int32_t VelOperazioni::EliminaPerSempre(const std::vector<int32_t>& ids) {
  VelCodaAzioni coda(nucleo_.Archivio().Azioni());
  int32_t n = 0;
  for (int32_t id : ids) {
    auto r = nucleo_.Archivio().Tabella().Trova(id);
    if (!r) continue;
    EliminaPerSempre(*r, coda);
    ++n;
  }
  coda.Scrivi();
  // An undo recorded earlier may refer to messages that are now gone, so it is dropped as soon as
  // one is deleted.
  if (n > 0) Dimentica();
  return n;
}

int32_t VelOperazioni::Elimina(const std::vector<int32_t>& ids) {
  auto prima = Fotografa(ids);
  VelCodaAzioni coda(nucleo_.Archivio().Azioni());
  struct Cestino {
    std::optional<std::string> Chiave;
    bool Locale = false;  // the archive's own: the server copy is deleted, this one kept
  };
  std::unordered_map<std::string, Cestino> cestini;
  // Looks up each account root's Trash once per call, remembering also that there is none. The
  // returned reference stays good while others are added, as unordered_map does not move its
  // elements.
  auto cestino = [&](const std::string& radice) -> const Cestino& {
    auto it = cestini.find(radice);
    if (it == cestini.end()) {
      // The archive's own Trash is asked for first, and made if needed; the server's Trash is used
      // only when that gives no key.
      Cestino c{cestino_.CestinoLocale(radice, true), true};
      if (!c.Chiave) c = {CestinoDi(radice), false};
      it = cestini.emplace(radice, std::move(c)).first;
    }
    return it->second;
  };
  int32_t definitivi = 0, nelCestino = 0, inLocale = 0;
  for (int32_t id : ids) {
    auto r = nucleo_.Archivio().Tabella().Trova(id);
    if (!r) continue;
    const Cestino& c = cestino(VelNucleoPosta::RadiceAccount(r->Cartella));
    // Three outcomes: into the archive's Trash with the server copy deleted, into the server's
    // Trash by an ordinary move, or deleted for good when there is no Trash or the message is
    // already in it.
    if (c.Chiave && r->Cartella != *c.Chiave) {
      if (c.Locale) {
        EliminaPerSempre(*r, coda, c.Chiave);
        ++inLocale;
      } else {
        SpostaUno(*r, *c.Chiave, coda);
      }
      ++nelCestino;
      continue;
    }
    EliminaPerSempre(*r, coda);
    ++definitivi;
  }
  coda.Scrivi();
  // Once the server copy is deleted there is nothing to put back where it was.
  if (definitivi > 0 || inLocale > 0) Dimentica();
  else if (nelCestino > 0)
    Ricorda(OTranslate::T("AnnullaEliminate", "Mail nel Cestino|{0} mail nel Cestino"), prima, true);
  if (definitivi + nelCestino > 0) nucleo_.PostaCambiata.Solleva();
  // Messages kept in the archive's Trash are not counted, though their server copy is deleted.
  return definitivi;
}

int32_t VelOperazioni::Definitivi(const std::vector<int32_t>& ids) { return int32_t(QualiDefinitivi(ids).size()); }

std::vector<int32_t> VelOperazioni::QualiDefinitivi(const std::vector<int32_t>& ids) {
  std::unordered_map<std::string, std::optional<std::string>> cestini;
  std::vector<int32_t> n;
  for (int32_t id : ids) {
    auto r = nucleo_.Archivio().Tabella().Trova(id);
    if (!r) continue;
    const std::string radice = VelNucleoPosta::RadiceAccount(r->Cartella);
    auto it = cestini.find(radice);
    if (it == cestini.end()) {
      // Asked without creating, so a mere question makes no folder; a key for a Trash not yet made
      // still counts as having one.
      auto c = cestino_.CestinoLocale(radice, false);
      if (!c) c = CestinoDi(radice);
      it = cestini.emplace(radice, std::move(c)).first;
    }
    // The exact opposite of the test in Elimina; the two must change together, or the answer given
    // beforehand would differ from what the deletion does.
    if (!it->second || r->Cartella == *it->second) n.push_back(id);
  }
  return n;
}

}  // namespace vel
