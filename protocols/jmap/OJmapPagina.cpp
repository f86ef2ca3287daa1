#include "protocols/jmap/OJmapPagina.h"

#include "protocols/jmap/OJmapException.h"

namespace vel {

void OJmapPagina::Chiavi::Segna(const std::string& chiave, bool vero) {
  constexpr size_t kPoche = 16;
  if (voci_.size() < kPoche) {
    for (auto& [k, v] : voci_)
      if (k == chiave) {
        v = vero;
        return;
      }
  } else {
    if (indice_.empty())
      for (size_t i = 0; i < voci_.size(); ++i) indice_.emplace(voci_[i].first, i);
    auto [it, nuova] = indice_.emplace(chiave, voci_.size());
    if (!nuova) {
      voci_[it->second].second = vero;
      return;
    }
  }
  voci_.emplace_back(chiave, vero);
}

std::vector<std::string> OJmapPagina::Chiavi::Vere() {
  std::vector<std::string> r;
  for (auto& [k, v] : voci_)
    if (v) r.push_back(std::move(k));
  clear();
  return r;
}

// Levels: 0 the answer, 1 "methodResponses", 2 one triple, 3 its arguments, 4 an argument's
// array, 5 an element of "list", 6 its "mailboxIds" or "keywords".
bool OJmapPagina::NelleRisposte() const {
  const auto& p = Pila();
  return p.size() >= 3 && p[0].Oggetto && Chiave(0) == "methodResponses" && !p[1].Oggetto && !p[2].Oggetto;
}

std::vector<std::string>* OJmapPagina::Lista() {
  const auto& k = Chiave(3);
  if (k == "ids") return &corrente_.Ids;
  if (k == "created") return &corrente_.Create;
  if (k == "updated") return &corrente_.Aggiornate;
  if (k == "destroyed") return &corrente_.Distrutte;
  return nullptr;
}

void OJmapPagina::Foglia(const net::OFogliaJson& v) {
  using T = net::OFogliaJson::Tipo;
  const size_t n = Profondita();
  // A member met again replaces the first, as in a tree.
  if (n == 1 && Pila()[0].Oggetto && Chiave(0) == "methodResponses") risposte_.clear();
  if (n < 3 || !NelleRisposte()) return;
  const auto& p = Pila();
  const bool testo = v.Genere == T::Testo;
  if (n == 3) {
    if (Indice(2) == 0 && testo) corrente_.Metodo = std::move(*v.Testo);
    else if (Indice(2) == 2)
      corrente_.IdChiamata = testo ? std::optional<std::string>(std::move(*v.Testo)) : std::nullopt;
    return;
  }
  if (Indice(2) != 1 || !p[3].Oggetto) return;
  const auto& k = Chiave(3);
  if (n == 4) {
    if (k == "total") corrente_.Totale = v.Genere == T::Numero ? std::optional<double>(v.Numero) : std::nullopt;
    else if (k == "hasMoreChanges") corrente_.AltreModifiche = v.Genere == T::Booleano && v.Booleano;
    else if (k == "state") corrente_.Stato = testo ? std::optional<std::string>(std::move(*v.Testo)) : std::nullopt;
    else if (k == "newState")
      corrente_.NuovoStato = testo ? std::optional<std::string>(std::move(*v.Testo)) : std::nullopt;
    else if (k == "type") corrente_.Tipo = testo ? std::optional<std::string>(std::move(*v.Testo)) : std::nullopt;
    else if (k == "description")
      corrente_.Descrizione = testo ? std::optional<std::string>(std::move(*v.Testo)) : std::nullopt;
    else if (auto* l = Lista()) l->clear();
    else if (k == "list") corrente_.Elenco.clear();
    return;
  }
  if (n == 5 && !p[4].Oggetto) {
    if (auto* l = Lista(); l && testo) l->push_back(std::move(*v.Testo));
    return;
  }
  if (k != "list" || p[4].Oggetto || !p[5].Oggetto) return;
  const auto& campo = Chiave(5);
  if (n == 6) {
    if (campo == "id") id_ = testo ? std::optional<std::string>(std::move(*v.Testo)) : std::nullopt;
    else if (campo == "blobId") blob_ = testo ? std::optional<std::string>(std::move(*v.Testo)) : std::nullopt;
    else if (campo == "mailboxIds") caselle_.clear();
    else if (campo == "keywords") parole_.clear();
  } else if (n == 7 && p[6].Oggetto && (campo == "mailboxIds" || campo == "keywords")) {
    (campo == "mailboxIds" ? caselle_ : parole_).Segna(Chiave(6), v.Genere == T::Booleano && v.Booleano);
  }
}

// A container opens at level Profondita() - 1.
void OJmapPagina::Inizio(bool oggetto) {
  const size_t n = Profondita();
  if (n == 2 && Pila()[0].Oggetto && Chiave(0) == "methodResponses") risposte_.clear();
  if (n < 3 || !NelleRisposte()) return;
  const auto& p = Pila();
  if (n == 3) {
    corrente_ = {};
    return;
  }
  if (Indice(2) != 1 || n < 5 || !p[3].Oggetto) return;
  const auto& k = Chiave(3);
  if (n == 5) {
    // A member met again replaces the first, as in a tree; a container is no scalar member.
    if (auto* l = Lista()) l->clear();
    else if (k == "list") corrente_.Elenco.clear();
    else if (k == "total") corrente_.Totale.reset();
    else if (k == "hasMoreChanges") corrente_.AltreModifiche = false;
    else if (k == "state") corrente_.Stato.reset();
    else if (k == "newState") corrente_.NuovoStato.reset();
    else if (k == "type") corrente_.Tipo.reset();
    else if (k == "description") corrente_.Descrizione.reset();
    return;
  }
  if (k != "list" || p[4].Oggetto) return;
  if (n == 6 && oggetto) {
    id_.reset();
    blob_.reset();
    caselle_.clear();
    parole_.clear();
  } else if (n == 7 && p[5].Oggetto) {
    const auto& campo = Chiave(5);
    if (campo == "mailboxIds") caselle_.clear();
    else if (campo == "keywords") parole_.clear();
    else if (campo == "id") id_.reset();
    else if (campo == "blobId") blob_.reset();
  }
}

void OJmapPagina::Fine(bool oggetto) {
  const size_t n = Profondita();
  if (n < 3 || !NelleRisposte()) return;
  const auto& p = Pila();
  if (n == 5 && Indice(2) == 1 && p[3].Oggetto && !p[4].Oggetto && Chiave(3) == "ids") {
    corrente_.ElementiIds = Indice(4);
  } else if (n == 3) {
    corrente_.Elementi = Indice(2);
    risposte_.push_back(std::move(corrente_));
    corrente_ = {};
  } else if (n == 6 && oggetto && Indice(2) == 1 && p[3].Oggetto && Chiave(3) == "list" && !p[4].Oggetto) {
    if (id_ && blob_) corrente_.Elenco.push_back({std::move(*id_), std::move(*blob_), caselle_.Vere(), parole_.Vere()});
    id_.reset();
    blob_.reset();
    caselle_.clear();
    parole_.clear();
  }
}

std::vector<OJmapRispostaMetodo> OJmapPagina::Leggi(std::string_view corpo) {
  OJmapPagina lettore;
  std::string errore;
  if (!lettore.OJsonSax::Leggi(corpo, errore)) throw OJmapException("risposta JMAP non leggibile: " + errore);
  return std::move(lettore.risposte_);
}

const OJmapRispostaMetodo& OJmapPagina::Risposta(const std::vector<OJmapRispostaMetodo>& risposte,
                                                 std::string_view idChiamata) {
  for (const auto& r : risposte)
    if (r.Elementi >= 3 && r.IdChiamata == idChiamata) return r;
  throw OJmapException("risposta JMAP senza il metodo " + std::string(idChiamata));
}

}  // namespace vel
