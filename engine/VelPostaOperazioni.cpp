// Message operations: flags, moves, deletion. The archive changes at once; the server actions
// wait in the archive's queue, pushed by the next cycle.
#include <filesystem>
#include <unordered_set>

#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "engine/VelCodaAzioni.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "protocols/imap/sync/OImapSync.h"

namespace vel {
namespace fs = std::filesystem;

// ---- the queue of one operation ----

void VelPosta::CodaAzioni::Carica() {
  if (caricata_) return;
  caricata_ = true;
  tutte_ = azioni_.Tutte();
  ritirata_.assign(tutte_.size(), false);
  for (size_t i = 0; i < tutte_.size(); ++i) perId_[tutte_[i].Id].push_back(i);
}

std::optional<size_t> VelPosta::CodaAzioni::Indice(int32_t id, const std::string& cartella) {
  Carica();
  auto it = perId_.find(id);
  if (it == perId_.end()) return std::nullopt;
  for (auto i = it->second.rbegin(); i != it->second.rend(); ++i) {
    const OMailAzione& a = tutte_[*i];
    if (!ritirata_[*i] && a.Tipo == OMailTipoAzione::Sposta && a.Destinazione == cartella) return *i;
  }
  return std::nullopt;
}

std::optional<OMailAzione> VelPosta::CodaAzioni::MossaVerso(int32_t id, const std::string& cartella) {
  auto i = Indice(id, cartella);
  if (!i) return std::nullopt;
  return tutte_[*i];
}

void VelPosta::CodaAzioni::Ritira(int32_t id, const std::string& cartella) {
  auto i = Indice(id, cartella);
  if (!i) return;
  ritirata_[*i] = true;
  ritirate_.push_back(tutte_[*i]);
}

template <typename F>
void VelPosta::CodaAzioni::Attese(int32_t id, const std::string& cartella, F&& f) {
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

void VelPosta::CodaAzioni::Riporta(int32_t id, const std::string& da, const std::string& a, uint32_t uid) {
  Attese(id, da, [&](const OMailAzione& x) {
    OMailAzione y = x;
    y.Cartella = a;
    y.Uid = uid;
    nuove_.push_back(std::move(y));
  });
}

void VelPosta::CodaAzioni::RitiraAttese(int32_t id, const std::string& cartella) {
  Attese(id, cartella, [](const OMailAzione&) {});
}

void VelPosta::CodaAzioni::Consegna(std::vector<OMailAzione>& nuove, std::vector<OMailAzione>& ritirate) {
  nuove.insert(nuove.end(), nuove_.begin(), nuove_.end());
  ritirate.insert(ritirate.end(), ritirate_.begin(), ritirate_.end());
  nuove_.clear();
  ritirate_.clear();
}

void VelPosta::CodaAzioni::Scrivi() {
  if (!ritirate_.empty()) azioni_.Completate(ritirate_);
  if (!nuove_.empty()) azioni_.Aggiungi(nuove_);
  ritirate_.clear();
  nuove_.clear();
}

// ---- helpers ----

std::string VelPosta::RadiceAccount(const std::string& cartella) { return cartella.substr(0, cartella.find('/')); }

std::string VelPosta::CartellaEsistente(const std::string& cartella) {
  std::string assoluto = Archivio().PercorsoAssoluto(cartella);
  std::error_code ec;
  if (!fs::is_directory(assoluto, ec)) throw OArchivioException("cartella inesistente: " + cartella);
  return assoluto;
}

std::optional<std::string> VelPosta::CestinoDi(const std::string& radice) {
  const auto speciali = albero_.CartelleSpecialiDi(radice);
  if (const std::string* k = speciali.Trova("\\Trash")) return *k;
  return std::nullopt;
}

VelPosta::Esito VelPosta::SpostaUno(const OMailRecord& r, const std::string& destinazione, CodaAzioni& coda,
                                    std::optional<uint32_t> validitaNotata) {
  if (r.Uid != 0) {
    Archivio().Sposta(r.Id, destinazione, 0);
    coda.Aggiungi({OMailTipoAzione::Sposta, r.Cartella, r.Uid, OMailFlags::Nessuno, destinazione, r.Id});
    return Esito::Server;
  }
  // No uid: either the message lives only here, or its own move is still queued (the server
  // has it where that move starts, under the move's uid).
  auto mossa = coda.MossaVerso(r.Id, r.Cartella);
  if (!mossa) {
    Archivio().Sposta(r.Id, destinazione, 0);
    return Esito::SoloLocale;
  }
  coda.Ritira(r.Id, r.Cartella);
  if (mossa->Cartella == destinazione) {
    // Back where the server still has it: the move is withdrawn and the uid holds again, unless
    // the folder was rebuilt by the server since (another UIDVALIDITY).
    uint32_t uid = mossa->Uid;
    if (validitaNotata && ValiditaDi(destinazione) != *validitaNotata) uid = 0;
    Archivio().Sposta(r.Id, destinazione, uid);
    coda.Riporta(r.Id, r.Cartella, destinazione, uid);
    return Esito::Ritirata;
  }
  OMailAzione nuova = *mossa;
  nuova.Destinazione = destinazione;
  coda.Aggiungi(nuova);
  Archivio().Sposta(r.Id, destinazione, 0);
  coda.Riporta(r.Id, r.Cartella, destinazione, 0);
  return Esito::Riscritta;
}

uint32_t VelPosta::ValiditaDi(const std::string& cartella) {
  try {
    return OImapSync::LeggiStato(Archivio().PercorsoAssoluto(cartella) + "/.omailimap").Validita;
  } catch (const std::exception&) {
    return 0;
  }
}

// ---- operations ----

void VelPosta::CambiaFlag(const std::vector<int32_t>& ids, OMailFlags bit, bool imposta,
                          const std::optional<std::string>& descrizione) {
  auto prima = Fotografa(ids);
  CodaAzioni coda(Archivio().Azioni());
  bool cambiato = false;
  for (int32_t id : ids) {
    auto r = Archivio().Tabella().Trova(id);
    if (!r) continue;
    const OMailFlags nuovi = imposta ? (r->Flag | bit) : (r->Flag & ~bit);
    if (nuovi == r->Flag) continue;
    Archivio().ImpostaFlag(id, nuovi);
    // Without uid the change waits for the one its queued move will bring; a message only
    // here queues nothing.
    if (r->Uid != 0 || coda.MossaVerso(id, r->Cartella))
      coda.Aggiungi({imposta ? OMailTipoAzione::AggiungiFlag : OMailTipoAzione::TogliFlag, r->Cartella, r->Uid, bit,
                     std::nullopt, id});
    cambiato = true;
  }
  coda.Scrivi();
  if (!cambiato) return;
  if (descrizione) Ricorda(*descrizione, prima, false);
  PostaCambiata.Solleva();
}

void VelPosta::SegnaApertaComeLetta(int32_t id) { CambiaFlag({id}, OMailFlags::Letto, true, std::nullopt); }

int32_t VelPosta::SegnaCartellaLetta(const std::string& cartella) {
  Archivio().PercorsoAssoluto(cartella);  // the key's check
  std::vector<int32_t> ids;
  Archivio().Tabella().PerOgniFissi(cartella, [&](const OMailFissi& r) {
    if (!Ha(r.Flag, OMailFlags::Letto)) ids.push_back(r.Id);
  });
  if (!ids.empty())
    CambiaFlag(ids, OMailFlags::Letto, true,
               OTranslate::T("AnnullaLette", "Mail segnata come letta|{0} mail segnate come lette"));
  return int32_t(ids.size());
}

int32_t VelPosta::SpostaSenzaRicordare(const std::vector<int32_t>& ids, const std::string& destinazione,
                                       std::vector<OMailAzione>& azioni, std::vector<OMailAzione>& ritirate) {
  CartellaEsistente(destinazione);
  const std::string radice = RadiceAccount(destinazione);
  // The caller queues: the changes are handed over, not written.
  CodaAzioni coda(Archivio().Azioni());
  int32_t spostati = 0;
  for (int32_t id : ids) {
    auto r = Archivio().Tabella().Trova(id);
    if (!r || r->Cartella == destinazione || RadiceAccount(r->Cartella) != radice) continue;
    SpostaUno(*r, destinazione, coda);
    ++spostati;
  }
  coda.Consegna(azioni, ritirate);
  return spostati;
}

int32_t VelPosta::SpostaSenzaRicordare(const std::vector<int32_t>& ids, const std::string& destinazione) {
  std::vector<OMailAzione> azioni, ritirate;
  int32_t n = SpostaSenzaRicordare(ids, destinazione, azioni, ritirate);
  if (!ritirate.empty()) Archivio().Azioni().Completate(ritirate);
  if (!azioni.empty()) Archivio().Azioni().Aggiungi(azioni);
  return n;
}

int32_t VelPosta::Sposta(const std::vector<int32_t>& ids, const std::string& destinazione) {
  auto prima = Fotografa(ids);
  int32_t n = SpostaSenzaRicordare(ids, destinazione);
  if (n > 0) {
    Ricorda(OTranslate::T("AnnullaSpostate", "Mail spostata|{0} mail spostate"), prima, true);
    PostaCambiata.Solleva();
  }
  return n;
}

void VelPosta::EliminaPerSempre(const OMailRecord& r, CodaAzioni& coda) {
  // A message whose move is still queued is on the server where that move starts: it is deleted
  // there, and what waited for its uid goes.
  OMailAzione elimina{OMailTipoAzione::Elimina, r.Cartella, r.Uid, OMailFlags::Nessuno, std::nullopt, r.Id};
  if (r.Uid == 0) {
    auto mossa = coda.MossaVerso(r.Id, r.Cartella);
    if (mossa) {
      coda.Ritira(r.Id, r.Cartella);
      coda.RitiraAttese(r.Id, r.Cartella);
      elimina.Cartella = mossa->Cartella;
      elimina.Uid = mossa->Uid;
    }
  }
  Archivio().RimuoviMail(r.Id);
  if (elimina.Uid != 0) coda.Aggiungi(elimina);
}

int32_t VelPosta::Elimina(const std::vector<int32_t>& ids) {
  auto prima = Fotografa(ids);
  CodaAzioni coda(Archivio().Azioni());
  std::unordered_map<std::string, std::optional<std::string>> cestini;
  auto cestino = [&](const std::string& radice) -> const std::optional<std::string>& {
    auto it = cestini.find(radice);
    if (it == cestini.end()) it = cestini.emplace(radice, CestinoDi(radice)).first;
    return it->second;
  };
  int32_t definitivi = 0, nelCestino = 0;
  for (int32_t id : ids) {
    auto r = Archivio().Tabella().Trova(id);
    if (!r) continue;
    const auto& c = cestino(RadiceAccount(r->Cartella));
    if (c && r->Cartella != *c) {
      SpostaUno(*r, *c, coda);
      ++nelCestino;
      continue;
    }
    EliminaPerSempre(*r, coda);
    ++definitivi;
  }
  coda.Scrivi();
  if (definitivi > 0) Dimentica();
  else if (nelCestino > 0) Ricorda(OTranslate::T("AnnullaEliminate", "Mail nel Cestino|{0} mail nel Cestino"), prima, true);
  if (definitivi + nelCestino > 0) PostaCambiata.Solleva();
  return definitivi;
}

int32_t VelPosta::Definitivi(const std::vector<int32_t>& ids) {
  std::unordered_map<std::string, std::optional<std::string>> cestini;
  int32_t n = 0;
  for (int32_t id : ids) {
    auto r = Archivio().Tabella().Trova(id);
    if (!r) continue;
    const std::string radice = RadiceAccount(r->Cartella);
    auto it = cestini.find(radice);
    if (it == cestini.end()) it = cestini.emplace(radice, CestinoDi(radice)).first;
    if (!it->second || r->Cartella == *it->second) ++n;
  }
  return n;
}

}  // namespace vel
