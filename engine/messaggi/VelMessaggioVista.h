#pragma once
// One opened message as the reader pane shows it.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/VelInvito.h"
#include "core/ODataOra.h"
#include "engine/elenchi/VelViste.h"
#include "engine/messaggi/VelAllegato.h"
#include "engine/messaggi/VelDisiscrizione.h"

namespace vel {

class VelMessaggioVista {
 public:
  using Byte = std::vector<uint8_t>;
  int32_t Id = 0;
  std::string Oggetto;
  std::string Da;           // name and address
  std::string DaIndirizzo;  // lower case
  std::string A;
  std::string Cc;
  std::optional<ODataOra> Data;  // local time
  std::string Testo;
  std::optional<std::string> Html;
  // Inline parts by "cid:" and their Content-ID in lower case.
  std::map<std::string, Byte> Incorporate;
  std::vector<VelAllegato> Allegati;
  std::optional<VelSicurezza> Sicurezza;  // none for a plain message
  std::vector<std::string> AvvisiMittente;
  std::optional<VelInvito> Invito;    // changes with the calendar: such views are never cached
  std::optional<std::string> Gruppi;  // a news article's groups for a follow-up, joined by ","
  std::string MessageId;
  // Remote images downloaded on request, by address: replaced whole, never changed in place, so
  // the reader pane may read while a download job publishes a new map.
  class MappaRemota {
   public:
    using Mappa = std::map<std::string, Byte>;
    MappaRemota() = default;
    MappaRemota(const MappaRemota& o) : p_(o.p_.load()) {}
    MappaRemota& operator=(const MappaRemota& o) {
      if (this != &o) Sostituisci(o.p_.load());
      return *this;
    }
    std::shared_ptr<const Mappa> Leggi() const;  // never null
    // The map it replaces lives on with the view, so an image already handed out stays valid.
    void Sostituisci(std::shared_ptr<const Mappa> m);
    size_t size() const { return Leggi()->size(); }
    bool empty() const { return Leggi()->empty(); }
    // For building a view before it is shown: a new map with the entry, published at once.
    Byte& operator[](const std::string& indirizzo);

   private:
    std::atomic<std::shared_ptr<const Mappa>> p_;
    std::mutex bloccoVecchie_;
    std::vector<std::shared_ptr<const Mappa>> vecchie_;
  };
  MappaRemota Remote;
  std::optional<VelDisiscrizione> Disiscrizione;

  // The key of an inline part in Incorporate: "cid:" and the Content-ID, trimmed, in lower case.
  static std::string ChiaveCid(std::string_view contentId);
  // The inline part an image reference names ("cid:..." in any case, blanks around it), or none.
  const Byte* Incorporato(std::string_view riferimento) const;
  // The inline part, else the downloaded image of that address.
  const Byte* Immagine(std::string_view riferimento) const;
  // What the read cache weighs: twice the characters of the texts and header fields, the image
  // bytes, the attachment entries, and 1024.
  int64_t Peso() const;
};

}  // namespace vel
