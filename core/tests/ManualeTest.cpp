/*
 * Checks how VelManuale picks a help page by the language its html tag declares, falling back to
 * English, and how OTools writes a double as text. The pages are small files written into
 * temporary folders by Scrivi.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "core/VelManuale.h"
#include "core/tests/TestUtil.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, as an ofstream cannot open a file in a folder that does not
// exist.
void Scrivi(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

TEST(Manuale, LinguaRichiestaAltrimentiInglese) {
  test::CartellaTemporanea t;
  Scrivi(t / "a" / "guida-de.html", "<!doctype html>\n<html lang=\"de\"><body>Hilfe</body></html>");
  Scrivi(t / "b" / "guida-en.html", "<html lang=\"en\">help");
  // A declaration past the first 1024 bytes never counts.
  Scrivi(t / "b" / "tardi.html", std::string(1100, ' ') + "<html lang=\"fr\">");
  // Declares "fr" at its very start, yet the search for "fr" below must not return it.
  Scrivi(t / "b" / "nota.txt", "<html lang=\"fr\">");
  // The last folder does not exist and must be passed over without an error.
  std::vector<fs::path> cartelle = {t / "a", t / "b", t / "manca"};
  EXPECT_EQ(VelManuale::Percorso("de", cartelle), t / "a" / "guida-de.html");
  EXPECT_EQ(VelManuale::Percorso("fr", cartelle), t / "b" / "guida-en.html");
  // With neither the language nor an English page in the given folders there is no path; the
  // German page is not offered instead.
  EXPECT_EQ(VelManuale::Percorso("fr", {t / "a"}), std::nullopt);
  EXPECT_EQ(VelManuale::LinguaDi(t / "b" / "tardi.html"), std::nullopt);
  EXPECT_EQ(VelManuale::LinguaDi(t / "manca.html"), std::nullopt);
}

TEST(Manuale, DichiarazioneDellaLingua) {
  test::CartellaTemporanea t;
  struct Caso {
    const char* testo;
    std::optional<std::string> lingua;
  };
  // An empty value, an upper-case tag or a space inside the value counts as no declaration. When
  // two tags follow each other the first wins.
  for (const Caso& c : {Caso{"<html lang=\"zh-Hans\">", "zh-Hans"}, Caso{"<html lang=\"\">", std::nullopt},
                        Caso{"<HTML lang=\"de\">", std::nullopt}, Caso{"<html lang=\"d e\">", std::nullopt},
                        Caso{"<html lang=\"x\" ><html lang=\"it\">", "x"}}) {
    Scrivi(t / "p.html", c.testo);
    EXPECT_EQ(VelManuale::LinguaDi(t / "p.html"), c.lingua) << c.testo;
  }
}

TEST(Tools, DoubleComeTesto) {
  struct Caso {
    double v;
    const char* t;
  };
  const double max = std::numeric_limits<double>::max();
  // Exponents start at 1E+15 above, while fifteen digits stay plain, and below 0.0001, with at
  // least two exponent digits: 1.5e-5 gives "1.5E-05". The largest finite values get names, and
  // both infinities give "Inf" without a sign.
  for (const Caso& c : {Caso{0.5, "0.5"}, Caso{-0.25, "-0.25"}, Caso{0, "0"}, Caso{3, "3"}, Caso{1e15, "1E+15"},
                        Caso{123456789012345.0, "123456789012345"}, Caso{1.5e-5, "1.5E-05"}, Caso{0.0001, "0.0001"},
                        Caso{0.1 + 0.2, "0.30000000000000004"}, Caso{max, "MaxValue"}, Caso{-max, "MinValue"},
                        Caso{INFINITY, "Inf"}, Caso{-INFINITY, "Inf"}, Caso{NAN, "NaN"}, Caso{1e300, "1E+300"}}) {
    EXPECT_EQ(OTools::Double_to_string(c.v), c.t) << c.t;
  }
}

}  // namespace
}  // namespace vel
