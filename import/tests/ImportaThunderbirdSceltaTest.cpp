// What the Thunderbird import offers from a profile: accounts, folders, address books, and the
// folders a choice copies.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"
#include "import/VelImportaThunderbird.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

// Creates the missing parent directories first, so tests can name any depth of path. Binary mode
// keeps the bytes as given, which lets the tests use the size of the text as the folder size on
// disk. An existing file is replaced, as one test does with prefs.js.
void Scrivi(const fs::path& p, std::string_view testo) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << testo;
}

// A database written by python3's sqlite3.
void Sql(const fs::path& file, const std::string& sql) {
  // The script and its arguments go straight to the interpreter without a shell, so quotes and
  // line breaks in the SQL need no escaping. If the interpreter cannot be started, the child
  // leaves through _exit with 127, so it never runs the rest of the tests or the parent's exit
  // handlers.
  const pid_t f = ::fork();
  if (f == 0) {
    ::execl("/usr/bin/python3", "python3", "-c",
            "import sqlite3,sys\nc=sqlite3.connect(sys.argv[1])\nc.executescript(sys.argv[2])\nc.commit()\n",
            file.c_str(), sql.c_str(), nullptr);
    ::_exit(127);
  }
  int st = 0;
  ::waitpid(f, &st, 0);
  // The exit code means something only after a normal exit, hence the order of the two checks. A
  // fatal assertion here returns from this helper alone: the test is marked as failed, but its
  // body goes on.
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << sql;
}

// Five accounts, of which three should come out. The address of account4 is that of account1 in
// other case, and account5 has no identity and so no address. The address of account3 is, apart
// from case, the one the fixture's engine already has. No port is set for any server.
const char* kPrefs = R"(
user_pref("mail.accountmanager.accounts", "account1,account2,account3,account4,account5");
user_pref("mail.account.account1.server", "server1");
user_pref("mail.account.account1.identities", "id1");
user_pref("mail.server.server1.type", "imap");
user_pref("mail.server.server1.hostname", "imap.example.org");
user_pref("mail.server.server1.socketType", 3);
user_pref("mail.identity.id1.useremail", "nuovo@example.org");
user_pref("mail.identity.id1.smtpServer", "smtp1");
user_pref("mail.smtpserver.smtp1.hostname", "smtp.example.org");
user_pref("mail.smtpserver.smtp1.try_ssl", 1);
user_pref("mail.account.account2.server", "server2");
user_pref("mail.account.account2.identities", "id2");
user_pref("mail.server.server2.type", "pop3");
user_pref("mail.server.server2.hostname", "pop.example.org");
user_pref("mail.server.server2.socketType", 2);
user_pref("mail.identity.id2.useremail", "pop@example.org");
user_pref("mail.account.account3.server", "server3");
user_pref("mail.account.account3.identities", "id3");
user_pref("mail.server.server3.type", "pop3");
user_pref("mail.server.server3.hostname", "presente.example.org");
user_pref("mail.server.server3.socketType", 0);
user_pref("mail.identity.id3.useremail", "Presente@Example.org");
user_pref("mail.account.account4.server", "server4");
user_pref("mail.account.account4.identities", "id4");
user_pref("mail.server.server4.type", "imap");
user_pref("mail.server.server4.hostname", "doppio.example.org");
user_pref("mail.identity.id4.useremail", "NUOVO@example.org");
user_pref("mail.account.account5.server", "server5");
user_pref("mail.server.server5.type", "pop3");
user_pref("mail.server.server5.directory-rel", "[ProfD]../../fuori");
)";

// Each test gets a fresh engine and a fresh profile on disk. The order of the members matters,
// since they are initialised as declared: the engine comes before the importer built on it, and
// the temporary directory before the paths derived from it.
class SceltaTest : public ::testing::Test {
 protected:
  BancoPosta b;
  VelPosta& p = b.ApriConAccount("presente@example.org");
  test::CartellaTemporanea tmp;
  fs::path base = tmp.Percorso();
  fs::path prof = base / "Profiles" / "x.default";
  VelImportaThunderbird j{VelPartiImporta::Di(p)};
  // One mbox message of 67 bytes. Its size is the unit for the byte counts below: Sent holds two
  // copies, so 134 bytes.
  const std::string m = "From - Mon Jan  1 00:00:00 2024\nMessage-ID: <a@b>\nSubject: x\n\nbody\n";

  // Six folders in all: two local ones, one of the new POP3 account, two of the account already
  // present and one IMAP copy. Path in profiles.ini is relative to the directory that holds that
  // file.
  void SetUp() override {
    Scrivi(base / "profiles.ini", "[Profile0]\nName=x\nPath=Profiles/x.default\nDefault=1\n");
    Scrivi(prof / "prefs.js", kPrefs);
    Scrivi(prof / "Mail/Local Folders/Inbox", m);
    Scrivi(prof / "Mail/Local Folders/Fatta", m);
    Scrivi(prof / "Mail/pop.example.org/Inbox", m);
    Scrivi(prof / "Mail/presente.example.org/Inbox", m);
    Scrivi(prof / "Mail/presente.example.org/Sent", m + m);
    Scrivi(prof / "ImapMail/imap.example.org/INBOX", m);
  }
  // Gives the full path as a string, the form that both the import marks and the lists of folders
  // to copy are compared in.
  std::string Mail(const std::string& r) const { return (prof / "Mail" / r).string(); }
};

TEST(SceltaSicurezza, Numbers) {
  // Values outside 0 to 3 fall back to 0, the same result as for 3. On a mismatch the input value
  // is printed.
  const std::pair<int32_t, int32_t> casi[] = {{0, 2}, {1, 2}, {2, 1}, {3, 0}, {4, 0}, {-1, 0}};
  for (auto [tb, nostro] : casi) EXPECT_EQ(VelImportaThunderbird::SicurezzaTb(tb), nostro) << tb;
}

TEST_F(SceltaTest, AccountsWithTheirNotes) {
  const auto a = j.Account(prof.string());
  ASSERT_EQ(a.size(), 3u);  // the second "nuovo" (other case) and the one without address are left out
  EXPECT_EQ(a[0].Indirizzo, "nuovo@example.org");
  EXPECT_TRUE(a[0].Imap());
  EXPECT_EQ(a[0].IndiceSicurezza, 0);
  // The outgoing server has its own setting, try_ssl 1, which gives 2, while socketType 3 of the
  // incoming server gives 0.
  EXPECT_EQ(a[0].IndiceSicurezzaSmtp, 2);
  EXPECT_EQ(a[0].ServerSmtp, "smtp.example.org");
  EXPECT_EQ(a[0].Nota, "");
  EXPECT_FALSE(a[0].GiaPresente);
  EXPECT_EQ(a[1].Nota, "POP3, come in Thunderbird");
  EXPECT_EQ(a[1].IndiceSicurezza, 1);
  // The preferences hold no port, so 110 is a default that the importer fills in.
  EXPECT_EQ(a[1].Porta, 110);
  EXPECT_TRUE(a[2].GiaPresente);
  // This account is POP3 too, but being already present takes precedence over the POP3 note.
  EXPECT_EQ(a[2].Nota, "già presente in Velmaris");
  EXPECT_EQ(a[2].IndiceSicurezza, 2);
}

TEST_F(SceltaTest, FoldersNotesAndChoices) {
  // The map goes to Segna but not to Cartelle, so the marks must reach the state that the importer
  // itself reads. Fatta is marked with its full 67 bytes and counts as done; Sent is marked with
  // 10 of 134 and stays selected, to be resumed.
  std::map<std::string, int64_t> r;
  j.Segna(r, Mail("Local Folders/Fatta"), int64_t(m.size()));
  j.Segna(r, Mail("presente.example.org/Sent"), 10);
  const auto c = j.Cartelle(prof.string());
  std::map<std::string, std::pair<bool, std::string>> visti;
  // Inbox occurs under three accounts, so the key joins account and folder name. Collecting into a
  // map also makes the check independent of the order of the folders.
  for (const auto& k : c) visti[k.Account + "|" + k.Nome] = {k.Scelta, k.Nota};
  const std::map<std::string, std::pair<bool, std::string>> attesi = {
      {"Cartelle locali|Fatta", {false, "già importata"}},
      {"Cartelle locali|Inbox", {true, ""}},
      {"pop.example.org|Inbox", {true, ""}},
      {"presente.example.org|Inbox", {true, ""}},
      {"presente.example.org|Sent", {true, "importata in parte: riprende da dove era rimasta"}},
      {"imap.example.org|INBOX", {false, "copia IMAP: la posta è sul server"}},
  };
  EXPECT_EQ(visti, attesi);
  // This count ignores the import marks: Fatta is included although it is done, giving 2 folders
  // and 134 bytes.
  EXPECT_EQ(VelImportaThunderbird::CartelleLocali(prof.string()),
            (std::pair<int64_t, int32_t>{2 * int64_t(m.size()), 2}));

  const auto account = j.Account(prof.string());
  // The choice lists the new accounts first, then the flags for mail and for local folders, a
  // third flag that is false in all cases here, and last the accounts already present.
  const struct {
    const char* nome;
    VelSceltaTb scelta;
    std::vector<std::string> rileggere, copiare;
  } casi[] = {
      {"present POP3 account only",
       {{}, false, false, false, {account[2]}},
       {Mail("presente.example.org/Inbox"), Mail("presente.example.org/Sent")},
       {Mail("presente.example.org/Inbox"), Mail("presente.example.org/Sent")}},
      {"new accounts with mail, no local folders",
       {{account[0], account[1]}, true, false, false, {}},
       {},
       {Mail("pop.example.org/Inbox")}},
      {"local folders but no mail", {{account[1]}, false, true, false, {}}, {}, {}},
      {"everything",
       {{account[0], account[1]}, true, true, false, {account[2]}},
       {Mail("presente.example.org/Inbox"), Mail("presente.example.org/Sent")},
       {Mail("presente.example.org/Inbox"), Mail("presente.example.org/Sent"), Mail("Local Folders/Inbox"),
        Mail("pop.example.org/Inbox")}},
  };
  // The lists are compared in order: folders of present accounts, then local folders, then those
  // of new accounts. Local folders need the mail flag as well as their own, while a present
  // account is copied even with both off. Fatta is missing because it is done, and the IMAP
  // account adds no folder.
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    EXPECT_EQ(j.CartelleDaRileggere(prof.string(), k.scelta), k.rileggere);
    EXPECT_EQ(j.CartelleDaCopiare(prof.string(), k.scelta), k.copiare);
  }
}

TEST(SceltaSotto, InsideADirectory) {
  // Case and trailing slashes do not count.
  EXPECT_TRUE(VelImportaThunderbird::SottoUnaDi("/a/B/c", {"/x", "/a/b//"}));
  // A common text prefix is not enough: "/a/bc" starts with "/a/b" but is another directory. The
  // next check shows that a directory is not inside itself.
  EXPECT_FALSE(VelImportaThunderbird::SottoUnaDi("/a/bc/d", {"/a/b"}));
  EXPECT_FALSE(VelImportaThunderbird::SottoUnaDi("/a/b", {"/a/b"}));
  // The ".." is resolved before comparing, so the path counts as "/a/b/c".
  EXPECT_TRUE(VelImportaThunderbird::SottoUnaDi("/a/x/../b/c", {"/a/b"}));
}

TEST_F(SceltaTest, AddressBooks) {
  // Must come before the first call to Sql, which would otherwise fail the test where the
  // interpreter is missing.
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string schema =
      "CREATE TABLE properties (card TEXT, name TEXT, value TEXT);"
      "CREATE INDEX properties_card ON properties(card);";
  // Five cards, each for one rule. c1 has a vCard plus a phone number outside it; c2 has a name in
  // two parts, one with spaces around it, and the same address twice in different case; c3 has
  // only a second address; c4 has no valid address and is dropped; c5 repeats a property name in
  // other case.
  Sql(prof / "abook.sqlite",
      schema +
          "INSERT INTO properties VALUES ('c1','_vCard','BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Anna Verdi\r\n"
          "EMAIL:anna@example.org\r\nTEL:+39 1\r\nORG:Ditta\r\nEND:VCARD\r\n'), ('c1','CellularNumber','+39 2'),"
          "('c2','FirstName','Bruno'),('c2','LastName',' Neri '),('c2','PrimaryEmail','bruno@example.org'),"
          "('c2','SecondEmail','BRUNO@example.org'),('c2','WorkPhone',3),"
          "('c3','FirstName','Carla'),('c3','SecondEmail','carla@example.org'),"
          "('c4','DisplayName','Senza indirizzo'),('c4','PrimaryEmail','nessuna chiocciola'),"
          "('c5','LastName','Zeta'),('c5','PrimaryEmail','zeta@example.org'),('c5','primaryemail','z2@example.org');");
  Sql(prof / "abook-2.sqlite", schema);
  Sql(prof / "history.sqlite", schema + "INSERT INTO properties VALUES ('h','PrimaryEmail','raccolto@example.org');");
  // A readable database without the properties table counts as empty, unlike the damaged file
  // below, which is reported as unreadable.
  Sql(prof / "abook-3.sqlite", "CREATE TABLE altro (a);");
  Scrivi(prof / "abook-4.sqlite", "SQLite format 3");  // damaged

  const auto c = VelImportaThunderbird::LeggiRubrica((prof / "abook.sqlite").string(), "Rubrica personale", false);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].Nome, "Anna Verdi");
  EXPECT_EQ(c[0].Email, (std::vector<std::string>{"anna@example.org"}));
  // The number from the vCard comes first, then the one from the separate property.
  EXPECT_EQ(c[0].Telefoni, (std::vector<std::string>{"+39 1", "+39 2"}));
  EXPECT_EQ(c[0].Organizzazione, "Ditta");
  EXPECT_EQ(c[0].Origine, "Thunderbird · Rubrica personale");
  EXPECT_EQ(c[1].Nome, "Bruno Neri");
  EXPECT_EQ(c[1].Email, (std::vector<std::string>{"bruno@example.org"}));
  EXPECT_EQ(c[1].Telefoni, (std::vector<std::string>{"3"}));
  EXPECT_EQ(c[2].Nome, "Carla");
  EXPECT_EQ(c[2].Email, (std::vector<std::string>{"carla@example.org"}));
  EXPECT_EQ(c[3].Nome, "Zeta");
  EXPECT_EQ(c[3].Email, (std::vector<std::string>{"z2@example.org"}));  // names ignore case: the later row wins

  // Notes with a contact list that already holds Anna, Bruno, Carla and Zeta.
  j.Contatti = [] {
    // One contact with all four addresses is enough, because a book counts as imported by its
    // addresses, whatever their case, and not by matching contacts one to one.
    VelContattoRubrica k;
    k.Email = std::vector<std::string>{"ANNA@example.org", "bruno@example.org", "carla@example.org", "z2@example.org"};
    return std::vector<VelContattoRubrica>{k};
  };
  const auto r = j.Rubriche(prof.string());
  std::vector<std::tuple<std::string, int32_t, bool, std::string>> visti;
  for (const auto& x : r) visti.emplace_back(x.Nome, x.Contatti, x.Scelta, x.Nota);
  // The collected addresses come last and keep their note while still selected, so a note does not
  // by itself mean that a book is left out.
  const std::vector<std::tuple<std::string, int32_t, bool, std::string>> attesi = {
      {"Rubrica personale", 4, false, "già importata"},
      {"abook-2", 0, false, "vuota"},
      {"abook-3", 0, false, "vuota"},
      {"abook-4", 0, false, "non leggibile"},
      {"Indirizzi raccolti", 1, true, "indirizzi raccolti in automatico da Thunderbird"},
  };
  EXPECT_EQ(visti, attesi);

  // Importing hands the contacts over, the collected ones last.
  std::vector<VelContattoRubrica> dati;
  // Stands in for the contact list and keeps what it was given. The pair it returns for five
  // contacts, 4 and 1, must come back from ImportaRubriche unchanged.
  j.AggiungiContatti = [&](const std::vector<VelContattoRubrica>& v) {
    dati = v;
    return std::pair<int32_t, int32_t>{int32_t(v.size()) - 1, 1};
  };
  // The collected book is named first and in capitals, to show that file names match whatever
  // their case and that the order of the choice does not decide the order of the contacts.
  const auto n =
      j.ImportaRubriche(prof.string(), {(prof / "HISTORY.sqlite").string(), (prof / "abook.sqlite").string()});
  EXPECT_EQ(n, (std::pair<int32_t, int32_t>{4, 1}));
  ASSERT_EQ(dati.size(), 5u);
  EXPECT_TRUE(dati.back().Raccolto);
  EXPECT_EQ(dati.back().Email, (std::vector<std::string>{"raccolto@example.org"}));

  // The damaged book in the choice leaves only itself out.
  dati.clear();
  EXPECT_EQ(j.ImportaRubriche(prof.string(), {(prof / "abook-4.sqlite").string(), (prof / "abook.sqlite").string()}),
            (std::pair<int32_t, int32_t>{3, 1}));
  EXPECT_EQ(dati.size(), 4u);
}

// Out of the box the books go into the engine's contact list: offered while something is new,
// merged by address, kept across a restart, noted as imported afterwards.
TEST_F(SceltaTest, AddressBooksIntoTheEngineContactList) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  // The table has no index here, so reading a book does not depend on one.
  const std::string schema = "CREATE TABLE properties (card TEXT, name TEXT, value TEXT);";
  Sql(prof / "abook.sqlite", schema +
                                 "INSERT INTO properties VALUES ('c1','DisplayName','Anna Verdi'),"
                                 "('c1','PrimaryEmail','anna@example.org'),('c2','DisplayName','Bruno Neri'),"
                                 "('c2','PrimaryEmail','Bruno@Example.org');");
  Sql(prof / "history.sqlite", schema +
                                   "INSERT INTO properties VALUES ('h1','PrimaryEmail','anna@example.org'),"
                                   "('h2','PrimaryEmail','raccolto@example.org');");
  VelContattoRubrica bruno;
  bruno.Email = std::vector<std::string>{"bruno@example.org"};
  p.Contatti().AggiungiContatti({bruno});  // already known, without a name

  const auto offerte = j.Rubriche(prof.string());
  ASSERT_EQ(offerte.size(), 2u);
  EXPECT_TRUE(offerte[0].Scelta);
  EXPECT_TRUE(offerte[1].Scelta);
  const auto trovato = j.Cerca(base.string());
  ASSERT_TRUE(trovato);
  // Contacts are added up per book, 2 + 2: Anna counts twice and the known Bruno is included.
  EXPECT_EQ(trovato->Contatti, 4);

  std::vector<std::string> file;
  for (const auto& r : offerte) file.push_back(r.File);
  // The known Bruno gets his name; the collected Anna is the personal one.
  EXPECT_EQ(j.ImportaRubriche(prof.string(), file), (std::pair<int32_t, int32_t>{2, 1}));
  // Turns the contacts into plain tuples that can be compared, with a missing name read as empty.
  const auto dopo = [](VelPosta& q) {
    std::vector<std::tuple<std::string, std::vector<std::string>, bool>> v;
    for (const auto& c : q.Contatti().Contatti())
      v.emplace_back(c.Nome.value_or(""), c.Email.value_or(std::vector<std::string>{}), c.Raccolto);
    return v;
  };
  // Bruno stays first because he was in the list before the import, and his address keeps its
  // lower case. Anna is not marked as collected although the collected book holds her too.
  const std::vector<std::tuple<std::string, std::vector<std::string>, bool>> attesi = {
      {"Bruno Neri", {"bruno@example.org"}, false},
      {"Anna Verdi", {"anna@example.org"}, false},
      {"", {"raccolto@example.org"}, true},
  };
  EXPECT_EQ(dopo(p), attesi);
  for (const auto& r : j.Rubriche(prof.string())) {
    EXPECT_FALSE(r.Scelta) << r.Nome;
    EXPECT_EQ(r.Nota, "già importata") << r.Nome;
  }
  // A second run merges nothing; a restarted engine still has them.
  EXPECT_EQ(j.ImportaRubriche(prof.string(), file), (std::pair<int32_t, int32_t>{0, 0}));
  // Closes the engine before it is opened again, so the contacts must come from storage. From here
  // on p and j refer to the closed engine, hence the new reference q and the new importer k.
  b.posta.reset();
  VelPosta& q = b.Apri();
  EXPECT_EQ(dopo(q), attesi);
  VelImportaThunderbird k(VelPartiImporta::Di(q));
  EXPECT_FALSE(k.Rubriche(prof.string())[0].Scelta);
}

TEST_F(SceltaTest, WhatToOffer) {
  ::setenv("VELMARIS_THUNDERBIRD", base.c_str(), 1);
  // The variable points the search at the test directory and is removed right after the call, so
  // that later tests in the same process do not see it.
  const auto profili = VelImportaThunderbird::Profili();
  ::unsetenv("VELMARIS_THUNDERBIRD");
  ASSERT_EQ(profili.size(), 1u);
  EXPECT_TRUE(profili[0].Predefinito);
  EXPECT_FALSE(profili[0].InUso);
  const auto t = j.Cerca(base.string());
  ASSERT_TRUE(t);
  // Three accounts are listed, but the one already present is not counted. The folders below leave
  // out the IMAP copy, 5 of 6.
  EXPECT_EQ(t->Account, 2);
  EXPECT_EQ(t->Cartelle, 5);
  EXPECT_EQ(t->Profilo.Nome, "x");
  EXPECT_FALSE(j.Cerca((base / "nessuno").string()));
  // Nothing new: every folder done, no accounts, no books.
  Scrivi(prof / "prefs.js", "");
  std::map<std::string, int64_t> r;
  // Marking each folder with its full size makes it count as done. With the accounts gone from
  // prefs.js and no address book written, Cerca has nothing left to offer and returns an empty
  // result, as it does for a missing directory.
  for (const auto& k : j.Cartelle(prof.string())) j.Segna(r, k.Chiave, k.Byte);
  EXPECT_FALSE(j.Cerca(base.string()));
}

}  // namespace
