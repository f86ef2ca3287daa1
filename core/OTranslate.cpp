#include "core/OTranslate.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "core/OFormato.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTraduzioniMancate.h"

namespace vel {

namespace detail {
std::optional<std::string_view> TabellaLingua(std::string_view code);  // generated at build time
}

namespace {

struct Stato {
  std::string lingua = "it";
  bool traduce = false;  // the language is not the one the defaults are written in
  const OCultura* cultura = nullptr;
  OTranslate::Tabella corrente, ripiego;
};

std::shared_ptr<const Stato>& Attuale() {
  static std::shared_ptr<const Stato> s = [] {
    auto st = std::make_shared<Stato>();
    st->cultura = &OCultura::Di("it-IT");
    return std::shared_ptr<const Stato>(st);
  }();
  return s;
}

std::shared_ptr<const Stato> Leggi() { return std::atomic_load(&Attuale()); }

// Keys that no table had while translating: a text shown in the defaults' language.
struct RegistroMancate {
  std::mutex blocco;
  std::map<std::string, std::string> chiavi;
};
RegistroMancate& LeMancate() {
  static RegistroMancate m;
  return m;
}
void Manca(const Stato& st, std::string_view chiave, std::string_view predefinito) {
  if (!st.traduce) return;
  auto& m = LeMancate();
  std::lock_guard l(m.blocco);
  m.chiavi.emplace(std::string(chiave), std::string(predefinito));
}

std::optional<std::string> Cerca(const OTranslate::Tabella& t, std::string_view k) {
  auto it = t.find(std::string(k));
  if (it == t.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> CercaPlurale(const OTranslate::Tabella& t, std::string_view k, std::string_view cat) {
  std::string base(k);
  if (auto v = Cerca(t, base + "." + std::string(cat))) return v;
  if (auto v = Cerca(t, base + ".other")) return v;
  return Cerca(t, base);
}

std::string Valore(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char n = v[++i];
    out += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n;
  }
  return out;
}

}  // namespace

OTranslate::Tabella OTranslate::Analizza(std::string_view testo, std::string_view nome) {
  Tabella t;
  size_t numero = 0;
  for (std::string_view riga : testo::Dividi(testo, '\n')) {
    ++numero;
    if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
    while (riga.starts_with("\xEF\xBB\xBF")) riga.remove_prefix(3);
    if (riga.empty() || riga[0] == '#') continue;
    size_t eq = riga.find('=');
    std::string_view chiave = eq == std::string_view::npos ? std::string_view() : testo::Trim(riga.substr(0, eq));
    if (eq == std::string_view::npos || eq == 0 || chiave.empty()) {
      if (!nome.empty())
        OLog::Log("traduzione " + std::string(nome) + ": riga " + std::to_string(numero) + " ignorata");
      continue;
    }
    t[std::string(chiave)] = Valore(riga.substr(eq + 1));
  }
  return t;
}

void OTranslate::Imposta(std::string_view codice, const Caricatore& caricatore, std::string_view sorgente,
                         std::string_view ripiego) {
  auto st = std::make_shared<Stato>();
  st->lingua = std::string(codice);
  st->traduce = codice != sorgente;
  std::string cultura = codice == "zh-Hans" ? "zh-CN" : std::string(codice);
  st->cultura = &OCultura::Di(cultura);
  auto carica = [&](std::string_view c) {
    std::optional<std::string> testo = caricatore ? caricatore(c) : std::nullopt;
    return Analizza(testo ? *testo : std::string(), std::string("lingue.") + std::string(c) + ".txt");
  };
  if (codice != sorgente) st->corrente = carica(codice);
  if (codice != sorgente && codice != ripiego) st->ripiego = carica(ripiego);
  std::atomic_store(&Attuale(), std::shared_ptr<const Stato>(st));
}

std::string OTranslate::T(std::string_view chiave, std::string_view predefinito) {
  auto st = Leggi();
  if (auto v = Cerca(st->corrente, chiave)) return *v;
  if (auto v = Cerca(st->ripiego, chiave)) return *v;
  Manca(*st, chiave, predefinito);
  return std::string(predefinito);
}

std::map<std::string, std::string> traduzioni::Mancate() {
  auto& m = LeMancate();
  std::lock_guard l(m.blocco);
  return m.chiavi;
}

void traduzioni::AzzeraMancate() {
  auto& m = LeMancate();
  std::lock_guard l(m.blocco);
  m.chiavi.clear();
}

std::string OTranslate::P(std::string_view chiave, int64_t n, std::string_view singolare, std::string_view plurale) {
  auto st = Leggi();
  std::optional<std::string> testo = CercaPlurale(st->corrente, chiave, Categoria(st->lingua, n));
  if (!testo) testo = CercaPlurale(st->ripiego, chiave, Categoria("en", n));
  if (!testo) Manca(*st, chiave, singolare);
  std::string f = testo ? *testo : std::string(n == 1 ? singolare : plurale);
  return formato::Componi(*st->cultura, f, {n});
}

std::string OTranslate::Categoria(std::string_view l, int64_t conteggio) {
  uint64_t n = conteggio < 0 ? uint64_t(0) - uint64_t(conteggio) : uint64_t(conteggio);
  if (l == "ja" || l == "zh" || l == "zh-Hans" || l == "ko") return "other";
  if (l == "it" || l == "es") {
    if (n == 1) return "one";
    if (n != 0 && n % 1000000 == 0) return "many";
    return "other";
  }
  if (l == "fr") {
    if (n == 0 || n == 1) return "one";
    if (n >= 2 && n % 1000000 == 0) return "many";
    return "other";
  }
  if (l == "ru" || l == "uk") {
    if (n % 10 == 1 && n % 100 != 11) return "one";
    if (n % 10 >= 2 && n % 10 <= 4 && !(n % 100 >= 12 && n % 100 <= 14)) return "few";
    return "many";
  }
  if (l == "ar") {
    if (n == 0) return "zero";
    if (n == 1) return "one";
    if (n == 2) return "two";
    uint64_t m = n % 100;
    if (m >= 3 && m <= 10) return "few";
    if (m >= 11 && m <= 99) return "many";
    return "other";
  }
  return n == 1 ? "one" : "other";
}

std::string OTranslate::CulturaDiSistema() {
  static const std::string c = [] {
    // LANGUAGE is a list ("de_CH:de"); the others a single locale ("de_CH.UTF-8").
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = std::getenv(var);
      if (!v || !*v) continue;
      std::string s(v);
      s = s.substr(0, s.find(':'));
      s = s.substr(0, s.find('.'));
      s = s.substr(0, s.find('@'));
      if (s.empty() || s == "C" || s == "POSIX") continue;
      for (char& ch : s)
        if (ch == '_') ch = '-';
      return s;
    }
    return std::string();
  }();
  return c;
}

std::string OTranslate::DiSistema(const std::vector<std::string>& codici, std::string_view predefinito) {
  std::string sys = CulturaDiSistema();
  if (testo::IniziaIgnoraCase(sys, "zh")) {
    for (const auto& c : codici)
      if (c == "zh-Hans") return c;
    return std::string(predefinito);
  }
  std::string due = sys.substr(0, sys.find('-'));
  if (due.size() == 2) {
    for (const auto& c : codici)
      if (testo::UgualeIgnoraCase(c, due)) return c;
  }
  return std::string(predefinito);
}

std::string OTranslate::Lingua() { return Leggi()->lingua; }
const OCultura& OTranslate::Cultura() { return *Leggi()->cultura; }

const std::vector<VelLingua::Voce>& VelLingua::Lingue() {
  static const std::vector<Voce> l = {{"it", "Italiano"},      {"en", "English"}, {"fr", "Français"},
                                      {"de", "Deutsch"},       {"es", "Español"}, {"ja", "日本語"},
                                      {"zh-Hans", "简体中文"}, {"ru", "Русский"}, {"ar", "العربية"}};
  return l;
}

std::string VelLingua::DiSistema() {
  std::vector<std::string> codici;
  for (const auto& v : Lingue()) codici.emplace_back(v.Codice);
  return OTranslate::DiSistema(codici, "en");
}

void VelLingua::Imposta(std::string_view impostazione) {
  std::string codice;
  if (!testo::Trim(impostazione).empty()) {
    for (const auto& v : Lingue())
      if (impostazione == v.Codice) codice = v.Codice;
  }
  if (codice.empty()) codice = DiSistema();
  OTranslate::Imposta(codice, &VelLingua::File, "it", "en");
  // The culture of the process's texts is OTranslate::Cultura(); the C locale stays "C" on purpose.
}

std::optional<std::string> VelLingua::File(std::string_view codice) {
  auto t = detail::TabellaLingua(codice);
  if (!t) return std::nullopt;
  std::string_view v = *t;
  if (v.starts_with("\xEF\xBB\xBF")) v.remove_prefix(3);
  return std::string(v);
}

}  // namespace vel
