#pragma once
// The downloader of the remote images a message's HTML names: a few at a time, each bounded in
// size and time, and only answers that are images. Never reaches this machine or a link-local
// address (private LAN addresses stay allowed: an intranet's images are the user's own).
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/net/OClienteHttp.h"
#include "protocols/net/OIndirizzi.h"

namespace vel {

class OImmaginiRemote {
 public:
  using Byte = std::vector<uint8_t>;

  size_t DimensioneMassima = 5'242'880;
  size_t MassimoImmagini = 60;
  int Paralleli = 4;
  std::chrono::milliseconds TempoPerImmagine{15000};
  std::chrono::milliseconds TempoConnessione{8000};
  int MaxRedirect = 5;
  // Which peer addresses a download may connect to, judged on every hop; tests put their own here.
  net::OFiltroIndirizzi Indirizzi = &OImmaginiRemote::IndirizzoAmmesso;
  // No cookies, no stored credentials: a one-shot session per image. Tests give it their CA.
  net::OClienteHttp Http = [] {
    net::OClienteHttp c;
    c.TempoLimite = std::chrono::milliseconds(15000);
    c.MaxRedirect = 5;
    c.CorpoMassimo = 5'242'880;
    return c;
  }();

  // The images obtained, by address as given; addresses that gave nothing are absent. A cancel
  // by the caller is thrown; a failure of one image only loses that image.
  std::map<std::string, Byte> ScaricaAsync(const std::vector<std::string>& indirizzi, std::stop_token token) const;
  std::optional<Byte> UnaAsync(const std::string& indirizzo, std::stop_token token) const;

  // An absolute http(s) address ("//" taken as https), or none.
  static std::optional<std::string> Indirizzo(std::string_view testo);
  static bool TipoGenerico(std::string_view tipo);
  static bool FirmaImmagine(const Byte& b);
  static bool FirmaImmagine(std::string_view b);
  // Public addresses and the private LAN ranges; never loopback, link-local, unspecified or multicast.
  static bool IndirizzoAmmesso(const std::string& ip);
};

}  // namespace vel
