#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "core/OFd.h"
#include "core/OFile.h"
#include "core/OSvegliaFd.h"
#include "core/tests/TestUtil.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

void Scrivi(const fs::path& p, const std::string& dati) {
  OFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd.Valido());
  ASSERT_EQ(::write(fd.get(), dati.data(), dati.size()), ssize_t(dati.size()));
}

bool Leggibile(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool Aperto(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

}  // namespace

TEST(OFile, LeggeFileInteri) {
  test::CartellaTemporanea t;
  std::string grande(3 * 65536 + 7, '\0');
  for (size_t i = 0; i < grande.size(); ++i) grande[i] = char(i * 31);
  for (const std::string& dati : {std::string(), std::string("a\0b\r\n", 5), grande}) {
    Scrivi(t / "f", dati);
    EXPECT_EQ(OFile::Leggi(t / "f"), dati);
    EXPECT_EQ(OFile::LeggiSeEsiste(t / "f"), dati);
  }
  // Files whose size says nothing: what the kernel makes up as it is read.
  EXPECT_NE(OFile::Leggi("/proc/self/status").find("Name:"), std::string::npos);
}

TEST(OFile, FileMancantiEIlleggibili) {
  test::CartellaTemporanea t;
  Scrivi(t / "f", "x");
  EXPECT_EQ(OFile::LeggiSeEsiste(t / "manca"), std::nullopt);
  EXPECT_EQ(OFile::LeggiSeEsiste(t / "f" / "sotto"), std::nullopt);  // a file where a folder should be
  try {
    OFile::Leggi(t / "manca");
    FAIL();
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(e.path1(), t / "manca");
  }
  std::error_code ec;
  EXPECT_EQ(OFile::Leggi(t.Percorso(), ec), std::nullopt);  // a folder opens but cannot be read
  EXPECT_EQ(ec, std::errc::is_a_directory);
  EXPECT_THROW(OFile::LeggiSeEsiste(t.Percorso()), std::system_error);
  if (::geteuid() != 0) {  // root reads anything
    ::chmod((t / "f").c_str(), 0);
    EXPECT_THROW(OFile::LeggiSeEsiste(t / "f"), std::system_error);  // there, but not readable: not missing
  }
}

TEST(OFd, ChiudeUnaVoltaSola) {
  int grezzo = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  {
    OFd a(grezzo);
    OFd b(std::move(a));
    EXPECT_FALSE(a.Valido());
    EXPECT_EQ(b.get(), grezzo);
    OFd c;
    c = std::move(b);
    EXPECT_TRUE(Aperto(grezzo));
  }
  EXPECT_FALSE(Aperto(grezzo));
  int altro = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  {
    OFd d(altro);
    EXPECT_EQ(d.Rilascia(), altro);
  }
  EXPECT_TRUE(Aperto(altro));
  ::close(altro);
}

TEST(OSvegliaFd, SuonaSvegliaPollFinoASvuota) {
  OSvegliaFd s;
  EXPECT_FALSE(Leggibile(s.fd()));
  s.Suona();
  s.Suona();
  EXPECT_TRUE(Leggibile(s.fd()));
  s.Svuota();
  EXPECT_FALSE(Leggibile(s.fd()));
  std::thread t([&] { s.Suona(); });
  pollfd p{s.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 10000), 1);
  t.join();
}
