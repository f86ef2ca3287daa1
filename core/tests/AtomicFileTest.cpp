/*
 * Checks that a file is replaced whole or left as it was, and that new files can be created
 * without overwriting. The Scrivi family fills a temporary beside the target and renames it over
 * the target, so the tests make the writer, the rename or the process itself fail and then look at
 * both the old content and the leftovers. Crea is the other path: it refuses a name already taken.
 * Each test works in its own temporary folder and counts temporaries by the name pattern
 * OAtomicFile recognises.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/OAtomicFile.h"
#include "core/tests/TestUtil.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {
// Looks at one level only, so callers pass the folder that holds the target, where the temporary
// would be.
size_t ContaTemporanei(const fs::path& dir) {
  size_t n = 0;
  for (auto& e : fs::directory_iterator(dir))
    if (OAtomicFile::ETemporaneo(e.path().filename().string())) ++n;
  return n;
}
}  // namespace

TEST(OAtomicFile, ScriveCreaCartelleESostituisce) {
  test::CartellaTemporanea t;
  fs::path target = t / "a/b/c/file.json";
  OAtomicFile::ScriviTesto(target, "prima è", true);
  EXPECT_EQ(test::LeggiFile(target), "prima \xC3\xA8");  // UTF-8, no byte-order mark
  // An empty text is a valid replacement: the file must end up with zero bytes, not keep its old
  // content.
  OAtomicFile::ScriviByte(target, "", false);
  EXPECT_EQ(fs::file_size(target), 0u);
  OAtomicFile::Scrivi(
      target, [](std::ostream& o) { o << std::string(200000, 'x'); }, true);
  EXPECT_EQ(fs::file_size(target), 200000u);
  EXPECT_EQ(ContaTemporanei(target.parent_path()), 0u);
}

// The temporary shares the target's folder because a rename replaces a file atomically only within
// one filesystem. The name is the target's, then ".tmp-", then 8 lowercase hex digits.
TEST(OAtomicFile, NomeTemporaneoAccantoAlTarget) {
  fs::path tmp = OAtomicFile::NomeTemporaneo("/x/y/stato.omailimap");
  std::string n = tmp.filename().string();
  ASSERT_EQ(n.size(), std::string("stato.omailimap.tmp-").size() + 8);
  EXPECT_EQ(n.rfind("stato.omailimap.tmp-", 0), 0u);
  for (char c : n.substr(n.size() - 8)) EXPECT_TRUE(isxdigit(c) && !isupper(c)) << n;
  EXPECT_EQ(tmp.parent_path(), fs::path("/x/y"));
}

// A bare name has an empty parent path, which must not be treated as a folder to create. The
// current folder belongs to the whole process, so it is put back before the check.
TEST(OAtomicFile, SenzaCartellaScriveNellaCartellaCorrente) {
  test::CartellaTemporanea t;
  fs::path prima = fs::current_path();
  fs::current_path(t.Percorso());
  OAtomicFile::ScriviTesto("solo-nome.txt", "ok", false);
  fs::current_path(prima);
  EXPECT_EQ(test::LeggiFile(t / "solo-nome.txt"), "ok");
}

TEST(OAtomicFile, WriterCheFallisceLasciaIlVecchioENessunTemporaneo) {
  test::CartellaTemporanea t;
  fs::path target = t / "dati.txt";
  OAtomicFile::ScriviTesto(target, "vecchio", true);
  // The writer's own exception must reach the caller with its type, after the half-written
  // temporary is removed.
  EXPECT_THROW(OAtomicFile::Scrivi(
                   target,
                   [](std::ostream& o) {
                     o << "nuovo a metà";
                     throw std::runtime_error("guasto del writer");
                   },
                   true),
               std::runtime_error);
  EXPECT_EQ(test::LeggiFile(target), "vecchio");
  EXPECT_EQ(ContaTemporanei(t.Percorso()), 0u);
}

TEST(OAtomicFile, RenameImpossibileRiportaErroreERipulisce) {
  test::CartellaTemporanea t;
  fs::path target = t / "occupato";
  fs::create_directories(target / "dentro");  // a non-empty directory cannot be replaced by a file
  // The temporary is written in full here and the failure comes at the rename, so cleanup has to
  // cover that step too.
  EXPECT_THROW(OAtomicFile::ScriviTesto(target, "x", false), std::system_error);
  EXPECT_EQ(ContaTemporanei(t.Percorso()), 0u);
  EXPECT_TRUE(fs::is_directory(target));
}

TEST(OAtomicFile, CrashTraScritturaERenameLasciaIntattoIlVecchio) {
  test::CartellaTemporanea t;
  fs::path target = t / "settings.json";
  OAtomicFile::ScriviTesto(target, "{\"vecchio\":true}", true);
  // The child must die without running destructors, which an exception could not imitate; the
  // parent then inspects the disk.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    OAtomicFile::Scrivi(
        target,
        [](std::ostream& o) {
          o << "{\"nuovo\":";
          // Moves the text out of the stream's buffer before the kill, so the process dies after
          // part of the output has been handed on.
          o.flush();
          ::kill(::getpid(), SIGKILL);  // the process dies with the temporary half written
        },
        true);
    // Reached only if the child survives the write. Its normal exit makes WIFSIGNALED false in the
    // parent, and _exit keeps the child from running the rest of the test program.
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(test::LeggiFile(target), "{\"vecchio\":true}");
  // The next write still succeeds beside the crash's leftover.
  OAtomicFile::ScriviTesto(target, "{\"nuovo\":true}", true);
  EXPECT_EQ(test::LeggiFile(target), "{\"nuovo\":true}");
}

TEST(OAtomicFile, TestoNonValidoDiventaCarattereSostitutivo) {
  test::CartellaTemporanea t;
  // Each of the three invalid bytes becomes its own U+FFFD, three bytes long, so the 5 bytes given
  // turn into 11.
  OAtomicFile::ScriviTesto(t / "s.txt", std::string("a\xED\xA0\x80z"), false);  // a lone surrogate
  EXPECT_EQ(test::LeggiFile(t / "s.txt"), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
}

TEST(OAtomicFile, PermessiPrivati) {
  test::CartellaTemporanea t;
  OAtomicFile::ScriviTesto(t / "chiave", "k", true, fs::perms::owner_read | fs::perms::owner_write);
  // Looks at the group and others bits alone, so the test does not depend on the exact owner bits.
  auto p = fs::status(t / "chiave").permissions();
  EXPECT_EQ(p & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST(OAtomicFile, CreaScriveInteroERifiutaUnFileGiaPresente) {
  test::CartellaTemporanea t;
  const std::string grande(300000, 'm');
  OAtomicFile::Crea(t / "1.eml", grande, true);
  EXPECT_EQ(test::LeggiFile(t / "1.eml"), grande);
  OAtomicFile::Crea(t / "2.eml", "", false, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::file_size(t / "2.eml"), 0u);
  EXPECT_EQ(fs::status(t / "2.eml").permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  // Several new names made durable by one sync of the folder afterwards.
  for (int i = 3; i <= 5; ++i)
    OAtomicFile::Crea(t / (std::to_string(i) + ".eml"), "n" + std::to_string(i), true, OAtomicFile::kDefaultPerms,
                      true);
  OAtomicFile::SincronizzaCartella(t.Percorso());
  EXPECT_EQ(test::LeggiFile(t / "5.eml"), "n5");
  try {
    OAtomicFile::Crea(t / "1.eml", "altro", true);
    ADD_FAILURE() << "a file already there must not be replaced";
  } catch (const std::system_error& e) {
    // Callers can tell a taken name from other failures by this code, and the first content must
    // survive the attempt.
    EXPECT_EQ(e.code().value(), EEXIST);
  }
  EXPECT_EQ(test::LeggiFile(t / "1.eml"), grande);
  OAtomicFile::Crea(t / "nuova/cartella/x.eml", "x", true);  // folders made as Scrivi makes them
  EXPECT_EQ(test::LeggiFile(t / "nuova/cartella/x.eml"), "x");
  size_t file = 0;
  for (auto& e : fs::directory_iterator(t.Percorso())) file += e.is_regular_file() ? 1 : 0;
  // Files 1 to 5. The folder "nuova" is not a regular file, and the iterator does not go down into
  // it.
  EXPECT_EQ(file, 5u);
  EXPECT_EQ(ContaTemporanei(t.Percorso()), 0u);
}
