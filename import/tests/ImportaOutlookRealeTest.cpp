// Real Outlook files, not our generator's: a small archive written by Outlook and a 4 KB-page
// OST. ./x install fetches them as test data (build/pst-campioni); without them these tests skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "VelPercorsiProva.h"
#include "engine/tests/Banco.h"
#include "import/VelImportaOutlook.h"
#include "import/formati/pst/OPstEml.h"
#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/OPstFile.h"
#include "import/formati/pst/OPstReader.h"
#include "import/formati/pst/tests/PstProva.h"
#include "import/formati/pst/tests/PstReadpst.h"
#include "import/tests/CartellePst.h"
#include "mailstore/mime/OMailMessage.h"

using namespace vel;
using namespace vel::prova;
namespace fs = std::filesystem;

namespace {

fs::path Campione(const std::string& nome) { return fs::path(VELMARIS_BINARY_DIR) / "pst-campioni" / nome; }

#define SERVE_CAMPIONE(p)                                                            \
  do {                                                                               \
    if (!fs::exists(p)) GTEST_SKIP() << p << " is missing (./x install fetches it)"; \
    if (!ReadpstPresente()) GTEST_SKIP() << "readpst (pst-utils) is not installed";  \
  } while (false)

}  // namespace

// Every folder, message, subject, sender and attachment as Debian's independent reader sees them.
TEST(PstReale, ArchivioLettoComeDaReadpst) {
  const fs::path pst = Campione("enron.pst");
  SERVE_CAMPIONE(pst);
  test::CartellaTemporanea t;
  auto letto = Readpst(pst, t.Percorso() / "readpst");
  ASSERT_FALSE(letto.empty());
  OPstReader reader(std::make_unique<OPstFile>(pst));
  auto radice = reader.Cartelle();
  const std::string cima = letto.begin()->first.substr(0, letto.begin()->first.find('/'));
  size_t messaggi = 0, allegati = 0, corpi = 0;
  std::set<std::string> nostre, loro;
  for (const auto& [dir, m] : letto)
    if (!m.empty()) loro.insert(dir);
  for (const OPstCartella* c : radice->Tutte()) {
    auto ids = reader.Messaggi(*c);
    if (ids.empty()) continue;
    std::string dir = cima;
    for (size_t k = 1; k < c->Percorso().size(); ++k) dir += "/" + c->Percorso()[k];
    nostre.insert(dir);
    const auto& loroMsgs = letto[dir];
    ASSERT_EQ(loroMsgs.size(), ids.size()) << dir;
    for (size_t k = 0; k < ids.size(); ++k) {
      auto m = reader.Messaggio(ids[k]);
      ASSERT_TRUE(m) << dir << " " << k;
      auto nostro = OMailMessage::Analizza(OPstEml::Eml(*m));
      auto suo = OMailMessage::Analizza(loroMsgs[k]);
      SCOPED_TRACE(dir + ": " + suo.Oggetto);
      EXPECT_EQ(nostro.Oggetto, suo.Oggetto);
      EXPECT_EQ(nostro.Da.has_value(), suo.Da.has_value());
      if (nostro.Da && suo.Da) {
        EXPECT_EQ(nostro.Da->Nome, suo.Da->Nome);
      }
      // Outlook's bodies have CRLF lines, which we keep and readpst turns into LF.
      auto senzaFine = [](std::optional<std::string> t) {
        std::string x = t.value_or("");
        std::erase(x, '\r');
        while (!x.empty() && x.back() == '\n') x.pop_back();
        return x;
      };
      EXPECT_TRUE(senzaFine(nostro.Testo) == senzaFine(suo.Testo));
      corpi += !senzaFine(nostro.Testo).empty();
      // Attachments by name (readpst lists them last first).
      std::multiset<std::string> nostriNomi, suoiNomi;
      for (const auto& a : nostro.Allegati) nostriNomi.insert(a.Nome);
      for (const auto& a : suo.Allegati)
        if (a.Nome != "rtf-body.rtf") suoiNomi.insert(a.Nome);  // readpst's own copy of the RTF body
      EXPECT_EQ(nostriNomi, suoiNomi);
      allegati += nostro.Allegati.size();
      ++messaggi;
    }
  }
  EXPECT_EQ(nostre, loro);
  EXPECT_GT(messaggi, 50u);
  EXPECT_GT(allegati, 0u);
  EXPECT_GT(corpi, messaggi / 2);
}

// The whole job on it: everything stored once, a second run stores nothing.
TEST(PstReale, ArchivioImportatoUnaVoltaSola) {
  const fs::path pst = Campione("enron.pst");
  SERVE_CAMPIONE(pst);
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelImportaOutlook j(VelPartiImporta::Di(p));
  const auto contenuto = j.Contenuto(pst);
  const auto esito = j.Importa(pst, TutteLeCartelle(contenuto), nullptr, {});
  EXPECT_EQ(esito.Errori, 0);
  EXPECT_GT(esito.Importati, 50);
  EXPECT_FALSE(esito.Interrotto);
  size_t nellArchivio = 0;
  p.Archivio().Tabella().PerOgniFissi([&](const OMailFissi&) { ++nellArchivio; });
  EXPECT_EQ(nellArchivio, size_t(esito.Importati));
  const auto seconda = j.Importa(pst, TutteLeCartelle(j.Contenuto(pst)), nullptr, {});
  EXPECT_EQ(seconda.Importati, 0);
  EXPECT_EQ(seconda.Errori, 0);
}

// Outlook 2013's OST pages are not read: said so, never misread.
TEST(PstReale, OstConPagineDa4KbDettoChiaro) {
  const fs::path ost = Campione("pstextractortest@outlook.com.ost");
  if (!fs::exists(ost)) GTEST_SKIP() << ost << " is missing (./x install fetches it)";
  try {
    OPstFile f(ost);
    FAIL() << "read as if it were an older file";
  } catch (const OPstException& e) {
    EXPECT_NE(std::string(e.what()).find("4 KB"), std::string::npos) << e.what();
  }
}
