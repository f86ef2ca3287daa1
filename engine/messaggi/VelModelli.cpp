// Message templates (see VelModelli.h).
#include "engine/messaggi/VelModelli.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/OTesto.h"
#include "core/Testi.h"
#include "mailstore/mime/OMailAddress.h"

namespace vel {

namespace {

std::string PrimaParola(std::string_view s) {
  s = testo::Trim(s);
  // Without a blank, fine is npos and substr keeps the whole text.
  const size_t fine = s.find_first_of(" \t");
  return std::string(s.substr(0, fine));
}

// Works on the first code point, not the first byte, so an accented initial is raised whole;
// malformed UTF-8 comes back unchanged.
std::string InizialeMaiuscola(std::string s) {
  if (s.empty()) return s;
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(s.data(), i, int32_t(s.size()), c);
  if (c < 0) return s;
  char buf[4];
  int32_t n = 0;
  UBool errore = false;
  U8_APPEND(buf, n, 4, u_toupper(c), errore);
  if (errore) return s;
  // The upper-case form may take a different number of bytes, so the text is rebuilt from offset
  // i, just past the first character.
  return std::string(buf, size_t(n)) + s.substr(size_t(i));
}

void Sostituisci(std::string& testo, std::string_view segnaposto, const std::string& valore) {
  const std::string basso = testo::Minuscolo(segnaposto);
  for (size_t p = 0; p + segnaposto.size() <= testo.size();) {
    if (testo::Minuscolo(std::string_view(testo).substr(p, segnaposto.size())) == basso) {
      testo.replace(p, segnaposto.size(), valore);
      // Resuming after the inserted value keeps a value that contains this same placeholder from
      // being expanded endlessly.
      p += valore.size();
    } else {
      ++p;
    }
  }
}

}  // namespace

std::string VelModelli::PrimoNome(std::string_view destinatari) {
  auto a = OMailAddress::Uno(destinatari);
  if (!a) return "";
  const std::string_view nome = testo::Trim(a->Nome);
  if (!nome.empty()) {
    // Only the first comma counts: "Rossi, Mario Luigi" gives Mario, while "Maria Rossi" gives
    // Maria.
    const size_t virgola = nome.find(',');
    return PrimaParola(virgola == std::string_view::npos ? nome : nome.substr(virgola + 1));
  }
  std::string_view locale = a->Indirizzo;
  // The domain is cut first, so its dots cannot decide where the name ends; "anna-maria" then
  // gives Anna.
  locale = locale.substr(0, locale.find('@'));
  locale = locale.substr(0, locale.find_first_of("._-"));
  return InizialeMaiuscola(std::string(locale));
}

std::string VelModelli::Compila(std::string_view modello, std::string_view destinatari, std::string_view mittente,
                                const ODataOra& quando) {
  std::string r(modello);
  Sostituisci(r, "{nome}", PrimoNome(destinatari));
  Sostituisci(r, "{data}", Testi::F("{0:D}", quando));
  Sostituisci(r, "{ora}", Testi::F("{0:t}", quando));
  Sostituisci(r, "{mittente}", std::string(mittente));
  return r;
}

}  // namespace vel
