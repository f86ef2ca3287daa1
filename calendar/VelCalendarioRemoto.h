#pragma once
// What the remote calendar operations of the service share inside the module (never included by
// callers of the service).
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "calendar/VelCalendario.h"

namespace vel {

struct VelCalendarioRemoto {
  // Sets or clears a calendar's problem; true when that changed it.
  static bool CambiaProblema(VelCalendario& s, std::string_view id, std::optional<std::string> testo);
  // Raises StatoSincronizzazione with a text.
  static void Stato(VelCalendario& s, const std::string& testo);
  static bool ConStato(VelCalendario& s);
  static void Avvisa(VelCalendario& s);
  // The end of every link: the first synchronisation, undone when a new calendar has a problem.
  static std::optional<std::string> Concludi(VelCalendario& s, const std::vector<std::string>& ids,
                                             const std::string& chiave, std::stop_token token);
  // The CalDAV pass of one calendar, under its lock; the number of series changed locally.
  static int32_t Passaggio(VelCalendario& s, const OCalDavClient& client, OCalCalendario& c, bool& bandiera,
                           std::stop_token token);
  // Why a CalDAV address is not linked: not an absolute http(s) address, or plain http off this
  // machine without the user's consent; none when it may be.
  static std::optional<std::string> IndirizzoRifiutato(std::string_view indirizzo, bool consentiHttp);
  // The interactive Microsoft sign-in of a link: its token, or the text to show.
  static std::variant<oauth2::OOAuth2Token, std::string> AccediMicrosoft(
      VelCalendario& s, const std::optional<oauth2::OOAuth2Fornitore>& fornitore, const OCalHttp& http,
      std::string_view suggerimento, std::stop_token token);
  // The type name of a failure for the log.
  static std::string NomeTipo(const std::exception& e);
  // Whether a failure is a remote calendar's problem rather than a fault of the program.
  static bool DiCalendario(const std::exception& e);
  static std::string Con(std::string testo, std::string_view argomento);
};

}  // namespace vel
