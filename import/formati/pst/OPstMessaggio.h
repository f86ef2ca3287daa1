#pragma once
// A message of an Outlook data file as plain maps: its properties, its recipient rows and its
// attachments (an embedded message is an attachment's message).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "import/formati/pst/OPstProprieta.h"

namespace vel {

struct OPstMessaggio;

struct OPstAllegato {
  // All but the attachment's bytes, which are in Dati.
  OPstProprieta::Mappa Proprieta;
  std::optional<std::string> Dati;
  std::shared_ptr<const OPstMessaggio> Incorporato;

  // The long file name, else the short one, else the display name; empty when none is a text.
  std::string Nome() const;
};

struct OPstMessaggio {
  OPstProprieta::Mappa Proprieta;
  std::vector<std::unordered_map<uint16_t, OPstValore>> Destinatari;
  std::vector<OPstAllegato> Allegati;

  const OPstValore* operator[](uint16_t id) const;
  std::string Stringa(uint16_t id) const;
  // 32-, 16- or 64-bit integers (the low 32 bits of a 64-bit one), else 0.
  int32_t Intero(uint16_t id) const;
  std::optional<ODataOra> Data(uint16_t id) const;
  const std::string* Byte(uint16_t id) const;
};

// The same readings over any property map.
int32_t InteroDi(const OPstValore* v);
std::string StringaDi(const OPstValore* v);

}  // namespace vel
