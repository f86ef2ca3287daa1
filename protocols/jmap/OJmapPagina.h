#pragma once
// A JMAP answer read by streaming: of each method response only the members the listing, the
// changes and the summaries read, never a tree.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "protocols/jmap/OJmapEmail.h"
#include "protocols/net/OJsonSax.h"

namespace vel {

// One [name, arguments, call id] of "methodResponses"; members of another kind are left out.
struct OJmapRispostaMetodo {
  std::string Metodo;
  std::optional<std::string> IdChiamata;
  size_t Elementi = 0;  // how many the triple held
  std::vector<std::string> Ids;
  size_t ElementiIds = 0;  // every element of "ids", strings or not
  std::optional<double> Totale;
  std::optional<std::string> Stato, NuovoStato, Tipo, Descrizione;
  bool AltreModifiche = false;     // "hasMoreChanges" is true
  std::vector<OJmapEmail> Elenco;  // "list": the elements with an id and a blobId
  std::vector<std::string> Create, Aggiornate, Distrutte;
};

class OJmapPagina : private net::OJsonSax {
 public:
  // OJmapException "risposta JMAP non leggibile: ..." when the body is no JSON or nests too deep.
  static std::vector<OJmapRispostaMetodo> Leggi(std::string_view corpo);
  // The response to `idChiamata`; OJmapException when there is none.
  static const OJmapRispostaMetodo& Risposta(const std::vector<OJmapRispostaMetodo>& risposte,
                                             std::string_view idChiamata);
  static OJmapRispostaMetodo& Risposta(std::vector<OJmapRispostaMetodo>& risposte, std::string_view idChiamata) {
    return const_cast<OJmapRispostaMetodo&>(Risposta(std::as_const(risposte), idChiamata));
  }

 private:
  void Foglia(const net::OFogliaJson& valore) override;
  void Inizio(bool oggetto) override;
  void Fine(bool oggetto) override;
  bool NelleRisposte() const;
  std::vector<std::string>* Lista();

  std::vector<OJmapRispostaMetodo> risposte_;
  OJmapRispostaMetodo corrente_;
  std::optional<std::string> id_, blob_;
  // Every key of "mailboxIds" or "keywords" in order, with whether its last value was true (a key
  // met again keeps its place and takes the new value, as in a tree).
  class Chiavi {
   public:
    void Segna(const std::string& chiave, bool vero);
    std::vector<std::string> Vere();
    void clear() {
      voci_.clear();
      indice_.clear();
    }

   private:
    std::vector<std::pair<std::string, bool>> voci_;
    std::unordered_map<std::string, size_t> indice_;  // only past a few keys
  };
  Chiavi caselle_, parole_;
};

}  // namespace vel
