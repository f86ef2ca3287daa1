/*
 * Writes, reopens and damages small append logs in temporary folders to pin down framing,
 * checksums, tail repair, foreign files, syncing and failed writes. The layout table and the
 * shared bodies feed both the round-trip and the damage test, so a layout added there goes through
 * both. Bodies go in through Accoda or Incornicia and come back through Rileggi, LeggiA or the
 * static Leggi, with positions given as file offsets. Where a test must see what reached the disk,
 * it lets the first log go out of scope before opening a second on the same path.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/OAppendLog.h"
#include "core/tests/TestUtil.h"

using namespace vel;
namespace fs = std::filesystem;
using C = OFormatoLog::Cornice;

namespace {

struct Formato {
  const char* nome;
  OFormatoLog f;
};

// The layouts the archive's files use, and the plain checked one.
const std::vector<Formato>& Formati() {
  // Built once and kept until the process ends, so the references bound by the test loops stay
  // valid. The header's length is given explicitly because it holds zero bytes: without the 8, the
  // string would end after 5.
  static const std::vector<Formato> v = {
      {"controllata", {C::Controllata, "", 0, 0}},
      {"controllata con intestazione e tipo", {C::Controllata, std::string("OMTB\x01\x00\x00\x00", 8), 1, 1}},
      {"varint", {C::Varint, "", 0, 1}},
      {"righe", {C::Riga, "", 0, 0}},
  };
  return v;
}

// Bodies every layout holds: a zero byte, a '\r' inside a line, one longer than a byte's length.
const std::vector<std::string> kCorpi = {"a", std::string("\x00\xff\rb", 4), std::string(300, 'x'), "ultimo corpo"};

// The stream closes on return, so the bytes are in the file before a caller opens a log on it.
void Scrivi(const fs::path& p, const std::string& d) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << d;
}

// Copies each body, since a string_view does not own its bytes. Returning true keeps the frame; a
// false would make Rileggi cut the log there, so this helper must not stop early.
std::vector<std::pair<int64_t, std::string>> Tutti(OAppendLog& l, int64_t da = 0) {
  std::vector<std::pair<int64_t, std::string>> v;
  l.Rileggi(da, [&](int64_t pos, std::string_view c) {
    v.emplace_back(pos, std::string(c));
    return true;
  });
  return v;
}

}  // namespace

// The format's third value is taken off the stored length: with 1, the two bytes of "ab" are
// recorded as 1. The check is the same in both cases, so it covers the body and not the length. In
// the varint case 130 becomes 0x82 0x01: the low seven bits, 2, with the continuation bit, then 1
// times 128. The literals are split before "ab" because a and b are hex digits and would join the
// escape.
TEST(OAppendLog, FotogrammiSulDiscoComeScritti) {
  // The exact bytes matter: files written before must read back after.
  struct Caso {
    OFormatoLog f;
    std::string corpo, atteso;
  } casi[] = {
      {{C::Controllata, "", 0, 0},
       "ab",
       std::string("\x02\x00\x00\x00"
                   "ab"
                   "\xca\x05\x25\x4d",
                   10)},
      {{C::Controllata, "", 1, 1},
       "ab",
       std::string("\x01\x00\x00\x00"
                   "ab"
                   "\xca\x05\x25\x4d",
                   10)},
      {{C::Varint, "", 0, 1}, std::string(130, 'z'), std::string("\x82\x01", 2) + std::string(130, 'z')},
      {{C::Riga, "", 0, 0}, "A\tB", "A\tB\n"},
  };
  for (const auto& c : casi) {
    std::string out;
    c.f.Incornicia(out, c.corpo);
    EXPECT_EQ(out, c.atteso);
    // Reading at 0 must consume the whole frame: for "ab" in the checked layout the second value
    // is 10, made of 4 length bytes, 2 of body and 4 of check.
    auto fr = c.f.Fotogramma(out, 0);
    ASSERT_TRUE(fr);
    EXPECT_EQ(fr->first, c.corpo);
    EXPECT_EQ(fr->second, out.size());
  }
  // The same number as the bytes ca 05 25 4d above, which are stored lowest byte first.
  EXPECT_EQ(Fnv1a("ab", 2), 0x4d2505cau);
}

// The check value of the standard, every length and start around the 8-byte steps against a
// bit-at-a-time reference, and a run split anywhere gives the value of the whole.
TEST(OAppendLog, Crc32cComeIlRiferimento) {
  EXPECT_EQ(Crc32c("123456789", 9), 0xE3069283u);
  EXPECT_EQ(Crc32c("", 0), 0u);
  // Starts from all ones, takes each byte lowest bit first with the bit-reversed polynomial, and
  // inverts at the end.
  auto bitPerBit = [](const std::string& s) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    }
    return ~c;
  };
  std::string dati;
  for (int i = 0; i < 64; ++i) dati += char(i * 37 + 11);
  for (size_t da = 0; da < 9; ++da)
    for (size_t n = 0; da + n <= dati.size(); ++n) {
      const std::string pezzo = dati.substr(da, n);
      const uint32_t atteso = bitPerBit(pezzo);
      ASSERT_EQ(Crc32c(pezzo.data(), n), atteso) << da << "+" << n;
      // The first part's result seeds the second: n = 10 splits into 3 and 7. Below 3 the first
      // part is empty and the seed is 0.
      const size_t meta = n / 3;
      ASSERT_EQ(Crc32c(pezzo.data() + meta, n - meta, Crc32c(pezzo.data(), meta)), atteso) << da << "+" << n;
    }
}

// A newline inside a body would end a line frame early, and a stored length of 0 - 1 would be
// negative. The refusal has to come before anything is appended, so the shared buffer is still
// empty after all three.
TEST(OAppendLog, CorpiCheLaCorniceNonPuoTenere) {
  std::string out;
  EXPECT_THROW((OFormatoLog{C::Riga, "", 0, 0}.Incornicia(out, "due\nrighe")), std::invalid_argument);
  EXPECT_THROW((OFormatoLog{C::Varint, "", 0, 1}.Incornicia(out, "")), std::invalid_argument);
  EXPECT_THROW((OFormatoLog{C::Controllata, "", 1, 0}.Incornicia(out, "")), std::invalid_argument);
  EXPECT_EQ(out, "");
}

TEST(OAppendLog, AndataERitornoInOgniCornice) {
  for (const auto& [nome, f] : Formati()) {
    test::CartellaTemporanea t;
    fs::path p = t / "sotto/cartella/x.log";
    std::vector<int64_t> pos;
    {
      OAppendLog l(p, f);
      EXPECT_EQ(l.Lunghezza(), int64_t(f.Intestazione.size())) << nome;
      EXPECT_TRUE(Tutti(l).empty()) << nome;
      for (const auto& c : kCorpi) pos.push_back(l.Accoda(c));
    }
    EXPECT_EQ(test::LeggiFile(p).substr(0, f.Intestazione.size()), f.Intestazione) << nome;
    OAppendLog l(p, f);
    auto v = Tutti(l);
    ASSERT_EQ(v.size(), kCorpi.size()) << nome;
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_EQ(v[i].first, pos[i]) << nome;
      EXPECT_EQ(v[i].second, kCorpi[i]) << nome;
      EXPECT_EQ(l.LeggiA(pos[i]), kCorpi[i]) << nome;
    }
    // Reading from a frame in the middle, and at positions that hold no frame.
    EXPECT_EQ(Tutti(l, pos[2]).size(), 2u) << nome;
    EXPECT_FALSE(l.LeggiA(l.Lunghezza())) << nome;
    EXPECT_FALSE(l.LeggiA(-1)) << nome;
    EXPECT_EQ(OAppendLog::Leggi(p, f, nullptr), l.Lunghezza()) << nome;
    // Several frames in one write keep their positions.
    std::string due;
    f.Incornicia(due, "uno");
    size_t secondo = due.size();
    f.Incornicia(due, "altro");
    // The returned position is that of the first frame, so the second lies at that plus its offset
    // in the buffer: 11 in the checked layout, 4 in the others.
    int64_t inizio = l.AccodaIncorniciati(due);
    EXPECT_EQ(l.LeggiA(inizio + int64_t(secondo)), "altro") << nome;
    l.Svuota();
    EXPECT_EQ(fs::file_size(p), f.Intestazione.size()) << nome;
    EXPECT_TRUE(Tutti(l).empty()) << nome;
  }
}

TEST(OAppendLog, CodaDanneggiataTagliataAllUltimoFotogrammaSano) {
  enum Danno { Corta, BitNelCorpo, BitNellaFine, LunghezzaEnorme, Spazzatura };
  for (const auto& [nome, f] : Formati()) {
    // The sound part is the header and all bodies but the last. The last frame is built apart so
    // that damage can be placed by its offset within that frame.
    std::string sano = f.Intestazione;
    for (size_t i = 0; i + 1 < kCorpi.size(); ++i) f.Incornicia(sano, kCorpi[i]);
    std::string ultimo;
    f.Incornicia(ultimo, kCorpi.back());
    std::vector<std::pair<std::string, std::string>> casi;  // description, file
    // Cut short anywhere inside the last frame.
    for (size_t k = 1; k < ultimo.size(); ++k)
      casi.emplace_back("corta di " + std::to_string(k), sano + ultimo.substr(0, ultimo.size() - k));
    auto cambiato = [&](size_t i, char x) {
      std::string u = ultimo;
      u[i] ^= x;
      return sano + u;
    };
    if (f.Tipo == C::Controllata) {
      // Offset 6 is the third body byte, after the 4 length bytes.
      casi.emplace_back("bit nel corpo", cambiato(6, 0x10));
      casi.emplace_back("bit nel controllo", cambiato(ultimo.size() - 1, 0x01));
      // Offset 3 is the top byte of the length. 0x7F makes it far larger than the file; 0x80 sets
      // the sign bit.
      casi.emplace_back("lunghezza enorme", cambiato(3, char(0x7F)));
      casi.emplace_back("lunghezza negativa", cambiato(3, char(0x80)));
    } else if (f.Tipo == C::Varint) {
      // The length byte 12 becomes 76, more than the bytes that follow.
      casi.emplace_back("lunghezza oltre il file", cambiato(0, 0x40));
      casi.emplace_back("varint di sei byte", sano + std::string("\xff\xff\xff\xff\xff\x01", 6));
      casi.emplace_back("corpo vuoto", sano + std::string(1, '\0'));
    }
    // Incomplete in each layout: too short for a 4-byte length, a varint announcing 5 bytes with 2
    // present, or a line without its newline.
    casi.emplace_back("spazzatura senza fine", sano + std::string("\x05\x00\x00", 3));
    for (const auto& [cosa, dati] : casi) {
      test::CartellaTemporanea t;
      fs::path p = t / "x.log";
      Scrivi(p, dati);
      {
        OAppendLog l(p, f);
        auto v = Tutti(l);
        EXPECT_EQ(v.size(), kCorpi.size() - 1) << nome << ": " << cosa;
        EXPECT_EQ(fs::file_size(p), sano.size()) << nome << ": " << cosa;
        EXPECT_EQ(l.Lunghezza(), int64_t(sano.size())) << nome << ": " << cosa;
        // If the damaged tail were still there, this frame would land behind it and the reopened
        // log could not reach it.
        l.Accoda("dopo il taglio");
      }
      OAppendLog l(p, f);
      auto v = Tutti(l);
      ASSERT_EQ(v.size(), kCorpi.size()) << nome << ": " << cosa;
      EXPECT_EQ(v.back().second, "dopo il taglio") << nome << ": " << cosa;
    }
  }
}

TEST(OAppendLog, FotogrammaRifiutatoDalLettoreTagliaDaLi) {
  test::CartellaTemporanea t;
  fs::path p = t / "x.log";
  OFormatoLog f;
  {
    OAppendLog l(p, f);
    for (const char* c : {"uno", "due", "tre"}) l.Accoda(c);
  }
  OAppendLog l(p, f);
  int visti = 0;
  // Refusing "due" also drops the sound "tre" after it. Each frame takes 8 + 3 bytes, so the
  // result is 22 bytes cut and 11 left.
  int64_t tagliati = l.Rileggi(0, [&](int64_t, std::string_view c) {
    ++visti;
    return c != "due";
  });
  EXPECT_EQ(visti, 2);
  EXPECT_EQ(tagliati, 2 * (8 + 3));
  EXPECT_EQ(l.Lunghezza(), 8 + 3);
  // Reading without the log open for writing changes nothing.
  Scrivi(p, test::LeggiFile(p) + "xx");
  EXPECT_EQ(OAppendLog::Leggi(p, f, nullptr), 8 + 3);
  EXPECT_EQ(fs::file_size(p), 8u + 3 + 2);
}

// A file holding nothing, or just the start of the header, counts as the log's own and gets the
// full header on opening. Bytes that differ from the header make the constructor throw with the
// file untouched, while Leggi returns 0 instead of throwing.
TEST(OAppendLog, FileEstraneoLasciatoStareIntestazioneTroncataRifatta) {
  const OFormatoLog f{C::Controllata, "OLID\x01", 0, 5};
  struct Caso {
    const char* cosa;
    std::optional<std::string> dati;  // none: no file
    bool riconosciuto;
  } casi[] = {
      {"assente", std::nullopt, true},           {"vuoto", "", true},
      {"intestazione troncata", "OLI", true},    {"intestazione sola", "OLID\x01", true},
      {"altro file", "OLIX\x01 e altro", false}, {"altro file corto", "X", false},
  };
  for (const auto& c : casi) {
    test::CartellaTemporanea t;
    fs::path p = t / "x.log";
    if (c.dati) Scrivi(p, *c.dati);
    EXPECT_EQ(OAppendLog::Riconosciuto(p, f), c.riconosciuto) << c.cosa;
    if (c.riconosciuto) {
      OAppendLog l(p, f);
      EXPECT_EQ(test::LeggiFile(p), "OLID\x01") << c.cosa;
    } else {
      EXPECT_THROW(OAppendLog(p, f), std::runtime_error) << c.cosa;
      EXPECT_EQ(test::LeggiFile(p), *c.dati) << c.cosa;
      EXPECT_EQ(OAppendLog::Leggi(p, f, nullptr), 0) << c.cosa;
    }
  }
}

TEST(OAppendLog, PoliticaDiSincronizzazione) {
  test::CartellaTemporanea t;
  OFormatoLog f;
  {
    OAppendLog l(t / "ogni.log", f, OAppendLog::Sincronia::OgniAccodamento);
    l.Accoda("uno");
    EXPECT_EQ(l.Sincronizzato(), l.Lunghezza());
  }
  OAppendLog l(t / "libero.log", f, OAppendLog::Sincronia::Nessuna);
  l.Accoda("uno");
  l.Accoda("due");
  // Without syncing on append, the synced position stays behind until Sincronizza moves it up to
  // the current length.
  EXPECT_EQ(l.Sincronizzato(), 0);
  l.Sincronizza();
  EXPECT_EQ(l.Sincronizzato(), l.Lunghezza());
  l.Accoda("tre");
  EXPECT_LT(l.Sincronizzato(), l.Lunghezza());
  l.Chiudi();
  EXPECT_THROW(l.Accoda("chiuso"), std::runtime_error);
  EXPECT_THROW(l.Sincronizza(), std::runtime_error);
}

TEST(OAppendLog, ScritturaFallitaNonLasciaMezzoFotogramma) {
  // The file-size limit makes the write fail part way through the frame.
  test::CartellaTemporanea t;
  fs::path p = t / "x.log";
  OFormatoLog f;
  OAppendLog l(p, f);
  l.Accoda("primo");
  const int64_t prima = l.Lunghezza();
  rlimit vecchio{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &vecchio), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
  // log can turn into an exception.
  auto segnale = ::signal(SIGXFSZ, SIG_IGN);
  rlimit stretto = vecchio;
  // Leaves room for 10 of the frame's 108 bytes. The hard limit is unchanged, so the soft one can
  // be raised again without privileges.
  stretto.rlim_cur = rlim_t(prima + 10);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &stretto), 0);
  // An EXPECT does not leave the test on failure, so the limit and the signal handler are still
  // restored below.
  EXPECT_THROW(l.Accoda(std::string(100, 'y')), std::system_error);
  ::setrlimit(RLIMIT_FSIZE, &vecchio);
  ::signal(SIGXFSZ, segnale);
  EXPECT_EQ(int64_t(fs::file_size(p)), prima);
  EXPECT_EQ(l.Lunghezza(), prima);
  // Appending must work again after the failure, on the frame boundary where the partial bytes
  // were removed.
  l.Accoda("dopo");
  EXPECT_EQ(Tutti(l).size(), 2u);
}
