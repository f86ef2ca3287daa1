// The profile reader on profiles the tests lay out: profiles.ini variants, prefs.js escapes,
// accounts, Mail and ImapMail trees, maildir folders written by python3's mailbox module, the
// client's lock, and the bad input (a FIFO, a symlink loop, a profile naming "/").
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/OErrore.h"
#include "core/tests/TestUtil.h"
#include "import/formati/thunderbird/OThunderbird.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders and replaces whatever the file held, so a test can lay out a tree in
// any order and rewrite the same file. Binary mode keeps line ends and the byte order mark as
// given. The temporary stream closes at the end of the statement, so the bytes are written before
// the reader is called.
void Scrivi(const fs::path& p, std::string_view testo) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << testo;
}

class ThunderbirdTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so no test sees the files of another.
  test::CartellaTemporanea tmp;
  fs::path Base() const { return tmp.Percorso(); }
};

TEST_F(ThunderbirdTest, ProfilesIni) {
  // The first case starts with a byte order mark, which must not hide the first section. A profile
  // without a Name takes its section's name, as "Profile1" does. "name = later" shows that keys
  // ignore case, that spaces around "=" are dropped and that the last value wins. "/" exists on
  // disk, so only the system-folder check can keep it out of the list.
  const struct {
    const char* nome;
    std::string ini;
    std::vector<std::pair<std::string, bool>> attesi;  // name, default, in order
  } casi[] = {
      {"install section wins over Default=1",
       "\xEF\xBB\xBF[Profile0]\nName=uno\nIsRelative=1\nPath=Profiles/uno\nDefault=1\n\n"
       "[Profile1]\nName=due\nPath=Profiles/due\n\n[InstallABCDEF]\nDefault=Profiles/due\nLocked=1\n",
       {{"due", true}, {"uno", false}}},
      {"no install, no default: file order",
       "[General]\nStartWithLastProfile=1\n; comment\n#other\n[Profile0]\nName=uno\nPath=Profiles/uno\n"
       "[Profile1]\nPath=Profiles/due\n",
       {{"uno", false}, {"Profile1", false}}},
      {"Default=1 without install sections",
       "[Profile0]\nName=uno\nPath=Profiles/uno\n[Profile1]\nName=due\nPath=Profiles/due\nDefault=1\nname = later\n",
       {{"later", true}, {"uno", false}}},
      {"profile in a system folder is ignored; missing folder is not listed",
       "[Profile0]\nName=radice\nIsRelative=0\nPath=/\n[Profile1]\nName=etc\nIsRelative=0\nPath=/etc/../etc/x\n"
       "[Profile2]\nName=uno\nPath=Profiles/uno\n[Profile3]\nName=manca\nPath=Profiles/manca\n"
       "[Profile4]\nName=senza percorso\nIsRelative=0\n",
       {{"uno", false}}},
  };
  // The cases share these two folders; "Profiles/manca" is left uncreated, so Profili must drop
  // it.
  fs::create_directories(Base() / "Profiles/uno");
  fs::create_directories(Base() / "Profiles/due");
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Scrivi(Base() / "profiles.ini", c.ini);
    const auto p = OThunderbird::Profili(Base().string());
    // The loop indexes attesi by the size of p, so a longer result has to end the test here.
    ASSERT_EQ(p.size(), c.attesi.size());
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(p[i].Nome, c.attesi[i].first);
      EXPECT_EQ(p[i].Predefinito, c.attesi[i].second);
      EXPECT_TRUE(fs::path(p[i].Percorso).is_absolute());
    }
  }
  // An absolute path is kept as written (made full); a missing IsRelative joins to the ini's folder.
  Scrivi(Base() / "profiles.ini", "[Profile0]\nName=a\nIsRelative=0\nPath=" + (Base() / "Profiles/uno").string() +
                                      "\n[Profile1]\nName=b\nPath=Profiles/due\n");
  const auto p = OThunderbird::LeggiProfiliIni((Base() / "profiles.ini").string());
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].Percorso, (Base() / "Profiles/uno").string());
  EXPECT_EQ(p[1].Percorso, (Base() / "Profiles/due").string());
  // No profiles.ini: nothing, and the default places are not searched.
  fs::remove(Base() / "profiles.ini");
  EXPECT_TRUE(OThunderbird::Profili(Base().string()).empty());
}

TEST(ThunderbirdPreferenze, ValuesAndEscapes) {
  // In a raw string the backslashes reach the reader untouched, so it is the reader that decodes
  // them, not the compiler. An entry matches with text after its ";" ("a.bare"), but not with a
  // space after "(" or between ")" and ";".
  const std::string js = R"(// Mozilla User Preferences
user_pref("mail.server.server2.port", 995);
user_pref("a.quote", "di \"lui\"");
user_pref("a.esc", "\n\r\t\f\v\a\b\e|\x41\u00e8\u20AC|\101\0|\cA\cz|\\|\/|\'");
user_pref("a.surr", "\ud83d\ude00");
user_pref("a.bool",true);
user_pref( "not.matched", 1);
user_pref("a.spaces",   "x"   );
user_pref("a.nospace", "y")  ;
user_pref("a.later", "1");
user_pref("a.later", "2");
user_pref("a.utf8", "àè€");
user_pref("a.bare", 12);junk
/* user_pref("commented", "yes"); */
)";
  const auto p = OThunderbird::LeggiPreferenze(js);
  const std::map<std::string, std::string> attese = {
      {"mail.server.server2.port", "995"},
      {"a.quote", "di \"lui\""},
      {"a.esc", std::string("\n\r\t\f\v\a\b\x1b|A\xC3\xA8\xE2\x82\xAC|A") + std::string(1, '\0') + "|\x01\x1a|\\|/|'"},
      {"a.surr", "\xF0\x9F\x98\x80"},
      {"a.bool", "true"},
      {"a.spaces", "x"},
      {"a.later", "2"},
      {"a.utf8", "àè€"},
      {"a.bare", "12"},
      {"commented", "yes"},  // the pattern ignores comments, as the client's own reader would not
  };
  EXPECT_EQ(p, attese);
  // An unknown letter, a hex escape cut short, a non-hex digit and a control escape without a
  // letter. A bad escape fails the whole read; the entry is not just skipped.
  for (const char* bad : {R"(user_pref("x", "\q");)", R"(user_pref("x", "\x4");)", R"(user_pref("x", "\u12g4");)",
                          R"(user_pref("x", "\c1");)", R"(user_pref("x", "\_");)"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(OThunderbird::LeggiPreferenze(bad), OErrore);
  }
  // One 50 MB line: read without a hang and without a match.
  std::string lunga = "user_pref(\"x\", \"" + std::string(50 << 20, 'a');
  // The value is opened and never closed, so the reader goes through all 52,428,800 letters before
  // it can tell that nothing matches.
  EXPECT_TRUE(OThunderbird::LeggiPreferenze(lunga).empty());
}

TEST_F(ThunderbirdTest, Accounts) {
  const fs::path prof = Base() / "p";
  // The account list has a space after a comma and an empty item, and neither may yield an
  // account. Seven accounts are named: the third, fourth and seventh have server types other than
  // imap and pop3, and the fifth has no server, which leaves three.
  Scrivi(prof / "prefs.js", R"(
user_pref("mail.accountmanager.accounts", "account1, account2,account3,,account4,account5,account6,account7");
user_pref("mail.account.account1.server", "server1");
user_pref("mail.account.account1.identities", "id1,id9");
user_pref("mail.server.server1.type", "imap");
user_pref("mail.server.server1.hostname", "imap.example.org");
user_pref("mail.server.server1.userName", "mario");
user_pref("mail.server.server1.socketType", 2);
user_pref("mail.server.server1.directory-rel", "[ProfD]ImapMail/imap.example.org");
user_pref("mail.server.server1.directory", "/elsewhere");
user_pref("mail.identity.id1.useremail", "mario@example.org");
user_pref("mail.identity.id1.fullName", "Mario Rossi");
user_pref("mail.identity.id1.smtpServer", "smtp1");
user_pref("mail.smtpserver.smtp1.hostname", "smtp.example.org");
user_pref("mail.smtpserver.smtp1.port", 587);
user_pref("mail.smtpserver.smtp1.try_ssl", 2);
user_pref("mail.account.account2.server", "server2");
user_pref("mail.account.account2.identities", "id2");
user_pref("mail.server.server2.type", "pop3");
user_pref("mail.server.server2.hostname", "pop.example.org");
user_pref("mail.server.server2.port", " +1995 ");
user_pref("mail.server.server2.directory", "/etc");
user_pref("mail.identity.id2.useremail", "pop@example.org");
user_pref("mail.smtp.defaultserver", "smtp2");
user_pref("mail.smtpserver.smtp2.hostname", "out.example.org");
user_pref("mail.account.account3.server", "server3");
user_pref("mail.server.server3.type", "nntp");
user_pref("mail.account.account4.server", "server4");
user_pref("mail.server.server4.type", "none");
user_pref("mail.account.account5.identities", "id5");
user_pref("mail.account.account6.server", "server6");
user_pref("mail.server.server6.type", "imap");
user_pref("mail.server.server6.port", "x");
user_pref("mail.server.server6.directory-rel", "[ProfD]../../etc");
user_pref("mail.account.account7.server", "server7");
user_pref("mail.server.server7.type", "rss");
)");
  const auto a = OThunderbird::Account(prof.string());
  ASSERT_EQ(a.size(), 3u);
  // No port is stored, so imap with security 2 gets 143. The first identity listed is the one
  // used, "[ProfD]" becomes the profile's folder, and directory-rel wins over directory.
  OThunderbirdAccount uno{"account1",
                          "mario@example.org",
                          "Mario Rossi",
                          "imap",
                          "imap.example.org",
                          143,
                          2,
                          "mario",
                          (prof / "ImapMail/imap.example.org").string(),
                          "smtp.example.org",
                          587,
                          2};
  EXPECT_EQ(a[0], uno) << a[0].ToString();
  // The stored port " +1995 " is read as 1995 despite the spaces and the sign. "/etc" is a system
  // folder, so Cartella stays empty. The identity names no SMTP server, so the default one is
  // taken; it has neither port nor try_ssl, which gives 465 and 3.
  OThunderbirdAccount due{"account2",   "pop@example.org", "",  "pop3", "pop.example.org", 1995, 3, "",
                          std::nullopt, "out.example.org", 465, 3};
  EXPECT_EQ(a[1], due) << a[1].ToString();
  // No socketType: 3 and port 993; a climbing [ProfD] value is ignored; no identity: the default SMTP server.
  OThunderbirdAccount sei{"account6", "", "", "imap", "", 993, 3, "", std::nullopt, "out.example.org", 465, 3};
  // The port "x" is not a number and counts as missing, so security 3 picks 993 where the first
  // account's 2 picked 143.
  EXPECT_EQ(a[2], sei) << a[2].ToString();
  // Without prefs.js: nothing.
  EXPECT_TRUE(OThunderbird::Account((Base() / "vuoto").string()).empty());
}

TEST_F(ThunderbirdTest, FoldersOfMailAndImapMail) {
  const fs::path p = Base() / "prof";
  // 49 bytes, the unit of the sizes checked below.
  const std::string m = "From - Mon Jan  1 00:00:00 2024\nSubject: x\n\nbody\n";
  Scrivi(p / "Mail/Local Folders/Inbox", m);
  Scrivi(p / "Mail/Local Folders/Inbox.msf", "msf");
  Scrivi(p / "Mail/Local Folders/Trash", "");
  Scrivi(p / "Mail/Local Folders/msgFilterRules.dat", "x");
  Scrivi(p / "Mail/Local Folders/msgFilterRules", "x");
  Scrivi(p / "Mail/Local Folders/.hidden", "x");
  Scrivi(p / "Mail/Local Folders/archive.JSON", "x");
  // "Inbox.sbd" holds the children of "Inbox"; the suffix is dropped from the path, so this file
  // becomes Inbox/Work.
  Scrivi(p / "Mail/Local Folders/Inbox.sbd/Work", m + m);
  Scrivi(p / "Mail/Local Folders/Inbox.sbd/Work.sbd/Deep", m);
  Scrivi(p / "Mail/Local Folders/other/Hidden", m);  // no cur/new, no .sbd: skipped with its content
  Scrivi(p / "Mail/Local Folders/_under", m);
  Scrivi(p / "Mail/Local Folders/Zeta", m);
  Scrivi(p / "Mail/pop.example.org/Inbox", m);
  // Directly under Mail, outside any server directory, so it belongs to no account and is not
  // listed.
  Scrivi(p / "Mail/stray-file", m);
  Scrivi(p / "ImapMail/imap.example.org/INBOX", m);
  Scrivi(p / "Mail/Local Folders/md/cur/1700000000.M1P2.host!2,RS", m);
  Scrivi(p / "Mail/Local Folders/md/new/1700000001.M2P2.host", m + "x");
  // A maildir without messages, which is not listed, just like the empty Trash file.
  fs::create_directories(p / "Mail/Local Folders/mdvuota/cur");
  // Bad input: a FIFO named like a folder, a symlink loop, a link out of the profile.
  ASSERT_EQ(::mkfifo((p / "Mail/Local Folders/Fifo").c_str(), 0600), 0);
  // The target ".." is resolved from Inbox.sbd and so leads back to "Local Folders", which
  // contains Inbox.sbd again; a walk that followed it would go round in circles.
  fs::create_directory_symlink("..", p / "Mail/Local Folders/Inbox.sbd/Loop.sbd");
  fs::create_directories(Base() / "fuori.sbd");
  Scrivi(Base() / "fuori.sbd/Out", m);
  fs::create_directory_symlink(Base() / "fuori.sbd", p / "Mail/Local Folders/Fuori.sbd");
  fs::create_symlink(p / "Mail/Local Folders/Zeta", p / "Mail/Local Folders/ZetaLink");

  const auto c = OThunderbird::Cartelle(p.string());
  std::vector<std::string> nomi;
  for (const auto& x : c) nomi.push_back(x.Account + ":" + x.Nome() + (x.Maildir ? "(md)" : ""));
  // In a directory the mbox files come first, then the subtrees and maildirs; Mail comes before
  // ImapMail. "_under" after "Zeta" pins the case folding: "_" is 0x5F, above "Z" (0x5A) but below
  // "z" (0x7A), so folding to lower case would swap them. ZetaLink is missing although its target
  // lies inside the profile.
  EXPECT_EQ(nomi,
            (std::vector<std::string>{"Local Folders:Inbox", "Local Folders:Zeta", "Local Folders:_under",
                                      "Local Folders:Inbox/Work", "Local Folders:Inbox/Work/Deep",
                                      "Local Folders:md(md)", "pop.example.org:Inbox", "imap.example.org:INBOX"}));
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[0].Tipo, OThunderbirdTipo::Locale);
  EXPECT_EQ(c[0].Dimensione, int64_t(m.size()));
  EXPECT_EQ(c[0].Origine, (p / "Mail/Local Folders/Inbox").string());
  EXPECT_EQ(c[3].Percorso, (std::vector<std::string>{"Inbox", "Work"}));
  // The two message files of the maildir added up: 49 in cur and 50 in new, 99.
  EXPECT_EQ(c[5].Dimensione, int64_t(2 * m.size() + 1));
  EXPECT_EQ(c[5].Origine, (p / "Mail/Local Folders/md").string());
  // This profile has no prefs.js, so the type follows from the place alone: a directory under Mail
  // other than "Local Folders" is Pop, and one under ImapMail is Imap.
  EXPECT_EQ(c[6].Tipo, OThunderbirdTipo::Pop);
  EXPECT_EQ(c[7].Tipo, OThunderbirdTipo::Imap);
  // Origine of a maildir folder is what FileMaildir takes; it lists cur and new together.
  const auto f = OThunderbird::FileMaildir(c[5].Origine);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(fs::path(f[0]).filename(), "1700000000.M1P2.host!2,RS");
  EXPECT_TRUE(OThunderbird::Cartelle((Base() / "nessuno").string()).empty());
}

TEST(ThunderbirdMessaggio, StatusAndHeaders) {
  // The status is hexadecimal: in 1009 the bit 0x1 gives flag 1, 0x1000 gives 32 and 0x8 marks the
  // message deleted. X-Mozilla-Status2 comes first in the second case and must not be taken for
  // X-Mozilla-Status. The letters after "2," in a maildir name add to the header's flags: 0004
  // gives 4, R adds 2 and S adds 1. The lower-case "s" in the last case counts for nothing.
  const struct {
    std::string messaggio;
    std::optional<std::string> file;
    uint8_t flag;
    bool eliminato;
  } casi[] = {
      {"X-Mozilla-Status: 1009\nSubject: a\n\nb", std::nullopt, 1 | 32, true},
      {"X-Mozilla-Status2: 00000000\nX-Mozilla-Status: 0003\n\n", std::nullopt, 1 | 2, false},
      {"X-Mozilla-Status: zz\n\n", std::nullopt, 0, false},
      {"Subject: a\n\nX-Mozilla-Status: 0001\n", std::nullopt, 0, false},  // in the body: not a header
      {"X-Mozilla-Status: 0004\n\n", "1700000000.M1P2.host!2,RS", 1 | 2 | 4, false},
      {"X-Mozilla-Status: 0001\n\n", "1700000000.M1P2.host:2,T", 1, true},
      {"\n", "x:2,FPs", 4 | 32, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.messaggio);
    const auto [flag, eliminato] = OThunderbird::Stato(c.messaggio, c.file);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(eliminato, c.eliminato);
  }
  const std::string m =
      "From: a@b\r\nX-Mozilla-Keys: $label1 nonjunk\r\n  folded\r\nX-Account-Key: account1\r\nSubject: \t caf\xE9\r\n"
      "x-mozilla-status: 0001\r\n\r\nX-Mozilla-Keys: body\r\n";
  // The name is matched without regard to case and the blanks before the value are dropped. The
  // lone byte 0xE9 is not valid UTF-8, so it is read as a single-byte character and returned as
  // UTF-8.
  EXPECT_EQ(OThunderbird::Intestazione(m, "subject"), "café");
  // Only the header's first line is returned; the folded line is left out.
  EXPECT_EQ(OThunderbird::Intestazione(m, "X-Mozilla-Keys"), "$label1 nonjunk");
  EXPECT_FALSE(OThunderbird::Intestazione(m, "To"));
  // A removed header takes its folded line with it, and the lower-case name is removed too. What
  // remains is copied byte for byte, including the raw 0xE9, and the body's look-alike line stays.
  EXPECT_EQ(OThunderbird::SenzaIntestazioniMozilla(m),
            "From: a@b\r\nSubject: \t caf\xE9\r\n\r\nX-Mozilla-Keys: body\r\n");
  // Without an empty line the whole message is the header block.
  const std::string senza = "Subject: a\nX-Mozilla-Status: 0001\n";
  EXPECT_EQ(OThunderbird::FineIntestazioni(senza), senza.size());
  EXPECT_EQ(OThunderbird::SenzaIntestazioniMozilla(senza), "Subject: a\n");
  // The offset is that of the empty line, not of the body: "A: b" and its line feed fill bytes 0
  // to 4, the empty line is at 5 and "c" at 6.
  EXPECT_EQ(OThunderbird::FineIntestazioni("A: b\n\nc"), 5u);
}

TEST_F(ThunderbirdTest, AddressBooks) {
  const fs::path p = Base() / "p";
  Scrivi(p / "prefs.js",
         "user_pref(\"ldap_2.servers.pab.filename\", \"abook.sqlite\");\n"
         "user_pref(\"ldap_2.servers.pab.description\", "
         "\"chrome://messenger/locale/addressbook/addressBook.properties\");\n"
         "user_pref(\"ldap_2.servers.lavoro.filename\", \"ABOOK-3.sqlite\");\n"
         "user_pref(\"ldap_2.servers.lavoro.description\", \"Colleghi\");\n");
  for (const char* f :
       {"history.sqlite", "abook.sqlite", "abook-2.sqlite", "abook-3.sqlite", "places.sqlite", "abook.mab"})
    Scrivi(p / f, "x");
  const auto r = OThunderbird::Rubriche(p.string());
  std::vector<std::string> nomi;
  for (const auto& x : r) nomi.push_back(x.Nome + (x.Raccolti ? "*" : ""));
  // A book without preferences is named after its file, as "abook-2" is. Sorting whole file names
  // would put abook-2.sqlite before abook.sqlite, because "-" is below "."; the personal book must
  // still come first and the collected addresses last.
  EXPECT_EQ(nomi, (std::vector<std::string>{"Rubrica personale", "abook-2", "Colleghi", "Indirizzi raccolti*"}));
  EXPECT_EQ(r[0].File, (p / "abook.sqlite").string());
}

TEST_F(ThunderbirdTest, InUse) {
  const fs::path p = Base();
  EXPECT_FALSE(OThunderbird::InUso(p.string()));
  Scrivi(p / ".parentlock", "");
  // The file remains after the client closes, so its existence alone must not count as in use.
  EXPECT_FALSE(OThunderbird::InUso(p.string()));
  // A child holding a POSIX lock, as the running client does.
  if (fs::exists("/usr/bin/python3")) {
    const std::string pronto = (p / "pronto").string();
    // POSIX locks belong to a process and do not conflict within it, so the test could not detect
    // a lock it held itself.
    const pid_t figlio = ::fork();
    if (figlio == 0) {
      // An exclusive lock needs a file open for writing, hence "r+". The second file is created
      // after the lock is held, which tells the parent that it can check.
      const std::string script =
          "import fcntl,time,sys\nf=open(sys.argv[1],'r+')\nfcntl.lockf(f, fcntl.LOCK_EX)\n"
          "open(sys.argv[2],'w').close()\ntime.sleep(30)\n";
      ::execl("/usr/bin/python3", "python3", "-c", script.c_str(), (p / ".parentlock").c_str(), pronto.c_str(),
              nullptr);
      ::_exit(127);
    }
    // Waits for the child's signal at most 200 times 25 ms, five seconds.
    for (int i = 0; i < 200 && !fs::exists(pronto); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(OThunderbird::InUso(p.string()));
    ::kill(figlio, SIGKILL);
    ::waitpid(figlio, nullptr, 0);
    // The kernel drops the lock when its holder dies, and waiting for the child first makes sure
    // that it has.
    EXPECT_FALSE(OThunderbird::InUso(p.string()));
  }
  // "lock" links: a live pid is in use, a dead one (a crash) is not.
  fs::create_symlink("127.0.0.1:+" + std::to_string(::getpid()), p / "lock");
  // The link's target is no real path; its text carries the pid after "+", here the test's own,
  // which is surely alive.
  EXPECT_TRUE(OThunderbird::InUso(p.string()));
  fs::remove(p / "lock");
  // The child must be reaped before the check: until then it is a zombie, and its pid still names
  // a process.
  const pid_t morto = ::fork();
  if (morto == 0) ::_exit(0);
  ::waitpid(morto, nullptr, 0);
  fs::create_symlink("127.0.0.1:+" + std::to_string(morto), p / "lock");
  EXPECT_FALSE(OThunderbird::InUso(p.string()));
}

TEST(ThunderbirdSistema, SystemFolders) {
  // "/tmp/../boot" has to be normalised before it is compared, and a trailing slash must make no
  // difference.
  for (const char* s : {"/", "/etc", "/usr/share", "/proc/self", "/dev/", "/tmp/../boot", "/run/user"})
    EXPECT_TRUE(OThunderbird::DiSistema(s)) << s;
  // "/etcetera" starts with the letters of "/etc" but is another folder, so whole path components
  // are compared.
  for (const char* s : {"/tmp/x", "/home/u/.thunderbird", "/etcetera", "/srv/users"})
    EXPECT_FALSE(OThunderbird::DiSistema(s)) << s;
}

}  // namespace
}  // namespace vel
