#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>

#include "ArchivioTestUtil.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "mailstore/archive/OPostings.h"
#include "mailstore/archive/OSaltiElenco.h"
#include "mailstore/archive/OTermDict.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {
std::string Varint(uint32_t v) {
  std::string s;
  OPostings::ScriviVarint(s, v);
  return prova::Hex(s);
}
}  // namespace

TEST(IndexPostings, KeysAndVarints) {
  EXPECT_EQ(OIndexKey::Make(5, OMailField::Oggetto), 22u);
  EXPECT_EQ(OIndexKey::Make(1073741823u, OMailField::Corpo), 4294967295u);
  EXPECT_THROW(OIndexKey::Make(1073741824u, OMailField::Mittente), OArchivioException);
  EXPECT_EQ(Varint(0), "00");
  EXPECT_EQ(Varint(127), "7f");
  EXPECT_EQ(Varint(128), "80 01");
  EXPECT_EQ(Varint(4294967295u), "ff ff ff ff 0f");
  const uint8_t lungo[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  size_t pos = 0;
  try {
    OPostings::LeggiVarint(lungo, sizeof lungo, pos);
    FAIL();
  } catch (const OArchivioException& e) {
    EXPECT_STREQ(e.what(), "varint troppo lungo");
  }
  pos = 0;
  EXPECT_THROW(OPostings::LeggiVarint(lungo, 3, pos), OArchivioException);  // ends inside
}

TEST(IndexPostings, DeltaCode) {
  int32_t ids[] = {3, 5, 300};
  auto b = OPostings::Codifica(ids, 3);
  EXPECT_EQ(prova::Hex(std::string(b.begin(), b.end())), "03 02 a7 02");
  EXPECT_EQ(OPostings::Decodifica(b.data(), b.size(), 3), (OIdList{3, 5, 300}));
  int32_t doppi[] = {5, 5}, zero[] = {0};
  try {
    OPostings::Codifica(doppi, 2);
    FAIL();
  } catch (const OArchivioException& e) {
    EXPECT_STREQ(e.what(), "id non crescenti");
  }
  EXPECT_THROW(OPostings::Codifica(zero, 1), OArchivioException);
  // A count larger than the bytes hold is refused, not read past the end.
  EXPECT_THROW(OPostings::Decodifica(b.data(), b.size(), 1000000), OArchivioException);
}

TEST(IndexPostings, SetOperationsAgreeWithReference) {
  OIdList uno;
  for (int i = 1; i <= 40; ++i) uno.push_back(i);
  EXPECT_EQ(OPostings::Interseca(uno, {2, 40, 41}), (OIdList{2, 40}));
  EXPECT_EQ(OPostings::Sottrai({1, 2, 3}, {2, 4}), (OIdList{1, 3}));
  EXPECT_TRUE(OPostings::UnisciTutti({}).empty());
  EXPECT_EQ(OPostings::UnisciTutti({{4, 9}}), (OIdList{4, 9}));
  std::mt19937 rng(7);
  for (int giro = 0; giro < 200; ++giro) {
    auto genera = [&](size_t n, int max) {
      std::set<int32_t> s;
      while (s.size() < n) s.insert(int32_t(rng() % uint32_t(max)) + 1);
      return OIdList(s.begin(), s.end());
    };
    OIdList a = genera(rng() % 5, 5000), b = genera(rng() % 1000, 5000), c = genera(rng() % 50, 5000);
    OIdList atteso;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(atteso));
    EXPECT_EQ(OPostings::Interseca(a, b), atteso);  // galloping when b is 32 times longer
    EXPECT_EQ(OPostings::Interseca(b, a), atteso);
    std::set<int32_t> u(a.begin(), a.end());
    u.insert(b.begin(), b.end());
    u.insert(c.begin(), c.end());
    EXPECT_EQ(OPostings::UnisciTutti({a, b, c}), OIdList(u.begin(), u.end()));
    OIdList diff;
    std::set_difference(b.begin(), b.end(), c.begin(), c.end(), std::back_inserter(diff));
    EXPECT_EQ(OPostings::Sottrai(b, c), diff);
  }
  // Many lists at once, ids dense in a small space and sparse up to the largest id, some lists empty.
  for (int max : {300, 5000, INT32_MAX - 1}) {
    for (int giro = 0; giro < 20; ++giro) {
      std::vector<OIdList> liste;
      std::set<int32_t> u;
      for (size_t k = 0, n = 3 + rng() % 60; k < n; ++k) {
        std::set<int32_t> s;
        for (size_t j = 0, m = rng() % 40; j < m; ++j) s.insert(int32_t(rng() % uint32_t(max)) + 1);
        u.insert(s.begin(), s.end());
        liste.emplace_back(s.begin(), s.end());
      }
      EXPECT_EQ(OPostings::UnisciTutti(liste), OIdList(u.begin(), u.end())) << max;
      // The same lists still coded, one of them damaged in turn (a changed byte, a wrong count or
      // last id): the union of the others, the damaged one named.
      std::vector<std::vector<uint8_t>> byte;
      for (const auto& l : liste) byte.push_back(OPostings::Codifica(l.data(), l.size()));
      auto codificati = [&] {
        std::vector<OElencoCodificato> c;
        for (size_t k = 0; k < liste.size(); ++k)
          c.push_back(
              {byte[k].data(), byte[k].size(), int32_t(liste[k].size()), liste[k].empty() ? 0 : liste[k].back()});
        return c;
      };
      std::vector<size_t> guasti;
      EXPECT_EQ(OPostings::UnisciCodificati(codificati(), guasti), OIdList(u.begin(), u.end())) << max;
      EXPECT_TRUE(guasti.empty());
      size_t k = 0;
      while (k < liste.size() && liste[k].size() < 2) ++k;
      if (k == liste.size()) continue;
      std::set<int32_t> senza;
      for (size_t j = 0; j < liste.size(); ++j)
        if (j != k) senza.insert(liste[j].begin(), liste[j].end());
      for (int guasto = 0; guasto < 3; ++guasto) {
        auto c = codificati();
        std::vector<uint8_t> copia = byte[k];
        if (guasto == 0) {
          copia[0] = 0;  // a zero delta
          c[k].p = copia.data();
        } else if (guasto == 1) {
          c[k].conteggio += 1;
        } else {
          c[k].ultimo -= 1;
        }
        EXPECT_EQ(OPostings::UnisciCodificati(c, guasti), OIdList(senza.begin(), senza.end())) << max << " " << guasto;
        EXPECT_EQ(guasti, (std::vector<size_t>{k})) << guasto;
      }
    }
  }
  EXPECT_EQ(OPostings::UnisciTutti({{}, {}, {}}), OIdList{});
}

TEST(IndexPostings, PostingList) {
  OElenco e;
  for (int id : {7, 9, 8, 9}) e.Aggiungi(id);
  EXPECT_EQ(e.Decodifica(), (OIdList{7, 8, 9}));
  e.Rimuovi(10);
  EXPECT_EQ(e.Conteggio, 3);
  for (int id : {7, 8, 9}) e.Rimuovi(id);
  EXPECT_EQ(e.Byte.size(), 8u);
  EXPECT_EQ(e.Ultimo, 0);
  EXPECT_EQ(e.Usati, 0u);
  for (int i = 1; i < 1000; i += 3) e.Aggiungi(i * 1000);
  EXPECT_TRUE(e.Coerente());
  e.Ultimo += 1;
  EXPECT_FALSE(e.Coerente());
}

// Ids that arrive a little out of turn (parallel saves), with gaps of every varint width, and
// some that are already present: the list must encode exactly what a fresh encoding gives.
TEST(IndexPostings, PostingListOutOfOrder) {
  std::mt19937 rng(7);
  for (int giro = 0; giro < 50; ++giro) {
    OElenco e;
    std::set<int32_t> atteso;
    int32_t base = 1;
    for (int k = 0; k < 400; ++k) {
      int32_t salto = int32_t(1u << (rng() % 22));
      base += salto;
      int32_t id = std::max<int32_t>(1, base - int32_t(rng() % 4 == 0 ? rng() % (salto * 8u + 1) : 0));
      e.Aggiungi(id);
      atteso.insert(id);
      if (k % 7 == 0) e.Aggiungi(*atteso.begin());
    }
    OIdList v(atteso.begin(), atteso.end());
    ASSERT_EQ(e.Decodifica(), v);
    ASSERT_EQ(e.Conteggio, int32_t(v.size()));
    ASSERT_EQ(e.Ultimo, v.back());
    auto b = OPostings::Codifica(v.data(), v.size());
    ASSERT_EQ(std::vector<uint8_t>(e.Byte.begin(), e.Byte.begin() + e.Usati), b);
    ASSERT_TRUE(e.Coerente());
  }
  OElenco e;
  for (int id : {300, 5, 1, 299, 301, 2}) e.Aggiungi(id);
  EXPECT_EQ(e.Decodifica(), (OIdList{1, 2, 5, 299, 300, 301}));
}

// Enough terms to grow the lookup table several times, kept across a reopen and an emptying; a
// term stored twice in the file maps to its later id.
TEST(IndexPostings, TermDictionaryManyTerms) {
  test::CartellaTemporanea c;
  std::string p = c / "indice/termini.log";
  auto termine = [](int i) { return "t" + std::to_string(i * 7919 % 100003); };
  {
    OTermDict d(p);
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(d.Ottieni(termine(i)), uint32_t(i));
    for (int i = 0; i < 20000; i += 997) ASSERT_EQ(d.Ottieni(termine(i)), uint32_t(i));
    EXPECT_FALSE(d.Trova("assente"));
  }
  prova::Scrivi(p, prova::Leggi(p) + std::string("\x05t7919", 6));  // term 1 again, as id 20000
  {
    OTermDict d(p);
    EXPECT_EQ(d.Conteggio(), 20001u);
    for (int i = 2; i < 20000; i += 331) ASSERT_EQ(d.Trova(termine(i)), std::optional<uint32_t>(uint32_t(i)));
    EXPECT_EQ(d.Trova(termine(1)), std::optional<uint32_t>(20000u));
    d.Svuota();
    EXPECT_FALSE(d.Trova(termine(5)));
    EXPECT_EQ(d.Ottieni(termine(5)), 0u);
  }
}

TEST(IndexPostings, TermDictionary) {
  test::CartellaTemporanea c;
  std::string p = c / "indice/termini.log";
  {
    OTermDict d(p);
    for (const char* t : {"mare", "marco", "mario", "amaro"}) d.Ottieni(t);
    EXPECT_EQ(d.Ottieni("marco"), 1u);
    EXPECT_EQ(d.ConPrefisso("mar", 2), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(d.ConPrefisso("mar", 10), (std::vector<uint32_t>{1, 0, 2}));
    d.Scarica();
    EXPECT_EQ(prova::Hex(prova::Leggi(p).substr(0, 5)), "04 6d 61 72 65");
  }
  std::string dati = prova::Leggi(p);
  prova::Scrivi(p, dati.substr(0, dati.size() - 2));  // last record cut in the middle
  {
    OTermDict d(p);
    EXPECT_EQ(d.Conteggio(), 3u);
    EXPECT_EQ(fs::file_size(p), dati.size() - 6);
    EXPECT_EQ(d.Ottieni("nuovo"), 3u);
  }
  prova::Scrivi(p, std::string(7, '\xFF'));
  {
    OTermDict d(p);
    EXPECT_EQ(d.Conteggio(), 0u);
    EXPECT_EQ(fs::file_size(p), 0u);
  }
  prova::Scrivi(p, std::string("\x09"
                               "ab",
                               3) +
                       std::string("\x7f\xff\xff\xff\x07", 5));  // length beyond the file
  OTermDict d(p);
  EXPECT_EQ(d.Conteggio(), 0u);
  d.Ottieni("x");
  d.Svuota();
  EXPECT_EQ(d.Conteggio(), 0u);
  EXPECT_EQ(fs::file_size(p), 0u);
}

// Prefix lookups between rounds of new terms, and after emptying, against a scan of every term.
TEST(IndexPostings, PrefixAcrossNewTerms) {
  test::CartellaTemporanea c;
  OTermDict d(c / "indice/termini.log");
  std::vector<std::string> tutti;
  std::mt19937 rng(3);
  auto scansione = [&](const std::string& pre) {
    std::vector<std::pair<std::string, uint32_t>> v;
    for (uint32_t i = 0; i < tutti.size(); ++i)
      if (tutti[i].starts_with(pre)) v.emplace_back(tutti[i], i);
    std::sort(v.begin(), v.end());
    std::vector<uint32_t> ids;
    for (const auto& [t, id] : v) ids.push_back(id);
    return ids;
  };
  for (int giro = 0; giro < 3; ++giro) {
    for (int round = 0; round < 6; ++round) {
      for (int k = 0; k < 200; ++k) {
        std::string t;
        for (size_t j = 0, n = 2 + rng() % 5; j < n; ++j) t += char('a' + rng() % 4);
        if (std::find(tutti.begin(), tutti.end(), t) == tutti.end()) tutti.push_back(t);
        d.Ottieni(t);
      }
      for (const char* pre : {"a", "ab", "dca", "", "zz"}) EXPECT_EQ(d.ConPrefisso(pre, 100000), scansione(pre)) << pre;
    }
    d.Svuota();
    tutti.clear();
  }
}

// Prefix lookups over terms that share their first eight bytes or more, and with bytes above
// 0x7F (a two-byte letter), in the dictionary's byte order, against a scan of every term.
TEST(IndexPostings, PrefixOverLongAndNonAsciiTerms) {
  test::CartellaTemporanea c;
  OTermDict d(c / "indice/termini.log");
  std::vector<std::string> tutti;
  std::mt19937 rng(5);
  const std::vector<std::string> lettere = {"a", "b", "\xC3\xA9"};
  for (int giro = 0; giro < 2; ++giro) {  // the second round merged into the first's order
    for (int k = 0; k < 3000; ++k) {
      std::string t = k % 2 ? "prefissocomune" : "";
      for (size_t j = 0, n = 1 + rng() % 12; j < n; ++j) t += lettere[rng() % lettere.size()];
      if (std::find(tutti.begin(), tutti.end(), t) == tutti.end()) tutti.push_back(t);
      d.Ottieni(t);
    }
    for (const std::string pre : {"", "a", "b", "\xC3",
                                  "\xC3\xA9"
                                  "a",
                                  "prefisso", "prefissocomune", "prefissocomuneab",
                                  "ab\xC3\xA9"
                                  "ba"}) {
      std::vector<std::pair<std::string, uint32_t>> v;
      for (uint32_t i = 0; i < tutti.size(); ++i)
        if (tutti[i].starts_with(pre)) v.emplace_back(tutti[i], i);
      std::sort(v.begin(), v.end());
      std::vector<uint32_t> attesi;
      for (const auto& [t, id] : v) attesi.push_back(id);
      EXPECT_EQ(d.ConPrefisso(pre, 100000), attesi) << pre << ", round " << giro;
    }
  }
}

// The skip table against the whole decoded list: membership of sought ids, ranges of ids at
// block edges and reading from the end, lists with one-byte and longer deltas; a list not sound
// gets no table.
TEST(IndexPostings, SkipTableAgreesWithDecoding) {
  std::mt19937 rng(3);
  constexpr int32_t kP = OSaltiElenco::kPasso;
  for (int32_t n : {0, 1, kP - 1, kP, kP + 1, 4 * kP, 4 * kP + 1, 5000}) {
    for (uint32_t salto : {1u, 3u, 200u, 70000u}) {
      OIdList lista;
      for (int32_t id = 0; int32_t(lista.size()) < n;) lista.push_back(id += 1 + int32_t(rng() % salto));
      const auto byte = OPostings::Codifica(lista.data(), lista.size());
      const OElencoCodificato l{byte.data(), byte.size(), n, n ? lista.back() : 0};
      OSaltiElenco s;
      ASSERT_TRUE(s.Costruisci(l)) << n;
      EXPECT_EQ(s.Blocchi(), size_t((n + kP - 1) / kP));
      // Ids sought: none, each block's first and last, one past the end, and a random mix of
      // members and ids between them.
      std::vector<std::set<int32_t>> cercati = {{}, {1}, {INT32_MAX}};
      if (n) {
        std::set<int32_t> bordi;
        for (int32_t k = 0; k < n; k += kP) {
          bordi.insert(lista[size_t(k)]);
          bordi.insert(lista[size_t(std::min(n, k + kP) - 1)]);
          bordi.insert(lista[size_t(k)] - 1);
        }
        bordi.insert(lista.back() + 1);
        cercati.push_back(bordi);
        cercati.push_back({lista.back()});
        std::set<int32_t> misti;
        for (int j = 0; j < 60; ++j) misti.insert(int32_t(rng() % uint32_t(lista.back() + 2)));
        for (int j = 0; j < 20; ++j) misti.insert(lista[rng() % lista.size()]);
        cercati.push_back(misti);
        cercati.push_back(std::set<int32_t>(lista.begin(), lista.end()));
      }
      for (const auto& c : cercati) {
        OIdList ids(c.begin(), c.end()), atteso, trovato;
        std::set_intersection(ids.begin(), ids.end(), lista.begin(), lista.end(), std::back_inserter(atteso));
        std::vector<uint8_t> presenti(ids.size());
        s.SegnaPresenti(l, ids, presenti);
        for (size_t i = 0; i < ids.size(); ++i)
          if (presenti[i]) trovato.push_back(ids[i]);
        EXPECT_EQ(trovato, atteso) << n << " " << salto << " " << ids.size();
      }
      // Ranges starting and ending on and beside block edges.
      std::vector<std::pair<int32_t, int32_t>> intervalli = {{INT32_MIN, INT32_MAX}, {5, 4}, {0, 0}};
      for (int32_t k = 0; k < n; k += kP) {
        const int32_t a = lista[size_t(k)];
        intervalli.push_back({a, a});
        intervalli.push_back({a - 1, lista[size_t(std::min(n - 1, k + kP))]});
        intervalli.push_back({a + 1, lista.back() + 1});
      }
      for (auto [da, a] : intervalli) {
        OIdList atteso, trovato;
        for (int32_t id : lista)
          if (id >= da && id <= a) atteso.push_back(id);
        s.PerOgniTra(l, da, a, [&](int32_t id) { trovato.push_back(id); });
        EXPECT_EQ(trovato, atteso) << n << " " << salto << " [" << da << ", " << a << "]";
      }
      // From the newest id down, a range of ids at a time: every id once, the newest first.
      for (int64_t largo : {int64_t(101), int64_t(7919), int64_t(INT32_MAX)}) {
        size_t fine = l.n;
        int64_t id = l.ultimo;
        OIdList trovato;
        for (int64_t da = int64_t(l.ultimo) - largo + 1;; da -= largo) {
          const int32_t d = int32_t(std::max<int64_t>(da, 1));
          OSaltiElenco::DallaFine(l, fine, id, d, [&](int32_t x) {
            EXPECT_GE(x, d);
            trovato.push_back(x);
          });
          if (da <= 1) break;
        }
        EXPECT_EQ(trovato, OIdList(lista.rbegin(), lista.rend())) << n << " " << salto << " " << largo;
      }
      if (n < 2) continue;
      // Damage: a zero delta, a count or last id that disagrees, a cut, a varint run past the end.
      std::vector<uint8_t> zero = byte, lungo = byte;
      zero[zero.size() / 2] = 0;
      lungo.back() |= 0x80;
      const std::vector<OElencoCodificato> guasti = {
          {zero.data(), zero.size(), n, lista.back()},     {byte.data(), byte.size(), n + 1, lista.back()},
          {byte.data(), byte.size(), n - 1, lista.back()}, {byte.data(), byte.size(), n, lista.back() - 1},
          {byte.data(), byte.size() - 1, n, lista.back()}, {lungo.data(), lungo.size(), n, lista.back()},
      };
      for (size_t g = 0; g < guasti.size(); ++g) {
        EXPECT_FALSE(s.Costruisci(guasti[g])) << n << " " << salto << " " << g;
        EXPECT_EQ(s.Blocchi(), 0u);
      }
    }
  }
}

// A table stored beside its list reads as the one built from it; impossible offsets or ids are
// refused whole, and a block whose bytes went bad is left out alone, raising the alarm once read.
TEST(IndexPostings, StoredSkipTableChecksEachBlockWhenRead) {
  constexpr int32_t kP = OSaltiElenco::kPasso;
  constexpr int32_t n = 10 * kP + 17;
  OIdList lista;
  for (int32_t id = 0; int32_t(lista.size()) < n;) lista.push_back(id += 1 + int32_t(lista.size() % 7 == 0 ? 300 : 1));
  const auto byte = OPostings::Codifica(lista.data(), lista.size());
  const OElencoCodificato l{byte.data(), byte.size(), n, lista.back()};
  OSaltiElenco costruita;
  ASSERT_TRUE(costruita.Costruisci(l));
  const std::string tabella = costruita.Codifica(l);
  ASSERT_EQ(tabella.size(), OSaltiElenco::BlocchiDi(n) * OSaltiElenco::kVoceTabella);
  const auto q = [](const std::string& t) { return reinterpret_cast<const uint8_t*>(t.data()); };
  auto tra = [&](const OSaltiElenco& s, const OElencoCodificato& e, int32_t da, int32_t a) {
    OIdList r;
    s.PerOgniTra(e, da, a, [&](int32_t id) { r.push_back(id); });
    return r;
  };
  {
    OSaltiElenco s;
    auto allarme = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(s.Carica(q(tabella), l, allarme));
    EXPECT_EQ(tra(s, l, INT32_MIN, INT32_MAX), lista);
    EXPECT_TRUE(s.TuttiSani(l));
    EXPECT_FALSE(*allarme);
  }
  // Entries no list of these bytes could have: each refused.
  struct Forgiata {
    const char* nome;
    size_t blocco, campo;  // campo: 0 first byte, 4 id before
    int32_t valore;
  };
  const Forgiata forgiate[] = {
      {"first block not at the start", 0, 0, 1},
      {"first block after an id", 0, 4, 5},
      {"offset past the bytes", 4, 0, int32_t(byte.size())},
      {"offsets not ascending", 4, 0, 3},
      {"ids not ascending", 4, 4, 2},
      {"id before past the last", 10, 4, lista.back()},
  };
  for (const auto& f : forgiate) {
    std::string t = tabella;
    std::memcpy(t.data() + f.blocco * OSaltiElenco::kVoceTabella + f.campo, &f.valore, 4);
    OSaltiElenco s;
    EXPECT_FALSE(s.Carica(q(t), l, nullptr)) << f.nome;
    EXPECT_EQ(s.Blocchi(), 0u) << f.nome;
  }
  // A byte of block 3 changed (a delta one larger: its ids are wrong, its check too).
  std::vector<uint8_t> guasta = byte;
  uint32_t inizio3;
  std::memcpy(&inizio3, tabella.data() + 3 * OSaltiElenco::kVoceTabella, 4);
  guasta[inizio3 + 2] += 1;
  const OElencoCodificato g{guasta.data(), guasta.size(), n, lista.back()};
  OSaltiElenco s;
  auto allarme = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(s.Carica(q(tabella), g, allarme));
  const OIdList ultimi(lista.end() - 5, lista.end());
  EXPECT_EQ(tra(s, g, ultimi.front(), INT32_MAX), ultimi);
  EXPECT_FALSE(*allarme) << "block 3 not read yet";
  OIdList senza3;
  for (int32_t k = 0; k < n; ++k)
    if (k / kP != 3) senza3.push_back(lista[size_t(k)]);
  EXPECT_EQ(tra(s, g, INT32_MIN, INT32_MAX), senza3);
  EXPECT_TRUE(*allarme);
  std::vector<uint8_t> presenti(lista.size());
  s.SegnaPresenti(g, lista, presenti);
  for (int32_t k = 0; k < n; ++k) EXPECT_EQ(presenti[size_t(k)], k / kP != 3) << k;
  EXPECT_FALSE(s.TuttiSani(g));
}
