#pragma once
// What the mail engine reads of the user's settings, as one value: the application makes it from
// the settings record and hands it over whole at start and after every change. The defaults are
// those of an engine no settings reached (tools, tests): it sends at once and adds no key header.
#include <cstdint>
#include <string>
#include <vector>

#include "core/records/VelRegola.h"

namespace vel {

class VelSettings;

struct VelPreferenzePosta {
  // The signature for accounts without their own; the HTML one replaces it in sent messages.
  std::string Firma;
  std::string FirmaHtml;
  // New messages of an account with a certificate or key of its own start signed.
  bool FirmaSempre = false;
  bool CitaNelleRisposte = true;
  // Sent messages carry the sender's public key in an "Autocrypt" header.
  bool Autocrypt = false;
  // Seconds a sent message waits in the outbox, so the user can still take it back.
  int32_t RitardoInvioSecondi = 0;
  bool ControllaAllegati = true;
  bool AvvisaMittentiSospetti = true;
  // Every protocol line of the accounts goes to the log.
  bool RegistroProtocolli = false;
  std::vector<VelEtichetta> Etichette = VelEtichette::Predefinite();

  static VelPreferenzePosta DaImpostazioni(const VelSettings& impostazioni);
  friend bool operator==(const VelPreferenzePosta&, const VelPreferenzePosta&) = default;
};

}  // namespace vel
