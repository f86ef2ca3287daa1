#pragma once
// What the PST reader gives, turned into what the archive and the address book take: the bytes
// of an Internet message for a mail item, a contact for a contact item, and the few facts an
// import needs (is it mail, its date, read and flagged). Texts from the file never break out of
// the header line they are written into.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/ODataOra.h"
#include "import/formati/pst/OPstContatto.h"
#include "import/formati/pst/OPstMessaggio.h"

namespace vel {

class OPstReader;

struct OPstEml {
  static bool EPosta(const OPstMessaggio& m);
  // (read, flagged)
  static std::pair<bool, bool> Stato(const OPstMessaggio& m);
  static std::optional<ODataOra> Data(const OPstMessaggio& m);
  static std::string Oggetto(const OPstMessaggio& m);
  static std::string Smtp(const OPstMessaggio& m);
  static std::string SmtpDestinatario(const std::unordered_map<uint16_t, OPstValore>& riga);
  static std::optional<std::string> Html(const OPstMessaggio& m);
  static std::string Eml(const OPstMessaggio& m);
  // The same, taking the attachments' bytes instead of copying them.
  static std::string Eml(OPstMessaggio&& m);
  static std::string ConIntestazioniOriginali(std::string_view trasporto, std::string_view composto);
  static std::string NomeFile(std::string_view testo);
  static std::string TipoDaNome(std::string_view nome);
  static OPstContatto Contatto(OPstReader& reader, const OPstMessaggio& m);
  static std::string Valore(OPstReader& reader, const OPstMessaggio& m, uint32_t dispid);
  // The first address inside a text ("Anna <anna@example.org>"), or empty.
  static std::string TrovaIndirizzo(std::string_view testo);

 private:
  // `proprio`, when given, is `m` itself, whose attachment bytes may be taken.
  static std::string Componi(const OPstMessaggio& m, OPstMessaggio* proprio);
};

}  // namespace vel
