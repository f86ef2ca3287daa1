/*
 * Parses the input as vCards and asks every resulting card for its display name.
 */
#include "mailstore/formati/OVCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto c = vel::OVCard::Analizza(std::string_view(reinterpret_cast<const char*>(data), size));
  for (auto& v : c) (void)v.NomeDaMostrare();
  return 0;
}
