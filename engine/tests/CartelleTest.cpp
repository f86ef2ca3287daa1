// The folder tree, special folders and folder-key rules over a real archive on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/tests/TestUtil.h"
#include "engine/account/VelAccounts.h"
#include "engine/tests/Banco.h"
#include "mailstore/archive/OFolderName.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

// The subject is the only part that varies; the date is the same in every message. The lines end
// in CRLF, and the empty line closes the headers before the one-line body.
std::string Eml(const std::string& oggetto) {
  return "From: Anna <anna@prova.test>\r\nTo: bruno@prova.test\r\nSubject: " + oggetto +
         "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\ntesto\r\n";
}

class Cartelle : public ::testing::Test {
 protected:
  // The account file has to be written before Apri(), so that the engine finds the account when it
  // opens. The pointer `p` is valid only while `b` lives, because the engine belongs to the bench.
  void SetUp() override {
    VelAccount a = BancoPosta::Account("io@prova.test");
    a.Nome = std::string("Io");
    VelAccounts::Salva(b.FileAccount(), {a});
    p = &b.Apri();
    radice = OFolderName::ToFs("io@prova.test");
  }
  // A folder of the account (created with a message in it when `letti`/`nonLetti` say so).
  std::string Cartella(const std::vector<std::string>& livelli, int letti = 0, int nonLetti = 0) {
    std::string k = p->Archivio().Cartella(radice, livelli);
    // The read messages come first, then the unread ones: Cartella({"inbox"}, 1, 3) saves m0 as
    // read and m1 to m3 as unread, hence a total of 4 with 3 unread. With both counts at 0 the
    // folder is created empty.
    for (int i = 0; i < letti + nonLetti; ++i)
      p->Archivio().Salva(radice, livelli, Eml("m" + std::to_string(i)), 0,
                          i < letti ? OMailFlags::Letto : OMailFlags::Nessuno, false, std::nullopt);
    return k;
  }
  // Plays the part of the server's information about a folder: its name and its special use. A
  // second call replaces the whole file, so passing an empty `uso` takes an earlier flag away.
  void Stato(const std::string& chiave, const std::string& nome, const std::string& uso) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the next call reads it.
    std::ofstream(fs::path(p->Archivio().PercorsoAssoluto(chiave)) / ".omailimap")
        << "nome=" << nome << "\nuso=" << uso << "\n";
  }
  BancoPosta b;
  VelPosta* p = nullptr;
  std::string radice;
};

}  // namespace

// One tree covers the order of roots and children, the counts, the display names and the outgoing
// mark. The expected roots are the active account, the disabled one and "Thunderbird"; the other
// two directories must not appear.
TEST_F(Cartelle, AlberoConContiOrdineEArchiviLocali) {
  Cartella({"Archivio"}, 1, 0);
  // Two unread messages in the subfolder show that counts do not climb: "Archivio" must still
  // report 1 and the account root must not add these 2 to its own 3.
  Cartella({"Archivio", "2024"}, 0, 2);
  std::string inbox = Cartella({"inbox"}, 1, 3);
  std::string inviata = Cartella({"Spedita"});
  Stato(inviata, "Spedita", "\\Sent");
  Cartella({"Bozze"});
  // A second, disabled account without a directory of its own.
  VelAccount spento = BancoPosta::Account("spento@prova.test");
  spento.Attivo = false;
  p->GestioneAccount().Salva(spento, std::nullopt);
  // Local archives: one with a folder, one holding only a file, and a control directory.
  p->Archivio().Cartella("Thunderbird", {"Posta inviata"});
  fs::create_directories(fs::path(p->Archivio().Radice()) / "Vuoto");
  std::ofstream(fs::path(p->Archivio().Radice()) / "Vuoto" / "1.eml") << Eml("x");
  // This directory does have a subfolder, unlike "Vuoto", so its absence from the tree cannot be
  // put down to having no folders inside.
  fs::create_directories(fs::path(p->Archivio().Radice()) / ".nascosto" / "dentro");

  auto albero = p->AlberoCartelle().Cartelle();
  // An ASSERT, because the indexes below would read past the end of a shorter vector.
  ASSERT_EQ(albero.size(), 3u);
  const auto& io = albero[0];
  EXPECT_EQ(io.Nome, "Io <io@prova.test>");
  EXPECT_EQ(io.Chiave, radice);
  EXPECT_TRUE(io.Radice);
  EXPECT_EQ(io.AccountId, p->Account()[0].Id.value_or(""));
  EXPECT_EQ(io.NonLette, 3) << "the unread count of its INBOX";
  // The unread count is appended in parentheses only when there is one: "Archivio", with its
  // single message read, prints its bare name further down.
  EXPECT_EQ(io.ToString(), "Io <io@prova.test> (3)");
  ASSERT_EQ(io.Figli.size(), 4u);
  EXPECT_EQ(io.Figli[0].Nome, "inbox") << "INBOX first in any case, even when another name sorts before";
  EXPECT_EQ(io.Figli[0].Chiave, inbox);
  EXPECT_EQ(io.Figli[0].Totale, 4);
  EXPECT_EQ(io.Figli[1].Nome, "Archivio");
  EXPECT_EQ(io.Figli[2].Nome, "Bozze");
  EXPECT_EQ(io.Figli[3].Nome, "Spedita");
  // at(0) throws when the subfolder is missing, which fails the test instead of reading outside
  // the vector.
  const auto& anno = io.Figli[1].Figli.at(0);
  EXPECT_EQ(anno.Percorso, "Archivio/2024");
  EXPECT_EQ(anno.Totale, 2);
  EXPECT_EQ(anno.NonLette, 2);
  EXPECT_EQ(io.Figli[1].Totale, 1) << "only the messages directly in the folder";
  EXPECT_EQ(io.Figli[1].ToString(), "Archivio");
  EXPECT_TRUE(io.Figli[2].Uscita) << "drafts by their well-known name";
  EXPECT_TRUE(io.Figli[3].Uscita) << "sent by the server's flag";
  EXPECT_FALSE(io.Figli[1].Uscita);

  // A disabled account keeps its root even with no directory on disk; it has no children and a
  // zero count.
  EXPECT_EQ(albero[1].Nome, "spento@prova.test (disattivato)");
  EXPECT_TRUE(albero[1].Figli.empty());
  EXPECT_EQ(albero[1].NonLette, 0);

  EXPECT_EQ(albero[2].Chiave, "Thunderbird");
  ASSERT_EQ(albero[2].Figli.size(), 1u);
  EXPECT_FALSE(albero[2].Figli[0].Uscita) << "below a local archive only the folder's own state file counts";
}

// The counterpart of the "Thunderbird" check above: here the local folder has a state file with
// the Sent flag, and that is enough to mark it as outgoing.
TEST_F(Cartelle, UsoSpecialeDelleCartelleLocaliDalProprioStato) {
  std::string k = p->Archivio().Cartella("News", {"Inviati"});
  Stato(k, "Inviati", "\\Sent");
  auto albero = p->AlberoCartelle().Cartelle();
  // The account comes first even though it has no folders yet, so the local archive "News" is at
  // index 1.
  ASSERT_EQ(albero.size(), 2u);
  EXPECT_TRUE(albero[1].Figli.at(0).Uscita);
}

// Calls MappaSpeciali with hand-made entries of key, server flag and name, so no folder has to
// exist on disk. Only the manual choices come from the saved account. The result is compared as a
// list, which makes the order of the uses part of the check.
TEST(CartelleSpeciali, MappaDaFlagNomiNotiEScelteAMano) {
  using V = VelAlberoCartelle::VoceCartella;
  const std::string r = "io@prova.test";
  struct Caso {
    const char* nome;
    std::vector<V> voci;
    std::vector<std::pair<std::string, std::string>> aMano;   // use -> path below the root
    std::vector<std::pair<std::string, std::string>> attesa;  // in the map's order
  };
  // The order of precedence is manual choice, then server flag, then well-known name. In the
  // second case "Sent Items" is listed first and still loses to "Out", so a flag further down
  // beats an earlier name. In the last case one folder holds two uses, and its key appears twice.
  std::vector<Caso> casi{
      {"two folders flagged Sent: the first listed wins",
       {{r + "/A", "\\Sent", "A"}, {r + "/B", "\\Sent", "B"}},
       {},
       {{"\\Sent", r + "/A"}}},
      {"a well-known name only when no folder has the flag",
       {{r + "/Sent Items", std::nullopt, "SENT ITEMS"}, {r + "/Out", "\\Sent", "Out"}},
       {},
       {{"\\Sent", r + "/Out"}}},
      {"names in any case, accented ones included",
       {{r + "/x", std::nullopt, "ÉLÉMENTS SUPPRIMÉS"}, {r + "/y", std::nullopt, "Entwürfe"}},
       {},
       {{"\\Trash", r + "/x"}, {"\\Drafts", r + "/y"}}},
      {"a manual choice wins over the server's flag",
       {{r + "/Cestino", "\\Trash", "Cestino"}, {r + "/Mio", std::nullopt, "Mio"}},
       {{"\\Trash", "Mio"}},
       {{"\\Trash", r + "/Mio"}}},
      {"a manual choice of a vanished folder is ignored",
       {{r + "/Cestino", "\\Trash", "Cestino"}},
       {{"\\Trash", "Sparita"}},
       {{"\\Trash", r + "/Cestino"}}},
      {"Junk flagged, no Trash: the manual Trash goes after the Junk use",
       {{r + "/F", "\\Junk", "F"}},
       {{"\\Trash", "F"}},
       {{"\\Junk", r + "/F"}, {"\\Trash", r + "/F"}}},
  };
  for (const auto& c : casi) {
    // A new bench for each case keeps the manual choices of one case out of the next.
    BancoPosta b;
    VelAccount a = BancoPosta::Account(r);
    for (const auto& [uso, percorso] : c.aMano) a.CartelleSpeciali->Imposta(uso, percorso);
    VelAccounts::Salva(b.FileAccount(), {a});
    VelPosta& p = b.Apri();
    EXPECT_EQ(p.AlberoCartelle().MappaSpeciali(r, c.voci).Voci(), c.attesa) << c.nome;
  }
}

// Follows one account through four choices: Trash for "Mio", Drafts for "Mio", Trash for "F", then
// "F" back to automatic. Each step relies on the state left by the one before, so the order cannot
// be changed.
TEST_F(Cartelle, UsoEffettivoESceltaAMano) {
  std::string junk = Cartella({"F"});
  Stato(junk, "F", "\\Junk");
  std::string cestino = Cartella({"Cestino"});
  Stato(cestino, "Cestino", "\\Trash");
  std::string mio = Cartella({"Mio"});
  int cambi = 0;
  // The callback holds a reference to `cambi`, so the counter is declared first and outlives the
  // subscription.
  auto iscr = p->AccountCambiati.Iscrivi([&] { ++cambi; });

  EXPECT_EQ(p->AlberoCartelle().UsoEffettivo(cestino), "\\Trash");
  p->AlberoCartelle().ScegliCartellaSpeciale(mio, std::string("\\Trash"));
  // The notice has already arrived when the call returns; no waiting is needed.
  EXPECT_EQ(cambi, 1);
  EXPECT_TRUE(p->AlberoCartelle().UsoSceltoAMano(mio));
  EXPECT_EQ(p->AlberoCartelle().UsoEffettivo(mio), "\\Trash");
  EXPECT_EQ(p->AlberoCartelle().UsoEffettivo(cestino), std::nullopt) << "the map gave Trash to another folder";
  // Choosing the same folder for Drafts removes its Trash choice.
  p->AlberoCartelle().ScegliCartellaSpeciale(mio, std::string("\\Drafts"));
  // The state file of "Cestino" still carries the Trash flag, so it takes the use back as soon as
  // the manual choice is gone. The lower-case spelling shows that the lookup ignores case.
  EXPECT_EQ(*p->AlberoCartelle().CartelleSpecialiDi(radice).Trova("\\trash"), cestino);
  EXPECT_EQ(p->AlberoCartelle().UsoEffettivo(mio), "\\Drafts");
  // With no folder flagged Trash, a Junk folder chosen as Trash keeps showing Junk, but deleted
  // mail goes there.
  Stato(cestino, "Cestino", "");
  p->AlberoCartelle().ScegliCartellaSpeciale(junk, std::string("\\Trash"));
  // The earlier map had "Cestino" as Trash. Seeing the new folder at once means that a choice does
  // not wait for the cached map to expire.
  EXPECT_EQ(*p->AlberoCartelle().CartelleSpecialiDi(radice).Trova("\\Trash"), junk);
  // The folder now has two uses in the map, Junk by flag and Trash by choice, and the effective
  // use is the Junk one.
  EXPECT_EQ(p->AlberoCartelle().UsoEffettivo(junk), "\\Junk");
  // Back to automatic; the choice is in the account file.
  p->AlberoCartelle().ScegliCartellaSpeciale(junk, std::nullopt);
  EXPECT_FALSE(p->AlberoCartelle().UsoSceltoAMano(junk));
  auto salvati = VelAccounts::Carica(b.FileAccount());
  ASSERT_EQ(salvati.size(), 1u);
  // Trova returns null for a use without a choice, and otherwise a pointer to the path below the
  // root, which is why the Drafts choice reads "Mio".
  EXPECT_EQ(salvati[0].CartelleSpeciali->Trova("\\Trash"), nullptr);
  EXPECT_EQ(*salvati[0].CartelleSpeciali->Trova("\\Drafts"), "Mio");
  // One notice for each of the four choices, including the one that went back to automatic.
  EXPECT_EQ(cambi, 4);
  bool loggato = false;
  for (const auto& riga : b.Righe())
    loggato = loggato || riga.find("io@prova.test: cartella F di nuovo automatica") != std::string::npos;
  EXPECT_TRUE(loggato);
}

// The first lookup has to come before the state file is written: it fills the cache with a map
// that has no Sent folder, and the second lookup must still give that answer.
TEST_F(Cartelle, MappaInCacheFinoAllaDimenticanza) {
  std::string a = Cartella({"A"});
  EXPECT_EQ(p->AlberoCartelle().CartelleSpecialiDi(radice).Trova("\\Sent"), nullptr);
  Stato(a, "A", "\\Sent");
  EXPECT_EQ(p->AlberoCartelle().CartelleSpecialiDi(radice).Trova("\\Sent"), nullptr) << "the map lasts 10 s";
  // Drops the cached map, so the next lookup builds it again and finds the flag without waiting
  // for the 10 s to pass.
  p->AlberoCartelle().DimenticaCartelleSpeciali();
  ASSERT_NE(p->AlberoCartelle().CartelleSpecialiDi(radice).Trova("\\Sent"), nullptr);
  EXPECT_EQ(p->AlberoCartelle().InfoNodo(p->Archivio().PercorsoAssoluto(a)).Uso, "\\Sent")
      << "the node cache saw the new state file";
}

TEST_F(Cartelle, ProtetteEChiaviOstili) {
  std::string inbox = Cartella({"Posta"});
  // The directory is called "Posta" but the state file names it INBOX, so the protection has to
  // come from the server's name and not from the directory's.
  Stato(inbox, "INBOX", "");
  std::string inviata = Cartella({"Inviata"});
  Stato(inviata, "Inviata", "\\Sent");
  std::string libera = Cartella({"Libera"});
  // The account file's content before any call, to be compared at the end.
  std::string prima = test::LeggiFile(b.FileAccount());
  struct Caso {
    std::string chiave;
    bool protetta;
  };
  // "Libera" is the only key that may be unprotected: an ordinary folder without a special use.
  // The root, the inbox and the Sent folder are protected for what they are, the remaining keys
  // because they do not name a regular folder of the archive. An unusable key therefore counts as
  // protected.
  for (const auto& c : std::vector<Caso>{{radice, true},
                                         {inbox, true},
                                         {inviata, true},
                                         {libera, false},
                                         {radice + "/../../etc", true},
                                         {radice + "/", true},
                                         {"/etc/passwd", true},
                                         {radice + "/Libera\\..", true},
                                         {std::string(VelAlberoCartelle::kChiavePosticipate) + "/x", true}})
    EXPECT_EQ(p->AlberoCartelle().CartellaProtetta(c.chiave), c.protetta) << c.chiave;
  // As file system paths both spellings lead to "Libera", which exists and is unprotected. They
  // must be refused for the form of the key, and the choice must return without throwing.
  for (const std::string& ostile : {radice + "/../" + radice + "/Libera", radice + "/./Libera"}) {
    EXPECT_EQ(p->AlberoCartelle().UsoEffettivo(ostile), std::nullopt);
    p->AlberoCartelle().ScegliCartellaSpeciale(ostile, std::string("\\Trash"));
  }
  EXPECT_EQ(test::LeggiFile(b.FileAccount()), prima) << "hostile keys change nothing";
}

// The result is empty for a usable name and otherwise the message for the user, compared word for
// word.
TEST(NomiCartella, NomeNonValido) {
  const std::string lungo = "Nome troppo lungo.",
                    vietato = "Il nome non può contenere / \\ * % \" né caratteri di controllo.";
  // These two strings fix the unit of the 200 limit. The 200 CJK characters take 600 bytes in
  // UTF-8 and pass, so bytes are not counted. The 101 emoji are fewer than 200 characters and
  // fail, because each takes two UTF-16 units: 202 in all.
  std::string cjk200, emoji101;
  for (int i = 0; i < 200; ++i) cjk200 += "文";
  for (int i = 0; i < 101; ++i) emoji101 += "😀";
  struct Caso {
    std::string nome;
    std::optional<std::string> atteso;
  };
  // A tab counts as a control character, while DEL (0x7f) is accepted. That literal is split in
  // two because "\x7fb" would be read as one longer hexadecimal escape.
  for (const auto& c : std::vector<Caso>{{"", "Scrivi il nome della cartella."},
                                         {std::string(200, 'a'), std::nullopt},
                                         {std::string(201, 'a'), lungo},
                                         {cjk200, std::nullopt},
                                         {emoji101, lungo},
                                         {"50%", vietato},
                                         {"a/b", vietato},
                                         {"a\\b", vietato},
                                         {"a*", vietato},
                                         {"\"x\"", vietato},
                                         {"a\tb", vietato},
                                         {std::string("a\x7f") + "b", std::nullopt},
                                         {"Archivio 2024 (vecchio)", std::nullopt}})
    EXPECT_EQ(VelAlberoCartelle::NomeNonValido(c.nome), c.atteso) << c.nome;
}

TEST_F(Cartelle, ChiaviContiEAccount) {
  std::string a = Cartella({"A"}, 2, 0), ab = Cartella({"A", "B"}, 0, 1);
  std::string a2 = Cartella({"A2"}, 0, 4);
  // Counts the folder with everything below it, read or not: 2 in "A" plus 1 in "A/B". The 4
  // messages of "A2" stay out although its key begins with the same letters; the root adds them
  // for 7.
  EXPECT_EQ(p->AlberoCartelle().MailInCartella(a), 3);
  EXPECT_EQ(p->AlberoCartelle().MailInCartella(radice), 7);
  struct Caso {
    std::string chiave, contenitore;
    bool dentro;
  };
  // A folder is inside itself, but a parent is not inside its child. The match must end at a "/":
  // "x/y" is in "x", "xy" is not.
  for (const auto& c : std::vector<Caso>{
           {a, a, true}, {ab, a, true}, {a2, a, false}, {a, ab, false}, {"x/y", "x", true}, {"xy", "x", false}})
    EXPECT_EQ(VelAlberoCartelle::Dentro(c.chiave, c.contenitore), c.dentro) << c.chiave << " in " << c.contenitore;
  // ToFs turns the slash of "Ab/Cd" into something that fits in one directory name, and
  // NomeCartella turns it back. Without that the name would read as two levels.
  EXPECT_EQ(VelAlberoCartelle::NomeCartella(radice + "/" + OFolderName::ToFs("Ab/Cd")), "Ab/Cd");
  ASSERT_TRUE(p->AlberoCartelle().AccountDi(ab));
  EXPECT_EQ(p->AlberoCartelle().AccountDi(ab)->Indirizzo, "io@prova.test");
  EXPECT_FALSE(p->AlberoCartelle().AccountDi("Thunderbird/Posta"));
  EXPECT_TRUE(p->AlberoCartelle().AccountDiRadice(radice));
  EXPECT_TRUE(VelAlberoCartelle::ChiaveVirtuale(VelAlberoCartelle::kChiaveRicerche));
  EXPECT_FALSE(VelAlberoCartelle::ChiaveVirtuale(radice));
}

// After a rename the queued actions must point to the new key, or they would refer to a folder
// that is gone. Both the source folder and the destination of a move can need the change.
TEST_F(Cartelle, SpostaAzioniSegueLaCartellaRinominata) {
  auto& coda = p->Archivio().Azioni();
  OMailAzione flag{OMailTipoAzione::AggiungiFlag, radice + "/Vecchia", 5, OMailFlags::Letto, std::nullopt, 1};
  OMailAzione sotto{OMailTipoAzione::TogliFlag, radice + "/Vecchia/Sotto", 6, OMailFlags::Letto, std::nullopt, 2};
  OMailAzione verso{OMailTipoAzione::Sposta, radice + "/INBOX", 7, OMailFlags::Nessuno, radice + "/Vecchia", 3};
  OMailAzione simile{OMailTipoAzione::AggiungiFlag, radice + "/Vecchia2", 8, OMailFlags::Letto, std::nullopt, 4};
  // "Vecchia2" is queued third, between actions that will be rewritten, so that its move to the
  // front shows in the result.
  coda.Aggiungi({flag, sotto, simile, verso});
  p->AlberoCartelle().SpostaAzioni(radice + "/Vecchia", radice + "/Nuova");
  auto tutte = coda.Tutte();
  ASSERT_EQ(tutte.size(), 4u);
  // The rewritten actions end up behind the untouched one and keep their own order: flag, sotto,
  // simile, verso becomes simile, flag, sotto, verso.
  EXPECT_EQ(tutte[0], simile) << "a folder that merely shares the prefix stays";
  EXPECT_EQ(tutte[1].Cartella, radice + "/Nuova");
  EXPECT_EQ(tutte[2].Cartella, radice + "/Nuova/Sotto");
  EXPECT_EQ(tutte[3].Cartella, radice + "/INBOX");
  // Only the destination changes here; the source INBOX, the Uid and the place after the other two
  // stay as they were.
  EXPECT_EQ(tutte[3].Destinazione, radice + "/Nuova");
  EXPECT_EQ(tutte[3].Uid, 7u);
}

// The tree comes from the directory listing's own entry types: links to directories (out of the
// archive, or back up to its root: a circle) are no folders, nor are message files.
TEST_F(Cartelle, CollegamentiEFileNonSonoCartelle) {
  std::string inbox = Cartella({"INBOX"}, 2, 0);
  Cartella({"INBOX", "Sotto"}, 1, 0);
  const fs::path dir = p->Archivio().PercorsoAssoluto(inbox);
  test::CartellaTemporanea fuori;
  // A real subfolder behind the link: if links were followed, "Estranea" would turn up in the
  // tree, and "Collegata" would qualify as a local archive.
  fs::create_directories(fuori.Percorso() / "Estranea");
  fs::create_directory_symlink(fuori.Percorso(), dir / "Fuori");
  // Following this link would lead back to the same INBOX again and again, so the walk would not
  // end by itself.
  fs::create_directory_symlink(p->Archivio().Radice(), dir / "Cerchio");
  fs::create_directory_symlink(fuori.Percorso(), fs::path(p->Archivio().Radice()) / "Collegata");

  auto albero = p->AlberoCartelle().Cartelle();
  ASSERT_EQ(albero.size(), 1u) << "no local archive from a link at the root";
  ASSERT_EQ(albero[0].Figli.size(), 1u);
  const auto& in = albero[0].Figli[0];
  EXPECT_EQ(in.Chiave, inbox);
  EXPECT_EQ(in.Totale, 2);
  ASSERT_EQ(in.Figli.size(), 1u) << "only the real subfolder, no message file and no link";
  EXPECT_EQ(in.Figli[0].Nome, "Sotto");
}

// A folder holding only messages is known to have no subfolders without listing its files; one
// made in it later (by another program, say) shows at the next look, at every depth.
TEST_F(Cartelle, SottocartelleNuoveDiUnaCartellaDiSoleMail) {
  std::string inbox = Cartella({"INBOX"}, 30, 0);
  auto albero = p->AlberoCartelle().Cartelle();
  ASSERT_EQ(albero.size(), 1u);
  ASSERT_EQ(albero[0].Figli.size(), 1u);
  EXPECT_TRUE(albero[0].Figli[0].Figli.empty());
  const fs::path dir = p->Archivio().PercorsoAssoluto(inbox);
  // Made directly on disk, without telling the engine. The second Cartelle() call has to notice
  // both levels with no cache being dropped by hand.
  fs::create_directories(dir / "Progetti" / "Vecchi");
  albero = p->AlberoCartelle().Cartelle();
  ASSERT_EQ(albero[0].Figli.size(), 1u);
  // Taken after the tree was assigned again, since references into the old tree no longer hold.
  const auto& in = albero[0].Figli[0];
  ASSERT_EQ(in.Figli.size(), 1u);
  EXPECT_EQ(in.Figli[0].Nome, "Progetti");
  ASSERT_EQ(in.Figli[0].Figli.size(), 1u);
  EXPECT_EQ(in.Figli[0].Figli[0].Nome, "Vecchi");
}
