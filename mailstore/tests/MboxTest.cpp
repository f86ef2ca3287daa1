/*
 * Feeds mbox text from memory, and one file written by Python, to OMboxReader and checks the
 * messages, byte offsets and errors that come back. Leggi runs a whole text through one reader,
 * while the tests that need the state between two messages drive Prossimo themselves. The reader
 * owns its stream and keeps its place from call to call, so its counters mean something only after
 * the messages have been read. Whatever the line ends of the input, the message data is expected
 * with CRLF.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/OAnnullamento.h"
#include "core/OErrore.h"
#include "core/tests/TestUtil.h"
#include "mailstore/formati/OMboxReader.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// Saltati is asked after Messaggi has run to the end: the count of messages over the limit grows
// during the reading.
std::vector<OMboxMessaggio> Leggi(const std::string& testo, int64_t inizio = 0,
                                  int64_t limite = OMboxReader::kLimitePredefinito, int64_t* saltati = nullptr) {
  OMboxReader r(std::make_unique<std::istringstream>(testo), inizio, limite);
  auto m = r.Messaggi();
  if (saltati) *saltati = r.Saltati();
  return m;
}

// Inside a body a From line separates messages only after an empty line, so "From dentro il testo"
// stays text. Quoting loses one level: >>From becomes >From, while >Fromage is left alone. The
// empty line before a separator is not part of the message, and a last line without a break gets
// one.
TEST(OMboxReader, FineRigheEConfini) {
  const std::string lf =
      "preambolo ignorato\n"
      "From a@b Mon Jan 1 00:00:00 2024\nSubject: uno\n\ncorpo\nFrom dentro il testo\n>From citata\n>>From doppia\n"
      ">Fromage\n\n"
      "From c@d Mon Jan 1 00:00:00 2024\nFrom e@f Mon Jan 1 00:00:00 2024\nSubject: tre\n\nultima";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& testo : {lf, crlf}) {
    auto m = Leggi(testo);
    ASSERT_EQ(m.size(), 2u);  // "From c@d" right before another From line gives no empty message
    // Offsets count the input's own bytes, before line ends are normalised: the preamble takes 19
    // bytes with LF and 20 with CRLF.
    EXPECT_EQ(m[0].Posizione, int64_t(testo.find("From a@b")));
    EXPECT_EQ(m[0].Dati,
              "Subject: uno\r\n\r\ncorpo\r\nFrom dentro il testo\r\nFrom citata\r\n>From doppia\r\n>Fromage\r\n");
    EXPECT_EQ(m[1].Dati, "Subject: tre\r\n\r\nultima\r\n");
  }
  EXPECT_TRUE(Leggi("nessun messaggio\nqui\n").empty());
  EXPECT_TRUE(Leggi("").empty());
}

TEST(OMboxReader, RipresaEMessaggiTroppoGrandi) {
  std::string f;
  std::vector<int64_t> pos;
  for (int i = 0; i < 4; ++i) {
    pos.push_back(int64_t(f.size()));
    f += "From x Mon Jan 1 00:00:00 2024\nSubject: " + std::to_string(i) + "\n\n" +
         (i == 1 ? std::string(5000, 'z') + "\n" : std::string("breve\n")) + "\n";
  }
  auto tutti = Leggi(f);
  ASSERT_EQ(tutti.size(), 4u);
  // A reader started at a stored offset still reports positions from the start of the stream, so
  // they can be stored again.
  auto dalTerzo = Leggi(f, pos[2]);
  ASSERT_EQ(dalTerzo.size(), 2u);
  EXPECT_EQ(dalTerzo[0].Posizione, pos[2]);
  EXPECT_EQ(dalTerzo[0].Dati, tutti[2].Dati);
  int64_t saltati = 0;
  // The second message, with its line of 5000 characters, is over the limit of 1000: it is counted
  // and passed over, and reading goes on with the third.
  auto piccoli = Leggi(f, 0, 1000, &saltati);
  EXPECT_EQ(saltati, 1);
  ASSERT_EQ(piccoli.size(), 3u);
  EXPECT_EQ(piccoli[1].Posizione, pos[2]);
}

TEST(OMboxReader, AnnullamentoAllInizioDelMessaggio) {
  std::string f = "From a\n\nuno\n\nFrom b\n\ndue\n";
  OMboxReader r(std::make_unique<std::istringstream>(f));
  std::stop_source s;
  ASSERT_TRUE(r.Prossimo(s.get_token()));
  // The stop comes while a second message is still there to read, so the exception cannot be
  // confused with the end of the file.
  s.request_stop();
  EXPECT_THROW(r.Prossimo(s.get_token()), OperazioneAnnullata);
}

TEST(OMboxReader, UnaLetturaFallitaEUnErroreDiIO) {
  struct Rotto : std::streambuf {
    // std::istream catches what its buffer throws and by default only sets badbit. The reader has
    // to look at that state, or a failed disk would pass for the end of the file.
    int_type underflow() override { throw std::ios_base::failure("disco"); }
  } rotto;
  OMboxReader r(std::make_unique<std::istream>(&rotto));
  try {
    r.Prossimo();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("lettura del file mbox non riuscita", 0), 0u);
    EXPECT_EQ(GenereDi(e), OGenereErrore::IO);
  }
}

TEST(OMboxReader, PosizioneLetturaCresceABlocchi) {
  std::string f;
  for (int i = 0; i < 3000; ++i) f += "From x\nSubject: " + std::string(600, 'a' + i % 26) + "\n\n";
  OMboxReader r(std::make_unique<std::istringstream>(f));
  ASSERT_TRUE(r.Prossimo());
  // Each message takes 618 bytes, yet the position after the first is a whole buffer: it tells how
  // far the stream was read, not where the message ended.
  EXPECT_EQ(r.PosizioneLettura(), int64_t(OMboxReader::kBuffer));
  while (r.Prossimo()) {
  }
  EXPECT_EQ(r.PosizioneLettura(), int64_t(f.size()));
}

// Python's mailbox module writes the file; every message comes back byte for byte (with CRLF).
TEST(OMboxReader, FileScrittoDaPython) {
  test::CartellaTemporanea dir;
  std::string script = R"PY(
import mailbox, sys, os, email.message
d = sys.argv[1]
mb = mailbox.mbox(os.path.join(d, "posta.mbox"), create=True)
for i in range(25):
    m = email.message.EmailMessage()
    m["From"] = "Mittente %d <m%d@example.org>" % (i, i)
    m["Subject"] = "Prova numero %d àè" % i
    body = "Riga uno del messaggio %d\nFrom a line that needs quoting\n\nFine.\n" % i
    if i % 5 == 0:
        body += "x" * 3000 + "\n"
    m.set_content(body)
    raw = m.as_bytes()
    open(os.path.join(d, "%02d.eml" % i), "wb").write(raw)
    mb.add(m)
mb.flush()
mb.close()
)PY";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(dir / "scrivi.py") << script;
  ASSERT_EQ(std::system(
                ("/usr/bin/python3 '" + (dir / "scrivi.py").string() + "' '" + dir.Percorso().string() + "'").c_str()),
            0);
  auto in = std::make_unique<std::ifstream>(dir / "posta.mbox", std::ios::binary);
  OMboxReader r(std::move(in));
  auto m = r.Messaggi();
  ASSERT_EQ(m.size(), 25u);
  for (size_t i = 0; i < m.size(); ++i) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "%02zu.eml", i);
    std::ifstream f(dir / nome, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string atteso;
    // Python wrote the .eml with LF alone, hence the conversion. The body's From line also has to
    // come back without the > that the mailbox module puts before it.
    for (char c : ss.str()) atteso += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(m[i].Dati, atteso) << i;
  }
}

}  // namespace
