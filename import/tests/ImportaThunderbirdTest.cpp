// The Thunderbird import over the real engine and archive, on profiles the tests lay out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"
#include "import/VelImportaThunderbird.h"
#include "import/tests/UccisoDopo.h"
#include "mailstore/archive/OMailTable.h"

using namespace vel;
using vel::prova::BancoPosta;
using vel::prova::UccisoDopo;
namespace fs = std::filesystem;

namespace {

void Scrivi(const fs::path& p, std::string_view testo, bool aggiungi = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | (aggiungi ? std::ios::app : std::ios::trunc)) << testo;
}

// One mbox message; without `id` it has no Message-ID.
std::string Mbox(int i, bool id = true, std::string_view extra = "") {
  std::string m = "From - Sat Mar  2 10:00:00 2024\nX-Mozilla-Status: 0001\nX-Mozilla-Status2: 00000000\n";
  if (id) m += "Message-ID: <m" + std::to_string(i) + "@example.org>\n";
  // Each message its own second: without a Message-ID, the date and the size tell them apart.
  char data[64];
  std::snprintf(data, sizeof data, "Date: Sat, 02 Mar 2024 %02d:%02d:%02d +0100\n", 10 + i / 3600, i / 60 % 60, i % 60);
  m += std::string(data) + "From: a@example.org\nSubject: messaggio " + std::to_string(i) + "\n";
  m += extra;
  m += "\ncorpo " + std::to_string(i) + "\n\n";
  return m;
}

std::string Molti(int da, int a, bool conId = true) {
  std::string s;
  for (int i = da; i < a; ++i) s += Mbox(i, conId);
  return s;
}

int32_t InArchivio(VelPosta& p) { return int32_t(p.Archivio().Tabella().Tutti().size()); }

class ImportaThunderbirdTest : public ::testing::Test {
 protected:
  BancoPosta b;
  VelPosta& p = b.Apri();
  test::CartellaTemporanea tmp;
  fs::path prof = fs::path(tmp.Percorso()) / "profilo";
  fs::path locali = prof / "Mail" / "Local Folders";
  VelImportaThunderbird j{VelPartiImporta::Di(p)};

  VelEsitoTb Importa(const std::vector<std::string>& cartelle, std::function<void(const VelAvanzamentoTb&)> f = {},
                     std::stop_token t = {}, std::optional<std::vector<std::string>> rileggi = std::nullopt) {
    return j.Importa(prof.string(), cartelle, f, t, rileggi);
  }
};

TEST_F(ImportaThunderbirdTest, CancelledAt450ResumesAt400) {
  const std::string inbox = (locali / "Inbox").string();
  Scrivi(inbox, Molti(1, 1001));
  j.IntervalloAvanzamento = std::chrono::milliseconds(0);
  std::stop_source stop;
  int64_t totale = 0;
  auto e = Importa(
      {inbox},
      [&](const VelAvanzamentoTb& a) {
        totale = a.ByteTotali;
        EXPECT_EQ(a.Cartella, "Inbox");
        if (a.Importati == 450) stop.request_stop();
      },
      stop.get_token());
  EXPECT_TRUE(e.Interrotto);
  EXPECT_EQ(e.Importati, 450);
  EXPECT_EQ(totale, int64_t(fs::file_size(inbox)));
  // The resume point is where message 400 begins.
  const std::string tutto = Molti(1, 1001);
  const size_t inizio400 = tutto.find("From - Sat", Molti(1, 400).size());
  EXPECT_EQ(j.Registro().at(inbox), int64_t(inizio400));
  auto e2 = Importa({inbox});
  EXPECT_FALSE(e2.Interrotto);
  EXPECT_EQ(e2.GiaPresenti, 51);
  EXPECT_EQ(e2.Importati, 550);
  EXPECT_EQ(InArchivio(p), 1000);
  // A third run finds the folder done and does not read it; it still counts it.
  auto e3 = Importa({inbox});
  EXPECT_EQ(e3.Cartelle, 1);
  EXPECT_EQ(e3.Importati + e3.GiaPresenti, 0);
  // The folder grows: only the new part is read.
  Scrivi(inbox, Molti(1001, 1011), true);
  auto e4 = Importa({inbox});
  EXPECT_EQ(e4.Importati, 10);
  EXPECT_EQ(e4.GiaPresenti, 0);
  EXPECT_EQ(InArchivio(p), 1010);
}

TEST_F(ImportaThunderbirdTest, CompactedFolderIsReadAgainWithoutDuplicates) {
  const std::string inbox = (locali / "Inbox").string();
  Scrivi(inbox, Molti(1, 301, false));  // no Message-IDs: only the fingerprints recognise them
  EXPECT_EQ(Importa({inbox}).Importati, 300);
  // The client compacts the folder (the first 50 messages go) and new mail arrives.
  Scrivi(inbox, Molti(51, 301, false) + Molti(301, 306, false));
  auto e = Importa({inbox});
  EXPECT_EQ(e.Importati, 5);
  EXPECT_EQ(e.GiaPresenti, 250);
  EXPECT_EQ(InArchivio(p), 305);
  // Compacted again, now larger than the recorded point, which falls inside a message.
  const std::string dopo = Molti(101, 306, false) + Molti(306, 400, false);
  const int64_t punto = j.Registro().at(inbox);
  ASSERT_LT(punto, int64_t(dopo.size()));
  ASSERT_NE(dopo.substr(size_t(punto) - 1, 6), "\nFrom ");
  Scrivi(inbox, dopo);
  auto e2 = Importa({inbox});
  EXPECT_EQ(e2.Importati, 94);
  EXPECT_EQ(e2.GiaPresenti, 205);
  EXPECT_EQ(InArchivio(p), 399);
}

TEST_F(ImportaThunderbirdTest, FlagsLabelsDeletedAndTwoFolders) {
  const std::string inbox = (locali / "Inbox").string(), altra = (locali / "Inbox.sbd" / "Altra").string();
  std::string m = Mbox(1, true, "X-Mozilla-Keys: $label1 nonjunk\nX-Account-Key: account1\n");
  std::string cancellato = Mbox(2);
  cancellato.replace(cancellato.find("X-Mozilla-Status: 0001"), 22, "X-Mozilla-Status: 0009");
  std::string segnato = Mbox(3);
  segnato.replace(segnato.find("X-Mozilla-Status: 0001"), 22, "X-Mozilla-Status: 1007");
  Scrivi(inbox, m + cancellato + segnato);
  Scrivi(altra, Mbox(1));  // the same message in a second folder
  auto e = Importa({inbox, altra});
  EXPECT_EQ(e.Importati, 2);
  EXPECT_EQ(e.EliminatiSaltati, 1);
  EXPECT_EQ(e.GiaPresenti, 1);
  EXPECT_EQ(e.Cartelle, 2);
  const auto tutti = p.Archivio().Tabella().Tutti();
  ASSERT_EQ(tutti.size(), 2u);
  for (const auto& r : tutti) {
    const std::string eml = test::LeggiFile((fs::path(p.Archivio().Radice()) / r.PercorsoRelativo()).string());
    EXPECT_EQ(eml.find("X-Mozilla-"), std::string::npos) << eml;
    EXPECT_EQ(eml.find("X-Account-Key"), std::string::npos);
    EXPECT_EQ(r.Cartella.rfind("Thunderbird/Cartelle locali/Inbox", 0), 0u) << r.Cartella;
    if (r.MessageId == "m1@example.org") {
      EXPECT_EQ(r.Etichette, (std::vector<std::string>{"$label1", "nonjunk"}));
      EXPECT_EQ(r.Flag, OMailFlags::Letto);
    } else {
      EXPECT_EQ(r.Flag, OMailFlags::Letto | OMailFlags::Risposto | OMailFlags::Contrassegnato | OMailFlags::Inoltrato);
    }
  }
  // The deleted message left no fingerprint.
  EXPECT_EQ(j.Impronte().size(), 2u);
}

TEST_F(ImportaThunderbirdTest, MaildirTwiceAndReadAgain) {
  const fs::path md = locali / "md";
  Scrivi(md / "cur" / "1700000000.M1P2.host:2,S", Mbox(1).substr(Mbox(1).find('\n') + 1));
  Scrivi(md / "new" / "1700000001.M2P2.host", Mbox(2, false).substr(Mbox(2).find('\n') + 1));
  Scrivi(md / "cur" / "1700000002.M3P2.host:2,ST", Mbox(3).substr(Mbox(3).find('\n') + 1));
  auto e = Importa({md.string()});
  EXPECT_EQ(e.Importati, 2);
  EXPECT_EQ(e.EliminatiSaltati, 1);
  EXPECT_EQ(j.Registro().at(md.string()), int64_t(fs::file_size(md / "cur" / "1700000000.M1P2.host:2,S") +
                                                  fs::file_size(md / "new" / "1700000001.M2P2.host") +
                                                  fs::file_size(md / "cur" / "1700000002.M3P2.host:2,ST")));
  auto e2 = Importa({md.string()});
  EXPECT_EQ(e2.Importati, 0);
  EXPECT_EQ(e2.GiaPresenti, 2);
  // Read again: the message without Message-ID is known by its fingerprint; one with a Message-ID
  // the archive lacks (removed from it meanwhile) is stored again.
  for (const auto& r : p.Archivio().Tabella().Tutti())
    if (r.MessageId == "m1@example.org") p.Archivio().RimuoviMail(r.Id);
  auto e3 = Importa({md.string()}, {}, {}, std::vector<std::string>{md.string()});
  EXPECT_EQ(e3.Importati, 1);
  EXPECT_EQ(e3.GiaPresenti, 1);
  EXPECT_EQ(InArchivio(p), 2);
}

TEST_F(ImportaThunderbirdTest, EmptyListForgetAndASecondImportAtOnce) {
  bool cambiata = false;
  auto sub = p.PostaCambiata.Iscrivi([&] { cambiata = true; });
  auto e = Importa({});
  EXPECT_EQ(e.Cartelle, 0);
  EXPECT_TRUE(cambiata);
  EXPECT_EQ(e.ToString().rfind("Messaggi importati: 0 da 0 cartelle in ", 0), 0u) << e.ToString();
  j.DimenticaImportazioni();  // nothing there: nothing happens
  const std::string inbox = (locali / "Inbox").string();
  Scrivi(inbox, Molti(1, 3));
  Importa({inbox});
  EXPECT_TRUE(fs::exists(j.FileRegistro()));
  EXPECT_TRUE(fs::exists(j.FileImpronte()));
  // While one import holds "thunderbird.id", a second one fails.
  {
    VelFileStato tiene(j.FileImpronte(), true);
    EXPECT_THROW(Importa({inbox}), std::system_error);
  }
  // Removing the local archive root forgets both state files.
  VelImportaThunderbird::RegistraDimentica(VelPartiImporta::Di(p));
  EXPECT_GE(p.ArchiviLocali().RimuoviArchivioLocaleAsync("Thunderbird", {}), 0);
  EXPECT_FALSE(fs::exists(j.FileRegistro()));
  EXPECT_FALSE(fs::exists(j.FileImpronte()));
  EXPECT_EQ(Importa({inbox}).Importati, 2);
}

TEST(ImportaThunderbird, KilledMidImportThenRerun) {
  test::CartellaTemporanea t;
  const fs::path base = t.Percorso();
  const fs::path archivio = base / "archivio";
  const std::string prof = (base / "profilo").string();
  const std::string inbox = prof + "/Mail/Local Folders/Inbox";
  Scrivi(inbox, Molti(1, 1501, false));
  // Both processes use an engine over the same throwaway profile and archive.
  ::setenv("VELMARIS_PROFILO", (base / "vel").c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  auto motore = [&] {
    return std::make_unique<VelPosta>((base / "accounts.json").string(), archivio.string(),
                                      std::make_shared<VelSegretiDpapi>(base / "segreti"));
  };
  const fs::path stato = archivio / ".omail" / "thunderbird.id";
  const pid_t figlio = ::fork();
  ASSERT_GE(figlio, 0);
  if (figlio == 0) {
    auto q = motore();
    VelImportaThunderbird k(VelPartiImporta::Di(*q));
    k.Importa(prof, {inbox}, nullptr, {});
    ::_exit(0);
  }
  // Killed once some messages are recorded.
  UccisoDopo(figlio, stato, 300);
  auto q = motore();
  VelImportaThunderbird k(VelPartiImporta::Di(*q));
  auto e = k.Importa(prof, {inbox}, nullptr, {});
  EXPECT_FALSE(e.Interrotto);
  // Nothing lost; at most the message in flight (none has a Message-ID) stored twice.
  const int32_t n = InArchivio(*q);
  EXPECT_GE(n, 1500);
  EXPECT_LE(n, 1501);
  q.reset();
  ::unsetenv("VELMARIS_PROFILO");
}

}  // namespace
