#pragma once
// Builds outgoing Internet messages (RFC 5322 with MIME) from plain properties; every line ends in
// CRLF and the result is US-ASCII. Refuses CR, LF and NUL wherever a value is written into a header
// as it stands (addresses, identifiers, Newsgroups, extra fields): no header injection.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ODataOra.h"
#include "mailstore/mime/OMailAddress.h"
#include "mailstore/mime/OMimeException.h"
#include "mailstore/mime/OMimeHash.h"

namespace vel {

struct OMailAllegatoUscita {
  std::string Nome;
  std::string TipoMedia;
  std::string Dati;
  std::optional<std::string> ContentId;  // not empty: an inline part

  std::string ToString() const;
  friend bool operator==(const OMailAllegatoUscita&, const OMailAllegatoUscita&) = default;
};

struct OMailComposer {
  OMailAddress Da;
  std::vector<OMailAddress> A, Cc, Ccn;
  std::optional<OMailAddress> RispondiA;
  std::string Oggetto;
  std::optional<std::string> Testo;
  std::optional<std::string> Html;
  std::vector<OMailAllegatoUscita> Allegati;
  std::optional<std::string> InRispostaA;
  std::vector<std::string> Riferimenti;
  std::optional<std::string> MessageId;
  std::optional<std::string> Newsgroups;
  std::vector<std::pair<std::string, std::string>> Intestazioni;
  bool ConCcn = false;
  ODataOraOffset Data = ODataOraOffset::Adesso();
  // iCalendar text and iTIP method.
  std::optional<std::pair<std::string, std::string>> Calendario;

  // The whole message; new boundaries on every call, the Message-ID of the first call kept.
  // Throws OMimeException for a value that would break out of its header line.
  std::string Componi();
  std::vector<std::string> TuttiDestinatari() const;

  static std::string Parole(std::string_view testo);
  static std::string IndirizzoLeggibile(const OMailAddress& a);
  static std::string CambiaData(std::string_view messaggio, const ODataOraOffset& data);
  // "ddd, dd MMM yyyy HH:mm:ss +hhmm"
  static std::string TestoData(const ODataOraOffset& data);
  // Quoted-printable with CRLF hard breaks, lines of at most 76 characters.
  static std::string QuotedPrintable(std::string_view byte);
  // One header line folded at blanks to 78 characters, with its CRLF.
  static std::string Intestazione(std::string_view nome, std::string_view valore);
};

}  // namespace vel

template <>
struct std::hash<vel::OMailAllegatoUscita> {
  size_t operator()(const vel::OMailAllegatoUscita& a) const noexcept {
    return vel::mimehash::Di(a.Nome, a.TipoMedia, a.Dati, a.ContentId);
  }
};
