#pragma once
// A received Internet message as the program reads it: addresses, subject, date, identifiers,
// plain and HTML texts, attachments and inline parts, and the warnings met. Parsing never fails.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ODataOra.h"
#include "mailstore/mime/OMailAddress.h"
#include "mailstore/mime/OMimeHash.h"
#include "mailstore/mime/OMimePart.h"

namespace vel {

struct OMailAllegato {
  std::string Nome;  // as the sender wrote it: use NomeSicuro() for any file name on disk
  std::string Tipo = "application/octet-stream";
  std::optional<std::string> ContentId;
  std::string Dati;

  // "report.pdf (application/pdf, 1234 byte)"
  std::string ToString() const;
  // A base name safe to save under: no "/", "\", "..", control characters; never empty.
  std::string NomeSicuro() const;
  static std::string NomeSicuro(std::string_view nome);
  static std::string NomePredefinito(std::string_view tipo);
  friend bool operator==(const OMailAllegato&, const OMailAllegato&) = default;
};

struct OMailMessage {
  std::optional<OMailAddress> Da;
  std::vector<OMailAddress> A, Cc, Ccn, RispondiA;
  std::string Oggetto;
  std::optional<ODataOraOffset> Data;
  std::optional<std::string> MessageId;
  std::optional<std::string> InRispostaA;
  std::vector<std::string> Riferimenti;
  std::optional<std::string> Testo;
  std::optional<std::string> Html;
  // Every part not shown inside the body. Parts with a Content-ID that the HTML never names by
  // "cid:" come last, so that the other attachments keep their positions.
  std::vector<OMailAllegato> Allegati;
  std::vector<OMailAllegato> Inline;  // the parts the HTML shows by "cid:"
  std::vector<std::string> Errori;
  // The part tree over the message's own copy of its bytes, which the tree keeps alive: copies of
  // the message (or of Radice) share both. None after a header-only parse.
  std::shared_ptr<const OMimePart> Radice;
  bool SoloGrezzo = false;

  static OMailMessage Analizza(std::string_view messaggio);
  // Takes the bytes over instead of copying them.
  static OMailMessage Analizza(std::string&& messaggio);
  static OMailMessage Analizza(const char* messaggio) { return Analizza(std::string_view(messaggio)); }
  // As Analizza, but attachments and inline parts keep empty Dati (their bytes are not decoded),
  // no part tree is kept (Radice stays empty) and `messaggio` is not copied: what an index needs.
  static OMailMessage AnalizzaSenzaDati(std::string_view messaggio);
  // Reads only the header block; `messaggio` may be the whole message or its beginning.
  static OMailMessage AnalizzaIntestazioni(std::string_view messaggio);

  std::string TestoPerIndice() const&;
  std::string TestoPerIndice() &&;  // takes the plain text over
  // The identifier inside the first angle brackets, or the trimmed value; none when empty.
  static std::optional<std::string> Identificativo(std::optional<std::string_view> valore);
};

}  // namespace vel

template <>
struct std::hash<vel::OMailAllegato> {
  size_t operator()(const vel::OMailAllegato& a) const noexcept {
    return vel::mimehash::Di(a.Nome, a.Tipo, a.ContentId, a.Dati);
  }
};
