#pragma once
// The event editor's model: what the editor window shows and gives back, with the scope of a change
// to a recurring series and the editor's simple repetition choices.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/ODataOra.h"

namespace vel {

enum class VelAmbito : int32_t { SoloQuesta = 0, QuestaESuccessive = 1, Tutte = 2 };

enum class VelRipetizione : int32_t {
  Nessuna = 0,
  OgniGiorno = 1,
  OgniSettimana = 2,
  OgniMese = 3,
  OgniAnno = 4,
  Personalizzata = 5,
};

struct VelAvviso {
  int32_t Minuti = 0;  // before the start
  bool Suono = false;
  friend bool operator==(const VelAvviso&, const VelAvviso&) = default;
};

struct VelEventoModifica {
  std::string Calendario;
  std::optional<std::string> Uid;  // none for a new event
  std::string Titolo;
  std::string Luogo;
  std::string Descrizione;
  ODataOra Inizio;  // local; the first day at midnight for an all-day event
  ODataOra Fine;    // local; the midnight after the last day for an all-day event
  bool TuttoIlGiorno = false;
  VelRipetizione Ripetizione = VelRipetizione::Nessuna;
  std::optional<std::string> RegolaPersonalizzata;  // the RRULE value of a custom repetition
  std::optional<ODataOra> FineRipetizione;          // last day a simple repetition may start on
  std::vector<VelAvviso> Avvisi;
  std::optional<std::string> Colore;
  // For display only, never written back.
  std::string Organizzatore;
  std::vector<std::string> Partecipanti;
  bool Ricorrente = false;
  bool SoloLettura = false;
  // The wall-clock start within the series of the occurrence being edited (series with a rule only).
  std::optional<ODataOra> Occorrenza;

  friend bool operator==(const VelEventoModifica&, const VelEventoModifica&) = default;
  friend std::ostream& operator<<(std::ostream& o, const VelEventoModifica& m) {
    o << "VelEventoModifica{Calendario=" << m.Calendario << ", Uid=" << m.Uid.value_or("(nessuno)")
      << ", Titolo=" << m.Titolo << ", Inizio=" << m.Inizio.Iso() << ", Fine=" << m.Fine.Iso()
      << ", TuttoIlGiorno=" << m.TuttoIlGiorno << ", Ripetizione=" << int(m.Ripetizione)
      << ", Regola=" << m.RegolaPersonalizzata.value_or("(nessuna)")
      << ", FineRipetizione=" << (m.FineRipetizione ? m.FineRipetizione->Iso() : "(nessuna)") << ", Avvisi=[";
    for (const auto& a : m.Avvisi) o << a.Minuti << (a.Suono ? "s " : " ");
    return o << "], Occorrenza=" << (m.Occorrenza ? m.Occorrenza->Iso() : "(nessuna)") << "}";
  }
};

}  // namespace vel
