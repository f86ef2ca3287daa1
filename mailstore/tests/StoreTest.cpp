/*
 * Checks a mail archive on disk from end to end: a store is opened over a temporary directory,
 * messages are saved, and the returned records are compared with the table, the search index and
 * the files under the root. A save leaves an .eml file in an account/folder directory, a record in
 * .omail/tabella.log and entries in the index, and the tests follow these through moves, renames,
 * deletions and restarts. Several tests close a store by ending its scope, change files by hand
 * and open a new store on the same root, so those scopes and their order matter. The later tests
 * cover interruption, date searches and message analysis done apart from the save.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "ArchivioTestUtil.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "mailstore/archive/OFolderName.h"
#include "mailstore/archive/OMailStore.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {
// Later tests search for "saluti" and "ciao" and count the hits, so these words must stay. The
// message must also stay without an attachment, because the first test expects the store to drop
// that flag.
const std::string kSemplice =
    prova::Messaggio("Mario <mario@x.it>", "Luigi <luigi@y.it>, anna@z.it", "Saluti", "ciao a tutti");
// "conto" occurs only in the attachment's file name, so a search that finds it proves that
// attachment names are indexed.
const std::string kConAllegato = prova::Messaggio("a@x.it", "b@y.it", "Documento", "vedi allegato", "conto.pdf");
}  // namespace

TEST(Store, SaveCreatesFoldersAndRecord) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  // The labels show the clean-up rules: " a " is trimmed to "a", "A" is dropped as a repeat that
  // differs only in case, "" is dropped, and "b" stays, which leaves {"a", "b"}.
  auto r = s.Salva("Lavoro", {"Posta in arrivo"}, kSemplice, 42, OMailFlags::Letto | OMailFlags::Allegati, true,
                   std::vector<std::string>{" a ", "A", "", "b"});
  EXPECT_EQ(r.Cartella, "Lavoro/Posta in arrivo");
  EXPECT_EQ(OFolderName::LeggiOriginale(c / "Lavoro"), "Lavoro");
  EXPECT_EQ(OFolderName::LeggiOriginale(c / "Lavoro/Posta in arrivo"), "Posta in arrivo");
  EXPECT_EQ(r.Flag, OMailFlags::Letto);  // no attachment: the bit is cleared
  EXPECT_EQ(r.Etichette, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.Uid, 42u);
  EXPECT_EQ(r.Da, "Mario <mario@x.it>");
  EXPECT_EQ(r.Oggetto, "Saluti");
  EXPECT_EQ(r.A, "Luigi <luigi@y.it>, anna@z.it");
  EXPECT_EQ(r.Dimensione, int64_t(kSemplice.size()));
  EXPECT_EQ(s.Leggi(r.Id), kSemplice);
  // The record handed back must equal the stored one, so corrections such as the cleared flag and
  // the tidied labels have to reach the table too.
  EXPECT_EQ(*s.Tabella().Trova(r.Id), r);
  // The caller passes only Letto here. The store adds Allegati from the message content, the
  // opposite of the correction checked above.
  auto a = s.Salva("Lavoro", {"Posta in arrivo"}, kConAllegato, 0, OMailFlags::Letto, false, std::nullopt);
  EXPECT_EQ(a.Flag, OMailFlags::Letto | OMailFlags::Allegati);
  EXPECT_EQ(s.Indice().Cerca(OMailQuery::Analizza("ha:allegato conto"), 10), (std::vector<int32_t>{a.Id}));
  try {
    s.Leggi(999);
    FAIL();
  } catch (const OMailNonInArchivio& e) {
    EXPECT_STREQ(e.what(), "mail 999 non in archivio");
  }
}

TEST(Store, FoldersThatClashByCase) {
  test::CartellaTemporanea c;
  fs::create_directories(c / "Acct/inbox");  // made by hand, no .omailfolder
  OMailStore s(c.Percorso());
  // "Inbox" differs from the existing "inbox" only by case, so it gets its own directory with the
  // suffix %!2. An exact match, as on the next call, reuses the directory even without a marker
  // file.
  EXPECT_EQ(s.Cartella("Acct", {"Inbox"}), "Acct/Inbox%!2");
  EXPECT_EQ(s.Cartella("Acct", {"inbox"}), "Acct/inbox");
  EXPECT_EQ(s.Cartella("Acct", {"INBOX"}), "Acct/INBOX%!3");
  // A repeat of the first request must find the directory already made for "Inbox" and not take a
  // fresh suffix such as %!4.
  EXPECT_EQ(s.Cartella("Acct", {"Inbox"}), "Acct/Inbox%!2");
  EXPECT_THROW(s.Cartella("Acct", {""}), OArchivioException);
}

TEST(Store, HostileFolderNamesStayInsideTheArchive) {
  test::CartellaTemporanea c;
  // The root sits one level below the temporary directory, so a folder created one step too high
  // would show up beside "archivio" and break the count of 1 below.
  std::string radice = c / "archivio";
  OMailStore s(radice);
  // Logical names from servers are escaped, whatever they hold.
  for (std::string nome : {"..", ".", "../../etc", "/etc/passwd", "a/../../b", ".omail", ".OMAIL", "\\..\\x"}) {
    auto r = s.Salva(nome, {nome}, kSemplice, 0, OMailFlags::Nessuno, true, std::nullopt);
    // weakly_canonical resolves dot-dot and links even when the end of the path is missing. The
    // slash added to the root in the next check keeps a sibling such as "archivio2" from passing
    // as a path inside it.
    std::string p = fs::weakly_canonical(radice + "/" + r.PercorsoRelativo()).string();
    EXPECT_TRUE(p.starts_with(fs::weakly_canonical(radice).string() + "/")) << nome << " -> " << p;
    EXPECT_FALSE(r.Cartella.starts_with(".omail")) << nome;
    // Escaping has to be reversible: the first path component, cut at the first slash, must decode
    // to exactly the name that was given.
    EXPECT_EQ(OFolderName::FromFs(r.Cartella.substr(0, r.Cartella.find('/'))), nome);
  }
  EXPECT_EQ(fs::directory_iterator(c.Percorso()) == fs::directory_iterator(), false);
  EXPECT_EQ(std::distance(fs::directory_iterator(c.Percorso()), fs::directory_iterator()), 1);  // only "archivio"
  // Relative paths from callers are checked before anything moves or goes.
  auto r = s.Salva("Acct", {"INBOX"}, kSemplice, 0, OMailFlags::Nessuno, true, std::nullopt);
  fs::create_directories(c / "fuori");
  prova::Scrivi(c / "fuori/prezioso.txt", "x");
  // Covers parent steps, absolute paths, empty and dot components, the store's own .omail
  // directory, a backslash, a control character and the empty path. The new name "nuovo" is plain,
  // so a refused rename can only come from the path.
  for (std::string cattivo :
       std::vector<std::string>{"..", "../fuori", "Acct/../../fuori", "/tmp", "Acct//INBOX", "Acct/./INBOX", ".omail",
                                ".omail/indice", "Acct\\..", std::string("Acct/\x01"), ""}) {
    EXPECT_THROW(s.Sposta(r.Id, cattivo, 0), OArchivioException) << cattivo;
    EXPECT_THROW(s.EliminaCartella(cattivo), OArchivioException) << cattivo;
    EXPECT_THROW(s.RinominaCartella(cattivo, "nuovo"), OArchivioException) << cattivo;
  }
  // A directory link inside the tree that leads outside is refused too.
  fs::create_directory_symlink(c / "fuori", radice + "/Acct/link");
  // The text of this path is plain, so only looking at the link on disk reveals that it leaves the
  // root. A check of the string alone would let the deletion reach prezioso.txt.
  EXPECT_THROW(s.EliminaCartella("Acct/link"), OArchivioException);
  EXPECT_THROW(s.Sposta(r.Id, "Acct/link", 0), OArchivioException);
  EXPECT_TRUE(fs::exists(c / "fuori/prezioso.txt"));
  EXPECT_EQ(s.Leggi(r.Id), kSemplice);
}

TEST(Store, LongFolderNamesWork) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  // Both names are 300 characters, above the 255 bytes that common file systems allow for one
  // name, and they differ only in the last character. Shortening by plain truncation would put
  // them in the same directory.
  std::string lungo(300, 'L'), lungo2 = std::string(299, 'L') + "M";
  auto a = s.Salva("Acct", {lungo}, kSemplice, 0, OMailFlags::Nessuno, true, std::nullopt);
  auto b = s.Salva("Acct", {lungo2}, kSemplice, 0, OMailFlags::Nessuno, true, std::nullopt);
  auto a2 = s.Salva("Acct", {lungo}, kSemplice, 0, OMailFlags::Nessuno, true, std::nullopt);
  EXPECT_EQ(a.Cartella, a2.Cartella);
  EXPECT_NE(a.Cartella, b.Cartella);
  // The full logical name must survive even though the directory name cannot hold it.
  EXPECT_EQ(OFolderName::LeggiOriginale(s.PercorsoAssoluto(a.Cartella)), lungo);
  auto nuovo = s.RinominaCartella(a.Cartella, std::string(280, 'N'));
  EXPECT_EQ(OFolderName::LeggiOriginale(s.PercorsoAssoluto(nuovo)), std::string(280, 'N'));
  EXPECT_EQ(s.Leggi(a.Id), kSemplice);
}

TEST(Store, IdsResumeAboveTheTable) {
  test::CartellaTemporanea c;
  int32_t ultimo;
  {
    OMailStore s(c.Percorso());
    for (int i = 0; i < 70; ++i) ultimo = s.Salva("A", {"B"}, kSemplice, 0, OMailFlags::Nessuno, true, std::nullopt).Id;
  }
  // The counter file is missing, too low or unreadable in turn. The new id must still be above the
  // highest one used, or a save would reuse the number of an existing message.
  for (const char* nextId : {"", "1", "garbage"}) {
    if (*nextId) prova::Scrivi(c / ".omail/next.id", nextId);
    else fs::remove(c / ".omail/next.id");
    OMailStore s(c.Percorso());
    auto r = s.Salva("A", {"B"}, kSemplice, 0, OMailFlags::Nessuno, true, std::nullopt);
    EXPECT_GT(r.Id, ultimo) << nextId;
    ultimo = r.Id;
    // Seventy messages plus one for each pass so far: 71 after "", 72 after "1" and 73 after
    // "garbage".
    EXPECT_EQ(s.Tabella().Conteggio(), 71 + (std::string(nextId) == "" ? 0 : std::string(nextId) == "1" ? 1 : 2));
  }
  // A file without record is not overwritten either.
  prova::Scrivi(c / "A/B/1000.eml", "non toccare");
  // The counter points exactly at the number of the stray file, so the save has to notice the file
  // itself, as no record in the table mentions 1000.
  prova::Scrivi(c / ".omail/next.id", "1000");
  OMailStore s(c.Percorso());
  auto r = s.Salva("A", {"B"}, kSemplice, 0, OMailFlags::Nessuno, true, std::nullopt);
  EXPECT_NE(r.Id, 1000);
  EXPECT_EQ(prova::Leggi(c / "A/B/1000.eml"), "non toccare");
}

TEST(Store, HeadersRead) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  std::string testa;
  // Ten lines of 36 bytes and two of 37 make 434 bytes of headers. A limit of 100 therefore cuts
  // inside the third line, while 100000 reaches past the blank line and must still stop before it.
  for (int i = 0; i < 12; ++i) testa += "X-Campo-" + std::to_string(i) + ": valore abbastanza lungo\r\n";
  std::string msg = testa + "\r\ncorpo";
  auto r = s.Salva("A", {"B"}, msg, 0, OMailFlags::Nessuno, true, std::nullopt);
  EXPECT_EQ(s.LeggiIntestazioni(r.Id, 100), msg.substr(0, 100));
  EXPECT_EQ(s.LeggiIntestazioni(r.Id, 100000), testa);
  // A message that opens with the blank line has no headers, so the result is empty and not the
  // body.
  auto v = s.Salva("A", {"B"}, "\r\nsolo corpo", 0, OMailFlags::Nessuno, true, std::nullopt);
  EXPECT_EQ(s.LeggiIntestazioni(v.Id, 1000), "");
  // Without a blank line the whole text counts as headers, and a bare line feed is kept as it is.
  auto t = s.Salva("A", {"B"}, "Subject: x\n", 0, OMailFlags::Nessuno, true, std::nullopt);
  EXPECT_EQ(s.LeggiIntestazioni(t.Id, 1000), "Subject: x\n");
}

TEST(Store, MoveNeverReplacesAFileAlreadyThere) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  auto r = s.Salva("Acct", {"Old"}, kSemplice, 5, OMailFlags::Letto, true, std::nullopt);
  std::string dest = s.Cartella("Acct", {"Archivio"});
  // The moved message keeps its file name, so a file with that name in the target folder is a
  // certain collision.
  fs::path occupato = c / ("Acct/Archivio/" + r.NomeFile());
  std::ofstream(occupato) << "altro";
  EXPECT_THROW(s.Sposta(r.Id, dest, 77), std::system_error);
  EXPECT_EQ(prova::Leggi(occupato), "altro");
  // The record must still name the old folder after the failure. Had it been changed before the
  // file move succeeded, the id would now lead to the other file's content.
  EXPECT_EQ(s.Tabella().Trova(r.Id)->Cartella, "Acct/Old");
  EXPECT_EQ(s.Leggi(r.Id), kSemplice);
}

TEST(Store, MoveRenameDelete) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  auto r = s.Salva("Acct", {"Old"}, kSemplice, 5, OMailFlags::Letto, true, std::nullopt);
  // This message lies in a subfolder of Old, so the rename below has to rewrite the paths of
  // nested records as well.
  auto r2 = s.Salva("Acct", {"Old", "2024"}, kSemplice, 6, OMailFlags::Nessuno, true, std::nullopt);
  // "Old2" begins with the text "Old" but is a sibling. Matching folders by bare prefix, without
  // the slash, would drag this message into the rename and then into the deletion.
  auto r3 = s.Salva("Acct", {"Old2"}, kSemplice, 7, OMailFlags::Nessuno, true, std::nullopt);
  EXPECT_EQ(s.Sposta(r.Id, "Acct/Old", 99), r);  // same folder: unchanged, uid not applied
  std::string dest = s.Cartella("Acct", {"Archivio"});
  auto m = s.Sposta(r.Id, dest, 77);
  EXPECT_EQ(m.Cartella, "Acct/Archivio");
  EXPECT_EQ(m.Uid, 77u);
  EXPECT_EQ(s.Leggi(r.Id), kSemplice);
  EXPECT_FALSE(fs::exists(c / ("Acct/Old/" + r.NomeFile())));
  fs::create_directories(c / "Acct/New");
  // The hand-made "New" already occupies this name when case is ignored, so "new" receives the
  // suffix %!2.
  EXPECT_EQ(s.RinominaCartella("Acct/Old", "new"), "Acct/new%!2");
  EXPECT_EQ(s.Tabella().Trova(r2.Id)->Cartella, "Acct/new%!2/2024");
  EXPECT_EQ(s.Leggi(r2.Id), kSemplice);
  std::string inbox = s.Cartella("Acct", {"inbox"});
  auto ri = s.Salva("Acct", {"inbox"}, kSemplice, 0, OMailFlags::Nessuno, true, std::nullopt);
  // A rename that changes only the case must not see the folder as clashing with itself, so no
  // suffix is added.
  EXPECT_EQ(s.RinominaCartella(inbox, "Inbox"), "Acct/Inbox");
  EXPECT_EQ(s.Leggi(ri.Id), kSemplice);
  EXPECT_EQ(OFolderName::LeggiOriginale(c / "Acct/Inbox"), "Inbox");
  // The logical name "new" leads to the renamed directory new%!2, so the deletion that follows
  // counts two messages: r2 and this one.
  s.Salva("Acct", {"new", "2024"}, kSemplice, 0, OMailFlags::Nessuno, true, std::nullopt);
  EXPECT_EQ(s.EliminaCartella("Acct/new%!2"), 2);
  EXPECT_TRUE(s.Tabella().Trova(r3.Id));
  EXPECT_FALSE(fs::exists(c / "Acct/new%!2"));
  // The remaining messages all have the subject "Saluti", so hits and records are equal only if
  // the deletion also took its messages out of the index.
  EXPECT_TRUE(s.Indice().Cerca(OMailQuery::Analizza("saluti"), 100).size() == size_t(s.Tabella().Conteggio()));
  s.RimuoviMail(r3.Id);
  EXPECT_FALSE(s.Tabella().Trova(r3.Id));
  s.RimuoviMail(r3.Id);  // nothing
}

TEST(Store, FieldChangesWriteOnlyWhenDifferent) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  auto r = s.Salva("A", {"B"}, kSemplice, 0, OMailFlags::Letto, true, std::vector<std::string>{"x"});
  // The size of the table log serves as the witness: any appended record would make it longer.
  auto dim = fs::file_size(c / ".omail/tabella.log");
  s.ImpostaFlag(r.Id, OMailFlags::Letto);
  // "X " is trimmed and equals "x" when case is ignored, so this is no change and the stored
  // spelling stays.
  s.ImpostaEtichette(r.Id, std::vector<std::string>{"X "});
  s.ImpostaUid(r.Id, 0);
  // An unknown id is ignored: it neither throws nor writes.
  s.ImpostaFlag(12345, OMailFlags::Letto);
  EXPECT_EQ(fs::file_size(c / ".omail/tabella.log"), dim);
  s.ImpostaFlag(r.Id, OMailFlags::Contrassegnato);
  s.ImpostaUid(r.Id, 3);
  s.ImpostaEtichette(r.Id, std::vector<std::string>{"y"});
  // The three changes were separate calls, so each must build on the record left by the one before
  // and not on the copy in r.
  auto n = *s.Tabella().Trova(r.Id);
  EXPECT_EQ(n.Flag, OMailFlags::Contrassegnato);
  EXPECT_EQ(n.Uid, 3u);
  EXPECT_EQ(n.Etichette, (std::vector<std::string>{"y"}));
}

TEST(Store, UpkeepAlignsIndexAndFillsFields) {
  test::CartellaTemporanea c;
  std::vector<int32_t> ids;
  {
    OMailStore s(c.Percorso());
    for (int i = 0; i < 130; ++i)
      ids.push_back(s.Salva("A", {"B"}, kConAllegato, 0, OMailFlags::Nessuno, true, std::nullopt).Id);
  }
  // Removing the index directory while no store is open makes the next store start with an empty
  // index, so all 130 messages need aligning.
  fs::remove_all(c / ".omail/indice");
  {
    // Records without the attachment bit and without recipients, as older versions left them.
    OMailTable t(c / ".omail/tabella.log");
    for (int32_t id : ids) {
      auto r = *t.Trova(id);
      r.Flag = OMailFlags::Nessuno;
      r.A.reset();
      t.Scrivi(r);
    }
  }
  OMailStore s(c.Percorso());
  std::vector<std::pair<int, int>> passi;
  EXPECT_EQ(s.AllineaIndice([&](int32_t f, int32_t t) { passi.emplace_back(f, t); }), 130);
  // Progress comes after every 64 messages and once more at the end: 130 is 64 + 64 + 2, hence the
  // steps 64, 128 and 130.
  EXPECT_EQ(passi, (std::vector<std::pair<int, int>>{{64, 130}, {128, 130}, {130, 130}}));
  EXPECT_EQ(s.Indice().Conteggio(), 130);
  EXPECT_EQ(s.AllineaIndice(), 0);
  // Flags and recipients were wiped from the records, so the values must be read back from the
  // stored messages. The returned number is the count of records filled in.
  EXPECT_EQ(s.CompletaAllegati(), 130);
  EXPECT_EQ(s.CompletaDestinatari(), 130);
  EXPECT_EQ(s.Tabella().Trova(ids[0])->A, "b@y.it");
  EXPECT_TRUE(Ha(s.Tabella().Trova(ids[0])->Flag, OMailFlags::Allegati));
}

// A quit that begins while the alignment runs: it goes no further than the message it is on, and
// reports nothing aligned (the next start does the rest).
TEST(Store, QuitStopsTheAlignmentAtItsNextMessage) {
  test::CartellaTemporanea c;
  {
    OMailStore s(c.Percorso());
    for (int i = 0; i < 200; ++i) s.Salva("A", {"B"}, kSemplice, 0, OMailFlags::Nessuno, false, std::nullopt);
  }
  fs::remove_all(c / ".omail/indice");
  // Both ways of quitting run on the same archive. The second pass reaches 64 again and starts
  // from a directory where the first pass counted nothing as aligned.
  for (bool chiudi : {false, true}) {
    SCOPED_TRACE(chiudi ? "Dispose" : "Interrompi");
    OMailStore s(c.Percorso());
    std::vector<int32_t> passi;
    const int32_t n = s.AllineaIndice([&](int32_t fatti, int32_t) {
      passi.push_back(fatti);
      // Only the first report triggers the quit. A later report would still be added to passi and
      // fail the comparison below, since 200 messages would otherwise also give 128, 192 and 200.
      if (passi.size() > 1) return;
      if (chiudi) s.Dispose();
      else s.Interrompi();
    });
    EXPECT_EQ(passi, std::vector<int32_t>{64});
    EXPECT_EQ(n, 0);
  }
}

// The interruption drops the walks that take its token, at once, and only those: the lists the
// windows show and everything else still work until Dispose.
TEST(Store, InterruptionDropsOnlyTheWalksGivenItsToken) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  for (int i = 0; i < 3; ++i) s.Salva("A", {"B"}, kSemplice, 0, OMailFlags::Nessuno, false, std::nullopt);
  // The interruption comes before the walks start, so a walk given the token must stop without
  // visiting a single record.
  s.Interrompi();
  const auto& t = s.Tabella();
  // Brings three walks with different callbacks to one signature, with n counting the records
  // visited.
  struct Caso {
    const char* nome;
    std::function<uint64_t(std::stop_token, int&)> visita;
  };
  const std::vector<Caso> casi = {
      {"PerOgni", [&](std::stop_token k, int& n) { return t.PerOgni([&](const OMailRecord&) { ++n; }, k); }},
      {"PerOgniFissi", [&](std::stop_token k, int& n) { return t.PerOgniFissi([&](const OMailFissi&) { ++n; }, k); }},
      {"PerOgni scelti",
       [&](std::stop_token k, int& n) {
         // The first function selects on the fixed fields and here accepts everything, so an
         // uninterrupted walk must still count 3.
         return t.PerOgni([](const OMailFissi&) { return true; }, [&](const OMailRecord&) { ++n; }, k);
       }},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    int n = 0;
    // UINT64_MAX marks a walk that was dropped, while a completed walk returns the table's
    // version. Callers have to tell the two apart before relying on what they collected.
    EXPECT_EQ(caso.visita(s.Interruzione(), n), UINT64_MAX);
    EXPECT_EQ(n, 0);
    n = 0;
    // A default stop_token has no stop state and can never be triggered, so this walk runs to its
    // end despite the interruption.
    EXPECT_EQ(caso.visita({}, n), t.Versione());
    EXPECT_EQ(n, 3);
  }
  auto r = s.Salva("A", {"B"}, kSemplice, 0, OMailFlags::Nessuno, false, std::nullopt);
  EXPECT_EQ(s.Tabella().Trova(r.Id)->Oggetto, "Saluti");
  // Three earlier messages and the one saved after the interruption: saving, indexing and
  // searching still work.
  EXPECT_EQ(s.Cerca(OMailQuery::Analizza("ciao"), 10).size(), 4u);
}

// Date conditions through the store, alone and with words, with and without the caller's record
// filter: the same messages as testing every record.
TEST(Store, DateConditionsMatchEveryRecordTested) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  for (int i = 0; i < 60; ++i) {
    // Messages 0, 11, 22, 33, 44 and 55 have no Date header. The others fall on days 1 to 28, at
    // 23:30 +0200, which is 21:30 UTC on the same day.
    std::string data = i % 11 == 0 ? "" : "Date: " + std::to_string(1 + i % 28) + " Mar 2024 23:30:00 +0200\r\n";
    std::string m = "From: a@x.it\r\nTo: b@y.it\r\nSubject: prova " + std::to_string(i) + "\r\n" + data + "\r\n" +
                    (i % 2 ? "ciao" : "addio") + "\r\n";
    s.Salva("A", {"B"}, m, 0, OMailFlags::Nessuno, false, std::nullopt);
  }
  // Besides ordinary ranges, the list has a start after every Date header, a range whose start
  // lies after its end, and a flag condition mixed with dates and a word.
  for (const char* testo :
       {"dopo:2024-03-05 prima:2024-03-12", "dopo:2024-03-05 prima:2024-03-12 ciao", "dopo:2024-03-20",
        "prima:2024-03-03 addio", "dopo:2024-04-01", "dopo:2024-03-12 prima:2024-03-05", "dopo:2024-03-03 ciao",
        "prima:2024-03-25 addio", "dopo:2024-03-02 prima:2024-03-27 ciao non:letto"}) {
    auto q = OMailQuery::Analizza(testo);
    std::vector<int32_t> attesi;
    auto tutti = s.Tabella().Tutti();
    // The expected list is built the slow way: every record is tested by the query, and when the
    // query has word groups the id must also be among the index hits. With no groups the index is
    // not consulted.
    auto conTermini = q.Gruppi.empty() ? std::vector<int32_t>{} : s.Indice().Cerca(q, INT32_MAX);
    for (const auto& r : tutti)
      if (q.Accetta(r) &&
          (q.Gruppi.empty() || std::find(conTermini.begin(), conTermini.end(), r.Id) != conTermini.end()))
        attesi.push_back(r.Id);
    // Sorting through reverse iterators puts the highest id first. The comparison is on whole
    // vectors, so Cerca must return that order too.
    std::sort(attesi.rbegin(), attesi.rend());
    auto filtro = [&](int32_t id) {
      auto r = s.Tabella().Trova(id);
      return r && q.Accetta(*r);
    };
    EXPECT_EQ(s.Cerca(q, INT32_MAX, filtro), attesi) << testo;
    EXPECT_EQ(s.Cerca(q, INT32_MAX), attesi) << testo << " (no filter)";
  }
}

namespace {
// Every file under `radice` by its relative path, with its bytes.
std::map<std::string, std::string> FileDi(const std::string& radice) {
  std::map<std::string, std::string> v;
  // Paths are taken relative to the root so that two archives in different temporary directories
  // give the same keys, and the map keeps them sorted for direct comparison.
  for (const auto& e : fs::recursive_directory_iterator(radice))
    if (e.is_regular_file()) v[fs::relative(e.path(), radice).string()] = prova::Leggi(e.path().string());
  return v;
}
}  // namespace

// The analysis worked out ahead, on another thread, while earlier messages are being stored (as
// the import does): the archive ends up byte for byte as the plain save leaves it.
TEST(Store, AnalysisAheadStoresWhatThePlainSaveStores) {
  std::vector<std::string> posta;
  // Mixes repeated senders, words unique to one message, filler of 0 to 2700 characters and an
  // attachment on every fifth message, which gives 12 among the 60.
  for (int i = 0; i < 60; ++i)
    posta.push_back(
        prova::Messaggio("Mittente " + std::to_string(i % 7) + " <m" + std::to_string(i % 7) + "@x.it>",
                         "b@y.it, Cc <c" + std::to_string(i) + "@z.it>", "oggetto " + std::to_string(i),
                         "parole nuove" + std::to_string(i) + " comuni " + std::string(size_t(i % 4) * 900, 'q'),
                         i % 5 == 0 ? "allegato" + std::to_string(i) + ".pdf" : ""));
  auto cartella = [](size_t i) { return std::vector<std::string>{"INBOX", i % 3 ? "Lavoro" : "Casa"}; };
  // Even messages claim an attachment whether or not they have one, so both ways of saving must
  // correct the flag alike.
  auto flag = [](size_t i) { return i % 2 ? OMailFlags::Letto : OMailFlags::Allegati; };
  auto etichette = [](size_t i) { return i % 4 ? std::nullopt : std::optional<std::vector<std::string>>({"x"}); };
  test::CartellaTemporanea semplice, anticipata;
  std::vector<OMailRecord> attesi, avuti;
  {
    OMailStore s(semplice.Percorso());
    for (size_t i = 0; i < posta.size(); ++i)
      attesi.push_back(s.Salva("Acct", cartella(i), posta[i], uint32_t(i), flag(i), i % 2 == 0, etichette(i)));
    // Writes the index out before the directories are compared; the other store does the same
    // after its last save.
    s.Indice().Salva();
  }
  {
    OMailStore s(anticipata.Percorso());
    // Sized before the thread starts, so no slot moves while one thread fills it and the other
    // reads an earlier one.
    std::vector<std::optional<OMailStore::Analisi>> analisi(posta.size());
    std::atomic<size_t> pronte{0};
    std::thread avanti([&] {
      for (size_t i = 0; i < posta.size(); ++i) {
        analisi[i] = s.Analizza(posta[i]);
        // Publishes the slot just written. The release pairs with the acquire in the loop below:
        // once the saver sees a count above i, analisi[i] is complete and visible to it.
        pronte.store(i + 1, std::memory_order_release);
      }
    });
    for (size_t i = 0; i < posta.size(); ++i) {
      while (pronte.load(std::memory_order_acquire) <= i) std::this_thread::yield();
      // The analysis is moved into the save, so each slot is used once. The thread may still be
      // analysing later messages while this save changes the index.
      avuti.push_back(s.Salva("Acct", cartella(i), posta[i], std::move(*analisi[i]), uint32_t(i), flag(i), i % 2 == 0,
                              etichette(i)));
    }
    // The thread must be joined before its std::thread object is destroyed, since destroying a
    // joinable one ends the program.
    avanti.join();
    EXPECT_EQ(s.Indice().Cerca(OMailQuery::Analizza("ha:allegato"), 100).size(), 12u);
    EXPECT_TRUE(s.ContieneFrasi(avuti[7].Id, {{"parole", "nuove7"}}));
    s.Indice().Salva();
  }
  // The records differ only in their files' modification times.
  ASSERT_EQ(avuti.size(), attesi.size());
  for (size_t i = 0; i < attesi.size(); ++i) {
    // Copying the expected time over lets one comparison cover all the other fields.
    avuti[i].ModificaTick = attesi[i].ModificaTick;
    EXPECT_EQ(avuti[i], attesi[i]) << avuti[i].ToString();
  }
  auto a = FileDi(semplice.Percorso()), b = FileDi(anticipata.Percorso());
  EXPECT_GT(a.size(), posta.size());
  // The table log holds the modification times, so its bytes may differ. Its records are compared
  // one by one after reopening the store below.
  a.erase(".omail/tabella.log");
  b.erase(".omail/tabella.log");
  std::vector<std::string> nomiA, nomiB;
  for (const auto& [n, _] : a) nomiA.push_back(n);
  for (const auto& [n, _] : b) nomiB.push_back(n);
  // Must pass before the loop that follows, because b[n] would silently insert an empty entry for
  // a missing name.
  ASSERT_EQ(nomiA, nomiB);
  for (const auto& [n, byte] : a) EXPECT_TRUE(byte == b[n]) << n;
  // A fresh store reads the records back from disk, which proves that what was written, and not
  // just what Salva returned, matches the plain save.
  OMailStore s(anticipata.Percorso());
  for (auto& r : s.Tabella().Tutti()) {
    auto x = std::find_if(attesi.begin(), attesi.end(), [&](const OMailRecord& t) { return t.Id == r.Id; });
    ASSERT_NE(x, attesi.end());
    r.ModificaTick = x->ModificaTick;
    EXPECT_EQ(r, *x);
  }
  // A total of zero means that reconciliation finds no difference to settle in the finished
  // archive.
  EXPECT_EQ(s.Riconcilia().Totale(), 0);
}

// An analysis made before the index was emptied (a rebuild beside an import) names terms that
// are gone: the save works it out again, and each message is found by its own words only.
TEST(Store, AnalysisFromBeforeTheIndexWasEmptiedIsMadeAgain) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  const std::string a = prova::Messaggio("a@x.it", "b@y.it", "primo", "alfa beta gamma delta unicaprima");
  const std::string b = prova::Messaggio("c@x.it", "d@y.it", "secondo", "zeta eta theta iota unicaseconda");
  auto analisi = s.Analizza(a);
  s.Indice().Svuota();
  // The second text goes in first, so the emptied index already holds other terms when the old
  // analysis arrives. Used as it was, that analysis could file the first message under the wrong
  // words.
  const auto rb = s.Salva("Acct", {"INBOX"}, b, 0, OMailFlags::Nessuno, false, std::nullopt);
  const auto ra = s.Salva("Acct", {"INBOX"}, a, std::move(analisi), 0, OMailFlags::Nessuno, false, std::nullopt);
  auto trova = [&](const std::string& q) { return s.Indice().Cerca(OMailQuery::Analizza(q), 10); };
  // Comparing with a one-element list checks both sides: the right message is found and the other
  // one is not.
  EXPECT_EQ(trova("unicaprima"), std::vector<int32_t>{ra.Id});
  EXPECT_EQ(trova("gamma"), std::vector<int32_t>{ra.Id});
  EXPECT_EQ(trova("unicaseconda"), std::vector<int32_t>{rb.Id});
  EXPECT_EQ(trova("theta"), std::vector<int32_t>{rb.Id});
}
