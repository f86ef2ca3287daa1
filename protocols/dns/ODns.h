#pragma once
// A small DNS stub resolver over UDP for what the system's name resolution does not offer (MX,
// SRV, TXT, CNAME). No cache, no TCP, no retries to the same server. It never trusts a reply that
// is not from the server asked, with our id and our question, and never returns a host name that
// could change what a URL or a host field means.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/dns/ODnsMx.h"
#include "protocols/dns/ODnsSrv.h"

namespace vel::dns {

struct ODnsServer {
  std::string Indirizzo;  // numeric IPv4 or IPv6
  uint16_t Porta = 53;
  bool operator==(const ODnsServer&) const = default;
};

// One answer record: its type and where its data lies in the reply (names in it may point anywhere).
struct ORecordDns {
  uint16_t Tipo = 0;
  size_t Inizio = 0;
  size_t Lunghezza = 0;
  bool operator==(const ORecordDns&) const = default;
};

struct ORispostaDns {
  std::string Byte;
  std::vector<ORecordDns> Record;
};

class ODns {
 public:
  using Server = std::optional<std::vector<ODnsServer>>;
  static constexpr std::chrono::milliseconds kLimitePerServer{3000};
  static constexpr uint16_t kCname = 5, kMx = 15, kTxt = 16, kSrv = 33;

  // Without servers, the system's (read afresh each call). std::invalid_argument "nome DNS non
  // valido: " + name for an empty label or one over 63 bytes; OperazioneAnnullata on cancel.
  static std::vector<ODnsMx> MxAsync(const std::string& nome, const Server& server = {}, std::stop_token token = {},
                                     std::chrono::milliseconds limite = kLimitePerServer);
  static std::vector<ODnsSrv> SrvAsync(const std::string& nome, const Server& server = {}, std::stop_token token = {},
                                       std::chrono::milliseconds limite = kLimitePerServer);
  static std::vector<std::string> TxtAsync(const std::string& nome, const Server& server = {},
                                           std::stop_token token = {},
                                           std::chrono::milliseconds limite = kLimitePerServer);
  static std::optional<std::string> CnameAsync(const std::string& nome, const Server& server = {},
                                               std::stop_token token = {},
                                               std::chrono::milliseconds limite = kLimitePerServer);

  // The "nameserver" lines of resolv.conf: IPv4 first, then IPv6; no site-local fec0::, no duplicates.
  static std::vector<ODnsServer> ServerDiSistema(const std::filesystem::path& resolvConf = "/etc/resolv.conf");

  // Inner steps, public for their tests.
  static ORispostaDns InterrogaAsync(const std::string& nome, uint16_t tipo, const Server& server,
                                     std::stop_token token, std::chrono::milliseconds limite);
  static std::string Domanda(uint16_t id, const std::string& nome, uint16_t tipo);
  // None when the reply is unusable (short, another id, not a reply, a failure code, and, when
  // `domanda` is given, not repeating its question); empty for "no such name".
  static std::optional<std::vector<ORecordDns>> Risposte(std::string_view risposta, uint16_t id,
                                                         std::string_view domanda = {});
  // The name at `pos` (at most 20 pointers, 255 octets), `pos` moved past it.
  static std::string Nome(std::string_view risposta, size_t& pos);
  // True when every label holds only letters, digits, "-" and "_" (a name fit for a host field).
  static bool NomeHost(std::string_view nome);
};

}  // namespace vel::dns
