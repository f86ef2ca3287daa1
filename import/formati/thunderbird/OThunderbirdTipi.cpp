/*
 * Turns the profile reader's records into text for logs and test messages, with no state and no
 * input checks. An account's optional fields go through one helper, so an absent value reads
 * differently from an empty one.
 */
#include "import/formati/thunderbird/OThunderbirdTipi.h"

#include <fmt/format.h>

#include "core/OTesto.h"

namespace vel {

namespace {
std::string Opz(const std::optional<std::string>& s) { return s ? *s : "(nessuno)"; }
}  // namespace

const char* NomeDi(OThunderbirdTipo t) {
  switch (t) {
    case OThunderbirdTipo::Locale: return "Locale";
    case OThunderbirdTipo::Pop: return "Pop";
    case OThunderbirdTipo::Imap: return "Imap";
  }
  // Reached for a value outside the three enumerators. The switch has no default, so a compiler
  // can warn when a new enumerator lacks a case.
  return "Locale";
}

std::string OThunderbirdProfilo::ToString() const {
  return fmt::format("OThunderbirdProfilo {{ Nome = {}, Percorso = {}, Predefinito = {} }}", Nome, Percorso,
                     Predefinito);
}

// Joins the levels from the top down: {"Inbox", "Work"} gives "Inbox/Work", and an empty Percorso
// gives "". A "/" inside a level is not escaped, so use Percorso when the levels matter.
std::string OThunderbirdCartella::Nome() const {
  std::string out;
  for (const auto& p : Percorso) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::string OThunderbirdCartella::ToString() const {
  return fmt::format(
      "OThunderbirdCartella {{ Account = {}, Tipo = {}, Percorso = [{}], Origine = {}, Maildir = {}, Dimensione = {}, "
      "Nome = {} }}",
      Account, NomeDi(Tipo), testo::Unisci(Percorso, ", "), Origine, Maildir, Dimensione, Nome());
}

std::string OThunderbirdAccount::ToString() const {
  return fmt::format(
      "OThunderbirdAccount {{ Chiave = {}, Indirizzo = {}, Nome = {}, Tipo = {}, Server = {}, Porta = {}, Sicurezza = "
      "{}, "
      "Utente = {}, Cartella = {}, ServerSmtp = {}, PortaSmtp = {}, SicurezzaSmtp = {} }}",
      Chiave, Indirizzo, Nome, Tipo, Server, Porta, Sicurezza, Utente, Opz(Cartella), Opz(ServerSmtp), PortaSmtp,
      SicurezzaSmtp);
}

std::string OThunderbirdRubrica::ToString() const {
  return fmt::format("OThunderbirdRubrica {{ Nome = {}, File = {}, Raccolti = {} }}", Nome, File, Raccolti);
}

}  // namespace vel
