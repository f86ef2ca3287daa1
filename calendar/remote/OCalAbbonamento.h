#pragma once
// The download of a subscribed iCalendar file: webcal(s) addresses fetched as https, a conditional
// request on the last entity tag, and a check that the answer is a calendar. Redirects go only to
// https; the body is bounded by the HTTP client (OCalHttp).
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "calendar/remote/OCalHttp.h"
#include "calendar/remote/OCalScaricato.h"

namespace vel {

struct OCalAbbonamento {
  static std::string Normalizza(std::string_view indirizzo);
  // OCalDavException on an error status or a body that is not iCalendar.
  static OCalScaricato ScaricaAsync(const OCalHttp& http, const std::string& indirizzo,
                                    const std::optional<std::string>& etag, std::stop_token token);
};

}  // namespace vel
