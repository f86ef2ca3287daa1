// Files written straight to disk: the same bytes as in memory, and a file whose blocks and B-tree
// pages all lie past 4 GiB (a sparse hole before them), read back whole through 64-bit offsets.
#include <gtest/gtest.h>

#include <fstream>

#include "core/OFile.h"
#include "import/formati/pst/OPstReader.h"
#include "import/formati/pst/tests/PstProva.h"

using namespace vel;
using namespace vel::prova;

namespace {

std::string Dati(size_t n, int k) {
  std::string d(n, '\0');
  for (size_t i = 0; i < n; ++i) d[i] = char((i * 31 + size_t(k)) % 251);
  return d;
}

// A folder of messages made one at a time; every fifth carries an attachment over several blocks.
PstCartellaGen Generata(const std::string& nome, size_t quanti) {
  PstCartellaGen c(nome);
  c.Generati = quanti;
  c.Genera = [](size_t i) {
    PstMessaggioGen m = Posta("Oggetto " + std::to_string(i), "mittente" + std::to_string(i % 3),
                              "Corpo del messaggio " + std::to_string(i));
    if (i % 5 == 0) {
      PstAllegatoGen a;
      a.Props[0x3707] = Testo("dati" + std::to_string(i) + ".bin");
      a.Props[0x3701] = Binario(Dati(20000 + i * 1000, int(i)));
      m.Allegati.push_back(std::move(a));
    }
    return m;
  };
  return c;
}

}  // namespace

TEST(PstFileGrande, SuFileComeInMemoria) {
  test::CartellaTemporanea t;
  PstCartellaGen scritta("Scritta");
  for (int i = 0; i < 12; ++i) scritta.Messaggi.push_back(Generata("x", 12).Genera(size_t(i)));
  for (bool unicode : {true, false})
    for (uint8_t codifica : {uint8_t(0), uint8_t(2)}) {
      PstOpzioni o;
      o.Unicode = unicode;
      o.Codifica = codifica;
      const std::vector<PstCartellaGen> cartelle{scritta, Generata("Generata", 12)};
      const auto f = t.Percorso() / "su-file.pst";
      GeneraPstSuFile(f.string(), o, cartelle);
      const std::string inMemoria = GeneraPst(o, cartelle);
      EXPECT_EQ(OFile::Leggi(f), inMemoria) << unicode << " " << int(codifica);
      // Messages made one at a time are the same file as the same messages listed.
      PstCartellaGen elencata("Generata");
      for (int i = 0; i < 12; ++i) elencata.Messaggi.push_back(Generata("x", 12).Genera(size_t(i)));
      EXPECT_EQ(GeneraPst(o, {scritta, elencata}), inMemoria);
    }
}

TEST(PstFileGrande, BlocchiOltreQuattroGigabyte) {
  test::CartellaTemporanea t;
  if (!TieneBuchi(t.Percorso())) GTEST_SKIP() << "the temporary folder keeps no holes";
  PstOpzioni o;
  o.Codifica = 2;
  o.Buco = (uint64_t(1) << 32) + 4096;
  const auto f = t.Percorso() / "grande.pst";
  GeneraPstSuFile(f.string(), o, {Generata("Prima", 40), Generata("Seconda", 25)});
  ASSERT_GT(std::filesystem::file_size(f), o.Buco);
  // Both B-trees' roots lie past the 32-bit edge.
  std::string testa(512, '\0');
  std::ifstream(f, std::ios::binary).read(testa.data(), 512);
  EXPECT_GT(OPstFile::U64(testa, 224), uint64_t(1) << 32);
  EXPECT_GT(OPstFile::U64(testa, 240), uint64_t(1) << 32);

  OPstReader r(std::make_unique<OPstFile>(f));
  auto radice = r.Cartelle();
  const OPstCartella* utente = r.CartellaUtente(*radice);
  ASSERT_EQ(utente->Figli.size(), 2u);
  size_t letti = 0, allegati = 0;
  for (size_t k = 0; k < 2; ++k) {
    const OPstCartella& c = *utente->Figli[k];
    EXPECT_EQ(c.Nome, k ? "Seconda" : "Prima");
    const auto messaggi = r.Messaggi(c);
    ASSERT_EQ(messaggi.size(), k ? 25u : 40u);
    for (size_t i = 0; i < messaggi.size(); ++i) {
      const auto m = r.Messaggio(messaggi[i]);
      EXPECT_EQ(m->Stringa(0x0037), "Oggetto " + std::to_string(i));
      EXPECT_EQ(m->Stringa(0x1000), "Corpo del messaggio " + std::to_string(i));
      ASSERT_EQ(m->Allegati.size(), i % 5 == 0 ? 1u : 0u);
      if (i % 5 == 0) {
        EXPECT_EQ(m->Allegati[0].Nome(), "dati" + std::to_string(i) + ".bin");
        EXPECT_EQ(m->Allegati[0].Dati, Dati(20000 + i * 1000, int(i)));
        ++allegati;
      }
      ++letti;
    }
  }
  EXPECT_EQ(letti, 65u);
  EXPECT_EQ(allegati, 13u);
}
