#pragma once
// OpenPGP on whole messages: PGP/MIME (signed, encrypted, signed inside the encryption) and
// inline blocks in plain text, opened through up to four layers; and the Autocrypt header.
// Opening never throws on received mail: whatever stops it goes to Errore. The signature result
// points into the caller's known keys, which must outlive it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mailstore/mime/OMimeHeaders.h"
#include "security/openpgp/OPgpChiave.h"
#include "security/openpgp/OPgpMimeEsito.h"

namespace vel {

struct OPgpMime {
  static constexpr int kStratiMassimi = 4;
  // Keydata beyond this is not usable: no header needs more, and a flood costs every reader.
  static constexpr size_t kAutocryptMassimo = size_t{64} << 10;

  static std::pair<std::string, OMimeParametri> Tipo(std::string_view messaggio);
  static bool Protocollo(const OMimeParametri& parametri, std::string_view atteso);
  static bool Protetta(std::string_view messaggio);
  static OPgpMimeEsito Apri(std::string_view messaggio, const std::vector<OPgpChiave>& mie,
                            const std::vector<OPgpChiave>& note);
  static bool PareMime(std::string_view byte);
  static std::string Testo(std::string_view messaggio, std::string_view testo);
  // Signs (with `firma`) and/or encrypts (to `destinatari`); the input itself with neither. A
  // signed entity must be 7-bit with lines of at most 998 octets, or it is refused.
  static std::string Proteggi(std::string_view messaggio, const OPgpChiave* firma,
                              const std::vector<OPgpChiave>* destinatari, const std::vector<std::string>* copie);
  static std::string Copie(std::string_view esterne, const std::vector<std::string>& nomi);

  static std::string IntestazioneAutocrypt(std::string_view indirizzo, const OPgpChiave& chiave, bool mutual);
  struct Autocrypt {
    bool Usabile = false;
    std::string Indirizzo;
    std::optional<OPgpChiave> Chiave;  // reduced to the user ids of Indirizzo
    bool Mutual = false;
  };
  static Autocrypt LeggiAutocrypt(std::string_view valore);
};

}  // namespace vel
