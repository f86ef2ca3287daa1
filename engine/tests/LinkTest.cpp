// The link check over a table of targets and visible texts: what opens, what warns, and which
// host a warning names.
#include <gtest/gtest.h>

#include <string>

#include "core/OTesto.h"
#include "engine/messaggi/VelLink.h"

using namespace vel;

namespace {
const std::string Ingannevole(const std::string& mostrato, const std::string& vero) {
  return "Il link mostra «" + mostrato + "» ma porta a «" + vero + "». Potrebbe essere un tentativo di truffa.";
}
}  // namespace

// Each row gives a target, its visible text and the two results. Apribile and Avviso are
// independent: a deceptive link stays openable and carries a warning, while the mailto row is not
// openable and has none.
TEST(Link, Controlla) {
  struct Caso {
    const char* destinazione;
    const char* testo;
    bool apribile;
    std::optional<std::string> avviso;
  } casi[] = {
      {"https://banca.example/conto", "clicca qui", true, std::nullopt},
      {"https://banca.example/conto", "www.banca.example", true, std::nullopt},
      {"https://www.banca.example/", "banca.example/login", true, std::nullopt},
      {"https://conti.banca.example/", "banca.example", true, std::nullopt},  // subdomain, both ways
      {"https://banca.example/", "https://conti.banca.example/x", true, std::nullopt},
      {"https://evil.example/", "banca.example", true, Ingannevole("banca.example", "evil.example")},
      {"http://evil.example/", "HTTPS://WWW.BANCA.EXAMPLE/Accedi", true,
       Ingannevole("www.banca.example", "evil.example")},
      {"https://notbanca.example/", "banca.example", true, Ingannevole("banca.example", "notbanca.example")},
      {"  https://banca.example/  ", "banca.example", true, std::nullopt},
      {"https://banca.example/", "banca.example/a b", true, std::nullopt},  // a blank: plain words
      // Hosts shown and compared in ASCII: a look-alike never reads as the real name.
      {"https://xn--bnca-6na.example/", "banca.example", true, Ingannevole("banca.example", "xn--bnca-6na.example")},
      {"https://bäncа.example/", "bäncа.example", true,
       "L'indirizzo «xn--bnc-qla633b.example» mescola lettere di alfabeti diversi: potrebbe imitare un altro sito."},
      {"https://\xd0\xb0pple.example/", "clicca", true,
       "L'indirizzo «xn--pple-43d.example» mescola lettere di alfabeti diversi: potrebbe imitare un altro sito."},
      {"https://пример.рф/", "пример.рф", true, std::nullopt},  // one script throughout
      {"https://münchen.example/", "xn--mnchen-3ya.example", true, std::nullopt},
      // User-info hides the real host: always a warning naming it.
      {"https://banca.example@evil.example/", "entra", true,
       "Il link nasconde dove porta davvero: va a «evil.example»."},
      {"https://banca.example@evil.example/", "evil.example", true,
       "Il link nasconde dove porta davvero: va a «evil.example»."},
      {"https://a@b@evil.example/", "x", false, "Il link non è un indirizzo valido."},
      // Schemes.
      {"mailto:anna@x.example", "scrivi", false, std::nullopt},
      {"javascript:alert(1)", "x", false, "Il link usa un tipo di indirizzo non sicuro (javascript)."},
      {"FILE:///etc/passwd", "x", false, "Il link usa un tipo di indirizzo non sicuro (file)."},
      {"/relativo/pagina", "x", false, "Il link non è un indirizzo valido."},
      {"", "", false, "Il link non è un indirizzo valido."},
  };
  for (const auto& c : casi) {
    auto e = VelLink::Controlla(c.destinazione, c.testo);
    EXPECT_EQ(e.Apribile, c.apribile) << c.destinazione << " / " << c.testo;
    // Avviso is optional, so std::nullopt means no warning at all and would not compare equal to
    // an empty string.
    EXPECT_EQ(e.Avviso, c.avviso) << c.destinazione << " / " << c.testo;
    EXPECT_EQ(e.Destinazione, std::string(testo::Trim(c.destinazione))) << c.destinazione;
  }
}

TEST(Link, SembraIndirizzoEStessoDominio) {
  for (const char* s : {"banca.example", "www.banca.example", "https://a-b.c1.example/x?y=1", "http://a.b/"})
    EXPECT_TRUE(VelLink::SembraIndirizzo(s)) << s;
  // Each string breaks one rule: no dot, a blank, an empty label at the middle or the start, a
  // blank in the path, a scheme other than http or https, an underscore, or no host at all.
  for (const char* s : {"banca", "clicca qui", "a..b", ".a.b", "a.b/c d", "ftp://a.b", "a_b.example", "", "https://"})
    EXPECT_FALSE(VelLink::SembraIndirizzo(s)) << s;
  EXPECT_TRUE(VelLink::StessoDominio("WWW.Banca.Example.", "banca.example"));
  EXPECT_TRUE(VelLink::StessoDominio("a.b.banca.example", "www.banca.example"));
  // A shared ending is not enough: the longer name must have a dot right before the shorter one,
  // and here "evil" runs straight into it.
  EXPECT_FALSE(VelLink::StessoDominio("evilbanca.example", "banca.example"));
  EXPECT_FALSE(VelLink::StessoDominio("", "example"));
}

TEST(Link, LinkEnormiHannoUnEsito) {
  const std::string lungo = "https://banca.example/" + std::string(100000, 'a');
  EXPECT_TRUE(VelLink::Controlla(lungo, lungo).Apribile);
  // One label of 50000 letters, then 50001 dots in a row. The empty labels must lead to a plain
  // false, however long the input.
  const std::string punti = std::string(50000, 'a') + "." + std::string(50000, '.');
  EXPECT_FALSE(VelLink::SembraIndirizzo(punti));
  // The host does not match the text, but a mismatch only adds a warning, so the link still counts
  // as openable.
  EXPECT_EQ(VelLink::Controlla("https://" + std::string(100000, 'x') + ".example/", "banca.example").Apribile, true);
}
