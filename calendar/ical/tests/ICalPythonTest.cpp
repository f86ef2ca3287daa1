// Cross-check with an independent reader: python3-icalendar's content-line parser reads the
// producers' files among its own test files (Google Calendar, Meetup, Plone, tzurl zones, ...) to
// the same components, properties, parameters and values as we do, and reads what we write back
// to the same again.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "VelPercorsiProva.h"
#include "calendar/ical/OICal.h"
#include "core/OFile.h"
#include "core/OTesto.h"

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

void Righe(const OICalComponente& c, std::vector<std::string>& out) {
  out.push_back("BEGIN\t\t" + Esc(c.Nome));
  for (auto& p : c.Proprieta) {
    std::string par;
    for (auto& [n, v] : p.Parametri) par += (par.empty() ? "" : ";") + testo::Maiuscolo(n) + "=" + v;
    out.push_back(Esc(p.Nome) + "\t" + Esc(par) + "\t" + Esc(p.Valore));
  }
  for (auto& f : c.Figli) Righe(f, out);
  out.push_back("END\t\t" + Esc(c.Nome));
}

// File base name to its content lines as the reference reads them.
std::map<std::string, std::vector<std::string>> Riferimento(const std::vector<fs::path>& file) {
  std::string cmd = std::string(kPython) + " '" + (fs::path(VELMARIS_SOURCE_DIR) / "calendar/ical/tests/ICalPython.py").string() + "'";
  for (auto& f : file) cmd += " '" + f.string() + "'";
  std::map<std::string, std::vector<std::string>> r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::string tutto;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) tutto.append(buf, n);
  if (pclose(p) != 0) return {};
  std::istringstream in(tutto);
  std::string riga, corrente;
  while (std::getline(in, riga)) {
    if (riga.starts_with("FILE\t"))
      r[corrente = riga.substr(5)];
    else
      r[corrente].push_back(riga);
  }
  return r;
}

}  // namespace

TEST(ICalPython, StessaLetturaEStessaRiletturaDeiFileDiAltriProgrammi) {
  if (!fs::exists(kPython) || !fs::exists(kFile)) GTEST_SKIP() << "python3-icalendar assente";
  std::vector<fs::path> originali, scritti;
  const fs::path cartella = fs::temp_directory_path() / ("velmaris-ical-" + std::to_string(getpid()));
  fs::create_directories(cartella);
  std::map<std::string, std::vector<std::string>> nostre;
  std::map<std::string, size_t> non_valide;
  for (auto& e : fs::directory_iterator(kFile)) {
    if (e.path().extension() != ".ics") continue;
    originali.push_back(e.path());
    std::vector<std::string> diag;
    auto albero = OICal::Analizza(OFile::Leggi(e.path()), &diag);
    const std::string nome = e.path().filename().string();
    std::string scritto;
    for (auto& c : albero) {
      Righe(c, nostre[nome]);
      scritto += OICal::Scrivi(c);
    }
    for (auto& d : diag) non_valide[nome] += d.starts_with("riga non valida: ");
    EXPECT_EQ(diag.size(), non_valide[nome]) << nome;
    scritti.push_back(cartella / nome);
    std::ofstream(scritti.back(), std::ios::binary) << scritto;
  }
  ASSERT_GE(originali.size(), 10u);
  auto loro = Riferimento(originali);
  auto riletti = Riferimento(scritti);
  fs::remove_all(cartella);
  ASSERT_EQ(loro.size(), originali.size());
  for (auto& [nome, righe] : loro) {
    std::vector<std::string> valide;
    size_t errori = 0;
    for (auto& r : righe) {
      if (r.starts_with("ERR\t"))
        ++errori;
      else
        valide.push_back(r);
    }
    EXPECT_EQ(valide, nostre[nome]) << nome;
    EXPECT_EQ(errori, non_valide[nome]) << nome;
    EXPECT_EQ(riletti[nome], nostre[nome]) << nome << " as we write it";
  }
}
