#pragma once
// What the archive takes from a parsed message: the record's fields, the attachment flag and
// the index texts, taken from the parsed message (attachment names only, not their bytes).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ODataOra.h"

namespace vel {

struct OIndirizzoArchivio {
  std::string Nome;
  std::string Indirizzo;
  std::string ToString() const { return Nome.empty() ? Indirizzo : Nome + " <" + Indirizzo + ">"; }
  bool operator==(const OIndirizzoArchivio&) const = default;
};

struct OMailMessage;

struct OMessaggioArchivio {
  std::optional<OIndirizzoArchivio> Da;
  std::vector<OIndirizzoArchivio> A, Cc, Ccn;
  std::string Oggetto;
  std::optional<ODataOraOffset> Data;
  std::optional<std::string> MessageId;
  std::string TestoPerIndice;
  std::vector<std::string> NomiAllegati;  // one per attachment, possibly empty names
  bool HaAllegati() const { return !NomiAllegati.empty(); }

  // Never fails: a message that cannot be taken apart gives what could be read.
  static OMessaggioArchivio Analizza(std::string_view byte);
  static OMessaggioArchivio AnalizzaIntestazioni(std::string_view byte);
  static OMessaggioArchivio DaMessaggio(const OMailMessage& m);
};

}  // namespace vel
