#pragma once
// The trace form shared by every client, line protocols and HTTP alike: a callback receives each
// line sent as "C: " + line and each line received as "S: " + line. Secrets appear only as "***",
// bodies and literals only by their size.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vel::net {

using ORegistro = std::function<void(const std::string& riga)>;

namespace traccia {

inline constexpr std::string_view kMaschera = "***";

std::string Inviata(std::string_view riga);
// A received line, cut after `taglio` characters (UTF-16 code units) followed by "..."; 0 = no cut.
std::string Ricevuta(std::string_view riga, size_t taglio = 0);
// A body that travels without being traced: "C: " or "S: " + "<N byte>".
std::string Corpo(bool inviato, uint64_t byte);
// An HTTP header line sent or received; the values of the fields that carry credentials
// (Authorization, Proxy-Authorization, Cookie, Set-Cookie) become "***".
std::string Intestazione(bool inviata, std::string_view riga);

}  // namespace traccia
}  // namespace vel::net
