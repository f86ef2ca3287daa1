// Local archives, emptying and the export on a real archive: which names count, what a removal
// takes and forgets, and that the export waits for the engine lock.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "core/OAnnullamento.h"
#include "engine/tests/Banco.h"
#include "protocols/imap/sync/OImapSync.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

// Runs the local-archive service against a real archive in a throwaway profile that holds one
// saved account. The tests store messages or create folders, call the service, and then compare
// its return value with what is left in the table, on disk and in the queue of pending actions. A
// counter of change events tells a call that altered something from one that did nothing. The
// export test uses two threads, and its takes and releases of the engine lock must stay paired or
// the export never gets its turn.
constexpr const char* kR = "io@prova.test";

class ArchiviLocali : public ::testing::Test {
 public:
  void SetUp() override {
    p = &b.ApriConAccount(kR);
    iscrizione = p->PostaCambiata.Iscrivi([this] { ++eventi; });
  }
  int32_t Mail(const std::string& radice, std::vector<std::string> livelli, uint32_t uid = 0,
               const std::string& id = "") {
    std::string m =
        "From: a@b\r\nSubject: s\r\n" + (id.empty() ? std::string() : "Message-ID: " + id + "\r\n") + "\r\nx\r\n";
    return p->Archivio().Salva(radice, livelli, m, uid, OMailFlags::Nessuno, false, {}).Id;
  }
  // Marks a folder with a server-side use by writing its state file. The file goes inside the
  // folder's own directory, so callers create the folder first.
  void Uso(const std::string& chiave, const std::string& uso) {
    OImapSync::Stato s;
    s.Uso = uso;
    OImapSync::ScriviStato(p->Archivio().PercorsoAssoluto(chiave) + "/.omailimap", s);
  }

  BancoPosta b;
  VelPosta* p = nullptr;
  // A running total over the whole test, so checks take its value just before a call and compare
  // the difference.
  int eventi = 0;
  // Declared last and therefore destroyed first, before the counter its callback increments and
  // before the engine it came from.
  VelIscrizione iscrizione;
};

}  // namespace

TEST_F(ArchiviLocali, QualiNomiSonoArchiviLocali) {
  Mail("Thunderbird", {"Posta"});
  Mail(kR, {"INBOX"});
  // Creates this root in the archive, so the false expected for it below comes from the match with
  // the account's address and not from an absent folder.
  p->Archivio().Cartella("IO@PROVA.TEST", {"X"});
  struct Caso {
    const char* nome;
    bool locale;
  } casi[] = {{"Thunderbird", true},
              {"thunderbird", false},  // no such directory
              {kR, false},
              {"IO@PROVA.TEST", false},  // an account's root in any case
              {"Thunderbird/Posta", false},
              {"", false},
              {".", false},
              {"..", false},
              {".omail", false},
              {"Nessuno", false}};
  for (const auto& c : casi) EXPECT_EQ(p->ArchiviLocali().ArchivioLocale(c.nome), c.locale) << c.nome;
}

TEST_F(ArchiviLocali, RimozioneContaEDimentica) {
  Mail("Thunderbird", {"Posta"});
  Mail("Thunderbird", {"Posta", "Sotto"});
  int32_t resta = Mail(kR, {"INBOX"});
  int dimenticato = 0;
  // Registered in another case than the folder's name: the callback must still run when
  // "Thunderbird" is removed.
  p->ArchiviLocali().RegistraDimentica("THUNDERBIRD", [&] { ++dimenticato; });
  EXPECT_EQ(p->ArchiviLocali().MailInArchivioLocale("Thunderbird"), 2);
  // A refusal gives -1, which keeps it apart from the 0 returned for an archive that existed but
  // held no mail.
  for (const char* rifiutato : {"..", ".", ".omail", kR, "Thunderbird/Posta", "Assente"})
    EXPECT_EQ(p->ArchiviLocali().RimuoviArchivioLocaleAsync(rifiutato, {}), -1) << rifiutato;
  EXPECT_EQ(dimenticato, 0);
  // The 2 counts the message in Posta and the one in its subfolder Sotto.
  EXPECT_EQ(p->ArchiviLocali().RimuoviArchivioLocaleAsync("Thunderbird", {}), 2);
  EXPECT_EQ(dimenticato, 1);
  EXPECT_FALSE(fs::exists(p->Archivio().PercorsoAssoluto("Thunderbird")));
  EXPECT_TRUE(p->Archivio().Tabella().Trova(resta));
  EXPECT_TRUE(fs::is_directory(fs::path(p->Archivio().Radice()) / ".omail"));
  // An empty one still forgets, logs and raises the event.
  p->Archivio().Cartella("RSS", {"Notizie"});
  int feed = 0;
  p->ArchiviLocali().RegistraDimentica("rss", [&] { ++feed; });
  const int prima = eventi;
  EXPECT_EQ(p->ArchiviLocali().RimuoviArchivioLocaleAsync("RSS", {}), 0);
  EXPECT_EQ(feed, 1);
  EXPECT_EQ(eventi, prima + 1);
}

TEST_F(ArchiviLocali, SvuotabileESvuota) {
  for (const char* c : {"Cestino", "junk e-mail", "Varie"}) p->Archivio().Cartella("Outlook", {c});
  p->Archivio().Cartella(kR, {"Rifiuti"});
  p->Archivio().Cartella(kR, {"Spazzatura"});
  Uso(std::string(kR) + "/Spazzatura", "\\Junk");
  p->Archivio().Cartella("Outlook", {"Scelta"});
  Uso("Outlook/Scelta", "\\Trash");
  p->AlberoCartelle().ScegliCartellaSpeciale(std::string(kR) + "/Rifiuti", "\\Trash");
  struct Caso {
    std::string chiave;
    // 1 goes with trash folders, 2 with junk and 0 with what may not be emptied, account and
    // archive roots included. The cases reach 1 and 2 by folder name, by the use in the state file
    // and by the user's own choice.
    int32_t svuotabile;
  } casi[] = {{"Outlook/Cestino", 1},
              {"Outlook/junk e-mail", 2},
              {"Outlook/Varie", 0},
              {"Outlook/Scelta", 1},
              {std::string(kR) + "/Rifiuti", 1},
              {std::string(kR) + "/Spazzatura", 2},
              {"Outlook", 0},
              {kR, 0}};
  for (const auto& c : casi) EXPECT_EQ(p->ArchiviLocali().Svuotabile(c.chiave), c.svuotabile) << c.chiave;

  const std::string cestino = std::string(kR) + "/Rifiuti";
  int32_t a = Mail(kR, {"Rifiuti"}, 7), c = Mail(kR, {"Rifiuti"}, 0), sotto = Mail(kR, {"Rifiuti", "Sotto"}, 8);
  p->Operazioni().Sposta({Mail(kR, {"Spazzatura"})}, cestino);  // an undo waiting
  // Messages a and c plus the one just moved in make 3; the one in Sotto is left out.
  EXPECT_EQ(p->ArchiviLocali().MailDirette(cestino), 3);
  EXPECT_EQ(p->ArchiviLocali().SvuotaCartella(cestino), 3);
  EXPECT_FALSE(p->Archivio().Tabella().Trova(a));
  EXPECT_FALSE(p->Archivio().Tabella().Trova(c));
  EXPECT_TRUE(p->Archivio().Tabella().Trova(sotto));  // the subfolder keeps its own
  // The waiting undo would bring back a message that no longer exists, so emptying drops it.
  EXPECT_EQ(p->Operazioni().DaAnnullare(), std::nullopt);
  bool elimina7 = false;
  // Searches the whole queue instead of one position, because only the server-side deletion of uid
  // 7 matters here.
  for (const auto& az : p->Archivio().Azioni().Tutte())
    elimina7 = elimina7 || (az.Tipo == OMailTipoAzione::Elimina && az.Uid == 7 && az.Cartella == cestino);
  EXPECT_TRUE(elimina7);
  const int prima = eventi;
  // Emptying a folder with no direct mail returns 0 and stays silent, even though Sotto still
  // holds a message.
  EXPECT_EQ(p->ArchiviLocali().SvuotaCartella(cestino), 0);
  EXPECT_EQ(eventi, prima);
  EXPECT_THROW(p->ArchiviLocali().SvuotaCartella("../fuori"), std::exception);
}

TEST_F(ArchiviLocali, MessageId) {
  Mail(kR, {"INBOX"}, 0, "<uno@x.example>");
  Mail(kR, {"INBOX"}, 0, "");
  auto presenti = p->ArchiviLocali().MessageIdPresenti();
  // Ids are kept without angle brackets, and the message stored without the header adds no empty
  // entry.
  EXPECT_EQ(presenti, (std::unordered_set<std::string>{"uno@x.example"}));
  struct Caso {
    const char* dato;
    const char* bare;
  } casi[] = {{"  <uno@x.example>  ", "uno@x.example"},
              {"uno@x.example", "uno@x.example"},
              {"", ""},
              {"   ", ""},
              {"< a@b >", "a@b"},
              {"x <a@b> <c@d>", "a@b"},
              {"<senza-fine", "<senza-fine"},
              {"fine> <", "fine> <"}};
  // The first complete <...> pair wins and its content is trimmed, so "x <a@b> <c@d>" gives "a@b".
  // Without an opening bracket followed by a closing one, as in "fine> <", the text comes back as
  // it is.
  for (const auto& c : casi) EXPECT_EQ(VelArchiviLocali::NormalizzaMessageId(c.dato), c.bare) << c.dato;
}

TEST_F(ArchiviLocali, EsportazioneAspettaIlBloccoDelMotore) {
  Mail(kR, {"INBOX"});
  VelPercorsiBackup percorsi;
  percorsi.Archivio = p->Archivio().Radice();
  percorsi.FileImpostazioni = (b.dir / "impostazioni.json").string();
  percorsi.FileAccount = b.FileAccount();
  percorsi.Calendari = (b.dir / "calendari").string();
  percorsi.CartellaDati = b.dir.string();
  fs::create_directories(percorsi.Calendari);
  const std::string file = (b.dir / "tutto.zip").string();
  ASSERT_TRUE(p->ProvaBloccoMotore());  // a cycle holds the lock
  // Signals that the second thread is running, so the 300 ms below measure the export's wait and
  // not the thread's start.
  std::promise<void> partito;
  auto esito = std::async(std::launch::async, [&] {
    partito.set_value();
    return p->ArchiviLocali().EsportaTuttoAsync(file, percorsi, nullptr, {});
  });
  partito.get_future().wait();
  // Must not become an ASSERT: returning here would destroy the future, whose destructor waits for
  // the export while this thread still holds the lock.
  EXPECT_EQ(esito.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(file));
  p->RilasciaBloccoMotore();
  auto info = esito.get();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(info.Mail, 1);
  EXPECT_TRUE(p->ProvaBloccoMotore());  // released after writing
  p->RilasciaBloccoMotore();

  // A cancelled wait writes nothing.
  ASSERT_TRUE(p->ProvaBloccoMotore());
  std::stop_source ferma;
  // Requested before the call, since this same thread holds the lock and an uncancelled export
  // would wait for it forever.
  ferma.request_stop();
  EXPECT_THROW(p->ArchiviLocali().EsportaTuttoAsync(file + ".2", percorsi, nullptr, ferma.get_token()),
               OperazioneAnnullata);
  EXPECT_FALSE(fs::exists(file + ".2"));
  p->RilasciaBloccoMotore();
}
