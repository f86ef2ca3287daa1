#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/OBase64.h"
#include "core/OEntitaHtml.h"
#include "core/OUrl.h"

// Outside text through the URL, Base64 and character-reference readers: no crash, and what the
// URL parser accepts it writes back to the same parts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  if (auto u = vel::OUrl::Leggi(s)) {
    auto di_nuovo = vel::OUrl::Leggi(u->Testo());
    if (!di_nuovo || !(*di_nuovo == *u)) std::abort();
    (void)u->Destinazione();
  }
  (void)vel::url::Decodifica(s, true);
  (void)vel::base64::Decodifica(s);
  (void)vel::base64::DecodificaUrl(s);
  (void)vel::base64::DecodificaTollerante(s);
  (void)vel::html::DecodificaRiferimenti(s);
  return 0;
}
