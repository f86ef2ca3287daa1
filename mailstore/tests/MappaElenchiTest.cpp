// The posting lists by key of the index's delta: the same answers as an ordered map through
// adds, removals and growth, keys that share their slot included.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "mailstore/archive/OMappaElenchi.h"

using namespace vel;

namespace {

// Every key the map holds, with the ids of its list; and every key of `provate` it must not hold.
void Uguali(const OMappaElenchi& m, const std::map<uint32_t, std::vector<int32_t>>& atteso,
            const std::vector<uint32_t>& provate) {
  ASSERT_EQ(m.Conteggio(), atteso.size());
  for (uint32_t k : provate) {
    const OElenco* e = m.Trova(k);
    auto it = atteso.find(k);
    ASSERT_EQ(e != nullptr, it != atteso.end()) << k;
    if (e) {
      ASSERT_EQ(e->Decodifica(), it->second) << k;
    }
  }
  std::map<uint32_t, std::vector<int32_t>> visti;
  for (const auto& [k, e] : m) visti[k] = e.Decodifica();
  ASSERT_EQ(visti, atteso);
}

}  // namespace

TEST(MappaElenchi, FollowsAnOrderedMapThroughAddsRemovalsAndGrowth) {
  // Keys as the index makes them (term << 2 | field), dense and far apart: over a few hundred keys
  // in a small table most share their first slot with another, and removals shift runs back.
  struct Caso {
    const char* cosa;
    uint32_t (*chiave)(uint32_t);
    uint32_t quante;
  };
  const Caso casi[] = {
      {"dense", [](uint32_t x) { return x; }, 300},
      {"index keys", [](uint32_t x) { return x << 2 | (x % 4); }, 2000},
      {"far apart", [](uint32_t x) { return x * 0x10000000u + (x >> 4); }, 64},
      {"the top ones", [](uint32_t x) { return 0xFFFFFFFFu - x; }, 100},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.cosa);
    std::mt19937 rng(3);
    OMappaElenchi m;
    std::map<uint32_t, std::vector<int32_t>> atteso;
    std::vector<uint32_t> provate;
    for (uint32_t x = 0; x < c.quante; ++x) provate.push_back(c.chiave(x));
    int32_t id = 0;
    for (int passo = 0; passo < 20000; ++passo) {
      const uint32_t k = provate[rng() % provate.size()];
      // Mostly adds at first, then as many removals: the table grows, and empties again.
      if (rng() % 20000 < uint32_t(passo < 10000 ? 3000 : 12000)) {
        EXPECT_EQ(m.Togli(k), atteso.erase(k) == 1);
      } else {
        m.Prendi(k).Aggiungi(++id);
        atteso[k].push_back(id);
      }
      if (passo % 997 == 0) Uguali(m, atteso, provate);
    }
    Uguali(m, atteso, provate);
    // A copy keeps its lists whatever becomes of the original.
    const OMappaElenchi copia = m;
    const auto prima = atteso;
    for (uint32_t k : provate) m.Togli(k);
    EXPECT_TRUE(m.Vuota());
    Uguali(copia, prima, provate);
    m.Prendi(provate[0]).Aggiungi(++id);
    EXPECT_EQ(m.Conteggio(), 1u);
  }
}

TEST(MappaElenchi, RoomMadeAheadKeepsTheLists) {
  OMappaElenchi m;
  std::map<uint32_t, std::vector<int32_t>> atteso;
  std::vector<uint32_t> provate;
  for (uint32_t k = 0; k < 500; ++k) {
    provate.push_back(k * 4);
    m.Riserva(k / 2);  // less than it holds: nothing lost
    m.Prendi(k * 4).Aggiungi(int32_t(k + 1));
    atteso[k * 4] = {int32_t(k + 1)};
  }
  m.Riserva(100000);
  Uguali(m, atteso, provate);
  EXPECT_FALSE(m.Togli(3));
  EXPECT_EQ(m.Trova(3), nullptr);
}
