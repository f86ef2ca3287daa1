#pragma once
// CMS SignedData and EnvelopedData for S/MIME: detached signing, verifying (with the trust of the
// signer's chain), encrypting to RSA certificates and decrypting with the user's own (also
// AuthEnvelopedData with AES-GCM). Stateless and
// synchronous; a signature that does not hold is an outcome (OCmsFirma), a message that cannot be
// processed raises OCmsException. Session keys are wiped after use.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ODataOra.h"
#include "security/smime/OCmsFirma.h"
#include "security/smime/OX509.h"

namespace vel {

struct OCms {
  static constexpr const char* kIdData = "1.2.840.113549.1.7.1";
  static constexpr const char* kIdSignedData = "1.2.840.113549.1.7.2";
  static constexpr const char* kIdEnvelopedData = "1.2.840.113549.1.7.3";
  static constexpr const char* kIdAuthEnvelopedData = "1.2.840.113549.1.9.16.1.23";

  static std::string Firma(std::string_view contenuto, const OX509& firmatario, const std::vector<OX509>* altri,
                           std::optional<ODataOraOffset> quando = std::nullopt);
  // The chain is judged at `controllo` (the time the message arrived), else now: never at the
  // signing time the signer wrote.
  static std::pair<OCmsFirma, std::string> Verifica(std::string_view cms, std::optional<std::string_view> staccato,
                                                    std::optional<ODataOraOffset> controllo,
                                                    const std::vector<OX509>* autorita);
  static std::string Cifra(std::string_view contenuto, const std::vector<OX509>& destinatari);
  static std::string Decifra(std::string_view cms, const std::vector<OX509>& miei);
  static std::optional<std::string> Tipo(std::string_view byte);

  // The chain's trust at a time (UTC ticks): the problem text, none when trusted.
  static std::optional<std::string> ControllaCatena(const OX509& certificato, const std::vector<OX509>& intermedi,
                                                    int64_t unixSecondi, const std::vector<OX509>* autorita);
};

}  // namespace vel
