// The Teams readers on any bytes read as a Graph page (as the client reads them): chats and messages or nothing, never
// a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chat/teams/OGraphTeams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  vel::OGraphHttp::Json_t pagina;
  try {
    pagina = vel::OGraphHttp::Json(std::string_view(reinterpret_cast<const char*>(dati), n));
  } catch (const vel::OGraphException&) {
    return 0;
  }
  const auto adesso = vel::ODataOraOffset::AdessoUtc();
  for (const auto& e : vel::OGraphHttp::Valori(pagina)) {
    (void)vel::OGraphTeams::LeggiChat(e);
    (void)vel::OGraphTeams::LeggiMessaggio(e, adesso);
  }
  return 0;
}
