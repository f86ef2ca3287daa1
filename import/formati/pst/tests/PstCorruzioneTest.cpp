// Damaged files: whatever the damage, the reader fails only with its own error.
#include <gtest/gtest.h>

#include <random>
#include <typeinfo>

#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/fuzz/PstFuzzFile.h"
#include "import/formati/pst/tests/PstProva.h"

using namespace vel;
using namespace vel::prova;

namespace {

// A small file with a subfolder, recipients, attachments and an embedded message.
std::string FileCompleto(bool unicode) {
  PstCartellaGen in("Posta in arrivo"), sotto("Progetti");
  PstMessaggioGen m = Posta("Con allegati", "anna", "corpo del messaggio");
  PstProps cc;
  cc[0x0C15] = I32(2);
  cc[0x3001] = Testo("Copia");
  cc[0x39FE] = Testo("copia@example.org");
  m.Destinatari.push_back(cc);
  PstAllegatoGen a;
  a.Props[0x3707] = Testo("primo.txt");
  a.Props[0x3701] = Binario(std::string(300, 'a'));
  m.Allegati.push_back(a);
  PstAllegatoGen emb;
  emb.Incorporato = std::make_shared<PstMessaggioGen>(Posta("dentro", "bruno", "b"));
  m.Allegati.push_back(emb);
  in.Messaggi.push_back(m);
  sotto.Messaggi.push_back(Posta("Secondo", "carla", "c"));
  in.Figli = {sotto};
  PstOpzioni o;
  o.Unicode = unicode;
  return GeneraPst(o, {in});
}

// Opens the file and walks it as the import does; gives the text of any failure that is not the
// reader's own error, empty when there is none.
std::string Estraneo(const std::filesystem::path& p) {
  try {
    OPstReader r(std::make_unique<OPstFile>(p));
    fuzz::Percorri(r);
  } catch (const OPstException&) {
  } catch (const std::exception& e) {
    return std::string(typeid(e).name()) + ": " + e.what();
  }
  return {};
}

// Where a heap-on-node block of the given client kind starts (signature at its third byte).
std::vector<size_t> BlocchiHeap(const std::string& f, char tipo) {
  std::vector<size_t> out;
  for (size_t i = 564; i + 4 <= f.size(); ++i)
    if (f[i + 2] == '\xEC' && f[i + 3] == tipo) out.push_back(i);
  return out;
}

}  // namespace

TEST(PstCorruzione, TroncatoOAlteratoDaSoloErroriDelLettore) {
  test::CartellaTemporanea t;
  for (bool unicode : {true, false}) {
    SCOPED_TRACE(unicode ? "unicode" : "ansi");
    const std::string sano = FileCompleto(unicode);
    ASSERT_EQ(Estraneo(ScriviIn(t, "sano.pst", sano)), "");
    const size_t nbt = unicode ? OPstFile::U64(sano, 224) : OPstFile::U32(sano, 188);
    const size_t bbt = unicode ? OPstFile::U64(sano, 240) : OPstFile::U32(sano, 196);

    struct Zona {
      std::string Nome;
      std::vector<size_t> Inizi;
      size_t Lunghezza;
    };
    const std::vector<Zona> zone = {
        {"intestazione", {0}, 564},
        {"pagine del B-tree", {nbt, bbt}, 512},
        {"heap", BlocchiHeap(sano, '\xBC'), 64},
        {"contesti di proprietà", BlocchiHeap(sano, '\xBC'), 256},
        {"tabelle", BlocchiHeap(sano, '\x7C'), 256},
        {"tutto il file", {0}, sano.size()},
    };
    std::vector<std::string> falle;
    std::mt19937 caso(20261228);
    for (const Zona& z : zone) {
      ASSERT_FALSE(z.Inizi.empty()) << z.Nome;
      for (int prova = 0; prova < 300; ++prova) {
        std::string f = sano;
        const size_t inizio = z.Inizi[caso() % z.Inizi.size()];
        const size_t fino = std::min(f.size(), inizio + z.Lunghezza);
        const int quanti = 1 + int(caso() % 4);
        for (int k = 0; k < quanti; ++k) f[inizio + caso() % (fino - inizio)] = char(caso());
        std::string e = Estraneo(ScriviIn(t, "alterato.pst", f));
        if (!e.empty()) falle.push_back(z.Nome + " #" + std::to_string(prova) + " " + e);
      }
    }
    for (size_t lunghezza : {size_t(0), size_t(4), size_t(563), size_t(564), size_t(1000), sano.size() / 2, nbt + 100,
                             bbt + 100, sano.size() - 1}) {
      std::string e = Estraneo(ScriviIn(t, "tronco.pst", sano.substr(0, std::min(lunghezza, sano.size()))));
      if (!e.empty()) falle.push_back("troncato a " + std::to_string(lunghezza) + " " + e);
    }
    EXPECT_TRUE(falle.empty()) << falle.size() << " fallimenti, il primo: " << (falle.empty() ? "" : falle[0]);
  }
}
