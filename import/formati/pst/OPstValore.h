#pragma once
// A decoded property value of a stored Outlook item.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/ODataOra.h"
#include "core/OHex.h"

namespace vel {

// Raw bytes (binary properties and every type without a decoding of its own).
struct OPstByte {
  std::string Dati;
  bool operator==(const OPstByte&) const = default;
};

// A PtypObject: the subnode holding the object and its size.
struct OPstOggetto {
  uint32_t Nid = 0;
  uint32_t Dimensione = 0;
  bool operator==(const OPstOggetto&) const = default;
};

struct OPstValore;
using OPstLista = std::vector<OPstValore>;

struct OPstValore {
  // Texts are UTF-8; date-times are UTC.
  std::variant<std::monostate, int16_t, int32_t, int64_t, float, double, bool, std::string, ODataOra, OGuid, OPstLista,
               OPstByte, OPstOggetto>
      V;

  bool Nessuno() const { return std::holds_alternative<std::monostate>(V); }
  const std::string* Testo() const { return std::get_if<std::string>(&V); }
  const OPstByte* Byte() const { return std::get_if<OPstByte>(&V); }
  bool operator==(const OPstValore&) const = default;
};

}  // namespace vel
