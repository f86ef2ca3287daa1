// The parsed message from arbitrary bytes, and what the engine does next with it: never throws.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mailstore/mime/OHtmlText.h"
#include "mailstore/mime/OMailChat.h"
#include "mailstore/mime/OMailControlli.h"
#include "mailstore/mime/OMailDisiscrizione.h"
#include "mailstore/mime/OMailMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view b(reinterpret_cast<const char*>(data), size);
  auto m = vel::OMailMessage::Analizza(b);
  m.TestoPerIndice();
  // These take the raw bytes, so they run on the whole input whatever tree Analizza made of it.
  vel::OMailMessage::AnalizzaIntestazioni(b);
  vel::OHtmlText::ToPlain(b);
  vel::OMailControlli::CitaAllegato(b);
  vel::OMailChat::Pulisci(b);
  vel::OMailNoti noti;
  // One entry keeps ControllaMittente from running against an empty list.
  noti.Aggiungi("Mario Rossi", "mario@example.org");
  vel::OMailControlli::ControllaMittente(m, noti);
  // Both helpers read the headers of the root part, so they run only when Radice is set.
  if (m.Radice) {
    vel::OMailDisiscrizione::Da(m.Radice->Intestazioni);
    vel::OMailChat::NomeGruppo(m.Radice->Intestazioni);
  }
  for (const auto& a : m.Allegati) a.NomeSicuro();
  return 0;
}
