// Cross-check with an independent reader: python3-icalendar's content-line parser reads the
// producers' files among its own test files (Google Calendar, Meetup, Plone, tzurl zones, ...) to
// the same components, properties, parameters and values as we do, and reads what we write back
// to the same again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "VelPercorsiProva.h"
#include "calendar/ical/OICal.h"
#include "calendar/ical/tests/UscitaPerFile.h"
#include "core/OFile.h"
#include "core/OTesto.h"
#include "core/tests/TestUtil.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

const char* kPython = "/usr/bin/python3";
const fs::path kFile = "/usr/lib/python3/dist-packages/icalendar/tests";

std::string Esc(std::string_view s) {
  std::string r;
  for (char c : s) {
    if (c == '\\') r += "\\\\";
    else if (c == '\t') r += "\\t";
    else if (c == '\r') r += "\\r";
    else if (c == '\n') r += "\\n";
    else r += c;
  }
  return r;
}

// The reference hands values out with backslash-escaped commas, colons, semicolons and backslashes
// made plain (and percent forms of them too): our raw text seen the same way.
std::string ComeLoro(std::string s) {
  const std::pair<const char*, const char*> passi[] = {{"\\,", "%2C"}, {"\\:", "%3A"}, {"\\;", "%3B"}, {"\\\\", "%5C"},
                                                       {"%2C", ","},   {"%3A", ":"},   {"%3B", ";"},   {"%5C", "\\"}};
  for (auto& [da, a] : passi) s = testo::Sostituisci(s, da, a);
  return s;
}

void Righe(const OICalComponente& c, std::vector<std::string>& out) {
  out.push_back("BEGIN\t\t" + Esc(c.Nome));
  for (auto& p : c.Proprieta) {
    std::string par;
    for (auto& [n, v] : p.Parametri) par += (par.empty() ? "" : ";") + testo::Maiuscolo(n) + "=" + v;
    out.push_back(Esc(p.Nome) + "\t" + Esc(ComeLoro(par)) + "\t" + Esc(ComeLoro(p.Valore)));
  }
  for (auto& f : c.Figli) Righe(f, out);
  out.push_back("END\t\t" + Esc(c.Nome));
}

// File base name to its content lines as the reference reads them.
std::map<std::string, std::vector<std::string>> Riferimento(const std::vector<fs::path>& file) {
  std::string cmd = std::string(kPython) + " '" +
                    (fs::path(VELMARIS_SOURCE_DIR) / "calendar/ical/tests/ICalPython.py").string() + "'";
  for (auto& f : file) cmd += " '" + f.string() + "'";
  return UscitaPerFile(cmd);
}

// The first line where two readings part, for the failure message.
std::string PrimaDifferenza(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    std::string x = i < a.size() ? a[i] : "(fine)", y = i < b.size() ? b[i] : "(fine)";
    if (x != y) return "line " + std::to_string(i) + ": " + x + " | " + y;
  }
  return "";
}

}  // namespace

// Where the reference reads otherwise by design, and what we report instead.
struct Divergenza {
  const char* file;
  std::vector<std::string> diagnostica;  // empty: each line of ours is "riga non valida"
};
const Divergenza kDivergenze[] = {
    // Blank lines before continuation lines: it joins across them; we continue the blank line, as
    // the folding rule says, so both the name line and the joined ":value" line are not properties.
    {"multiple.ics", {}},
    // A misspelt last END: it keeps the line; we close the calendar that was left open.
    {"timezone_same_start_and_offset.ics", {"END senza BEGIN: VCALENDARD", "componenti non chiusi: 1"}},
};

TEST(ICalPython, StessaLetturaEStessaRiletturaDeiFileDiAltriProgrammi) {
  if (!fs::exists(kPython) || !fs::exists(kFile)) GTEST_SKIP() << "python3-icalendar assente";
  std::vector<fs::path> originali, scritti;
  test::CartellaTemporanea cartella;
  std::map<std::string, std::vector<std::string>> nostre, diagnostiche;
  for (auto& e : fs::directory_iterator(kFile)) {
    if (e.path().extension() != ".ics") continue;
    originali.push_back(e.path());
    const std::string nome = e.path().filename().string();
    auto albero = OICal::Analizza(OFile::Leggi(e.path()), &diagnostiche[nome]);
    std::string scritto;
    for (auto& c : albero) {
      Righe(c, nostre[nome]);
      scritto += OICal::Scrivi(c);
    }
    scritti.push_back(cartella / nome);
    std::ofstream(scritti.back(), std::ios::binary) << scritto;
  }
  ASSERT_GE(originali.size(), 10u);
  auto loro = Riferimento(originali);
  auto riletti = Riferimento(scritti);
  ASSERT_EQ(loro.size(), originali.size());
  ASSERT_EQ(riletti.size(), originali.size());
  for (auto& [nome, righe] : loro) {
    // What we write, the reference reads as we read the original.
    EXPECT_EQ(PrimaDifferenza(riletti[nome], nostre[nome]), "") << nome << " as we write it";
    auto& diag = diagnostiche[nome];
    auto d = std::find_if(std::begin(kDivergenze), std::end(kDivergenze), [&](auto& x) { return nome == x.file; });
    if (d != std::end(kDivergenze)) {
      EXPECT_NE(PrimaDifferenza(righe, nostre[nome]), "") << nome << " reads alike now";
      if (d->diagnostica.empty()) {
        EXPECT_FALSE(diag.empty()) << nome;
        for (auto& x : diag) EXPECT_TRUE(x.starts_with("riga non valida: ")) << nome << ": " << x;
      } else {
        EXPECT_EQ(diag, d->diagnostica) << nome;
      }
      continue;
    }
    std::vector<std::string> valide, errori, non_valide;
    for (auto& r : righe) (r.starts_with("ERR\t") ? errori : valide).push_back(r);
    for (auto& x : diag) non_valide.push_back("ERR\t" + Esc(x.substr(x.find(": ") + 2)));
    EXPECT_EQ(PrimaDifferenza(valide, nostre[nome]), "") << nome;
    EXPECT_EQ(errori, non_valide) << nome << ": the lines both find invalid";
  }
}
