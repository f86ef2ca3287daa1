#pragma once
// One MIME part of a message: its header fields, media type, disposition and encoding, and its
// body as a range of the caller's buffer (no byte is copied). The buffer must outlive the tree and
// stay unchanged while the tree is used.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailstore/mime/OMimeHeaders.h"

namespace vel {

struct OMimePart {
  OMimeHeaders Intestazioni;
  std::string Tipo = "text/plain";
  OMimeParametri ParametriTipo;
  std::optional<std::string> Disposizione;
  OMimeParametri ParametriDisposizione;
  std::string Codifica;
  std::vector<OMimePart> Parti;
  std::string_view Corpo;   // after the header block and its empty line, to the end of the part
  std::string_view Grezzo;  // the whole part as given, header block included

  bool Multipart() const { return Tipo.starts_with("multipart/"); }
  std::optional<std::string> Charset() const;
  std::optional<std::string> NomeFile() const;
  std::optional<std::string> ContentId() const;

  // Decoded afresh on every call.
  std::string CorpoDecodificato() const;
  std::string Testo() const;
};

}  // namespace vel
