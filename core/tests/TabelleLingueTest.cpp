// Keeps the embedded translation tables honest as keys are added: every language has every English
// key, the same placeholders, the plural forms its categories need, and no line is lost to a typo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/OTesto.h"
#include "core/OTranslate.h"

using namespace vel;

namespace {

const std::set<std::string>& Categorie() {
  static const std::set<std::string> c = {"zero", "one", "two", "few", "many", "other"};
  return c;
}

std::vector<std::string> Lingue() {
  std::vector<std::string> l;
  for (const auto& v : VelLingua::Lingue())
    if (std::string_view(v.Codice) != "it") l.emplace_back(v.Codice);
  return l;
}

std::string Tabella(const std::string& codice) {
  auto t = VelLingua::File(codice);
  return t ? *t : std::string();
}

// The placeholders of a composite format ("{0}", "{1:N0}", ...), "{{" and "}}" being literal braces.
std::multiset<std::string> Segnaposto(std::string_view s) {
  std::multiset<std::string> out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '{') continue;
    if (i + 1 < s.size() && s[i + 1] == '{') {
      ++i;
      continue;
    }
    size_t fine = s.find('}', i);
    if (fine == std::string_view::npos) {
      out.insert(std::string(s.substr(i)));
      break;
    }
    out.insert(std::string(s.substr(i, fine - i + 1)));
    i = fine;
  }
  return out;
}

bool IndiceZero(const std::string& p) {
  return p.size() > 2 && p[1] == '0' && (p[2] == '}' || p[2] == ':' || p[2] == ',');
}

std::string Testo(const std::multiset<std::string>& s) {
  std::string r;
  for (const auto& p : s) r += (r.empty() ? "" : " ") + p;
  return r.empty() ? "(none)" : r;
}

// Counts whose categories a table must cover: small ones, and the big ones where "many" shows up.
std::vector<int64_t> Conteggi() {
  std::vector<int64_t> n;
  for (int64_t i = 0; i <= 200; ++i) n.push_back(i);
  const int64_t grandi[] = {
      1000, 1001, 100000, 1000000, 1000001, 2000000, 21000000, 1000000000, std::numeric_limits<int64_t>::max(),
      -1,   -2,   -5,     -1000000};
  n.insert(n.end(), std::begin(grandi), std::end(grandi));
  return n;
}

// Category -> the counts that fall in it, in the language's rules.
std::map<std::string, std::set<int64_t>> CategorieDi(const std::string& lingua) {
  std::map<std::string, std::set<int64_t>> m;
  for (int64_t n : Conteggi()) m[OTranslate::Categoria(lingua, n)].insert(n < 0 ? -n : n);
  return m;
}

struct Divisa {
  std::string base, categoria;  // categoria empty for a plain key
};

Divisa Dividi(const std::string& chiave) {
  size_t p = chiave.rfind('.');
  if (p != std::string::npos && p > 0 && Categorie().count(chiave.substr(p + 1)))
    return {chiave.substr(0, p), chiave.substr(p + 1)};
  return {chiave, {}};
}

// The base keys that the English table gives in plural forms.
std::set<std::string> BasiPlurali(const OTranslate::Tabella& en) {
  std::set<std::string> b;
  for (const auto& [k, v] : en) {
    Divisa d = Dividi(k);
    if (!d.categoria.empty()) b.insert(d.base);
  }
  return b;
}

const OTranslate::Tabella& Inglese() {
  static const OTranslate::Tabella t = OTranslate::Analizza(Tabella("en"));
  return t;
}

TEST(TabelleLingue, OgniLinguaHaLaSuaTabellaEIlItalianoNessuna) {
  EXPECT_FALSE(VelLingua::File("it"));
  for (const auto& l : Lingue()) {
    auto t = VelLingua::File(l);
    ASSERT_TRUE(t) << l;
    EXPECT_FALSE(t->starts_with("\xEF\xBB\xBF")) << l;
    EXPECT_FALSE(OTranslate::Analizza(*t).empty()) << l;
  }
  // The English table holds the core's texts, in every plural category English needs.
  const auto& en = Inglese();
  EXPECT_EQ(en.count("Ricevi"), 1u);
  EXPECT_EQ(en.count("OrePrima.one"), 1u);
  EXPECT_EQ(en.count("OrePrima.other"), 1u);
}

// Lines that the parser would drop, or keys defined twice (two modules claiming one key, the later
// silently winning), are mistakes in a table.
TEST(TabelleLingue, NessunaRigaMalformataNeChiaveDoppia) {
  for (const auto& l : Lingue()) {
    std::string testo = Tabella(l);
    std::map<std::string, size_t> viste;
    size_t numero = 0;
    for (std::string_view riga : testo::Dividi(testo, '\n')) {
      ++numero;
      if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
      while (riga.starts_with("\xEF\xBB\xBF")) riga.remove_prefix(3);
      if (riga.empty() || riga[0] == '#') continue;
      size_t eq = riga.find('=');
      std::string chiave(eq == std::string_view::npos ? std::string_view() : testo::Trim(riga.substr(0, eq)));
      if (chiave.empty()) {
        ADD_FAILURE() << "lingue." << l << ".txt line " << numero << " is skipped: " << riga;
        continue;
      }
      if (chiave.find_first_of(" \t") != std::string::npos)
        ADD_FAILURE() << "lingue." << l << ".txt line " << numero << ": key with a space: " << chiave;
      auto [it, nuova] = viste.emplace(chiave, numero);
      if (!nuova)
        ADD_FAILURE() << "lingue." << l << ".txt: " << chiave << " on line " << it->second << " and again on line "
                      << numero;
      if (riga.substr(eq + 1).empty()) ADD_FAILURE() << "lingue." << l << ".txt line " << numero << ": empty text";
    }
  }
}

TEST(TabelleLingue, OgniChiaveIngleseInOgniLingua) {
  const auto& en = Inglese();
  const auto plurali = BasiPlurali(en);
  for (const auto& l : Lingue()) {
    if (l == "en") continue;
    auto t = OTranslate::Analizza(Tabella(l));
    for (const auto& [k, v] : en) {
      if (plurali.count(Dividi(k).base)) continue;  // plural forms: by the language's categories, below
      EXPECT_EQ(t.count(k), 1u) << l << " lacks " << k;
    }
    // Nothing a language has that English does not know: a misspelt key would never be looked up.
    for (const auto& [k, v] : t) {
      Divisa d = Dividi(k);
      bool nota = en.count(k) || (!d.categoria.empty() && plurali.count(d.base));
      EXPECT_TRUE(nota) << l << " has " << k << ", which is not in the English table";
      if (d.categoria.empty() && plurali.count(d.base))
        ADD_FAILURE() << l << " has " << k << " without a category; English gives it in plural forms";
    }
  }
}

TEST(TabelleLingue, FormePluraliPerOgniCategoriaDellaLingua) {
  const auto& en = Inglese();
  const auto plurali = BasiPlurali(en);
  ASSERT_FALSE(plurali.empty());
  for (const auto& l : Lingue()) {
    auto t = OTranslate::Analizza(Tabella(l));
    auto categorie = CategorieDi(l);
    for (const auto& b : plurali) {
      // "other" is the lookup's second try, so it is always there.
      EXPECT_EQ(t.count(b + ".other"), 1u) << l << " lacks " << b << ".other";
      for (const auto& [c, numeri] : categorie)
        EXPECT_EQ(t.count(b + "." + c), 1u) << l << " lacks " << b << "." << c << " (count " << *numeri.begin() << ")";
      if (t.count(b)) ADD_FAILURE() << l << " has " << b << " besides its plural forms";
    }
  }
}

TEST(TabelleLingue, SegnapostoComeInInglese) {
  const auto& en = Inglese();
  const auto plurali = BasiPlurali(en);
  // A plural base's placeholders: those of all its English forms together.
  std::map<std::string, std::multiset<std::string>> perBase;
  for (const auto& [k, v] : en) {
    Divisa d = Dividi(k);
    if (d.categoria.empty() || !plurali.count(d.base)) continue;
    auto& s = perBase[d.base];
    for (const auto& p : Segnaposto(v))
      if (!s.count(p)) s.insert(p);
  }
  for (const auto& l : Lingue()) {
    auto t = OTranslate::Analizza(Tabella(l));
    auto categorie = CategorieDi(l);
    for (const auto& [k, v] : t) {
      Divisa d = Dividi(k);
      auto trovati = Segnaposto(v);
      if (!d.categoria.empty() && plurali.count(d.base)) {
        auto attesi = perBase[d.base];
        // A form for exactly one number ("one" in German, "two" in Arabic) may spell the count out.
        auto it = categorie.find(d.categoria);
        bool unNumero = it != categorie.end() && it->second.size() == 1;
        if (unNumero && !std::any_of(trovati.begin(), trovati.end(), IndiceZero)) std::erase_if(attesi, IndiceZero);
        EXPECT_EQ(Testo(trovati), Testo(attesi)) << l << " " << k << "=" << v;
        continue;
      }
      auto e = en.find(k);
      if (e == en.end()) continue;  // reported by the key test
      EXPECT_EQ(Testo(trovati), Testo(Segnaposto(e->second))) << l << " " << k << "=" << v;
    }
  }
}

// The tables as the program uses them: a count picks the right form in each language.
TEST(TabelleLingue, PluraliAttraversoLaRicerca) {
  struct Caso {
    const char* lingua;
    int64_t n;
    const char* atteso;
  };
  const Caso casi[] = {
      {"en", 1, "1 hour before"},    {"en", 3, "3 hours before"}, {"ru", 1, "За 1 час"},
      {"ru", 3, "За 3 часа"},        {"ru", 11, "За 11 часов"},   {"ru", 22, "За 22 часа"},
      {"de", 2, "2 Stunden vorher"}, {"fr", 0, "0 heure avant"},  {"ja", 5, "5 時間前"},
  };
  for (const auto& c : casi) {
    VelLingua::Imposta(c.lingua);
    EXPECT_EQ(OTranslate::P("OrePrima", c.n, "{0} ora prima", "{0} ore prima"), c.atteso) << c.lingua << " " << c.n;
  }
  VelLingua::Imposta("ar");
  EXPECT_EQ(OTranslate::P("OrePrima", 2, "{0} ora prima", "{0} ore prima"), "قبل ساعتين");
  VelLingua::Imposta("it");
  EXPECT_EQ(OTranslate::P("OrePrima", 2, "{0} ora prima", "{0} ore prima"), "2 ore prima");
}

}  // namespace

// Counts shown in status lines and lists read right for one as for many, in languages with two
// forms, with none (Italian: the defaults) and with six.
TEST(TabelleLingue, ConteggiConLaLoroForma) {
  struct Caso {
    const char* lingua;
    const char* chiave;
    int64_t n;
    const char *singolare, *plurale, *atteso;
  };
  const Caso casi[] = {
      {"en", "StatoRisultati", 1, "{0:N0}{1} risultato in {2:0.0} ms", "{0:N0}{1} risultati in {2:0.0} ms",
       "1{1} result in {2:0.0} ms"},
      {"en", "StatoRisultati", 1200, "{0:N0}{1} risultato in {2:0.0} ms", "{0:N0}{1} risultati in {2:0.0} ms",
       "1,200{1} results in {2:0.0} ms"},
      {"en", "MessaggiNuovi", 1, "{0:N0} messaggio nuovo", "{0:N0} messaggi nuovi", "1 new message"},
      {"en", "CalendariAggiornati", 1, "Calendari aggiornati: {0} evento cambiato",
       "Calendari aggiornati: {0} eventi cambiati", "Calendars updated: 1 event changed"},
      {"en", "NMail", 1, "{0} mail", "{0} mail", "1 mail"},
      {"en", "TrovatePosta", 1, "{0} cartella di posta ({1})", "{0} cartelle di posta ({1})", "1 mail folder ({1})"},
      {"en", "NumeroContatti", 2, "{0:N0} contatto", "{0:N0} contatti", "2 contacts"},
      {"it", "MessaggiNuovi", 1, "{0:N0} messaggio nuovo", "{0:N0} messaggi nuovi", "1 messaggio nuovo"},
      {"it", "StatoRisultati", 3, "{0:N0}{1} risultato in {2:0.0} ms", "{0:N0}{1} risultati in {2:0.0} ms",
       "3{1} risultati in {2:0.0} ms"},
      {"ar", "MessaggiNuovi", 1, "{0:N0} messaggio nuovo", "{0:N0} messaggi nuovi", "رسالة جديدة واحدة"},
      {"ar", "MessaggiNuovi", 2, "{0:N0} messaggio nuovo", "{0:N0} messaggi nuovi", "رسالتان جديدتان"},
      {"ar", "MessaggiNuovi", 3, "{0:N0} messaggio nuovo", "{0:N0} messaggi nuovi", "3 رسائل جديدة"},
      {"ar", "MessaggiNuovi", 11, "{0:N0} messaggio nuovo", "{0:N0} messaggi nuovi", "11 رسالة جديدة"},
      {"ar", "SecondiN", 2, "{0} secondo", "{0} secondi", "ثانيتان"},
      {"ru", "NumeroContatti", 3, "{0:N0} contatto", "{0:N0} contatti", "3 контакта"},
      {"ru", "NumeroContatti", 5, "{0:N0} contatto", "{0:N0} contatti", "5 контактов"},
  };
  for (const auto& c : casi) {
    VelLingua::Imposta(c.lingua);
    EXPECT_EQ(OTranslate::P(c.chiave, c.n, c.singolare, c.plurale), c.atteso)
        << c.lingua << " " << c.chiave << " " << c.n;
  }
  VelLingua::Imposta("it");
}

// An English text that puts a count before a plural noun ("{0} results", "{1:N0} new messages")
// has one form only, so "1 results" shows: it belongs in plural forms. Texts that carry their own
// singular ("Message moved|{0} messages moved") and counts written as labels are not counted here.
TEST(TabelleLingue, ConteggiSoloAlPlurale) {
  const std::set<std::string> verbi = {"does", "has", "is", "was", "looks", "wants"};
  const std::set<std::string> aggettivi = {"new", "more", "snoozed", "mail"};
  // Texts kept as they are: the first pages of a cut (never fewer than two), and a key no code reads.
  const std::set<std::string> ammessi = {"PdfTagliato", "StampaTagliata", "MailSpostate"};
  auto parola = [](std::string_view s, size_t& i) {
    size_t inizio = i;
    while (i < s.size() && s[i] >= 'a' && s[i] <= 'z') ++i;
    return std::string(s.substr(inizio, i - inizio));
  };
  std::vector<std::string> trovati;
  for (const auto& [k, v] : Inglese()) {
    if (!Dividi(k).categoria.empty() || v.find('|') != std::string::npos || ammessi.count(k)) continue;
    for (const auto& p : Segnaposto(v)) {
      if (p.size() < 3 || p[1] < '0' || p[1] > '9' || (p[2] != '}' && p.substr(2) != ":N0}")) continue;
      for (size_t at = v.find(p); at != std::string::npos; at = v.find(p, at + 1)) {
        size_t i = at + p.size();
        if (i >= v.size() || v[i] != ' ') continue;
        std::string w = parola(v, ++i);
        if (aggettivi.count(w) && i < v.size() && v[i] == ' ') w = parola(v, ++i);
        if (w.size() > 2 && w.back() == 's' && !verbi.count(w)) trovati.push_back(k + "=" + v);
      }
    }
  }
  EXPECT_TRUE(trovati.empty()) << testo::Unisci(trovati, "\n");
}
