#pragma once
// A new event made from a mail the user wants to answer or review later: the next working day at
// 09:00, titled after the mail, with its sender, date and subject in the notes. Not saved: the
// editor opens with it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/VelCalendarioVista.h"
#include "calendar/VelEventoModifica.h"
#include "core/ODataOra.h"

namespace vel {

class VelCalendario;

struct VelAgendaMail {
  // What the event needs of the opened message.
  struct Messaggio {
    std::string Oggetto;
    std::string Da;
    std::optional<ODataOra> Data;  // local
  };

  static VelEventoModifica Evento(const VelCalendario& servizio, std::string_view calendario, const Messaggio& m,
                                  bool rivedere, ODataOra adesso);
  // The day after `adesso`, past a weekend, at 09:00.
  static ODataOra Quando(ODataOra adesso);
  static std::string Titolo(const Messaggio& m, bool rivedere);
  static std::string Descrizione(const Messaggio& m);
  // The first visible writable calendar, else the first one.
  static std::optional<std::string> CalendarioPredefinito(const std::vector<VelCalendarioVista>& calendari);
};

}  // namespace vel
