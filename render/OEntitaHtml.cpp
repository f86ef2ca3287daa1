// The named character references of HTML 4.01 (its three entity sets).
#include "render/OEntitaHtml.h"

#include <unordered_map>

namespace vel::entita {

namespace {

// Position gives the code point: entry i stands for 160 + i, so "nbsp" at 0 is 160 and "yuml" at
// 95 is 255. An entry added or dropped would shift the value of the names after it.
const char* const kLatino1[96] = {
    "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy", "ordf",
    "laquo", "not", "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para",
    "middot", "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc",
    "Euml", "Igrave", "Iacute", "Icirc", "Iuml", "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc",
    "Otilde", "Ouml", "times", "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN",
    "szlig", "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil", "egrave",
    "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml", "eth", "ntilde", "ograve",
    "oacute", "ocirc", "otilde", "ouml", "divide", "oslash", "ugrave", "uacute", "ucirc", "uuml",
    "yacute", "thorn", "yuml"};

// Pairs a name with its code point where position cannot supply the value. nome points at a string
// literal, so the pair owns nothing.
struct Voce {
  const char* nome;
  char32_t cp;
};

// Order has no effect here, because each pair carries its own value. Case matters: "dagger" is
// 8224 and "Dagger" is 8225.
const Voce kAltre[] = {
    // special
    {"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62}, {"OElig", 338}, {"oelig", 339},
    {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376}, {"circ", 710}, {"tilde", 732},
    {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201}, {"zwnj", 8204}, {"zwj", 8205},
    {"lrm", 8206}, {"rlm", 8207}, {"ndash", 8211}, {"mdash", 8212}, {"lsquo", 8216},
    {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220}, {"rdquo", 8221}, {"bdquo", 8222},
    {"dagger", 8224}, {"Dagger", 8225}, {"permil", 8240}, {"lsaquo", 8249}, {"rsaquo", 8250},
    {"euro", 8364},
    // symbols
    {"fnof", 402}, {"thetasym", 977}, {"upsih", 978}, {"piv", 982}, {"bull", 8226},
    {"hellip", 8230}, {"prime", 8242}, {"Prime", 8243}, {"oline", 8254}, {"frasl", 8260},
    {"weierp", 8472}, {"image", 8465}, {"real", 8476}, {"trade", 8482}, {"alefsym", 8501},
    {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595}, {"harr", 8596},
    {"crarr", 8629}, {"lArr", 8656}, {"uArr", 8657}, {"rArr", 8658}, {"dArr", 8659},
    {"hArr", 8660}, {"forall", 8704}, {"part", 8706}, {"exist", 8707}, {"empty", 8709},
    {"nabla", 8711}, {"isin", 8712}, {"notin", 8713}, {"ni", 8715}, {"prod", 8719},
    {"sum", 8721}, {"minus", 8722}, {"lowast", 8727}, {"radic", 8730}, {"prop", 8733},
    {"infin", 8734}, {"ang", 8736}, {"and", 8743}, {"or", 8744}, {"cap", 8745}, {"cup", 8746},
    {"int", 8747}, {"there4", 8756}, {"sim", 8764}, {"cong", 8773}, {"asymp", 8776},
    {"ne", 8800}, {"equiv", 8801}, {"le", 8804}, {"ge", 8805}, {"sub", 8834}, {"sup", 8835},
    {"nsub", 8836}, {"sube", 8838}, {"supe", 8839}, {"oplus", 8853}, {"otimes", 8855},
    {"perp", 8869}, {"sdot", 8901}, {"lceil", 8968}, {"rceil", 8969}, {"lfloor", 8970},
    {"rfloor", 8971}, {"lang", 9001}, {"rang", 9002}, {"loz", 9674}, {"spades", 9824},
    {"clubs", 9827}, {"hearts", 9829}, {"diams", 9830},
};

// Entry i stands for 913 + i. The nullptr at index 17 holds the place of 930, which Unicode leaves
// unassigned; without it "Sigma" and the names after it would land one too low.
const char* const kGreciMaiuscole[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta",
                                       "Eta", "Theta", "Iota", "Kappa", "Lambda", "Mu", "Nu",
                                       "Xi", "Omicron", "Pi", "Rho", nullptr, "Sigma", "Tau",
                                       "Upsilon", "Phi", "Chi", "Psi", "Omega"};
// Entry i stands for 945 + i, with no gap: "sigmaf" fills index 17 as 962 and "sigma" follows as
// 963.
const char* const kGreciMinuscole[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta",
                                       "eta", "theta", "iota", "kappa", "lambda", "mu", "nu",
                                       "xi", "omicron", "pi", "rho", "sigmaf", "sigma", "tau",
                                       "upsilon", "phi", "chi", "psi", "omega"};

// Merges the four tables into one map on first use and returns that same map afterwards. The keys
// are views of string literals, which live as long as the program, so no name is copied.
const std::unordered_map<std::string_view, char32_t>& Tabella() {
  // A local static is initialised once even if threads race to the first call, and the map is
  // const from then on.
  static const std::unordered_map<std::string_view, char32_t> t = [] {
    std::unordered_map<std::string_view, char32_t> m;
    for (int i = 0; i < 96; ++i) m.emplace(kLatino1[i], char32_t(160 + i));
    for (const auto& v : kAltre) m.emplace(v.nome, v.cp);
    for (int i = 0; i < 25; ++i) {
      // The gap must be skipped, since building a string_view from a null pointer is undefined.
      if (kGreciMaiuscole[i]) m.emplace(kGreciMaiuscole[i], char32_t(913 + i));
      m.emplace(kGreciMinuscole[i], char32_t(945 + i));
    }
    return m;
  }();
  return t;
}

}  // namespace

// Matches the bare name exactly, without ampersand or semicolon: "eacute" gives 233, while
// "&eacute;" and "EACUTE" give nullopt.
std::optional<char32_t> Nome(std::string_view nome) {
  const auto& t = Tabella();
  auto it = t.find(nome);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

size_t Numero() { return Tabella().size(); }

}  // namespace vel::entita
