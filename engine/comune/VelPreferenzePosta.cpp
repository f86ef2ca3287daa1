#include "engine/comune/VelPreferenzePosta.h"

#include <algorithm>

#include "core/records/VelSettings.h"

namespace vel {

VelPreferenzePosta VelPreferenzePosta::DaImpostazioni(const VelSettings& impostazioni) {
  // One read of the record, so the value is the settings of one moment.
  const VelSettings::Dati d = impostazioni.Valori();
  VelPreferenzePosta p;
  p.Firma = d.Firma.value_or("");
  p.FirmaHtml = d.FirmaHtml.value_or("");
  p.FirmaSempre = d.FirmaSempre;
  p.CitaNelleRisposte = d.CitaNelleRisposte;
  p.Autocrypt = d.Autocrypt;
  p.RitardoInvioSecondi = std::max(0, d.RitardoInvioSecondi);
  p.ControllaAllegati = d.ControllaAllegati;
  p.AvvisaMittentiSospetti = d.AvvisaMittentiSospetti;
  p.RegistroProtocolli = d.RegistroProtocolli;
  p.Etichette = d.Etichette.value_or(std::vector<VelEtichetta>{});
  return p;
}

}  // namespace vel
