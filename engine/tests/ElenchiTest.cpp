// Folder lists, searches and saved-search counts over a real archive, snoozed mail included.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "core/OTranslate.h"
#include "core/records/VelStatoUi.h"
#include "core/tests/TestUtil.h"
#include "engine/account/VelAccounts.h"
#include "engine/tests/Banco.h"
#include "mailstore/archive/OFolderName.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

// Builds the raw message that the tests store. An empty data leaves the Date header out
// altogether, which is how they get undated mail. The default recipients are one named address and
// one bare address, so a single message exercises both ways a recipient is shown.
std::string Eml(const std::string& da, const std::string& oggetto, const std::string& data,
                const std::string& a = "Bruno <bruno@prova.test>, carla@prova.test") {
  return "From: " + da + "\r\nTo: " + a + "\r\nSubject: " + oggetto + "\r\n" +
         (data.empty() ? "" : "Date: " + data + "\r\n") + "\r\ncorpo del messaggio\r\n";
}

// Each test gets a fresh bench with one account. b owns the running engine and p only points into
// it, so p is valid until b.posta is reset.
class Elenchi : public ::testing::Test {
 protected:
  // The account file is written before Apri, so the engine starts with the account already there.
  // radice is the account's address turned into the folder name that heads its folder paths.
  void SetUp() override {
    VelAccounts::Salva(b.FileAccount(), {BancoPosta::Account("io@prova.test")});
    p = &b.Apri();
    radice = OFolderName::ToFs("io@prova.test");
  }
  // Stores one message through the archive and returns the id its record got. The 0 is the server
  // uid: these messages are local, with no counterpart on a server.
  int32_t Salva(const std::vector<std::string>& livelli, const std::string& eml, bool letto = false) {
    return p->Archivio()
        .Salva(radice, livelli, eml, 0, letto ? OMailFlags::Letto : OMailFlags::Nessuno, false, std::nullopt)
        .Id;
  }
  // Snoozes messages by writing the snooze file by hand and restarting the engine. For ids 3 and
  // 30 the text is {"3":{...},"30":{...}}; the comma is added once t holds more than its opening
  // brace. The file is rewritten whole, so a second call replaces the earlier set instead of
  // adding to it. The far date keeps the mail snoozed while the test runs.
  void Posticipa(const std::vector<int32_t>& ids) {
    std::string t = "{";
    for (int32_t id : ids)
      t += (t.size() > 1 ? "," : "") + std::string("\"") + std::to_string(id) +
           "\":{\"Fino\":\"2099-01-01T00:00:00Z\",\"Cartella\":\"x\"}";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the new engine can read it.
    std::ofstream(p->Posticipate().FilePosticipate()) << t << "}";
    // The engine reads the file once per run.
    b.posta.reset();
    // The old engine is gone after the reset, so p must be taken again. References or
    // subscriptions obtained through the old p must not be used after a call to Posticipa.
    p = &b.Apri();
  }
  static std::vector<int32_t> Id(const std::vector<RigaMessaggio>& righe) {
    std::vector<int32_t> v;
    for (const auto& r : righe) v.push_back(r.Id);
    return v;
  }
  BancoPosta b;
  VelPosta* p = nullptr;
  std::string radice;
};

}  // namespace

TEST_F(Elenchi, OrdineMittentiEPosticipate) {
  // This is 10:00 UTC, the same instant as pari1 below, written 12:00 +0200. Only the order in the
  // table separates the two, so vecchia, stored first, is expected first.
  int32_t vecchia = Salva({"INBOX"}, Eml("Anna <anna@prova.test>", "vecchia", "Mon, 1 Jan 2024 10:00:00 +0000"));
  int32_t senzaData = Salva({"INBOX"}, Eml("<solo@prova.test>", "senza data", ""), true);
  int32_t nuova = Salva({"INBOX"}, Eml("non un indirizzo", "nuova", "Tue, 2 Jan 2024 10:00:00 +0000"));
  // The same instant written in another zone: a tie, kept in table order.
  int32_t pari1 = Salva({"INBOX"}, Eml("a@prova.test", "pari", "Mon, 1 Jan 2024 12:00:00 +0200"));
  // The newest message of the inbox is the one that gets snoozed: if the list failed to hide it,
  // it would be the first row.
  int32_t nascosta = Salva({"INBOX"}, Eml("a@prova.test", "posticipata", "Wed, 3 Jan 2024 10:00:00 +0000"));
  // Just as recent, but one level down. A folder's list holds its own messages and not those of
  // its subfolders, so this one must not show up in INBOX.
  Salva({"INBOX", "Sotto"}, Eml("a@prova.test", "in una sottocartella", "Wed, 3 Jan 2024 10:00:00 +0000"));
  Posticipa({nascosta});
  std::string inbox = radice + "/INBOX";

  auto righe = p->Elenchi().Messaggi(inbox);
  EXPECT_EQ(Id(righe), (std::vector<int32_t>{nuova, vecchia, pari1, senzaData}));
  // Three forms of sender: text that is no address is shown as it stands, a name with an address
  // gives the name, and an address in angle brackets alone gives the bare address.
  EXPECT_EQ(righe[0].Da, "non un indirizzo");
  EXPECT_EQ(righe[1].Da, "Anna");
  EXPECT_EQ(righe[3].Da, "solo@prova.test");
  // A message without a date carries the minimum date, which puts it at the end of a list that
  // runs newest first.
  EXPECT_EQ(righe[3].Data, ODataOra::Minimo());
  EXPECT_TRUE(righe[3].Letto);
  EXPECT_EQ(righe[1].A, "Bruno, carla@prova.test");
  // Rows hold local time. The expected value is built from 10:00 with offset 0 and then converted,
  // so the test holds in whatever time zone it runs.
  EXPECT_EQ(righe[1].Data, (ODataOraOffset{ODataOra::Da(2024, 1, 1, 10)->Ticks, 0}.Locale()));

  // Snoozed mail is listed by the same call as a folder, with a reserved key in place of the
  // folder path.
  auto post = p->Elenchi().Messaggi(std::string(VelAlberoCartelle::kChiavePosticipate));
  EXPECT_EQ(Id(post), std::vector<int32_t>{nascosta});
  EXPECT_TRUE(p->Posticipate().Posticipata(nascosta));
  EXPECT_EQ(p->Posticipate().QuantePosticipate(), 1);
}

TEST_F(Elenchi, LaListaSegueLaTabella) {
  std::string inbox = radice + "/INBOX";
  int32_t a = Salva({"INBOX"}, Eml("a@prova.test", "uno", "Mon, 1 Jan 2024 10:00:00 +0000"));
  int32_t c = Salva({"INBOX"}, Eml("c@prova.test", "due", "Mon, 1 Jan 2024 11:00:00 +0000"));
  // This read matters beyond its count: it makes the list exist before the changes below, so the
  // later reads would expose a list that had not followed the table.
  ASSERT_EQ(p->Elenchi().Messaggi(inbox).size(), 2u);
  p->Archivio().ImpostaFlag(a, OMailFlags::Letto | OMailFlags::Contrassegnato);
  p->Archivio().ImpostaEtichette(c, std::vector<std::string>{"lavoro"});
  int32_t d = Salva({"INBOX"}, Eml("d@prova.test", "tre", "Mon, 1 Jan 2024 12:00:00 +0000"));
  auto righe = p->Elenchi().Messaggi(inbox);
  // d was stored after the list had been read and is the newest, so it has to enter at the top.
  // The flag and label changes leave the order of the other two alone.
  ASSERT_EQ(Id(righe), (std::vector<int32_t>{d, c, a}));
  EXPECT_TRUE(righe[2].Letto);
  EXPECT_TRUE(righe[2].Contrassegnata);
  EXPECT_EQ(righe[1].Etichette, std::vector<std::string>{"lavoro"});
  p->Archivio().RimuoviMail(c);
  // One message is deleted and one moved away. Both must leave the inbox list, and the moved one
  // must appear in the list of its new folder.
  p->Archivio().Sposta(d, p->Archivio().Cartella(radice, {"Altra"}), 0);
  EXPECT_EQ(Id(p->Elenchi().Messaggi(inbox)), std::vector<int32_t>{a});
  EXPECT_EQ(Id(p->Elenchi().Messaggi(radice + "/Altra")), std::vector<int32_t>{d});
}

TEST_F(Elenchi, CartellaDiUscitaMostraIDestinatari) {
  std::string k = p->Archivio().Cartella(radice, {"Spedita"});
  // The folder is marked as outgoing by the uso line of its .omailimap file; the doubled backslash
  // in the literal writes a single one. The file has to be there before the folder is listed
  // below.
  std::ofstream(fs::path(p->Archivio().PercorsoAssoluto(k)) / ".omailimap") << "nome=Spedita\nuso=\\Sent\n";
  Salva({"Spedita"}, Eml("io@prova.test", "x", "Mon, 1 Jan 2024 10:00:00 +0000"));
  auto righe = p->Elenchi().Messaggi(k);
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].Da, "Bruno, carla@prova.test");
}

TEST_F(Elenchi, CercaEContaRicerca) {
  std::vector<int32_t> ids;
  // Even numbers are stored as read, so 60 of the 120 are unread. The counts further down depend
  // on this split.
  for (int i = 0; i < 120; ++i)
    ids.push_back(Salva(
        {"INBOX"}, Eml("a@prova.test", "fattura " + std::to_string(i), "Mon, 1 Jan 2024 10:00:00 +0000"), i % 2 == 0));
  Salva({"INBOX"}, Eml("a@prova.test", "altro", "Mon, 1 Jan 2024 10:00:00 +0000"));
  const int32_t contratto = Salva({"INBOX"}, Eml("a@prova.test", "contratto", "Mon, 1 Jan 2024 10:00:00 +0000"));

  // A query of blanks is a finished search with no result, not an error and not a match for the
  // whole archive.
  auto vuota = p->Elenchi().Cerca("   ", 100, {});
  EXPECT_TRUE(vuota.Completa);
  EXPECT_TRUE(vuota.Righe.empty());
  EXPECT_EQ(vuota.Trovati, 0);

  auto e = p->Elenchi().Cerca("fattura", 100, {});
  EXPECT_EQ(e.Righe.size(), 100u);
  // Trovati counts the matches beyond the limit as well: 100 rows are returned out of 120.
  // Completa is false because rows were left out; with a limit of exactly 120 it becomes true.
  EXPECT_EQ(e.Trovati, 120);
  EXPECT_FALSE(e.Completa);
  // Search breaks ties the opposite way from the folder list, where equal dates go by rising id.
  // Code that merges or compares the two orders has to allow for it.
  EXPECT_EQ(e.Righe[0].Id, ids.back()) << "equal dates: the higher id first";
  EXPECT_TRUE(p->Elenchi().Cerca("fattura", 120, {}).Completa);

  // One unread message (1 is odd) and one read message (2 is even) are snoozed. That leaves 118
  // matches, and 60 - 1 = 59 of them unread.
  Posticipa({ids[1], ids[2]});
  EXPECT_EQ(p->Elenchi().Cerca("fattura", 200, {}).Trovati, 118) << "snoozed mail is not found";
  // The pair is the number of matches, then how many of those are unread. Asking for unread mail
  // only, as in the next check, makes the two numbers equal.
  EXPECT_EQ(p->Elenchi().ContaRicerca("fattura", {}), (std::pair<int32_t, int32_t>{118, 59}));
  EXPECT_EQ(p->Elenchi().ContaRicerca("fattura non:letto", {}), (std::pair<int32_t, int32_t>{59, 59}));
  EXPECT_EQ(p->Elenchi().ContaRicerca("", {}), (std::pair<int32_t, int32_t>{0, 0}));
  // A prefix that is a stop word ("con") on its own.
  EXPECT_EQ(Id(p->Elenchi().Cerca("con*", 10, {}).Righe), std::vector<int32_t>{contratto});
  // The count has to treat the prefix as the search box does. If it dropped "con" as a stop word,
  // the number beside a saved search would disagree with the rows it opens.
  EXPECT_EQ(p->Elenchi().ContaRicerca("con*", {}).first, 1);
  // Quoted stop words of the subject: the search box, its count and the store's query agree.
  const int32_t vuote = Salva({"INBOX"}, Eml("a@prova.test", "The a", "Mon, 1 Jan 2024 10:00:00 +0000"));
  EXPECT_EQ(Id(p->Elenchi().Cerca("oggetto:\"The a\"", 10, {}).Righe), std::vector<int32_t>{vuote});
  EXPECT_EQ(p->Elenchi().ContaRicerca("oggetto:\"The a\"", {}), (std::pair<int32_t, int32_t>{1, 1}));
  EXPECT_EQ(p->Archivio().Cerca(OMailQuery::Analizza("oggetto:\"The a\""), 10), std::vector<int32_t>{vuote});
  // A phrase with a single letter in it, as the texts hold it.
  const int32_t lettera = Salva({"INBOX"}, Eml("a@prova.test", "piano b subito", "Mon, 1 Jan 2024 10:00:00 +0000"));
  EXPECT_EQ(Id(p->Elenchi().Cerca("\"piano b subito\"", 10, {}).Righe), std::vector<int32_t>{lettera});
  // A date that cannot be read sets Errore, so the interface can explain an empty result instead
  // of presenting it as a search that found nothing.
  auto avviso = p->Elenchi().Cerca("dopo:31/02/xx", 10, {});
  EXPECT_TRUE(avviso.Errore);
}

// The search operators in the interface language's own words, the Italian ones beside them; in a
// language that has no such word the piece is searched as words.
TEST_F(Elenchi, OperatoriNellaLinguaDellInterfaccia) {
  // The second message has anna in its subject but comes from bruno. An operator that was taken as
  // plain words could therefore match it too, and the expected counts of 2 and 1 would be off.
  Salva({"INBOX"}, Eml("anna@prova.test", "fattura marzo", "Mon, 1 Jan 2024 10:00:00 +0000"));
  Salva({"INBOX"}, Eml("bruno@prova.test", "anna ringrazia", "Mon, 8 Jan 2024 10:00:00 +0000"));
  Salva({"INBOX"}, Eml("anna@prova.test", "verbale", "Mon, 15 Jan 2024 10:00:00 +0000"), true);
  // The date cases also fix the order of day and month: 07/01/2024 is 7 January, which leaves the
  // messages of the 8th and the 15th. Read as 1 July it would find none. The upper-case cases,
  // Latin and Cyrillic, check that operators ignore case.
  struct {
    const char* lingua;
    const char* testo;
    int32_t trovati;
  } casi[] = {
      {"en", "from:anna", 2},
      {"en", "da:anna", 2},
      {"en", "FROM:anna subject:fattura", 1},
      {"en", "after:07/01/2024", 2},
      {"en", "from:anna not:read", 1},
      {"de", "von:anna betreff:verbale", 1},
      {"fr", "de:anna objet:verbale", 1},
      {"ru", "ОТ:anna", 2},
      {"ar", "من:anna", 2},
      {"ja", "差出人:anna", 2},
      {"zh-Hans", "发件人:anna", 2},
      {"it", "oggetto:verbale", 1},
      {"it", "da:anna", 2},
      {"de", "a:carla dopo:07/01/2024", 2},
  };
  for (const auto& c : casi) {
    VelLingua::Imposta(c.lingua);
    const auto e = p->Elenchi().Cerca(c.testo, 100, {});
    // The checks in this loop are EXPECT, not ASSERT, so a failing case is reported with its
    // language and text, the others still run, and the language is put back afterwards.
    EXPECT_EQ(e.Trovati, c.trovati) << c.lingua << " " << c.testo;
    EXPECT_FALSE(e.Errore) << c.lingua << " " << c.testo << ": " << e.Errore.value_or("");
  }
  // The language is set through a static call, not on this engine, so it outlives the test. Other
  // tests here compare Italian texts, such as the indexing progress, and would fail if Chinese or
  // German were left on.
  VelLingua::Imposta("it");
}

// A phrase: the rows are its newest holders by date, the messages with its words apart never
// among them; with more to check than rows wanted, the count is left to ContaRicerca.
TEST_F(Elenchi, FraseNeiPiuRecentiPerData) {
  const int32_t cinque =
      Salva({"INBOX"}, Eml("a@prova.test", "bonifico urgente cinque", "Fri, 5 Jan 2024 10:00:00 +0000"));
  const int32_t due = Salva({"INBOX"}, Eml("a@prova.test", "bonifico urgente due", "Tue, 2 Jan 2024 10:00:00 +0000"));
  const int32_t nove =
      Salva({"INBOX"}, Eml("a@prova.test", "il bonifico urgente nove", "Tue, 9 Jan 2024 10:00:00 +0000"));
  // These two are the newest messages and hold both words, but not side by side in that order. A
  // search that took the two latest messages holding the words, without checking the phrase, would
  // return exactly these.
  Salva({"INBOX"}, Eml("a@prova.test", "urgente il bonifico", "Wed, 10 Jan 2024 10:00:00 +0000"));
  Salva({"INBOX"}, Eml("a@prova.test", "bonifico non urgente", "Thu, 11 Jan 2024 10:00:00 +0000"));

  auto prime = p->Elenchi().Cerca("\"bonifico urgente\"", 2, {});
  EXPECT_EQ(Id(prime.Righe), (std::vector<int32_t>{nove, cinque}));
  EXPECT_FALSE(prime.Completa);
  // With a limit of 2 the search stops once it has its rows, so Trovati is no total here. A caller
  // that needs the number asks ContaRicerca, which gives 3.
  EXPECT_LE(size_t(prime.Trovati), prime.Righe.size()) << "not counted";
  EXPECT_EQ(p->Elenchi().ContaRicerca("\"bonifico urgente\"", {}).first, 3);

  // With room for more rows than there are messages to check, they are all examined, so the same
  // call can now give the exact count and report itself complete.
  auto tutte = p->Elenchi().Cerca("\"bonifico urgente\"", 10, {});
  EXPECT_EQ(Id(tutte.Righe), (std::vector<int32_t>{nove, cinque, due}));
  EXPECT_TRUE(tutte.Completa);
  EXPECT_EQ(tutte.Trovati, 3);
  EXPECT_TRUE(p->Elenchi().Cerca("\"urgente bonifico nessuno\"", 10, {}).Righe.empty());
}

TEST_F(Elenchi, PosticipateIlleggibiliRipartonoVuote) {
  int32_t id = Salva({"INBOX"}, Eml("a@prova.test", "x", "Mon, 1 Jan 2024 10:00:00 +0000"));
  // The JSON is cut off after a key. It is written before the first question about snoozed mail,
  // because the engine reads the file once per run and would not notice it later.
  std::ofstream(p->Posticipate().FilePosticipate()) << "{\"" << id << "\": {\"Fino\": ";
  EXPECT_FALSE(p->Posticipate().Posticipata(id));
  // An unreadable snooze file must cost no mail: the message is treated as not snoozed and stays
  // visible in its folder.
  EXPECT_EQ(p->Elenchi().Messaggi(radice + "/INBOX").size(), 1u);
  bool detto = false;
  // Comparing the position with 0 accepts only lines that begin with this text. What follows the
  // parenthesis is left unchecked.
  for (const auto& r : b.Righe()) detto = detto || r.find("posticipate.json illeggibile: si riparte vuoti (") == 0;
  EXPECT_TRUE(detto);
}

TEST_F(Elenchi, CartelleERicerche) {
  int32_t a = Salva({"INBOX"}, Eml("a@prova.test", "fattura", "Mon, 1 Jan 2024 10:00:00 +0000"));
  Salva({"INBOX"}, Eml("a@prova.test", "fattura due", "Mon, 1 Jan 2024 10:00:00 +0000"), true);
  // With no saved searches and nothing snoozed, no extra nodes are added and the result is the
  // plain folder tree.
  EXPECT_EQ(p->Elenchi().CartelleERicerche({}, {}), p->AlberoCartelle().Cartelle());
  std::vector<VelRicercaSalvata> ricerche{{std::string("Fatture"), std::string("fattura")}};
  Posticipa({a});
  auto albero = p->Elenchi().CartelleERicerche(ricerche, {});
  // The three top nodes are the account, the group of saved searches and the snoozed mail, in that
  // order. The group is marked as a root and the snoozed node is not.
  ASSERT_EQ(albero.size(), 3u);
  const auto& r = albero[1];
  EXPECT_EQ(r.Chiave, VelAlberoCartelle::kChiaveRicerche);
  EXPECT_TRUE(r.Radice);
  ASSERT_EQ(r.Figli.size(), 1u);
  EXPECT_EQ(r.Figli[0].Chiave, std::string(VelAlberoCartelle::kPrefissoRicerca) + "Fatture");
  EXPECT_EQ(r.Figli[0].Ricerca, "fattura");
  // Of the two messages that match "fattura", the unread one is snoozed and drops out. The read
  // one remains, which gives a total of 1 with 0 unread.
  EXPECT_EQ(r.Figli[0].Totale, 1);
  EXPECT_EQ(r.Figli[0].NonLette, 0);
  EXPECT_EQ(albero[2].Chiave, VelAlberoCartelle::kChiavePosticipate);
  EXPECT_EQ(albero[2].Totale, 1);
  EXPECT_FALSE(albero[2].Radice);
}

TEST(ElenchiSenzaAccount, NessunAlberoAncheConPosticipate) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  // No restart is needed here, since nothing has asked this engine about snoozed mail yet. A saved
  // search and a snoozed entry are both present, to show that neither produces a tree when there
  // is no account.
  std::ofstream(p.Posticipate().FilePosticipate()) << "{\"1\":{\"Fino\":\"2099-01-01T00:00:00Z\",\"Cartella\":\"x\"}}";
  EXPECT_TRUE(p.Elenchi().CartelleERicerche({{std::string("x"), std::string("y")}}, {}).empty());
}

TEST_F(Elenchi, RicostruzioneInterrottaSalvaESiFerma) {
  // There must be more messages than the 64 after which progress is first reported; otherwise the
  // interruption would find no work left to stop.
  for (int i = 0; i < 130; ++i) Salva({"INBOX"}, Eml("a@prova.test", "m" + std::to_string(i), ""));
  std::vector<std::string> stati;
  // The interruption is requested from inside the first progress notice, which makes the stopping
  // point the same on each run without a second thread or a wait.
  auto iscr = p->Stato.Iscrivi([&](const std::string& s) {
    stati.push_back(s);
    if (stati.size() == 1) p->Sincronizzazione().InterrompiSincronizzazione();
  });
  // An interruption through the engine ends the call normally: it returns 0, although progress had
  // reached 64, and the last status says that indexing will resume.
  EXPECT_EQ(p->Elenchi().RicostruisciIndice({}), 0);
  ASSERT_FALSE(stati.empty());
  EXPECT_EQ(stati.front(), "Indicizzazione per la ricerca: 64/130");
  EXPECT_EQ(stati.back(), "Indicizzazione interrotta: riprende al prossimo avvio");
  // The caller's own cancellation reaches the caller.
  std::stop_source fermo;
  // Clearing the list also rearms the first subscriber, which acts when the size is 1. Both kinds
  // of stop are thus requested in the next run, and the exception shows that the caller's token is
  // not mistaken for an engine interruption.
  stati.clear();
  auto iscr2 = p->Stato.Iscrivi([&](const std::string&) { fermo.request_stop(); });
  EXPECT_THROW(p->Elenchi().RicostruisciIndice(fermo.get_token()), OperazioneAnnullata);
  // Uninterrupted, everything is indexed again.
  iscr = {};
  iscr2 = {};
  EXPECT_EQ(p->Elenchi().RicostruisciIndice({}), 130);
  EXPECT_EQ(p->Elenchi().StatisticheIndice().Indicizzati, 130);
}

TEST_F(Elenchi, RiconciliaAvvisaSoloDiCambiamenti) {
  Salva({"INBOX"}, Eml("a@prova.test", "x", "Mon, 1 Jan 2024 10:00:00 +0000"));
  int cambi = 0;
  // Subscribed after the message was stored, so that only what Riconcilia announces is counted. A
  // pass that finds no difference must stay silent, or each check of the disk would make the
  // interface reload.
  auto iscr = p->PostaCambiata.Iscrivi([&] { ++cambi; });
  EXPECT_EQ(p->Elenchi().Riconcilia().Totale(), 0);
  EXPECT_EQ(cambi, 0);
  // A message file another program dropped into the folder.
  std::ofstream(fs::path(p->Archivio().PercorsoAssoluto(radice + "/INBOX")) / "esterno.eml")
      << Eml("b@prova.test", "da fuori", "Mon, 1 Jan 2024 11:00:00 +0000");
  EXPECT_EQ(p->Elenchi().Riconcilia().Aggiunti, 1);
  EXPECT_EQ(cambi, 1);
  EXPECT_EQ(p->Elenchi().Messaggi(radice + "/INBOX").size(), 2u);
  EXPECT_EQ(p->Elenchi().CompattaIndiceSeServe(), 0) << "nothing deleted: no compaction due";
}

TEST_F(Elenchi, ListeMentreArrivaPosta) {
  std::string inbox = radice + "/INBOX";
  std::atomic<bool> fine{false};
  // The reader keeps listing while the main thread stores mail and changes flags. A failed
  // ASSERT_GE only leaves this lambda; the main thread still goes on to set fine and join.
  std::thread lettore([&] {
    while (!fine) {
      auto righe = p->Elenchi().Messaggi(inbox);
      // Each list read along the way has to be ordered already, newest first, with equal dates
      // allowed.
      for (size_t i = 1; i < righe.size(); ++i) ASSERT_GE(righe[i - 1].Data, righe[i].Data);
      p->AlberoCartelle().Cartelle();
    }
  });
  // The minute is i % 60, so message 60 is again dated 10:00. New mail therefore also lands in the
  // middle of the list and among equal dates, not just at the top.
  for (int i = 0; i < 200; ++i) {
    std::string data =
        "Mon, 1 Jan 2024 10:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + ":00 +0000";
    int32_t id = Salva({"INBOX"}, Eml("a@prova.test", "m" + std::to_string(i), data));
    if (i % 3 == 0) p->Archivio().ImpostaFlag(id, OMailFlags::Letto);
  }
  fine = true;
  // The thread is joined before the final checks, so the list read next is compared with nothing
  // else running.
  lettore.join();
  auto righe = p->Elenchi().Messaggi(inbox);
  ASSERT_EQ(righe.size(), 200u);
  int letti = 0;
  for (const auto& r : righe) letti += r.Letto;
  // Multiples of 3 from 0 to 198 make 67 messages marked as read.
  EXPECT_EQ(letti, 67);
}

// A large folder's first list is built in batches on several threads: every row of the folder
// once, with its own record's fields, newest first, equal dates by id, undated last; the same
// as the list that follows a change.
TEST_F(Elenchi, PrimoElencoGrandeInOrdine) {
  const std::string inbox = p->Archivio().Cartella(radice, {"INBOX"});
  const std::string altra = p->Archivio().Cartella(radice, {"Altra"});
  constexpr int kRecord = 20'000;                   // more than two batches
  std::vector<std::pair<int64_t, int32_t>> attese;  // (minus the date, id): the expected order
  for (int32_t i = 1; i <= kRecord; ++i) {
    // Records go straight into the table with ids chosen by the test, with no message files behind
    // them. That makes 20,000 of them cheap, and lets each field be derived from the id and
    // checked against it later.
    OMailRecord r;
    r.Id = i;
    r.Cartella = i % 3 ? inbox : altra;
    // The product modulo 5000 scatters the dates: id 1 falls on minute 2919 and id 2 on minute
    // 838. The 5000 minutes are each used four times over the 20,000 records, so ties are common.
    const int64_t ms = 1'600'000'000'000LL + int64_t((i * 7919) % 5000) * 60'000;  // dates repeat
    if (i % 101) r.Data = ODataOraOffset::DaUnixMs(ms);
    r.Da = "\"Persona " + std::to_string(i) + "\" <p" + std::to_string(i) + "@prova.test>";
    r.A = "io@prova.test";
    r.Oggetto = "oggetto " + std::to_string(i);
    r.Flag = i % 2 ? OMailFlags::Letto : OMailFlags::Nessuno;
    p->Archivio().Tabella().Scrivi(r);
    // Negating the ticks makes an ascending sort run newest first, while the id in second place
    // still rises among equal dates. INT64_MAX puts undated records after all the others.
    if (r.Cartella == inbox) attese.emplace_back(r.Data ? -r.Data->UtcTicks() : INT64_MAX, i);
  }
  std::sort(attese.begin(), attese.end());
  std::vector<int32_t> ordine;
  for (const auto& [data, id] : attese) ordine.push_back(id);

  auto righe = p->Elenchi().Messaggi(inbox);
  ASSERT_EQ(Id(righe), ordine);
  for (const auto& r : righe) {
    ASSERT_EQ(r.Da, "Persona " + std::to_string(r.Id));
    ASSERT_EQ(r.Oggetto, "oggetto " + std::to_string(r.Id));
    ASSERT_EQ(r.Letto, r.Id % 2 == 1);
  }
  // The last row is undated, and a flag does not affect the order. The list read after this change
  // must match the one first built in batches, row for row.
  p->Archivio().ImpostaFlag(ordine.back(), OMailFlags::Letto | OMailFlags::Contrassegnato);
  EXPECT_EQ(Id(p->Elenchi().Messaggi(inbox)), ordine);
}

// A folder's first rows, asked before its list exists and once it is ready: always the first rows
// of the whole list, with dates out of id order, repeated dates, undated and snoozed mail, several
// folders (one of outgoing mail, whose rows show the recipients); never a list gone stale.
TEST_F(Elenchi, PrimeRigheSonoIlPrincipioDellElenco) {
  const std::vector<std::string> cartelle = {p->Archivio().Cartella(radice, {"INBOX"}),
                                             p->Archivio().Cartella(radice, {"Altra"}),
                                             p->Archivio().Cartella(radice, {"Sent"})};
  constexpr int32_t kRecord = 1200;
  for (int32_t i = 1; i <= kRecord; ++i) {
    OMailRecord r;
    r.Id = i;
    // Of every four ids, two go to the inbox, one to Altra and one to Sent, which gives 600, 300
    // and 300 records.
    r.Cartella = cartelle[i % 4 == 3 ? 2 : i % 4 == 2 ? 1 : 0];
    // Dates repeat and run against the ids; every 37th undated.
    if (i % 37) r.Data = ODataOraOffset::DaUnixMs(1'600'000'000'000LL + int64_t((i * 7919) % 400) * 60'000);
    r.Da = "\"Persona " + std::to_string(i) + "\" <p" + std::to_string(i) + "@prova.test>";
    r.A = "\"Dest " + std::to_string(i) + "\" <d" + std::to_string(i) + "@prova.test>";
    r.Oggetto = "oggetto " + std::to_string(i);
    r.Flag = i % 2 ? OMailFlags::Letto : OMailFlags::Nessuno;
    p->Archivio().Tabella().Scrivi(r);
  }
  // The newest rows of the inbox, snoozed: what a first screen would show if it kept them.
  std::vector<int32_t> posticipate;
  {
    auto prima = p->Elenchi().Messaggi(cartelle[0]);
    // Rows 0, 2 and 5 are taken, leaving rows 1, 3 and 4 between them, so the first rows must skip
    // snoozed mail in several places and still be filled up to the number asked for.
    for (size_t k : {0, 2, 5}) posticipate.push_back(prima[k].Id);
  }
  Posticipa(posticipate);  // a new engine: no list is ready

  // The sizes cover nothing, one row, a few, one short of the 300 rows in the smaller folders, and
  // more than any folder holds.
  const std::vector<size_t> quante = {0, 1, 7, 40, 299, 5000};
  // The answers are collected for all folders before Messaggi is called on the new engine, because
  // that call builds the list and the case of a missing list could no longer be tested.
  std::map<std::pair<size_t, size_t>, std::vector<RigaMessaggio>> primaDellElenco;
  for (size_t c = 0; c < cartelle.size(); ++c)
    for (size_t q : quante) primaDellElenco[{c, q}] = p->Elenchi().PrimeRighe(cartelle[c], q);

  for (size_t c = 0; c < cartelle.size(); ++c) {
    const auto tutte = p->Elenchi().Messaggi(cartelle[c]);
    ASSERT_GT(tutte.size(), 290u);
    ASSERT_LT(tutte.size(), 5000u);
    for (size_t q : quante) {
      const std::vector<RigaMessaggio> attese(tutte.begin(), tutte.begin() + ptrdiff_t(std::min(q, tutte.size())));
      const auto& prima = primaDellElenco[std::pair(c, q)];
      EXPECT_EQ(Id(prima), Id(attese)) << cartelle[c] << " " << q << " before the list";
      EXPECT_EQ(prima, attese) << cartelle[c] << " " << q << " before the list";
      EXPECT_EQ(p->Elenchi().PrimeRighe(cartelle[c], q), attese) << cartelle[c] << " " << q << " from the list";
    }
  }
  // Snoozing hides a message from the list but does not move it: its record still names the inbox.
  for (int32_t id : posticipate) EXPECT_EQ(p->Archivio().Tabella().Trova(id)->Cartella, cartelle[0]);
  EXPECT_EQ(p->Elenchi().PrimeRighe(cartelle[2], 1).front().Da,
            "Dest " + std::to_string(p->Elenchi().PrimeRighe(cartelle[2], 1).front().Id));

  // Mail arriving after the list was built comes first.
  OMailRecord nuova;
  nuova.Id = kRecord + 1;
  nuova.Cartella = cartelle[0];
  nuova.Data = ODataOraOffset::DaUnixMs(1'700'000'000'000LL);
  nuova.Da = "nuova@prova.test";
  p->Archivio().Tabella().Scrivi(nuova);
  auto prime = p->Elenchi().PrimeRighe(cartelle[0], 3);
  ASSERT_EQ(prime.size(), 3u);
  EXPECT_EQ(prime.front().Id, kRecord + 1);
  const auto dopo = p->Elenchi().Messaggi(cartelle[0]);
  // The first rows must agree with the whole list after an arrival too, so a result kept from
  // before the new message would fail here.
  EXPECT_EQ(prime, std::vector<RigaMessaggio>(dopo.begin(), dopo.begin() + 3));
}

// A list known by its order and read a page at a time gives the rows, order and read flags of the
// whole list, sorted by date either way: dates out of id order, repeated, undated, snoozed mail,
// a folder of outgoing mail; an id gone from the folder reads as a row with its id alone.
TEST_F(Elenchi, OrdineERigheComeLElencoIntero) {
  const std::vector<std::string> cartelle = {p->Archivio().Cartella(radice, {"INBOX"}),
                                             p->Archivio().Cartella(radice, {"Sent"})};
  for (int32_t i = 1; i <= 900; ++i) {
    OMailRecord r;
    r.Id = i;
    r.Cartella = cartelle[i % 3 == 2 ? 1 : 0];
    if (i % 37) r.Data = ODataOraOffset::DaUnixMs(1'600'000'000'000LL + int64_t((i * 7919) % 300) * 60'000);
    r.Da = "\"Persona " + std::to_string(i) + "\" <p" + std::to_string(i) + "@prova.test>";
    r.A = "\"Dest " + std::to_string(i) + "\" <d" + std::to_string(i) + "@prova.test>";
    r.Oggetto = "oggetto " + std::to_string(i);
    r.Flag = i % 5 ? OMailFlags::Letto : OMailFlags::Nessuno;
    if (i % 11 == 0) r.Etichette = {"lavoro"};
    p->Archivio().Tabella().Scrivi(r);
  }
  // All three ids belong to the inbox, since 3 and 30 leave 0 and 301 leaves 1 when divided by 3.
  // Sent keeps its 300 rows.
  Posticipa({3, 30, 301});
  for (const auto& c : cartelle)
    for (bool discendente : {true, false}) {
      // The expected order comes from sorting the full rows as the interface does, so the light
      // entries of Ordine are held to the same rule for ties and undated mail.
      const auto attese = VelStatoUi::Ordinate(p->Elenchi().Messaggi(c), VelColonna::Data, discendente);
      const auto voci = p->Elenchi().Ordine(c, discendente);
      ASSERT_EQ(voci.size(), attese.size()) << c;
      std::vector<int32_t> ids;
      for (size_t k = 0; k < voci.size(); ++k) {
        ids.push_back(voci[k].Id);
        EXPECT_EQ(voci[k].Id, attese[k].Id) << c << " " << discendente << " " << k;
        EXPECT_EQ(voci[k].Ticks, attese[k].Data.Ticks);
        EXPECT_EQ(voci[k].Letto, attese[k].Letto);
      }
      EXPECT_EQ(p->Elenchi().Righe(c, ids), attese) << c << " " << discendente;
      // A page from the middle, as scrolling reaches it.
      ASSERT_GT(ids.size(), 250u);
      // A page is 128 rows starting at 100. Righe answers in the order of the ids it is given, so
      // a page can be laid straight over its place in the list.
      const std::vector<int32_t> pagina(ids.begin() + 100, ids.begin() + 228);
      EXPECT_EQ(p->Elenchi().Righe(c, pagina), std::vector<RigaMessaggio>(attese.begin() + 100, attese.begin() + 228));
      // The same order again from the entries alone, as a header click sorts it.
      auto altre = voci;
      // Sorting the other way first gives the second sort real work. Getting voci back exactly
      // shows that the order of ties follows from the entries themselves and not from how they
      // were arranged before.
      VelElenchiPosta::OrdinaVoci(altre, !discendente);
      VelElenchiPosta::OrdinaVoci(altre, discendente);
      EXPECT_EQ(altre, voci);
    }
  p->Archivio().Tabella().Elimina(4);
  // Id 4 was an inbox record and has just been deleted. It still takes its place in the answer, so
  // row k keeps matching id k and a view that is scrolling does not shift.
  const auto righe = p->Elenchi().Righe(cartelle[0], {4, 1});
  ASSERT_EQ(righe.size(), 2u);
  RigaMessaggio sola;
  sola.Id = 4;
  EXPECT_EQ(righe[0], sola);
  EXPECT_EQ(righe[1].Id, 1);
  EXPECT_EQ(righe[1].Oggetto, "oggetto 1");
}
