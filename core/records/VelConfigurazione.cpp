#include "core/records/VelConfigurazione.h"

#include "core/OAtomicFile.h"
#include "core/Testi.h"

namespace vel {

void VelConfigurazione::Esporta(const std::filesystem::path& percorso, const VelSettings& impostazioni,
                                const std::vector<VelAccount>& account) {
  auto copia = VelJson::Leggi<VelSettings>(VelJson::Scrivi(impostazioni));
  if (copia) copia->CartellaArchivio(std::nullopt);
  Contenuto c;
  c.Impostazioni = std::move(copia);
  c.Account = account;
  OAtomicFile::ScriviTesto(percorso, VelJson::Scrivi(c), true);
}

VelConfigurazione::Importata VelConfigurazione::Leggi(const std::filesystem::path& percorso) {
  std::string testo = json::LeggiTestoFile(percorso);
  std::optional<Contenuto> c;
  try {
    c = VelJson::Leggi<Contenuto>(testo);
  } catch (const VelJsonErrore&) {
    c.reset();
  }
  if (!c || c->Programma != std::optional<std::string>("Velmaris"))
    throw VelConfigurazioneErrore(Testi::NonConfigurazione());
  Importata r;
  r.Impostazioni = std::move(c->Impostazioni);
  if (r.Impostazioni) r.Impostazioni->CartellaArchivio(std::nullopt);
  if (c->Account) r.Account = std::move(*c->Account);
  return r;
}

void VelConfigurazione::Applica(const VelSettings& imp, VelSettings& att) {
  const VelSettings::Dati d = imp.Valori();
  att.Tema(d.Tema);
  att.Disposizione(d.Disposizione);
  att.SegnaLettoAllApertura(d.SegnaLettoAllApertura);
  att.MostraHtml(d.MostraHtml);
  att.Firma(d.Firma);
  att.FirmaHtml(d.FirmaHtml);
  att.FirmaSempre(d.FirmaSempre);
  att.Autocrypt(d.Autocrypt);
  att.Lingua(d.Lingua);
  att.CitaNelleRisposte(d.CitaNelleRisposte);
  att.ControllaAllegati(d.ControllaAllegati);
  att.RitardoInvioSecondi(d.RitardoInvioSecondi);
  // A list the file left null keeps the current one; a different one is set through the notifying
  // setter, so that the change is saved and seen like any other.
  const VelSettings::Dati a = att.Valori();
  if (d.RicercheSalvate && d.RicercheSalvate != a.RicercheSalvate) att.ImpostaRicerche(*d.RicercheSalvate);
  if (d.Regole && d.Regole != a.Regole) att.ImpostaRegole(*d.Regole);
  if (d.Modelli && d.Modelli != a.Modelli) att.ImpostaModelli(*d.Modelli);
  att.AvvisaMittentiSospetti(d.AvvisaMittentiSospetti);
  att.ParoleEscluse(d.ParoleEscluse);
  att.ParoleIncluse(d.ParoleIncluse);
  att.IntervalloControlloMinuti(d.IntervalloControlloMinuti);
  att.UsaIdle(d.UsaIdle);
  att.VistaCalendario(d.VistaCalendario);
  att.PromemoriaPredefinitoMinuti(d.PromemoriaPredefinitoMinuti);
  att.SuonoPromemoria(d.SuonoPromemoria);
  att.NotificheSistema(d.NotificheSistema);
  if (d.Etichette) att.ImpostaEtichette(*d.Etichette);
  if (d.MittentiFidati)
    for (const auto& m : *d.MittentiFidati) att.ImpostaFidato(m, true);
}

}  // namespace vel
