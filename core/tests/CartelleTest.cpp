// User-only folders and files whatever the umask, and an old tree's modes brought down.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/OAppendLog.h"
#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/tests/TestUtil.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// Uses lstat so that a link would report its own mode rather than its target's. The mask drops the
// file type and keeps the permission and special bits.
mode_t Modo(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The process's umask for one test.
struct Umask {
  // umask sets the new value and returns the old one, which the destructor puts back. The value is
  // shared by the whole process, so a test that left it changed would affect those after it.
  explicit Umask(mode_t m) : prima(::umask(m)) {}
  ~Umask() { ::umask(prima); }
  mode_t prima;
};

}  // namespace

// Under umask 022 a folder requested as 0777 would come out 0755, so 0700 shows that the mode was
// asked for explicitly. The trailing slash adds an empty last component, which must not upset the
// creation.
TEST(OCartelle, OgniLivelloNuovoSoloPerLUtente) {
  Umask u(022);
  test::CartellaTemporanea t;
  ::chmod(t.Percorso().c_str(), 0755);
  EXPECT_TRUE(OCartelle::CreaPrivate(t / "a/b/c/"));
  for (const char* p : {"a", "a/b", "a/b/c"}) EXPECT_EQ(Modo(t / p), 0700u) << p;
  EXPECT_EQ(Modo(t.Percorso()), 0755u) << "a level that was there is left as it is";
  // False with no error means there was nothing to create.
  EXPECT_FALSE(OCartelle::CreaPrivate(t / "a/b"));

  // The unnamed stream closes at the end of the statement, leaving a regular file where the next
  // calls need a folder. One overload reports this through the error code, the other throws.
  std::ofstream(t / "file") << "x";
  std::error_code ec;
  EXPECT_FALSE(OCartelle::CreaPrivate(t / "file/sotto", ec));
  EXPECT_TRUE(ec);
  EXPECT_THROW(OCartelle::CreaPrivate(t / "file/sotto"), fs::filesystem_error);
}

TEST(OCartelle, ScrittureDelProgrammaSoloPerLUtente) {
  // A umask of 0 removes no bits, so the modes seen below are exactly those the writers requested.
  Umask u(0);
  test::CartellaTemporanea t;
  OAtomicFile::ScriviTesto(t / "config/settings.json", "{}", true);
  OAtomicFile::Crea(t / "posta/INBOX/1.eml", "Subject: x\r\n\r\n", true);
  {
    OAppendLog registro(t / "indice/registro.log", OFormatoLog{OFormatoLog::Cornice::Riga, "", 0, 0});
    registro.Accoda("riga");
  }
  for (const char* f : {"config/settings.json", "posta/INBOX/1.eml", "indice/registro.log"})
    EXPECT_EQ(Modo(t / f), 0600u) << f;
  for (const char* d : {"config", "posta", "posta/INBOX", "indice"}) EXPECT_EQ(Modo(t / d), 0700u) << d;
}

TEST(OCartelle, UnAlberoVecchioScendeASoloUtenteSenzaSeguireICollegamenti) {
  test::CartellaTemporanea t, fuori;
  fs::create_directories(t / "profilo/posta/INBOX");
  std::ofstream(t / "profilo/accounts.json") << "[]";
  std::ofstream(t / "profilo/posta/INBOX/1.eml") << "x";
  std::ofstream(t / "profilo/posta/script") << "x";
  std::ofstream(fuori / "altrui.txt") << "x";
  fs::create_directories(fuori / "altrui");
  // Modes are set by hand because those given at creation depend on the umask the tests run under.
  for (const char* d : {"profilo", "profilo/posta", "profilo/posta/INBOX"}) ::chmod((t / d).c_str(), 0755);
  ::chmod((t / "profilo/accounts.json").c_str(), 0644);
  ::chmod((t / "profilo/posta/INBOX/1.eml").c_str(), 0664);
  ::chmod((t / "profilo/posta/script").c_str(), 0755);
  ::chmod((fuori / "altrui.txt").c_str(), 0644);
  ::chmod((fuori / "altrui").c_str(), 0755);
  fs::create_symlink(fuori / "altrui.txt", t / "profilo/collegamento");
  fs::create_directory_symlink(fuori / "altrui", t / "profilo/posta/cartella-collegata");

  // Three folders and three files change. The two links are neither counted nor followed, which
  // the modes outside the tree confirm.
  EXPECT_EQ(OCartelle::RendiPrivate(t / "profilo"), 6u);
  for (const char* d : {"profilo", "profilo/posta", "profilo/posta/INBOX"}) EXPECT_EQ(Modo(t / d), 0700u) << d;
  EXPECT_EQ(Modo(t / "profilo/accounts.json"), 0600u);
  EXPECT_EQ(Modo(t / "profilo/posta/INBOX/1.eml"), 0600u);
  // Masking 0755 keeps the owner's execute bit, giving 0700; a fixed 0600 would break the script.
  EXPECT_EQ(Modo(t / "profilo/posta/script"), 0700u) << "only the group and others bits go";
  EXPECT_EQ(Modo(fuori / "altrui.txt"), 0644u) << "a link's target is never changed";
  EXPECT_EQ(Modo(fuori / "altrui"), 0755u);
  // The result counts changes, not entries visited, so a second pass gives 0. A missing path also
  // gives 0 instead of an error.
  EXPECT_EQ(OCartelle::RendiPrivate(t / "profilo"), 0u) << "nothing left to change";
  EXPECT_EQ(OCartelle::RendiPrivate(t / "manca"), 0u);
}
