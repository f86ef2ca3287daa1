#pragma once
// The records returned by the folder and message commands.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocols/imap/OMailFlags.h"

namespace vel {

// One LIST entry.
struct OImapCartella {
  std::string Nome;                         // modified UTF-7 decoded
  std::optional<std::string> Delimitatore;  // none when the server sent NIL
  std::vector<std::string> Attributi;       // as sent

  std::vector<std::string> Livelli() const;
  bool Selezionabile() const;
  std::optional<std::string> UsoSpeciale() const;

  bool operator==(const OImapCartella&) const = default;
  size_t Hash() const;
  std::string ToString() const;
};

// The status of one folder, from SELECT/EXAMINE or STATUS.
struct OImapStatoCartella {
  std::string Nome;       // the name the caller asked for
  uint64_t ModSeq = 0;    // HIGHESTMODSEQ, 0 when not reported
  int32_t Esistenti = 0;  // EXISTS or MESSAGES
  uint32_t Validita = 0;  // UIDVALIDITY
  uint32_t UidNext = 0;
  bool SolaLettura = false;

  bool operator==(const OImapStatoCartella&) const = default;
  std::string ToString() const;
};

// One message of a FETCH answer.
struct OImapMessaggio {
  uint32_t Uid = 0;
  OMailFlags Flag = OMailFlags::Nessuno;
  std::vector<std::string> Etichette;
  std::vector<std::string> EtichetteGmail;
  int64_t Dimensione = 0;
  std::optional<std::vector<uint8_t>> Dati;  // the whole message when asked for

  bool operator==(const OImapMessaggio&) const = default;
};

struct OImapStatoMessaggio {
  OMailFlags Flag = OMailFlags::Nessuno;
  std::vector<std::string> Etichette;
  std::vector<std::string> EtichetteGmail;

  bool operator==(const OImapStatoMessaggio&) const = default;
  size_t Hash() const;
  std::string ToString() const;
};

}  // namespace vel

template <>
struct std::hash<vel::OImapCartella> {
  size_t operator()(const vel::OImapCartella& c) const { return c.Hash(); }
};
template <>
struct std::hash<vel::OImapStatoMessaggio> {
  size_t operator()(const vel::OImapStatoMessaggio& s) const { return s.Hash(); }
};
