#pragma once
// Labels on messages: put, taken off, toggled, with one undo record; the server hears of every
// change as keyword actions (or Gmail labels, through the synchroniser's translation).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/VelAccount.h"
#include "core/records/VelRegola.h"
#include "mailstore/archive/OMailTable.h"

namespace vel {

class OImapClient;
class OImapSync;
class VelCodaAzioni;
class VelNucleoPosta;
class VelOperazioni;

class VelEtichettePosta {
 public:
  using Trasformazione_t = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

  VelEtichettePosta(VelNucleoPosta& nucleo, VelOperazioni& operazioni);
  VelEtichettePosta(const VelEtichettePosta&) = delete;
  VelEtichettePosta& operator=(const VelEtichettePosta&) = delete;

  // `nome`: the label's display name, shown in the undo text as it stands.
  void Etichetta(const std::vector<int32_t>& ids, const std::string& chiave, bool metti, const std::string& nome);
  // Takes the label off when every message has it, else puts it on all.
  void InvertiEtichetta(const std::vector<int32_t>& ids, const std::string& chiave, const std::string& nome);
  void TogliEtichette(const std::vector<int32_t>& ids);
  void CambiaEtichette(const std::vector<int32_t>& ids, const Trasformazione_t& trasforma,
                       const std::function<std::string(size_t n)>& descrizione);
  // Queues at once the label actions of one record (none for a message that lives only here).
  void AccodaEtichette(const OMailRecord& r, const std::vector<std::string>& vecchie,
                       const std::vector<std::string>& nuove);
  static bool Contiene(const std::vector<std::string>& etichette, std::string_view chiave);
  bool MettiEtichettaSenzaRicordare(const OMailRecord& r, const std::string& chiave);
  // Installs the keyword <-> Gmail label translation of the current definitions.
  void EtichetteGmail(OImapSync& sync);
  // Once per account on Gmail: every local label queued for the server; sets both account flags.
  void PortaEtichetteSuGmail(VelAccount& account, const OImapClient& client);
  std::vector<std::string> EtichetteSenzaDefinizione(const std::vector<VelEtichetta>& definizioni);
  int32_t TogliEtichettaOvunque(const std::string& chiave);

 private:
  void AccodaEtichette(const OMailRecord& r, const std::vector<std::string>& vecchie,
                       const std::vector<std::string>& nuove, VelCodaAzioni& coda);

  VelNucleoPosta& nucleo_;
  VelOperazioni& operazioni_;
};

}  // namespace vel
