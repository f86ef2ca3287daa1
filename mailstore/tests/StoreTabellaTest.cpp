#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "ArchivioTestUtil.h"
#include "core/OMappaFile.h"
#include "mailstore/archive/OMailTable.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

uint32_t Fnv(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

OMailRecord Esempio(int32_t id) {
  OMailRecord r;
  r.Id = id;
  r.Uid = 7;
  r.Cartella = "Acct/INBOX";
  r.Da = "Mario <m@x.it>";
  r.Oggetto = "Ciao " + std::to_string(id);
  r.MessageId = "id@x";
  r.A = "b@x.it";
  r.Flag = OMailFlags::Letto;
  r.Dimensione = 1234;
  r.ModificaTick = 638000000000000000;
  return r;
}

// Record `id` dated `ore` hours after `base`, at `offset` minutes from UTC.
OMailRecord Datato(int32_t id, int64_t base, int64_t ore, int16_t offset) {
  OMailRecord r = Esempio(id);
  r.Data = ODataOraOffset{base + ore * kTicksPerOra, offset};
  return r;
}

}  // namespace

TEST(StoreTabella, EntryBytes) {
  OMailRecord r;
  r.Id = 1;
  r.Uid = 2;
  r.Dimensione = 3;
  r.ModificaTick = 4;
  r.Flag = OMailFlags::Letto;
  r.Cartella = "A";
  std::string pl = archivio::CodificaRecord(r);
  EXPECT_EQ(prova::Hex(pl),
            "01 00 00 00 02 00 00 00 00 00 00 00 00 00 00 80 00 00 03 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 "
            "01 00 00 00 01 41 00 00 00");
  std::string e = archivio::Entry(1, pl);
  EXPECT_EQ(e.substr(0, 5), Le32(43) + "\x01");
  EXPECT_EQ(e.substr(48), Le32(Fnv("\x01" + pl)));

  // Optional tail: "" recipients, none with one label.
  r.A = "";
  EXPECT_EQ(archivio::CodificaRecord(r).size(), pl.size() + 1);
  EXPECT_EQ(archivio::CodificaRecord(r).back(), '\0');
  r.A.reset();
  r.Etichette = {"x"};
  EXPECT_EQ(prova::Hex(archivio::CodificaRecord(r).substr(pl.size())), "01 00 01 01 78");
  auto back = archivio::DecodificaRecord(reinterpret_cast<const unsigned char*>(archivio::CodificaRecord(r).data()),
                                         archivio::CodificaRecord(r).size());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
}

TEST(StoreTabella, DateKeepsInstantAndOffset) {
  OMailRecord r;
  r.Id = 5;
  r.Data = ODataOraOffset{ODataOra::Da(2024, 3, 1, 10, 0, 0)->Ticks, 60};
  std::string pl = archivio::CodificaRecord(r);
  int64_t ms;
  std::memcpy(&ms, pl.data() + 8, 8);
  EXPECT_EQ(ms, 1709283600000);  // 2024-03-01 09:00 UTC
  EXPECT_EQ(uint8_t(pl[16]), 60);
  auto d = archivio::DecodificaRecord(reinterpret_cast<const unsigned char*>(pl.data()), pl.size());
  ASSERT_TRUE(d && d->Data);
  EXPECT_EQ(d->Data->OffsetMinuti, 60);
  EXPECT_EQ(d->Data->Ticks, r.Data->Ticks);
}

TEST(StoreTabella, DecoderRefusesEveryTruncation) {
  OMailRecord r = Esempio(3);
  r.Etichette = {"uno", "due"};
  std::string pl = archivio::CodificaRecord(r);
  for (size_t n = 0; n < pl.size(); ++n) {
    auto d = archivio::DecodificaRecord(reinterpret_cast<const unsigned char*>(pl.data()), n);
    // A cut inside a field fails; a cut at a boundary of the optional tail reads as the older,
    // shorter form. Never the whole record.
    if (d) {
      EXPECT_FALSE(*d == r) << n;
    }
  }
  // A label count far beyond the payload never allocates or reads past the end.
  OMailRecord senzaA = Esempio(4);
  senzaA.A.reset();
  std::string falso = archivio::CodificaRecord(senzaA) + std::string("\x00\xff\xff\xff\x07", 5);
  EXPECT_FALSE(archivio::DecodificaRecord(reinterpret_cast<const unsigned char*>(falso.data()), falso.size()));
}

TEST(StoreTabella, ReplayUpsertDeleteAndEmptyFile) {
  test::CartellaTemporanea c;
  std::string p = c / "tabella.log";
  prova::Scrivi(p, "");
  {
    OMailTable t(p);
    EXPECT_EQ(t.Conteggio(), 0);
    t.Scrivi(Esempio(1));
    auto r2 = Esempio(1);
    r2.Oggetto = "dopo";
    t.Scrivi(r2);
    t.Scrivi(Esempio(2));
    t.Elimina(2);
    t.Elimina(99);  // nothing written
  }
  EXPECT_EQ(prova::Leggi(p).substr(0, 8), std::string("OMTB\x01\x00\x00\x00", 8));
  OMailTable t(p);
  EXPECT_EQ(t.Conteggio(), 1);
  EXPECT_EQ(t.Trova(1)->Oggetto, "dopo");
  EXPECT_FALSE(t.Trova(2));
}

TEST(StoreTabella, DamagedTailIsCutAndNextEntryFollows) {
  for (int danno : {0, 1}) {
    test::CartellaTemporanea c;
    std::string p = c / "tabella.log";
    {
      OMailTable t(p);
      t.Scrivi(Esempio(1));
      t.Scrivi(Esempio(2));
    }
    std::string d = prova::Leggi(p);
    size_t fine1 = 8 + archivio::Entry(1, archivio::CodificaRecord(Esempio(1))).size();
    if (danno == 0) d.resize(d.size() - 2);  // last entry lacks its final two bytes
    else d[fine1 + 20] ^= 0x10;              // one payload byte of the second entry changed
    prova::Scrivi(p, d);
    {
      OMailTable t(p);
      EXPECT_EQ(t.Conteggio(), 1);
      EXPECT_TRUE(t.Trova(1));
      EXPECT_EQ(fs::file_size(p), fine1);
      t.Scrivi(Esempio(3));
    }
    OMailTable t(p);
    EXPECT_EQ(t.Conteggio(), 2);
    EXPECT_TRUE(t.Trova(3));
  }
}

TEST(StoreTabella, ForeignFileIsKeptAsideNotOverwritten) {
  test::CartellaTemporanea c;
  std::string p = c / "tabella.log";
  prova::Scrivi(p, "questo non e' una tabella");
  OMailTable t(p);
  EXPECT_TRUE(t.FileEstraneo());
  EXPECT_EQ(t.Conteggio(), 0);
  int aparte = 0;
  for (const auto& e : fs::directory_iterator(c.Percorso()))
    if (e.path().filename().string().starts_with("tabella.log.estraneo-")) {
      ++aparte;
      EXPECT_EQ(prova::Leggi(e.path().string()), "questo non e' una tabella");
    }
  EXPECT_EQ(aparte, 1);
}

TEST(StoreTabella, IdCounterBlocks) {
  test::CartellaTemporanea c;
  std::string p = c / "next.id";
  prova::Scrivi(p, "1000");
  {
    OMailIdCounter k(p);
    EXPECT_EQ(k.Prossimo(), 1000);
    EXPECT_EQ(prova::Leggi(p), "1064");
    for (int i = 0; i < 63; ++i) k.Prossimo();
    EXPECT_EQ(prova::Leggi(p), "1064");
    EXPECT_EQ(k.Prossimo(), 1064);
    EXPECT_EQ(prova::Leggi(p), "1192");  // the next block twice as long
    // Doubling stops at 4096: 10,000 ids take 9 writes rather than 157.
    int scritture = 2;
    std::string prima = prova::Leggi(p);
    for (int i = 0; i < 10000 - 65; ++i) {
      k.Prossimo();
      if (prova::Leggi(p) != prima) ++scritture, prima = prova::Leggi(p);
    }
    EXPECT_LE(scritture, 10);
    const int64_t fine = std::stoll(prova::Leggi(p));
    EXPECT_GE(fine, 1000 + 10000);
    EXPECT_LE(fine - (1000 + 10000), 4096);
  }
  prova::Scrivi(p, "1000");
  OMailIdCounter k(p);
  k.Prossimo();
  k.AlmenoDa(5000);
  EXPECT_EQ(prova::Leggi(p), "5000");
  EXPECT_EQ(k.Prossimo(), 5000);
  EXPECT_EQ(prova::Leggi(p), "5128");
  for (const char* cattivo : {"", "abc", "-5", "0", "99999999999"}) {
    prova::Scrivi(p, cattivo);
    EXPECT_EQ(OMailIdCounter(p).Prossimo(), 1) << cattivo;
  }
  prova::Scrivi(p, " +42 \n");
  EXPECT_EQ(OMailIdCounter(p).Prossimo(), 42);
}

// A reservation writes at once what the ids it covers would have needed, and those ids then
// write nothing; one already covered writes nothing either.
TEST(StoreTabella, IdCounterReservesAhead) {
  test::CartellaTemporanea c;
  std::string p = c / "next.id";
  prova::Scrivi(p, "1000");
  OMailIdCounter k(p);
  for (int i = 0; i < 60; ++i) k.Prossimo();
  EXPECT_EQ(prova::Leggi(p), "1064");
  k.Riserva(50);  // 4 left in the block
  const int64_t fine = std::stoll(prova::Leggi(p));
  EXPECT_GE(fine, 1060 + 50);
  k.Riserva(50);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(k.Prossimo(), 1060 + i);
  EXPECT_EQ(prova::Leggi(p), std::to_string(fine));
  EXPECT_EQ(OMailIdCounter(p).Prossimo(), fine);  // what a crash now would start from
}

TEST(StoreTabella, VersioneECambiati) {
  test::CartellaTemporanea c;
  OMailTable t(c / "tabella.log");
  uint64_t v0 = t.Versione();
  t.Scrivi(Esempio(1));
  t.Scrivi(Esempio(2));
  uint64_t v2 = t.Versione();
  t.Elimina(1);
  t.Elimina(99);  // nothing changes
  EXPECT_EQ(t.CambiatiDopo(v0), (std::vector<int32_t>{1, 2, 1}));
  EXPECT_EQ(t.CambiatiDopo(v2), std::vector<int32_t>{1});
  EXPECT_EQ(t.CambiatiDopo(t.Versione()), std::vector<int32_t>{});
  EXPECT_FALSE(t.CambiatiDopo(t.Versione() + 1)) << "a version the table never had";
  std::vector<int32_t> visti;
  EXPECT_EQ(t.PerOgni([&](const OMailRecord& r) { visti.push_back(r.Id); }), t.Versione());
  EXPECT_EQ(visti, std::vector<int32_t>{2});
  // Too far back: the caller must look at everything.
  for (int i = 0; i < 9000; ++i) t.Scrivi(Esempio(3));
  EXPECT_FALSE(t.CambiatiDopo(v2));
  EXPECT_EQ(t.CambiatiDopo(t.Versione() - 2), (std::vector<int32_t>{3, 3}));
}

// The date-ordered answer against a walk of every record, across writes that move dates, removals,
// undated records, offsets other than UTC and enough writes to build the order again.
TEST(StoreTabella, IdTraDateComeLaScansione) {
  test::CartellaTemporanea c;
  OMailTable t(c / "tabella.log");
  const int64_t base = ODataOra::Da(2024, 3, 1)->Ticks;
  auto datato = [&](int32_t id, int64_t ore, int16_t offset) {
    OMailRecord r = Esempio(id);
    if (ore >= 0) r.Data = ODataOraOffset{base + ore * kTicksPerOra, offset};
    return r;
  };
  for (int32_t id = 1; id <= 300; ++id) t.Scrivi(datato(id, id % 7 == 0 ? -1 : (id * 37) % 200, int16_t(id % 3 * 60)));
  auto scansione = [&](std::optional<int64_t> da, std::optional<int64_t> a) {
    std::vector<int32_t> ids;
    for (const auto& r : t.Tutti())
      if (r.Data && (!da || r.Data->UtcTicks() >= *da) && (!a || r.Data->UtcTicks() <= *a)) ids.push_back(r.Id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  const int64_t ora = kTicksPerOra;
  const std::vector<std::pair<std::optional<int64_t>, std::optional<int64_t>>> intervalli = {
      {std::nullopt, std::nullopt},      {base + 10 * ora, base + 50 * ora}, {base + 37 * ora - ora, std::nullopt},
      {std::nullopt, base + 3 * ora},    {base + 60 * ora, base + 60 * ora}, {base + 500 * ora, std::nullopt},
      {base + 50 * ora, base + 10 * ora}};
  auto confronta = [&](const char* fase) {
    for (const auto& [da, a] : intervalli) EXPECT_EQ(t.IdTraDate(da, a), scansione(da, a)) << fase;
  };
  confronta("prima costruzione");
  // Dates moved, removed and added after the order was built.
  for (int32_t id = 1; id <= 300; id += 5) t.Scrivi(datato(id, (id * 11) % 200, 0));
  for (int32_t id = 2; id <= 300; id += 9) t.Elimina(id);
  t.Scrivi(datato(301, 60, -120));
  t.Scrivi(datato(3, -1, 0));
  confronta("dopo le modifiche");
  for (int i = 0; i < 5000; ++i) t.Scrivi(datato(400 + i % 50, (i * 13) % 200, 60));
  confronta("dopo molte scritture");
  // A reopened table answers the same.
  t.Dispose();
  OMailTable riaperta(c / "tabella.log");
  for (const auto& [da, a] : intervalli) EXPECT_EQ(riaperta.IdTraDate(da, a), scansione(da, a));
}

// The date order kept beside the log is read back by a reopened table and completed with what was
// written since; a copy that does not fit the log (damaged, or from before the log was cut and
// grew again) is not used. Each way answers as a walk of every record.
TEST(StoreTabella, OrdinePerDataTenutoAccantoAlLog) {
  test::CartellaTemporanea c;
  const std::string log = c / "tabella.log", date = c / "perdata.dat";
  const int64_t base = ODataOra::Da(2024, 3, 1)->Ticks;
  auto datato = [&](int32_t id, int64_t ore) { return Datato(id, base, ore, 60); };
  const int64_t ora = kTicksPerOra;
  const std::vector<std::pair<std::optional<int64_t>, std::optional<int64_t>>> intervalli = {
      {std::nullopt, std::nullopt}, {base + 10 * ora, base + 50 * ora}, {base + 150 * ora, std::nullopt}};
  auto confronta = [&](const OMailTable& t, const std::string& fase) {
    for (const auto& [da, a] : intervalli) {
      std::vector<int32_t> attesi;
      for (const auto& r : t.Tutti())
        if (r.Data && (!da || r.Data->UtcTicks() >= *da) && (!a || r.Data->UtcTicks() <= *a)) attesi.push_back(r.Id);
      std::sort(attesi.begin(), attesi.end());
      EXPECT_EQ(t.IdTraDate(da, a), attesi) << fase;
    }
  };
  {
    OMailTable t(log);
    for (int32_t id = 1; id <= 300; ++id) t.Scrivi(datato(id, (id * 37) % 200));  // dates out of id order
    confronta(t, "built");
  }
  ASSERT_TRUE(fs::exists(date));
  const std::string tenuta = prova::Leggi(date);
  {
    // Written before the first question: found past the length the order covers.
    OMailTable t(log);
    t.Scrivi(datato(301, 15));
    t.Scrivi(datato(7, 199));
    t.Elimina(8);
    confronta(t, "read back, with writes since");
  }
  std::string guasta = tenuta;
  guasta[guasta.size() / 2] ^= 4;
  prova::Scrivi(date, guasta);
  {
    OMailTable t(log);
    confronta(t, "damaged copy");
  }
  // The log cut back before the length the copy covers, then grown past it by other records.
  prova::Scrivi(date, tenuta);
  const std::string intero = prova::Leggi(log);
  prova::Scrivi(log, intero.substr(0, intero.size() / 2));
  {
    OMailTable t(log);
    for (int32_t id = 500; id <= 800; ++id) t.Scrivi(datato(id, (id * 13) % 200));
    int64_t coperto;
    std::memcpy(&coperto, tenuta.data() + 8, 8);
    ASSERT_GT(int64_t(fs::file_size(log)), coperto);
    confronta(t, "log cut and grown again");
  }
}

namespace {

// The ids a walk of every record finds dated from `da` to `a`.
std::vector<int32_t> DatatiTra(const OMailTable& t, std::optional<int64_t> da, std::optional<int64_t> a) {
  std::vector<int32_t> ids;
  for (const auto& r : t.Tutti())
    if (r.Data && (!da || r.Data->UtcTicks() >= *da) && (!a || r.Data->UtcTicks() <= *a)) ids.push_back(r.Id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

// The saved date order against a walk of every record, case by case: what was written since it
// was saved (in an earlier opening or after the first question), more changes than are kept apart,
// and copies damaged in their entries, head or length. The archive has dates out of id order,
// undated records, offsets other than UTC and one date shared by more records than a block holds.
TEST(StoreTabella, OrdinePerDataCasi) {
  const int64_t base = ODataOra::Da(2020, 1, 1)->Ticks, ora = kTicksPerOra, comune = base + 2500 * ora;
  auto datato = [&](int32_t id, std::optional<int64_t> ticks, int16_t offset = 0) {
    OMailRecord r = Esempio(id);
    if (ticks) r.Data = ODataOraOffset{*ticks, offset};
    return r;
  };
  auto iniziale = [&](int32_t id) {
    if (id % 13 == 0) return datato(id, std::nullopt);
    if (id >= 1000 && id < 4000) return datato(id, comune);
    return datato(id, base + ((id * 7919) % 5000) * ora, int16_t((id % 5 - 2) * 60));
  };
  // Moves dates, removes, adds, makes undated, dates twice.
  auto modifiche = [&](OMailTable& t) {
    for (int32_t id = 7000; id < 7100; ++id) t.Scrivi(datato(id, id % 2 ? comune : base + (id % 90) * ora));
    t.Scrivi(datato(5, comune));
    t.Scrivi(datato(6, std::nullopt));
    t.Elimina(1500);
    t.Elimina(3999);
    t.Scrivi(datato(7, base + 4999 * ora));
    t.Scrivi(datato(7, base - ora));
    t.Scrivi(datato(2000, comune + 1));
  };
  // The order saved covers the whole log: the reopened table answers from it alone.
  auto copreIlLog = [](const std::string& f) {
    int64_t coperto = 0;
    std::memcpy(&coperto, prova::Leggi(f).data() + 8, 8);
    EXPECT_EQ(coperto, int64_t(fs::file_size(fs::path(f).parent_path() / "tabella.log")));
  };
  auto inverti = [](const std::string& f, size_t dove) {
    std::string d = prova::Leggi(f);
    d[dove] ^= 0x10;
    prova::Scrivi(f, d);
  };
  struct Caso {
    const char* nome;
    std::function<void(OMailTable&)> prima;        // in an opening of its own after the save
    std::function<void(const std::string&)> file;  // on the saved order
    std::function<void(OMailTable&)> dopo;         // after the first question of the opening compared
  };
  const std::vector<Caso> casi = {
      {"as saved", nullptr, nullptr, nullptr},
      {"written since, in another opening", modifiche, nullptr, nullptr},
      {"written after the first question", nullptr, nullptr, modifiche},
      {"enough written since to be saved again at the close",
       [&](OMailTable& t) {
         for (int32_t id = 1; id <= 2000; ++id) t.Scrivi(datato(id, id % 3 ? base + ((id * 17) % 5000) * ora : comune));
         for (int32_t id = 2500; id < 2600; ++id) t.Elimina(id);
         t.Scrivi(datato(9000, comune));
       },
       copreIlLog, nullptr},
      {"more changes than kept apart",
       [&](OMailTable& t) {
         for (int32_t id = 1; id <= 6000; ++id) t.Scrivi(datato(id, base + ((id * 31) % 5000) * ora));
         for (int32_t id = 10000; id < 27000; ++id) t.Scrivi(datato(id, id % 4 ? base + (id % 5000) * ora : comune));
       },
       copreIlLog, nullptr},
      {"entries damaged", nullptr, [&](const std::string& f) { inverti(f, fs::file_size(f) - 3000); }, nullptr},
      {"dates damaged", nullptr, [&](const std::string& f) { inverti(f, fs::file_size(f) / 2); }, nullptr},
      {"head damaged", nullptr, [&](const std::string& f) { inverti(f, 45); }, nullptr},
      {"cut short", nullptr,
       [](const std::string& f) {
         std::string d = prova::Leggi(f);
         prova::Scrivi(f, d.substr(0, d.size() - 4));
       },
       nullptr},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    test::CartellaTemporanea c;
    const std::string log = c / "tabella.log";
    {
      OMailTable t(log);
      for (int32_t id = 1; id <= 6000; ++id) t.Scrivi(iniziale(id));
      t.IdTraDate(std::nullopt, std::nullopt);
    }
    ASSERT_TRUE(fs::is_regular_file(c / "perdata.dat"));
    if (caso.prima) {
      OMailTable t(log);
      caso.prima(t);
    }
    if (caso.file) caso.file(c / "perdata.dat");
    auto confronta = [&](const OMailTable& t, const char* fase) {
      const int64_t u = t.Trova(17)->Data->UtcTicks();
      const int64_t v = t.Trova(2001)->Data->UtcTicks();
      const std::vector<std::pair<std::optional<int64_t>, std::optional<int64_t>>> intervalli = {
          {std::nullopt, std::nullopt},     {comune, comune}, {comune + 1, std::nullopt},
          {std::nullopt, comune - 1},       {u, u},           {u + 1, v - 1},
          {std::min(u, v), std::max(u, v)}, {v, u},           {base + 6000 * ora, std::nullopt},
          {std::nullopt, base - 2 * ora}};
      for (const auto& [da, a] : intervalli) {
        const auto attesi = DatatiTra(t, da, a);
        EXPECT_EQ(t.IdTraDate(da, a), attesi)
            << fase << " " << (da ? (*da - base) / double(ora) : -1) << " to " << (a ? (*a - base) / double(ora) : -1);
      }
    };
    {
      OMailTable t(log);
      if (caso.dopo) {
        t.IdTraDate(comune, comune);
        caso.dopo(t);
      }
      confronta(t, "reopened");
    }
    OMailTable t(log);
    confronta(t, "and reopened again");
  }
}

namespace {

// What a record reads back as from the log: texts made valid UTF-8, the date to the millisecond.
OMailRecord Riletto(const OMailRecord& r) {
  std::string pl = archivio::CodificaRecord(r);
  return *archivio::DecodificaRecord(reinterpret_cast<const unsigned char*>(pl.data()), pl.size());
}

std::vector<OMailRecord> PerId(std::vector<OMailRecord> v) {
  std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
  return v;
}

// Every way of reading the table gives the model's records, in memory and after a reopen.
void ComeIlModello(const OMailTable& t, const std::map<int32_t, OMailRecord>& modello, const char* fase) {
  std::vector<OMailRecord> attesi;
  for (const auto& [id, r] : modello) attesi.push_back(r);
  EXPECT_EQ(t.Conteggio(), int32_t(modello.size())) << fase;
  EXPECT_EQ(PerId(t.Tutti()), attesi) << fase;
  std::vector<OMailRecord> visti;
  t.PerOgni([&](const OMailRecord& r) { visti.push_back(r); });
  EXPECT_EQ(PerId(visti), attesi) << fase;
  EXPECT_EQ(t.IdMassimo(), modello.empty() ? 0 : modello.rbegin()->first) << fase;
  std::vector<int32_t> chiesti;
  for (int32_t id = -2; id < 40; ++id) chiesti.push_back(id);
  for (const auto& [id, r] : modello) chiesti.push_back(id);
  std::vector<OMailRecord> perConOgni, attesiConOgni;
  t.ConOgni(chiesti, [&](const OMailRecord& r) { perConOgni.push_back(r); });
  for (int32_t id : chiesti) {
    auto it = modello.find(id);
    auto r = t.Trova(id);
    ASSERT_EQ(r.has_value(), it != modello.end()) << fase << " id " << id;
    if (!r) continue;
    EXPECT_EQ(*r, it->second) << fase;
    attesiConOgni.push_back(it->second);
    OMailRecord con;
    EXPECT_TRUE(t.Con(id, [&](const OMailRecord& x) { con = x; }));
    EXPECT_EQ(con, it->second) << fase;
  }
  EXPECT_EQ(perConOgni, attesiConOgni) << fase;

  // The walks of the fixed fields: every record once, its fields as the model's, its folder by
  // name and by number; one folder's walk gives that folder's records only.
  std::map<std::string, std::vector<int32_t>> perCartella;
  for (const auto& [id, r] : modello) perCartella[r.Cartella].push_back(id);
  std::vector<std::string> cartelle = t.Cartelle(), attese;
  for (const auto& [cartella, ids] : perCartella) attese.push_back(cartella);
  std::sort(cartelle.begin(), cartelle.end());
  EXPECT_EQ(cartelle, attese) << fase;
  std::map<int32_t, int> volte;
  t.PerOgniFissi([&](const OMailFissi& f) {
    ++volte[f.Id];
    auto it = modello.find(f.Id);
    ASSERT_NE(it, modello.end()) << fase << " id " << f.Id;
    const OMailRecord& m = it->second;
    EXPECT_EQ(f.Uid, m.Uid) << fase;
    EXPECT_EQ(f.Data.has_value(), m.Data.has_value()) << fase;
    if (f.Data && m.Data) {
      EXPECT_EQ(f.Data->Ticks, m.Data->Ticks) << fase;
      EXPECT_EQ(f.Data->OffsetMinuti, m.Data->OffsetMinuti) << fase;
    }
    EXPECT_EQ(f.Dimensione, m.Dimensione) << fase;
    EXPECT_EQ(f.ModificaTick, m.ModificaTick) << fase;
    EXPECT_EQ(f.Flag, m.Flag) << fase;
    EXPECT_EQ(f.Cartella, m.Cartella) << fase;
  });
  EXPECT_EQ(volte.size(), modello.size()) << fase;
  for (const auto& [id, n] : volte) EXPECT_EQ(n, 1) << fase << " id " << id;
  perCartella["Acct/Nessuna"];
  for (const auto& [cartella, ids] : perCartella) {
    std::vector<int32_t> visti;
    std::set<uint32_t> numeri;
    t.PerOgniFissi(cartella, [&](const OMailFissi& f) {
      visti.push_back(f.Id);
      numeri.insert(f.NumeroCartella);
      EXPECT_EQ(f.Cartella, cartella) << fase;
    });
    EXPECT_LE(numeri.size(), 1u) << fase;
    for (uint32_t n : numeri) EXPECT_EQ(t.Cartella(n), cartella) << fase;
    std::sort(visti.begin(), visti.end());
    EXPECT_EQ(visti, ids) << fase << " " << cartella;
  }
  // A chosen walk: asked once per record, whole records for the chosen ones only.
  std::vector<OMailRecord> scelti, attesiScelti;
  size_t chiesto = 0;
  t.PerOgni(
      [&](const OMailFissi& f) {
        ++chiesto;
        return Ha(f.Flag, OMailFlags::Letto) && f.Cartella != "Acct/INBOX";
      },
      [&](const OMailRecord& r) { scelti.push_back(r); });
  for (const auto& [id, r] : modello)
    if (Ha(r.Flag, OMailFlags::Letto) && r.Cartella != "Acct/INBOX") attesiScelti.push_back(r);
  EXPECT_EQ(chiesto, modello.size()) << fase;
  EXPECT_EQ(PerId(scelti), attesiScelti) << fase;
}

// 3000 records dated over 4000 hours from `base`, and the date order saved beside their log.
void TremilaConOrdine(const std::string& log, int64_t base) {
  OMailTable t(log);
  for (int32_t id = 1; id <= 3000; ++id) t.Scrivi(Datato(id, base, (id * 7919) % 4000, 0));
  t.IdTraDate(std::nullopt, std::nullopt);
}

}  // namespace

// A process that never closes, after more changes than are kept apart: the order was saved again
// as it wrote, so the next opening answers from it instead of sorting the whole table.
TEST(StoreTabella, OrdinePerDataDopoUnaFineBrusca) {
  test::CartellaTemporanea c;
  const std::string log = c / "tabella.log", date = c / "perdata.dat";
  const int64_t base = ODataOra::Da(2021, 6, 1)->Ticks;
  auto datato = [&](int32_t id, int64_t ore) { return Datato(id, base, ore, 0); };
  TremilaConOrdine(log, base);
  auto coperto = [&] {
    int64_t v = 0;
    std::memcpy(&v, prova::Leggi(date).data() + 8, 8);
    return v;
  };
  const int64_t prima = coperto();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto* t = new OMailTable(log);  // never closed
    for (int32_t id = 2000; id <= 22000; ++id) t->Scrivi(datato(id, (id * 31) % 4000));
    ::_exit(0);
  }
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_GT(coperto(), prima);
  OMailTable t(log);
  const int64_t ora = kTicksPerOra;
  for (const auto& [da, a] : std::vector<std::pair<std::optional<int64_t>, std::optional<int64_t>>>{
           {std::nullopt, std::nullopt}, {base + 100 * ora, base + 900 * ora}, {base + 3990 * ora, std::nullopt}})
    EXPECT_EQ(t.IdTraDate(da, a), DatatiTra(t, da, a));
}

// A process that changed many records without keeping the saved date order (it opened before
// the order was saved) and never closed: the next open does not save the order again (that is
// done beside it, after it), and its date questions answer as the records do, before the order
// is saved again and after, also with changes made meanwhile.
TEST(StoreTabella, OrdinePerDataDopoMoltiCambiNonRifattoNellApertura) {
  test::CartellaTemporanea c;
  const std::string log = c / "tabella.log", date = c / "perdata.dat";
  const int64_t base = ODataOra::Da(2021, 6, 1)->Ticks;
  auto datato = [&](int32_t id, int64_t ore) { return Datato(id, base, ore, 0); };
  TremilaConOrdine(log, base);
  const std::string salvato = prova::Leggi(date);
  fs::rename(date, c / "da-parte");
  ASSERT_TRUE(test::Interrotto([&] {
    auto* t = new OMailTable(log);  // never closed
    for (int32_t id = 2000; id <= 24000; ++id) t->Scrivi(datato(id, (id * 31) % 4000));
    for (int32_t id = 1; id <= 3000; id += 7) t->Elimina(id);
  }));
  fs::rename(c / "da-parte", date);
  const int64_t ora = kTicksPerOra;
  const std::vector<std::pair<std::optional<int64_t>, std::optional<int64_t>>> tratti{
      {std::nullopt, std::nullopt}, {base + 100 * ora, base + 900 * ora}, {base + 3990 * ora, std::nullopt}};
  auto comeIRecord = [&](const OMailTable& t) {
    for (const auto& [da, a] : tratti) EXPECT_EQ(t.IdTraDate(da, a), DatatiTra(t, da, a));
  };
  {
    OMailTable::RinnovoDopoApertura = false;
    OMailTable t(log);
    OMailTable::RinnovoDopoApertura = true;
    EXPECT_TRUE(prova::Leggi(date) == salvato);
    comeIRecord(t);
    EXPECT_TRUE(prova::Leggi(date) == salvato);
  }
  prova::Scrivi(date, salvato);  // saved again by that close
  OMailTable t(log);
  for (int32_t id = 3000; id <= 3100; ++id) t.Scrivi(datato(id, 3995));  // beside the saving
  t.Elimina(3001);
  for (int i = 0; i < 500 && prova::Leggi(date).substr(8, 8) == salvato.substr(8, 8); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(prova::Leggi(date).substr(8, 8), salvato.substr(8, 8));
  comeIRecord(t);
  t.Dispose();
  OMailTable dopo(log);
  comeIRecord(dopo);
}

// Writes, rewrites (same texts, other texts, other folder), removals, ids far apart and enough
// written to map the log again while open: the table answers as a plain map of the records would.
TEST(StoreTabella, ColonneComeUnaMappa) {
  test::CartellaTemporanea c;
  std::string p = c / "tabella.log";
  std::map<int32_t, OMailRecord> modello;
  std::mt19937 rng(5);
  auto nuovo = [&](int32_t id, int variante) {
    OMailRecord r = Esempio(id);
    r.Cartella = variante % 3 == 0 ? "Acct/INBOX" : "Acct/Archivio " + std::to_string(variante % 5);
    r.Oggetto =
        "Oggetto " + std::to_string(id) + " " + std::to_string(variante) + std::string(size_t(variante % 7) * 40, 'x');
    if (variante % 4 == 0) r.A.reset();
    if (variante % 5 == 0) r.Etichette = {"uno", "due " + std::to_string(variante)};
    if (variante % 6 != 0) r.Data = ODataOraOffset{ODataOra::Da(2020, 1, 1)->Ticks + int64_t(variante) * 12345, 60};
    r.Flag = OMailFlags(uint32_t(variante % 4));
    return r;
  };
  {
    OMailTable t(p);
    const std::vector<int32_t> lontani = {1000000000, 2147483646, 500000, -7};
    for (int i = 0; i < 3000; ++i) {
      int32_t id = int32_t(1 + rng() % 400);
      if (i % 97 == 0) id = lontani[size_t(i / 97) % lontani.size()];
      switch (rng() % 5) {
        case 0:
          t.Elimina(id);
          modello.erase(id);
          break;
        case 1:
          if (auto it = modello.find(id); it != modello.end()) {  // only the flags change
            OMailRecord r = it->second;
            r.Flag = OMailFlags(uint32_t(r.Flag) ^ uint32_t(OMailFlags::Letto));
            t.Scrivi(r);
            it->second = r;
            break;
          }
          [[fallthrough]];
        default: {
          OMailRecord r = nuovo(id, int(rng() % 1000));
          t.Scrivi(r);
          modello[id] = r;
        }
      }
    }
    ComeIlModello(t, modello, "in memoria");
    // Texts rewritten well past a megabyte: what the kept texts hold stays right.
    for (int i = 0; i < 24000; ++i) {
      OMailRecord r = nuovo(int32_t(1 + i % 50), 6 + i % 2);
      r.Oggetto += std::string(600, char('a' + i % 26));
      t.Scrivi(r);
      modello[r.Id] = r;
    }
    ComeIlModello(t, modello, "dopo molte riscritture");
    ASSERT_GT(fs::file_size(p), 17u << 20) << "the log was mapped again while being written";
    // A text that is not UTF-8 comes back as the log holds it, at once.
    OMailRecord storto = nuovo(77, 1);
    storto.Da = "Mar\xffio";
    t.Scrivi(storto);
    modello[77] = storto;
    modello[77].Da = Riletto(storto).Da;
    EXPECT_NE(modello[77].Da, storto.Da);
    ComeIlModello(t, modello, "testo non UTF-8");
  }
  for (auto& [id, r] : modello) r = Riletto(r);
  OMailTable t(p);
  ComeIlModello(t, modello, "riaperta");
  t.Elimina(modello.begin()->first);
  modello.erase(modello.begin());
  OMailRecord dopo = nuovo(3, 11);
  t.Scrivi(dopo);
  modello[3] = dopo;
  ComeIlModello(t, modello, "riaperta e cambiata");
}

// A table file cut or with a changed byte anywhere: the open keeps the sound entries before the
// damage, cuts the rest, never reads outside the file, and the table takes new entries after it.
TEST(StoreTabella, DannoOvunqueTaglioAlPrimoDanno) {
  test::CartellaTemporanea c;
  std::string p = c / "tabella.log";
  std::vector<OMailRecord> scritti;
  std::vector<size_t> fine;  // where each entry ends
  {
    OMailTable t(p);
    for (int32_t id = 1; id <= 12; ++id) {
      OMailRecord r = Esempio(id % 5 + 1);  // rewrites among them
      r.Oggetto += std::to_string(id);
      if (id == 9) {
        t.Elimina(3);
        fine.push_back(fs::file_size(p));
        scritti.push_back(OMailRecord{});  // a removal
      }
      t.Scrivi(r);
      fine.push_back(fs::file_size(p));
      scritti.push_back(r);
    }
  }
  const std::string sano = prova::Leggi(p);
  auto attesi = [&](size_t buono) {
    std::map<int32_t, OMailRecord> m;
    for (size_t k = 0; k < fine.size() && fine[k] <= buono; ++k) {
      if (scritti[k].Id == 0) m.erase(3);
      else m[scritti[k].Id] = Riletto(scritti[k]);
    }
    return m;
  };
  struct Caso {
    size_t pos;
    bool taglio;  // cut the file at pos, else flip a bit there
  };
  std::vector<Caso> casi;
  for (size_t pos = 8; pos < sano.size(); pos += 7) casi.push_back({pos, pos % 2 == 0});
  casi.push_back({sano.size() - 1, true});
  casi.push_back({sano.size() - 1, false});
  for (const auto& caso : casi) {
    std::string d = sano;
    if (caso.taglio) d.resize(caso.pos);
    else d[caso.pos] = char(d[caso.pos] ^ 0x04);
    prova::Scrivi(p, d);
    size_t buono = 8;
    for (size_t e : fine)
      if (e <= caso.pos) buono = e;
    std::string ctx = (caso.taglio ? "taglio a " : "bit a ") + std::to_string(caso.pos);
    auto m = attesi(buono);
    {
      OMailTable t(p);
      EXPECT_EQ(fs::file_size(p), buono) << ctx;
      ComeIlModello(t, m, ctx.c_str());
      OMailRecord nuovo = Esempio(30);
      t.Scrivi(nuovo);
      m[30] = nuovo;
    }
    OMailTable t(p);
    ComeIlModello(t, m, (ctx + " riaperta").c_str());
  }
}

// Windows of the log noted as checked by an earlier opening: the log read through them gives its
// records, and damage inside one of them (a bit changed, the file cut and grown again with other
// entries), past them, or with the notes damaged too is found as without notes, the log cut at
// the first damaged entry.
TEST(StoreTabella, FinestreVerificateNonNascondonoDanni) {
  struct Ripristina {
    size_t v = OMailTable::PassoVerifica;
    ~Ripristina() { OMailTable::PassoVerifica = v; }
  } ripristina;
  OMailTable::PassoVerifica = 300;
  test::CartellaTemporanea c;
  const std::string p = c / "tabella.log", note = p + ".verificata";
  std::vector<OMailRecord> scritti;
  std::vector<size_t> fine;
  {
    OMailTable t(p);
    for (int32_t id = 1; id <= 40; ++id) {
      OMailRecord r = Esempio(id);
      r.Oggetto += std::string(size_t(id % 7) * 5, 'x');
      t.Scrivi(r);
      scritti.push_back(Riletto(r));
      fine.push_back(fs::file_size(p));
    }
  }
  { OMailTable t(p); }
  const std::string sano = prova::Leggi(p), noteSane = prova::Leggi(note);
  // The windows noted, and where the last one ends.
  uint32_t pezzo = 0, finestre = 0;
  ASSERT_GE(noteSane.size(), 20u);
  std::memcpy(&pezzo, noteSane.data() + 8, 4);
  std::memcpy(&finestre, noteSane.data() + 12, 4);
  ASSERT_GE(finestre, 3u);
  uint64_t fineNote = 0;
  for (size_t i = 16, w = 0; w < finestre; ++w) {
    uint64_t da = 0;
    std::memcpy(&da, noteSane.data() + i, 8);
    std::memcpy(&fineNote, noteSane.data() + i + 8, 8);
    i += 16 + 8 * ((fineNote - da + pezzo - 1) / pezzo);
  }
  ASSERT_LT(fineNote + 3, sano.size());

  auto bit = [](std::string d, size_t pos) {
    d[pos] = char(d[pos] ^ 0x20);
    return d;
  };
  auto buonoPrima = [](const std::vector<size_t>& fini, size_t pos) {
    size_t b = 8;
    for (size_t e : fini)
      if (e <= pos) b = e;
    return b;
  };
  struct Caso {
    std::string nome, log, note;
    size_t buono;  // where the log is cut
  };
  std::vector<Caso> casi = {{"sano", sano, noteSane, sano.size()}};
  for (size_t pos : {size_t(9), size_t(310), size_t(fineNote - 1), size_t(fineNote + 3), sano.size() - 1})
    casi.push_back({"bit a " + std::to_string(pos), bit(sano, pos), noteSane, buonoPrima(fine, pos)});
  casi.push_back({"coda strappata", sano.substr(0, sano.size() - 3), noteSane, fine[fine.size() - 2]});
  casi.push_back({"note guaste", bit(sano, 310), bit(noteSane, 20), buonoPrima(fine, 310)});
  // Cut inside the first window and grown again by other entries.
  const size_t taglio = buonoPrima(fine, 200);
  std::vector<size_t> fineCresciuto;
  for (size_t e : fine)
    if (e <= taglio) fineCresciuto.push_back(e);
  std::string cresciuto = sano.substr(0, taglio);
  for (int32_t id = 100; id < 140; ++id) {
    cresciuto += archivio::Entry(1, archivio::CodificaRecord(Esempio(id)));
    fineCresciuto.push_back(cresciuto.size());
  }
  casi.push_back({"tagliato e cresciuto", bit(cresciuto, 400), noteSane, buonoPrima(fineCresciuto, 400)});

  for (const auto& caso : casi) {
    prova::Scrivi(p, caso.log);
    prova::Scrivi(note, caso.note);
    const bool cresciuto = caso.nome == "tagliato e cresciuto";
    std::map<int32_t, OMailRecord> atteso;
    for (size_t k = 0; k < fine.size() && fine[k] <= (cresciuto ? taglio : caso.buono); ++k)
      atteso[scritti[k].Id] = scritti[k];
    for (size_t k = 0; cresciuto && k < 40 && fineCresciuto[fineCresciuto.size() - 40 + k] <= caso.buono; ++k)
      atteso[int32_t(100 + k)] = Riletto(Esempio(int32_t(100 + k)));
    OMailTable t(p);
    EXPECT_EQ(fs::file_size(p), caso.buono) << caso.nome;
    ComeIlModello(t, atteso, caso.nome.c_str());
  }
}

// However the records are read (one at a time, a list of ids, a walk), the texts read do not
// stay mapped in memory: the pages go back as the reading goes on.
TEST(StoreTabella, LettureNonLascianoIlLogInMemoria) {
  test::CartellaTemporanea c;
  const std::string p = c / "tabella.log";
  constexpr int32_t kRecord = 100'000;
  {
    std::string d = archivio::FormatoLog().Intestazione;
    for (int32_t id = 1; id <= kRecord; ++id) {
      OMailRecord r = Esempio(id);
      r.Oggetto += std::string(250, char('a' + id % 26));
      d += archivio::Entry(1, archivio::CodificaRecord(r));
    }
    prova::Scrivi(p, d);
  }
  const uint64_t dimensione = fs::file_size(p);
  OMailTable t(p);
  ASSERT_EQ(t.Conteggio(), kRecord);
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= kRecord; ++id) ids.push_back(id);
  // The most of the log's pages held while the reading goes on, past those held before it.
  uint64_t prima = 0, massimo = 0, letti = 0;
  auto sonda = [&](const OMailRecord&) {
    if (++letti % 1000 == 0) massimo = std::max(massimo, OMappaFile::ResidentiDiFile());
  };
  const std::vector<std::pair<const char*, std::function<void()>>> letture = {
      {"Trova",
       [&] {
         for (int32_t id : ids) sonda(*t.Trova(id));
       }},
      {"Con",
       [&] {
         for (int32_t id : ids) t.Con(id, sonda);
       }},
      {"ConOgni", [&] { t.ConOgni(ids, sonda); }},
      {"PerOgni", [&] { t.PerOgni(sonda); }},
      {"PerOgni scelti", [&] { t.PerOgni([](const OMailFissi& f) { return f.Id % 2 == 0; }, sonda); }},
  };
  for (const auto& [nome, leggi] : letture) {
    t.PerOgni([](const OMailRecord&) {});  // a walk ends with the pages given back
    prima = massimo = OMappaFile::ResidentiDiFile();
    leggi();
    EXPECT_LT(massimo - prima, dimensione / 2) << nome;
  }
}

// A close stops a walk over every record at the next record, and the walk says it was cut short
// by a version nothing is built at; the records are all still there at the next open. Each kind
// of walk, the close coming once the walk has started.
TEST(StoreTabella, ACloseStopsAWalkOfEveryRecord) {
  constexpr int kRecord = 20'000;
  for (int tipo = 0; tipo < 3; ++tipo) {
    test::CartellaTemporanea c;
    const std::string p = c / "tabella.log";
    {
      OMailTable t(p);
      for (int i = 1; i <= kRecord; ++i) {
        OMailRecord r;
        r.Id = i;
        r.Cartella = "A/B";
        r.Oggetto = "oggetto " + std::to_string(i);
        t.Scrivi(r);
      }
      std::atomic<bool> partita{false}, chiusa{false};
      std::atomic<int> visti{0};
      std::atomic<uint64_t> versione{0};
      auto conta = [&] {
        if (visti++ > 0) return;
        partita = true;
        while (!chiusa) std::this_thread::yield();
        // Dispose marks the close before it waits for the walk to let the table go.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      };
      std::thread camminata([&] {
        if (tipo == 0) versione = t.PerOgni([&](const OMailRecord&) { conta(); });
        else if (tipo == 1) versione = t.PerOgniFissi([&](const OMailFissi&) { conta(); });
        else versione = t.PerOgni([](const OMailFissi&) { return true; }, [&](const OMailRecord&) { conta(); });
      });
      while (!partita) std::this_thread::yield();
      chiusa = true;
      t.Dispose();
      camminata.join();
      EXPECT_EQ(versione.load(), UINT64_MAX) << tipo;
      EXPECT_LE(visti.load(), 4097) << tipo;
    }
    OMailTable t(p);
    EXPECT_EQ(t.Conteggio(), kRecord);
    EXPECT_NE(t.PerOgniFissi([](const OMailFissi&) {}), UINT64_MAX);
  }
}

// A record asked for while a walk over every record is under way is answered meanwhile, not after
// the walk: each kind of walk, the question asked from another thread inside the walk's first
// visit and waited for there.
TEST(StoreTabella, UnaDomandaPassaDuranteUnaCamminata) {
  test::CartellaTemporanea c;
  OMailTable t(c / "tabella.log");
  for (int32_t id = 1; id <= 100; ++id) t.Scrivi(Esempio(id));
  for (int tipo = 0; tipo < 4; ++tipo) {
    int visite = 0;
    std::optional<OMailRecord> trovato;
    int32_t conteggio = 0;
    size_t letti = 0;
    auto domanda = [&] {
      if (visite++ > 0) return;
      std::thread([&] {
        trovato = t.Trova(42);
        conteggio = t.Conteggio();
        t.ConOgni({7, 8}, [&](const OMailRecord&) { ++letti; });
      }).join();
    };
    if (tipo == 0) t.PerOgni([&](const OMailRecord&) { domanda(); });
    else if (tipo == 1) t.PerOgniFissi([&](const OMailFissi&) { domanda(); });
    else if (tipo == 2) t.PerOgniFissi("Acct/INBOX", [&](const OMailFissi&) { domanda(); });
    else t.PerOgni([](const OMailFissi&) { return true; }, [&](const OMailRecord&) { domanda(); });
    EXPECT_EQ(visite, 100) << tipo;
    ASSERT_TRUE(trovato) << tipo;
    EXPECT_EQ(trovato->Oggetto, "Ciao 42") << tipo;
    EXPECT_EQ(conteggio, 100) << tipo;
    EXPECT_EQ(letti, 2u) << tipo;
  }
}

// A folder's newest records from the date order are those a walk of every record would sort first
// (newest first, equal dates the lower id first, the undated last), whatever is left out: over
// repeated dates, three folders, records moved, redated, removed and added since the order was
// saved, past the point where it is saved again, a damaged copy of it, and a reopened table.
TEST(StoreTabella, UltimiDiComeLaScansione) {
  test::CartellaTemporanea c;
  const std::string log = c / "tabella.log";
  const int64_t base = ODataOra::Da(2023, 9, 1)->Ticks;
  const std::vector<std::string> cartelle = {"Acct/INBOX", "Acct/Altra", "Acct/Vuota"};
  auto datato = [&](int32_t id, int64_t ore, size_t cartella) {
    OMailRecord r = Esempio(id);
    r.Cartella = cartelle[cartella];
    if (ore >= 0) r.Data = ODataOraOffset{base + ore * kTicksPerOra, int16_t(id % 3 * 60)};
    return r;
  };
  const std::unordered_set<int32_t> fuori = {5, 6, 7, 298, 299, 300, 1001};
  auto scansione = [&](const OMailTable& t, const std::string& cartella, size_t quante,
                       const std::unordered_set<int32_t>& senza) {
    std::vector<std::pair<int64_t, int32_t>> v;
    for (const auto& r : t.Tutti())
      if (r.Cartella == cartella && !senza.count(r.Id)) v.emplace_back(r.Data ? r.Data->UtcTicks() : INT64_MIN, r.Id);
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<int32_t> ids;
    for (size_t k = 0; k < std::min(quante, v.size()); ++k) ids.push_back(v[k].second);
    return ids;
  };
  auto confronta = [&](const OMailTable& t, const std::string& fase) {
    for (const auto& cartella : cartelle)
      for (size_t quante : {0, 1, 3, 40, 170, 5000})
        for (const auto* senza : {&fuori, static_cast<const std::unordered_set<int32_t>*>(nullptr)}) {
          const std::unordered_set<int32_t> s = senza ? *senza : std::unordered_set<int32_t>{};
          EXPECT_EQ(t.UltimiDi(cartella, quante, s), scansione(t, cartella, quante, s))
              << fase << " " << cartella << " " << quante << (senza ? " senza alcuni" : "");
        }
  };
  {
    OMailTable t(log);
    // Dates repeat (a few hours for hundreds of records), every 13th undated, newest ids not newest.
    for (int32_t id = 1; id <= 400; ++id) t.Scrivi(datato(id, id % 13 == 0 ? -1 : (id * 37) % 90, id % 4 == 3));
    confronta(t, "prima costruzione");
    for (int32_t id = 1; id <= 400; id += 7) t.Scrivi(datato(id, (id * 11) % 120, 1 - id % 4 % 2));
    for (int32_t id = 2; id <= 400; id += 9) t.Elimina(id);
    t.Scrivi(datato(1001, 200, 0));
    t.Scrivi(datato(1002, 200, 0));
    t.Scrivi(datato(26, -1, 0));
    confronta(t, "dopo le modifiche");
  }
  {
    OMailTable t(log);
    confronta(t, "riaperta");
    for (int i = 0; i < 20000; ++i) t.Scrivi(datato(2000 + i % 300, (i * 13) % 150, size_t(i % 5 == 0)));
    confronta(t, "dopo molte scritture");
  }
  // A block of the saved order damaged: built again from the records.
  std::string d = prova::Leggi(c / "perdata.dat");
  ASSERT_GT(d.size(), 200u);
  d[d.size() - 5] ^= 0x40;
  prova::Scrivi(c / "perdata.dat", d);
  OMailTable t(log);
  confronta(t, "copia guasta");
}

// The first page saved for the first folder asked, read back without opening the table: after a
// close, and after a process that never closed and wrote on (newer mail, rows moved out, redated,
// removed, changed in place, left-out ids changed), its rows are the folder's first ones as the
// reopened table gives them, perhaps fewer; none when the log does not match or grew too much.
TEST(StoreTabella, PaginaSalvataSonoLePrimeRighe) {
  test::CartellaTemporanea c;
  const std::string log = c / "tabella.log";
  const int64_t base = ODataOra::Da(2025, 1, 1)->Ticks;
  auto datato = [&](int32_t id, int64_t ore, const std::string& cartella) {
    OMailRecord r = Esempio(id);
    r.Cartella = cartella;
    if (ore >= 0) r.Data = ODataOraOffset{base + ore * kTicksPerOra, 60};
    return r;
  };
  const std::unordered_set<int32_t> fuori = {398, 390};
  // Rows of the page against the table: the first ones of the folder, records whole.
  auto confronta = [&](const std::string& fase, size_t almeno) {
    auto p = OMailTable::LeggiPaginaSalvata(log);
    ASSERT_TRUE(p) << fase;
    EXPECT_EQ(p->Cartella, "Acct/INBOX") << fase;
    OMailTable t(log);
    const auto ids = t.UltimiDi("Acct/INBOX", p->Record.size(), fuori);
    std::vector<OMailRecord> attese;
    for (int32_t id : ids) attese.push_back(*t.Trova(id));
    EXPECT_EQ(p->Record, attese) << fase;
    EXPECT_GE(p->Record.size(), almeno) << fase;
  };
  {
    OMailTable t(log);
    EXPECT_FALSE(OMailTable::LeggiPaginaSalvata(log));
    for (int32_t id = 1; id <= 400; ++id)
      t.Scrivi(datato(id, id % 17 == 0 ? -1 : id / 3, id % 3 ? "Acct/INBOX" : "Acct/Altra"));
    EXPECT_EQ(t.UltimiDi("Acct/INBOX", 50, fuori).size(), 50u);
    t.UltimiDi("Acct/Altra", 50);  // only the first folder asked keeps its page
    t.Scrivi(datato(401, 500, "Acct/INBOX"));
  }
  confronta("dopo la chiusura", 50);

  // A process that never closes: its page is the one saved when it was first asked.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto* t = new OMailTable(log);
    t->UltimiDi("Acct/INBOX", 50, fuori);
    t->Scrivi(datato(402, 600, "Acct/INBOX"));  // newest of all
    t->Scrivi(datato(401, 600, "Acct/Altra"));  // out of the folder
    t->Scrivi(datato(397, 2, "Acct/INBOX"));    // redated far back
    t->Scrivi(datato(394, 700, "Acct/INBOX"));  // redated to the front
    t->Elimina(392);
    OMailRecord letta = *t->Trova(388);
    letta.Flag = OMailFlags::Nessuno;
    letta.Oggetto = "cambiato";
    t->Scrivi(letta);                           // changed in place
    t->Scrivi(datato(398, 800, "Acct/INBOX"));  // left out, changed
    t->Scrivi(datato(5, 900, "Acct/INBOX"));    // an older one moved to the front
    ::_exit(0);
  }
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  confronta("dopo una fine brusca", 40);

  // A page over a log it does not fit, or a log grown too far past it.
  const std::string pagina = prova::Leggi(c / "primapagina.dat");
  std::string guasta = pagina;
  guasta[guasta.size() / 2] ^= 0x10;
  prova::Scrivi(c / "primapagina.dat", guasta);
  EXPECT_FALSE(OMailTable::LeggiPaginaSalvata(log));
  prova::Scrivi(c / "primapagina.dat", pagina);
  ASSERT_TRUE(OMailTable::LeggiPaginaSalvata(log));
  const std::string intero = prova::Leggi(log);
  std::string altro = intero;
  altro[altro.size() - 300] ^= 0x01;
  prova::Scrivi(log, altro.substr(0, altro.size() - 200));
  EXPECT_FALSE(OMailTable::LeggiPaginaSalvata(log)) << "cut shorter";
  prova::Scrivi(log, intero);
  {
    OMailTable t(log);
    // Saved again only for a folder asked.
    for (int32_t id = 1000; id < 21000; ++id) t.Scrivi(datato(id, 50, "Acct/Altra"));
  }
  EXPECT_FALSE(OMailTable::LeggiPaginaSalvata(log)) << "grown too far";
}

namespace {

// The thresholds of the columns' copy for one test, put back after it.
struct SoglieColonne {
  size_t coda = OMailTable::CodaColonne, pezzo = OMailTable::PezzoColonne;
  explicit SoglieColonne(size_t c, size_t p = OMailTable::PezzoColonne) {
    OMailTable::CodaColonne = c;
    OMailTable::PezzoColonne = p;
  }
  ~SoglieColonne() {
    OMailTable::CodaColonne = coda;
    OMailTable::PezzoColonne = pezzo;
  }
};
constexpr size_t kMai = SIZE_MAX / 2;

// What a table answers, in its own order: the records as a walk gives them, their folders'
// numbers, the folders, the highest id, and the date questions.
struct StatoTabella {
  std::vector<OMailRecord> record;
  std::vector<std::pair<int32_t, uint32_t>> numeri;
  std::vector<std::string> cartelle, perNumero;
  int32_t massimo = 0;
  std::vector<std::vector<int32_t>> date;
  bool operator==(const StatoTabella&) const = default;
};

std::vector<std::pair<std::optional<int64_t>, std::optional<int64_t>>> Tratti(int64_t base) {
  return {{std::nullopt, std::nullopt},
          {base + 100 * kTicksPerOra, base + 900 * kTicksPerOra},
          {base + 2990 * kTicksPerOra, std::nullopt}};
}

StatoTabella Stato(const OMailTable& t, int64_t base) {
  StatoTabella s;
  t.PerOgni([&](const OMailRecord& r) { s.record.push_back(r); });
  uint32_t numeri = 0;
  t.PerOgniFissi([&](const OMailFissi& f) {
    s.numeri.emplace_back(f.Id, f.NumeroCartella);
    numeri = std::max(numeri, f.NumeroCartella + 1);
  });
  s.cartelle = t.Cartelle();
  for (uint32_t n = 0; n < numeri + 2; ++n) s.perNumero.push_back(t.Cartella(n));
  s.massimo = t.IdMassimo();
  for (const auto& [da, a] : Tratti(base)) {
    s.date.push_back(t.IdTraDate(da, a));
    EXPECT_EQ(s.date.back(), DatatiTra(t, da, a));
  }
  return s;
}

// The same log replayed whole, in a folder of its own.
StatoTabella DaTuttoIlLog(const std::string& log, int64_t base) {
  test::CartellaTemporanea r;
  fs::copy_file(log, r / "tabella.log");
  SoglieColonne mai(kMai);
  OMailTable t(r / "tabella.log");
  EXPECT_EQ(t.DallaCopia(), 0u);
  return Stato(t, base);
}

// Record `id` in one of a few folders, dated or not, with labels or not, by `variante`.
OMailRecord Vario(int32_t id, int64_t base, int variante) {
  OMailRecord r = Datato(id, base, (id * 7919 + variante) % 3000, int16_t(variante % 3 * 60));
  r.Data->Ticks += variante * 1234;  // finer than the log keeps
  r.Cartella = variante % 4 == 0 ? "Acct/INBOX" : "Acct/Cartella " + std::to_string(variante % 6);
  if (variante % 9 == 0) r.Data.reset();
  if (variante % 5 == 0) r.Etichette = {"rossa", std::to_string(variante)};
  r.Flag = OMailFlags(uint32_t(variante % 4));
  r.Oggetto += " " + std::to_string(variante);
  return r;
}

// A log of `n` records written at once, and the UTC ticks they are dated from.
int64_t LogDi(const std::string& log, int32_t n) {
  const int64_t base = ODataOra::Da(2022, 3, 1)->Ticks;
  std::string d = archivio::FormatoLog().Intestazione;
  for (int32_t id = 1; id <= n; ++id) d += archivio::Entry(1, archivio::CodificaRecord(Vario(id, base, id % 1000)));
  prova::Scrivi(log, d);
  return base;
}

}  // namespace

// The columns saved at a close and opened with what was written after them (new records, flags
// changed, removals that move the last slot into theirs, new folders, the date order saved before
// or after them): every record, its slot, its folder's number and the date questions are those of
// a replay of the whole log.
TEST(StoreTabella, ColonneSalvateComeTuttoIlLog) {
  SoglieColonne soglie(0);
  test::CartellaTemporanea c;
  const std::string log = c / "tabella.log", copia = log + ".colonne";
  const int64_t base = ODataOra::Da(2022, 3, 1)->Ticks;
  std::mt19937 caso(11);
  {
    OMailTable t(log);
    for (int32_t id = 1; id <= 3000; ++id) t.Scrivi(Vario(id, base, int(caso() % 1000)));
    for (int32_t id : {-5, 700000, 2000000000}) t.Scrivi(Vario(id, base, 3));
    for (int32_t id = 1; id <= 3000; id += 13) t.Elimina(id);
    t.IdTraDate(std::nullopt, std::nullopt);
    for (int32_t id = 2; id <= 3000; id += 17) t.Scrivi(Vario(id, base, int(caso() % 1000)));
  }
  ASSERT_TRUE(fs::exists(copia));
  const size_t coperto = fs::file_size(log);
  {
    OMailTable t(log);
    EXPECT_EQ(t.DallaCopia(), coperto);
    EXPECT_EQ(Stato(t, base), DaTuttoIlLog(log, base));
  }
  OMailTable::CodaColonne = kMai;
  // The second session changes enough for its close to save the date order again, past the copy.
  for (int cambi : {300, 1200, 300}) {
    {
      OMailTable t(log);
      EXPECT_EQ(t.DallaCopia(), coperto);
      t.IdTraDate(base, base + 100 * kTicksPerOra);
      for (int k = 0; k < cambi; ++k) {
        const int32_t id = int32_t(1 + caso() % 3600);
        switch (caso() % 4) {
          case 0: t.Elimina(id); break;
          case 1:
            if (auto r = t.Trova(id)) {
              r->Flag = OMailFlags(uint32_t(r->Flag) ^ uint32_t(OMailFlags::Letto));
              t.Scrivi(*r);
              break;
            }
            [[fallthrough]];
          default: {
            OMailRecord r = Vario(id, base, int(caso() % 1000));
            if (k % 50 == 0) r.Cartella = "Nuova " + std::to_string(cambi + k);
            t.Scrivi(r);
          }
        }
      }
    }
    OMailTable t(log);
    EXPECT_EQ(t.DallaCopia(), coperto) << cambi;
    EXPECT_GT(fs::file_size(log), coperto);
    EXPECT_EQ(Stato(t, base), DaTuttoIlLog(log, base)) << cambi;
  }
}

// A copy of the columns that does not fit the log is not used, and the open replays the whole
// log: the log cut before the copy's length (and grown again past it with other entries), another
// log in its place, the copy cut anywhere or with any byte changed, a copy of a newer version.
TEST(StoreTabella, ColonneSalvateIgnorateSeNonCombaciano) {
  SoglieColonne soglie(0);
  test::CartellaTemporanea c;
  const std::string log = c / "tabella.log", copia = log + ".colonne";
  const int64_t base = ODataOra::Da(2022, 3, 1)->Ticks;
  std::vector<size_t> fine;
  {
    OMailTable t(log);
    for (int32_t id = 1; id <= 24; ++id) {
      t.Scrivi(Vario(id % 20 + 1, base, id * 7));
      fine.push_back(fs::file_size(log));
    }
    t.Scrivi(Vario(90000, base, 1));
    t.Elimina(4);
    t.IdTraDate(std::nullopt, std::nullopt);
    t.Scrivi(Vario(5, base, 2));
  }
  const std::string sano = prova::Leggi(log), copiaSana = prova::Leggi(copia);
  ASSERT_GT(copiaSana.size(), 100u);
  OMailTable::CodaColonne = kMai;
  {
    OMailTable t(log);
    EXPECT_EQ(t.DallaCopia(), sano.size());
  }
  std::string altri = archivio::FormatoLog().Intestazione;
  for (int32_t id = 1; altri.size() <= sano.size(); ++id)
    altri += archivio::Entry(1, archivio::CodificaRecord(Vario(id, base, id * 3)));
  std::string cresciuto = sano.substr(0, fine[10]);
  for (int32_t id = 50; cresciuto.size() <= sano.size(); ++id)
    cresciuto += archivio::Entry(1, archivio::CodificaRecord(Vario(id, base, id)));
  std::string nuovaVersione = copiaSana;
  nuovaVersione[4] = 2;
  const uint32_t crc = Crc32c(nuovaVersione.data(), nuovaVersione.size() - 4);
  std::memcpy(nuovaVersione.data() + nuovaVersione.size() - 4, &crc, 4);

  struct Caso {
    std::string nome, log, copia;
  };
  std::vector<Caso> casi = {{"log tagliato prima", sano.substr(0, fine.back()), copiaSana},
                            {"log tagliato e cresciuto", cresciuto, copiaSana},
                            {"un altro log", altri, copiaSana},
                            {"versione nuova", sano, nuovaVersione}};
  for (size_t i = 0; i < copiaSana.size(); ++i) {
    std::string d = copiaSana;
    d[i] = char(d[i] ^ 0x10);
    casi.push_back({"byte " + std::to_string(i), sano, d});
    casi.push_back({"tagliata a " + std::to_string(i), sano, copiaSana.substr(0, i)});
  }
  std::map<std::string, StatoTabella> attesi;
  for (const auto& caso : casi) {
    prova::Scrivi(log, caso.log);
    prova::Scrivi(copia, caso.copia);
    if (!attesi.count(caso.log)) attesi[caso.log] = DaTuttoIlLog(log, base);
    OMailTable t(log);
    EXPECT_EQ(t.DallaCopia(), 0u) << caso.nome;
    EXPECT_TRUE(Stato(t, base) == attesi[caso.log]) << caso.nome;
  }
}

// Changes while the columns are being saved beside the table (a piece of a column at a time):
// the copy stands for the log as it was when it began, and the open that reads it and replays the
// changes after it gives what a replay of the whole log does.
TEST(StoreTabella, ColonneSalvateMentreSiScrive) {
  SoglieColonne soglie(0, 4);
  test::CartellaTemporanea c;
  const std::string log = c / "tabella.log", copia = log + ".colonne", nuova = copia + ".nuova";
  const int64_t base = LogDi(log, 20000);
  std::mt19937 caso(3);
  {
    OMailTable t(log);  // the whole log replayed: the columns are saved after the open
    for (int k = 0; k < 100000 && !fs::exists(nuova) && !fs::exists(copia); ++k)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    bool durante = fs::exists(nuova) && !fs::exists(copia);
    t.Elimina(1);
    t.Elimina(20000);
    for (int k = 0; k < 2000; ++k) {
      const int32_t id = int32_t(1 + caso() % 21000);
      if (k % 3 == 0) {
        t.Elimina(id);
      } else if (auto r = t.Trova(id); r && k % 3 == 1) {
        r->Flag = OMailFlags(uint32_t(r->Flag) ^ uint32_t(OMailFlags::Letto));
        t.Scrivi(*r);
      } else {
        t.Scrivi(Vario(id, base, k));
      }
    }
    durante = durante && fs::exists(nuova);
    t.AttendiAccanto();
    EXPECT_TRUE(durante) << "the changes came while the copy was being written";
    ASSERT_TRUE(fs::exists(copia));
    EXPECT_FALSE(fs::exists(nuova));
    OMailTable::CodaColonne = kMai;
  }
  OMailTable t(log);
  EXPECT_GT(t.DallaCopia(), 0u);
  EXPECT_LT(t.DallaCopia(), fs::file_size(log));
  EXPECT_TRUE(Stato(t, base) == DaTuttoIlLog(log, base));
}

// A process killed while it saves the columns (its file grown past what it may write): the half
// written copy is never taken, an earlier one stays as it was and is still used, and the next
// copy saved replaces the half written one.
TEST(StoreTabella, ColonneInterrotteNonUsate) {
  VEL_SALTA_SE_IL_FIGLIO_HA_FILI();  // the opens before the fork leave the pool's threads
  for (bool precedente : {false, true}) {
    SoglieColonne soglie(0);
    test::CartellaTemporanea c;
    const std::string log = c / "tabella.log", copia = log + ".colonne", nuova = copia + ".nuova";
    const int64_t base = LogDi(log, 3000);
    size_t coperto = 0;
    if (precedente) {
      { OMailTable t(log); }
      coperto = fs::file_size(log);
      OMailTable::CodaColonne = kMai;
      {
        OMailTable t(log);
        for (int32_t id = 3001; id <= 3500; ++id) t.Scrivi(Vario(id, base, id));
        t.Elimina(7);
      }
      OMailTable::CodaColonne = 0;
    }
    const std::string vecchia = precedente ? prova::Leggi(copia) : "";
    ASSERT_EQ(vecchia.empty(), !precedente);
    const rlim_t limite = 3000 * 56 / 3;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const rlimit nessuno{0, 0}, file{limite, limite};
      ::setrlimit(RLIMIT_CORE, &nessuno);
      ::signal(SIGXFSZ, SIG_DFL);
      ::setrlimit(RLIMIT_FSIZE, &file);
      {
        OMailTable t(log);
        t.AttendiAccanto();
      }
      ::_exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGXFSZ) << precedente;
    ASSERT_TRUE(fs::exists(nuova));
    EXPECT_LE(fs::file_size(nuova), limite);
    EXPECT_EQ(fs::exists(copia) ? prova::Leggi(copia) : "", vecchia);
    {
      OMailTable::CodaColonne = kMai;
      OMailTable t(log);
      EXPECT_EQ(t.DallaCopia(), coperto) << precedente;
      EXPECT_TRUE(Stato(t, base) == DaTuttoIlLog(log, base)) << precedente;
      OMailTable::CodaColonne = 0;
    }
    { OMailTable t(log); }
    EXPECT_FALSE(fs::exists(nuova));
    OMailTable t(log);
    EXPECT_EQ(t.DallaCopia(), fs::file_size(log));
  }
}
