#pragma once
// The user's settings, "settings.json". Notifying setters raise `Cambiata` with the property name
// once, after the clamp, and only when the stored value really changes; plain setters raise
// nothing. Reading the file goes through the same setters, so clamps apply to the file's values.
// Properties may be read from any thread while the UI thread changes them: every access takes the
// record's own lock, getters return copies, and handlers run after the lock is released.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ODataOra.h"
#include "core/VelEvento.h"
#include "core/records/VelEnumerazioni.h"
#include "core/records/VelJson.h"
#include "core/records/VelRegola.h"

namespace vel {

class VelSettings {
 public:
  struct Dati {
    int32_t Versione = 1;
    VelTema Tema = VelTema::Automatico;
    VelDisposizione Disposizione = VelDisposizione::TrePannelli;
    StringaN CartellaArchivio;
    bool ConfigurazioneAutomatica = true;
    Lista<std::string> MittentiFidati = std::vector<std::string>{};
    StringaN Stampante = std::string();
    bool StampaColore = true;
    bool StampaFronteRetro = false;
    bool SegnaLettoAllApertura = true;
    bool MostraHtml = true;
    bool PerConversazione = false;
    bool AvvisaMittentiSospetti = true;
    StringaN ParoleEscluse = std::string();
    StringaN ParoleIncluse = std::string();
    StringaN Firma = std::string();
    StringaN FirmaHtml = std::string();
    bool CitaNelleRisposte = true;
    bool ControllaAllegati = true;
    int32_t RitardoInvioSecondi = 10;
    int32_t IntervalloControlloMinuti = 5;
    bool UsaIdle = true;
    bool NotificaPostaNuova = true;
    StringaN VistaCalendario = std::string("Settimana");
    std::optional<int32_t> PromemoriaPredefinitoMinuti = 15;
    bool NotificheSistema = true;
    StringaN SuonoPromemoria = std::string("Campanello");
    StringaN Lingua = std::string();
    bool FirmaSempre = false;
    bool Autocrypt = true;
    Lista<VelEtichetta> Etichette = VelEtichette::Predefinite();
    Lista<VelModello> Modelli = std::vector<VelModello>{};
    Lista<VelRegola> Regole = std::vector<VelRegola>{};
    Lista<VelRicercaSalvata> RicercheSalvate = std::vector<VelRicercaSalvata>{};
    bool RegistroProtocolli = false;
    bool AssistentiAi = false;
    bool AssistentiAiInvio = false;
    bool AvvioAccesso = false;
    bool AggiornamentiAutomatici = true;
    std::optional<ODataOraOffset> UltimoControlloAggiornamenti;
    friend bool operator==(const Dati&, const Dati&) = default;
  };

  VelSettings() = default;
  // A copy takes the values only: no subscribers, a lock of its own.
  VelSettings(const VelSettings& o) : d_(o.Valori()) {}
  VelSettings& operator=(const VelSettings& o);
  friend bool operator==(const VelSettings& a, const VelSettings& b) { return a.Valori() == b.Valori(); }

  // All values at one moment.
  Dati Valori() const;

#define VEL_PROPRIETA(T, N) \
  T N() const;              \
  void N(T v);
  VEL_PROPRIETA(int32_t, Versione)
  VEL_PROPRIETA(VelTema, Tema)
  VEL_PROPRIETA(VelDisposizione, Disposizione)
  VEL_PROPRIETA(StringaN, CartellaArchivio)
  VEL_PROPRIETA(bool, ConfigurazioneAutomatica)
  VEL_PROPRIETA(Lista<std::string>, MittentiFidati)
  VEL_PROPRIETA(StringaN, Stampante)
  VEL_PROPRIETA(bool, StampaColore)
  VEL_PROPRIETA(bool, StampaFronteRetro)
  VEL_PROPRIETA(bool, SegnaLettoAllApertura)
  VEL_PROPRIETA(bool, MostraHtml)
  VEL_PROPRIETA(bool, PerConversazione)
  VEL_PROPRIETA(bool, AvvisaMittentiSospetti)
  VEL_PROPRIETA(StringaN, ParoleEscluse)
  VEL_PROPRIETA(StringaN, ParoleIncluse)
  VEL_PROPRIETA(StringaN, Firma)
  VEL_PROPRIETA(StringaN, FirmaHtml)
  VEL_PROPRIETA(bool, CitaNelleRisposte)
  VEL_PROPRIETA(bool, ControllaAllegati)
  VEL_PROPRIETA(int32_t, RitardoInvioSecondi)
  VEL_PROPRIETA(int32_t, IntervalloControlloMinuti)
  VEL_PROPRIETA(bool, UsaIdle)
  VEL_PROPRIETA(bool, NotificaPostaNuova)
  VEL_PROPRIETA(StringaN, VistaCalendario)
  VEL_PROPRIETA(std::optional<int32_t>, PromemoriaPredefinitoMinuti)
  VEL_PROPRIETA(bool, NotificheSistema)
  VEL_PROPRIETA(StringaN, SuonoPromemoria)
  VEL_PROPRIETA(StringaN, Lingua)
  VEL_PROPRIETA(bool, FirmaSempre)
  VEL_PROPRIETA(bool, Autocrypt)
  VEL_PROPRIETA(Lista<VelEtichetta>, Etichette)
  VEL_PROPRIETA(Lista<VelModello>, Modelli)
  VEL_PROPRIETA(Lista<VelRegola>, Regole)
  VEL_PROPRIETA(Lista<VelRicercaSalvata>, RicercheSalvate)
  VEL_PROPRIETA(bool, RegistroProtocolli)
  VEL_PROPRIETA(bool, AssistentiAi)
  VEL_PROPRIETA(bool, AssistentiAiInvio)
  VEL_PROPRIETA(bool, AvvioAccesso)
  VEL_PROPRIETA(bool, AggiornamentiAutomatici)
  VEL_PROPRIETA(std::optional<ODataOraOffset>, UltimoControlloAggiornamenti)
#undef VEL_PROPRIETA

  // Missing file or the literal null: defaults. A file the JSON reader rejects: copied to
  // "<path>.bak" (an I/O failure of the copy is ignored) and defaults. Failing to read the file
  // (access denied, I/O) is raised.
  static VelSettings Carica(const std::filesystem::path& percorso);
  // For start-up: never raises. What `Carica` would raise is logged, the unreadable file is moved
  // aside to "<path>.bak" so that a later save cannot replace it, and the defaults are used.
  static VelSettings CaricaAllAvvio(const std::filesystem::path& percorso);
  static VelSettings Predefinite() { return VelSettings(); }
  // Writes "<path>.tmp", forces it to the disk and moves it over the file; failures are raised and
  // the file keeps its previous content.
  void Salva(const std::filesystem::path& percorso) const;

  bool Fidato(std::string_view indirizzo) const;
  void ImpostaFidato(std::string_view indirizzo, bool fidato);
  void ImpostaEtichette(std::vector<VelEtichetta> etichette);
  void ImpostaModelli(std::vector<VelModello> modelli);
  void ImpostaRegole(std::vector<VelRegola> regole);
  void ImpostaRicerche(std::vector<VelRicercaSalvata> ricerche);

  // Sections of the settings window that can go back to their defaults ("Aspetto", "Lettura", ...).
  static bool HaPredefiniti(const StringaN& sezione);
  bool Predefinita(const StringaN& sezione) const;
  void Ripristina(const StringaN& sezione);

  // The reminder sounds a setting may name.
  static const std::vector<std::string>& Suoni();

  // Raised with the property's name on the thread that changed it, after the value is stored.
  // Copies of the settings start with no subscribers.
  VelEvento<std::string> Cambiata;

 private:
  template <class M>
  void Notifica(M Dati::*campo, M v, const char* nome);
  template <class M>
  void Semplice(M Dati::*campo, M v);
  template <class M>
  M Leggi(M Dati::*campo) const;

  mutable std::mutex mx_;
  Dati d_;
  mutable std::mutex salva_;
};

template <>
struct VelContratto<VelSettings> {
  static constexpr std::string_view kNome = "VelSettings";
#define VEL_S(N)                                                                                                  \
  json::Accessore<VelSettings, decltype(VelSettings::Dati::N)> {                                                  \
#N, [](const VelSettings& s) { return s.N(); }, [](VelSettings & s,                                           \
                                                       decltype(VelSettings::Dati::N)&& v) { s.N(std::move(v)); } \
  }
  static inline const auto Proprieta = std::tuple{VEL_S(Versione),
                                                  VEL_S(Tema),
                                                  VEL_S(Disposizione),
                                                  VEL_S(CartellaArchivio),
                                                  VEL_S(ConfigurazioneAutomatica),
                                                  VEL_S(MittentiFidati),
                                                  VEL_S(Stampante),
                                                  VEL_S(StampaColore),
                                                  VEL_S(StampaFronteRetro),
                                                  VEL_S(SegnaLettoAllApertura),
                                                  VEL_S(MostraHtml),
                                                  VEL_S(PerConversazione),
                                                  VEL_S(AvvisaMittentiSospetti),
                                                  VEL_S(ParoleEscluse),
                                                  VEL_S(ParoleIncluse),
                                                  VEL_S(Firma),
                                                  VEL_S(FirmaHtml),
                                                  VEL_S(CitaNelleRisposte),
                                                  VEL_S(ControllaAllegati),
                                                  VEL_S(RitardoInvioSecondi),
                                                  VEL_S(IntervalloControlloMinuti),
                                                  VEL_S(UsaIdle),
                                                  VEL_S(NotificaPostaNuova),
                                                  VEL_S(VistaCalendario),
                                                  VEL_S(PromemoriaPredefinitoMinuti),
                                                  VEL_S(NotificheSistema),
                                                  VEL_S(SuonoPromemoria),
                                                  VEL_S(Lingua),
                                                  VEL_S(FirmaSempre),
                                                  VEL_S(Autocrypt),
                                                  VEL_S(Etichette),
                                                  VEL_S(Modelli),
                                                  VEL_S(Regole),
                                                  VEL_S(RicercheSalvate),
                                                  VEL_S(RegistroProtocolli),
                                                  VEL_S(AssistentiAi),
                                                  VEL_S(AssistentiAiInvio),
                                                  VEL_S(AvvioAccesso),
                                                  VEL_S(AggiornamentiAutomatici),
                                                  VEL_S(UltimoControlloAggiornamenti)};
#undef VEL_S
};

}  // namespace vel
