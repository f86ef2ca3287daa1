#pragma once
// S/MIME messages: signing as multipart/signed, encrypting as application/pkcs7-mime, both; and
// opening up to four such layers of received mail. Opening never throws: whatever stops it goes
// to Errore. The byte-level split and join are shared with PGP/MIME.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/ODataOra.h"
#include "mailstore/mime/OMimeHeaders.h"
#include "security/smime/OSmimeEsito.h"
#include "security/smime/OX509.h"

namespace vel {

struct OSmime {
  static constexpr int kStratiMassimi = 4;

  static bool Protetta(std::string_view messaggio);
  static bool Firmata(std::string_view tipo, const OMimeParametri& parametri);
  static bool Pkcs7(std::string_view tipo);

  static OSmimeEsito Apri(std::string_view messaggio, const std::vector<OX509>& miei,
                          std::optional<ODataOraOffset> controllo, const std::vector<OX509>& autorita);
  // Signs (when `firmatario`) and/or encrypts (when `destinatari`); the input itself with neither.
  // A signed entity must be 7-bit with lines of at most 998 octets, or it is refused: a relay
  // would re-encode it and break the signature.
  static std::string Proteggi(std::string_view messaggio, const OX509* firmatario, const std::vector<OX509>* altri,
                              const std::vector<OX509>* destinatari);

  // Outer header text, content header text, body.
  static std::tuple<std::string, std::string, std::string_view> Dividi(std::string_view messaggio);
  static std::string Riassembla(std::string_view messaggio, std::string_view entita);
  static std::string Crlf(std::string_view byte);
  static std::string Concatena(const std::vector<std::string_view>& parti);
  // Base64 with CR LF after every 76 characters and after the last line.
  static std::string Base64Righe(std::string_view byte);
  // Every octet outside US-ASCII turned into "?" (header texts as they go out).
  static std::string Ascii(std::string testo);
  // True when the entity can be signed and sent as it stands: 7-bit, lines of at most 998 octets.
  static bool SetteBit(std::string_view entita);
};

}  // namespace vel
