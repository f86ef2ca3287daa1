// The link check: the core URL parser (strict about the authority), ICU for IDNA and the
// mixed-script test, and a hand-written matcher for "looks like an address" (linear, no patterns).
#include "engine/messaggi/VelLink.h"

#include <unicode/uidna.h>
#include <unicode/uspoof.h>

#include <memory>

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUrl.h"
#include "core/OUtf8.h"
#include "core/Testi.h"

namespace vel {

namespace {

bool Etichetta(char c) {
  // Plain range tests depend on no locale and accept a negative char, which isalnum does not.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool Spazio(char32_t cp) {
  // These are the characters Unicode marks as white space; the zero-width space U+200B is not one
  // of them.
  return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string Pulito(std::string_view h) {
  std::string s = testo::Minuscolo(h);
  while (!s.empty() && s.back() == '.') s.pop_back();
  if (s.starts_with("www.")) s.erase(0, 4);
  return s;
}

struct Idna {
  UIDNA* p = nullptr;
  Idna() {
    UErrorCode e = U_ZERO_ERROR;
    // Nontransitional processing keeps letters such as "ß" instead of turning them into "ss",
    // which could name another host. On failure p stays null and Converti gives no result.
    p = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE, &e);
    if (U_FAILURE(e)) p = nullptr;
  }
  ~Idna() {
    if (p) uidna_close(p);
  }
};

const Idna& Convertitore() {
  static const Idna i;  // ICU's IDNA object is safe for use from several threads
  return i;
}

std::optional<std::string> Converti(std::string_view host, bool ascii) {
  const Idna& i = Convertitore();
  // The limit keeps the sizes below well within int32_t and refuses absurdly long hosts before ICU
  // sees them.
  if (!i.p || host.empty() || host.size() > 1024) return std::nullopt;
  // The converted name can be longer than the input, so an 11-byte host gets 108 bytes. If that is
  // still too little, ICU reports an error and the result is empty.
  std::string out(host.size() * 4 + 64, '\0');
  UErrorCode e = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t n =
      ascii
          ? uidna_nameToASCII_UTF8(i.p, host.data(), int32_t(host.size()), out.data(), int32_t(out.size()), &info, &e)
          : uidna_nameToUnicodeUTF8(i.p, host.data(), int32_t(host.size()), out.data(), int32_t(out.size()), &info, &e);
  // Hyphen placement and label length are no concern here: only the conversion itself.
  const uint32_t gravi =
      info.errors & ~uint32_t(UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                              UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_EMPTY_LABEL);
  // ICU reports a malformed name in info.errors while e still says success, so both must be
  // tested.
  if (U_FAILURE(e) || gravi != 0 || n < 0 || n > int32_t(out.size())) return std::nullopt;
  out.resize(size_t(n));
  return out;
}

VelEsitoLink Esito(bool apribile, std::optional<std::string> avviso, std::string_view destinazione) {
  return {apribile, std::move(avviso), std::string(destinazione)};
}

}  // namespace

std::string VelLink::HostAscii(std::string_view host) {
  auto a = Converti(host, true);
  // "BÜCHER.de" becomes "xn--bcher-kva.de". A host ICU refuses is only lower-cased, so the caller
  // still has a name to compare and show.
  return a ? testo::Minuscolo(*a) : utf8::MinuscoloInvariante(host);
}

bool VelLink::HostMisto(std::string_view host) {
  // The Unicode form is tested because an "xn--" name is pure ASCII and would hide the letters it
  // stands for.
  auto unicode = Converti(host, false);
  if (!unicode) return false;
  bool ascii = true;
  for (unsigned char c : *unicode) ascii = ascii && c < 0x80;
  if (ascii) return false;
  UErrorCode e = U_ZERO_ERROR;
  std::unique_ptr<USpoofChecker, decltype(&uspoof_close)> sc(uspoof_open(&e), &uspoof_close);
  if (U_FAILURE(e)) return false;
  uspoof_setChecks(sc.get(), USPOOF_RESTRICTION_LEVEL | USPOOF_MIXED_NUMBERS, &e);
  uspoof_setRestrictionLevel(sc.get(), USPOOF_HIGHLY_RESTRICTIVE);
  // One test covers the setup: ICU calls do nothing once the error code they are given holds a
  // failure.
  if (U_FAILURE(e)) return false;
  // Each label is judged alone, so a fully Cyrillic name under ".com" passes, while a Latin word
  // with one Cyrillic letter in it is reported.
  for (std::string_view etichetta : testo::Dividi(*unicode, '.')) {
    if (etichetta.empty()) continue;
    // A fresh code for each label, so that a failure on one does not stop the check of the next.
    UErrorCode e2 = U_ZERO_ERROR;
    const int32_t r = uspoof_checkUTF8(sc.get(), etichetta.data(), int32_t(etichetta.size()), nullptr, &e2);
    if (U_SUCCESS(e2) && r != 0) return true;
  }
  return false;
}

bool VelLink::StessoDominio(std::string_view a, std::string_view b) {
  const std::string x = Pulito(a), y = Pulito(b);
  if (x == y) return true;
  auto sotto = [](const std::string& lungo, const std::string& corto) {
    // The dot before the shared ending is what makes a subdomain. For "mail.example.com" and
    // "example.com" the character at 16 - 11 - 1 = 4 is a dot; for "badexample.com" the one at 2
    // is "d", so they differ.
    return !corto.empty() && lungo.size() > corto.size() + 1 && lungo.ends_with(corto) &&
           lungo[lungo.size() - corto.size() - 1] == '.';
  };
  return sotto(x, y) || sotto(y, x);
}

bool VelLink::SembraIndirizzo(std::string_view t) {
  for (std::string_view s : {std::string_view("https://"), std::string_view("http://")})
    if (testo::IniziaIgnoraCase(t, s)) {
      t.remove_prefix(s.size());
      break;
    }
  const size_t barra = t.find('/');
  const std::string_view host = t.substr(0, barra);
  size_t etichette = 0;
  for (std::string_view e : testo::Dividi(host, '.')) {
    // An empty label, as in "a..b" or after a final dot, means ordinary text and not an address.
    if (e.empty()) return false;
    for (char c : e)
      if (!Etichetta(c)) return false;
    ++etichette;
  }
  // A single word has one label and is no address; "example.com" has two.
  if (etichette < 2) return false;
  if (barra == std::string_view::npos) return true;
  const std::string_view resto = t.substr(barra + 1);
  size_t i = 0;
  while (i < resto.size())
    if (Spazio(utf8::Decodifica(resto, i))) return false;
  return true;
}

VelEsitoLink VelLink::Controlla(std::string_view destinazione, std::string_view testo) {
  destinazione = testo::Trim(destinazione);
  auto url = OUrl::Leggi(destinazione);
  if (!url) return Esito(false, OTranslate::T("LinkNonValido", "Il link non è un indirizzo valido."), destinazione);
  // A mailto link is not opened here but is no cause for alarm either, hence no warning text.
  if (url->Schema == "mailto") return Esito(false, std::nullopt, destinazione);
  if (url->Schema != "http" && url->Schema != "https")
    return Esito(
        false,
        Testi::F(OTranslate::T("LinkNonSicuro", "Il link usa un tipo di indirizzo non sicuro ({0})."), url->Schema),
        destinazione);
  // An IPv6 address is no domain name and skips the IDNA conversion.
  const std::string host = url->Ipv6 ? url->Host : HostAscii(url->Host);
  // The parameter hides the namespace of the same name, but a name before "::" is looked up only
  // among namespaces and types, so the call still compiles.
  testo = testo::Trim(testo);
  if (SembraIndirizzo(testo)) {
    std::string mostrato(testo);
    // The parser needs a scheme, and people often write just "example.com/page".
    if (mostrato.find("://") == std::string::npos) mostrato = "http://" + mostrato;
    if (auto visto = OUrl::Leggi(mostrato)) {
      const std::string hostVisto = HostAscii(visto->Host);
      // The tests run in order and the first that hits gives the only warning: a misleading text
      // comes before a user part, and that before mixed scripts.
      if (!StessoDominio(hostVisto, host))
        return Esito(true,
                     Testi::F(OTranslate::T("LinkIngannevole",
                                            "Il link mostra «{0}» ma porta a «{1}». Potrebbe "
                                            "essere un tentativo di truffa."),
                              hostVisto, host),
                     destinazione);
    }
  }
  // "https://bank.example@evil.example/" leads to evil.example whatever it shows first.
  if (url->Utente)
    return Esito(true,
                 Testi::F(OTranslate::T("LinkConUtente", "Il link nasconde dove porta davvero: va a «{0}»."), host),
                 destinazione);
  // The warning shows the converted host, so the user reads the "xn--" form and not the look-alike
  // letters.
  if (!url->Ipv6 && HostMisto(url->Host))
    return Esito(true,
                 Testi::F(OTranslate::T("LinkMisto",
                                        "L'indirizzo «{0}» mescola lettere di alfabeti diversi: potrebbe "
                                        "imitare un altro sito."),
                          host),
                 destinazione);
  return Esito(true, std::nullopt, destinazione);
}

}  // namespace vel
