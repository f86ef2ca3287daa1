// The words' places kept in pieces of the texts' log: the same answers as a plain scan of the
// texts, over pieces and texts no piece covers yet, after reopening, merged, with a making cut
// short and resumed, and with pieces damaged, cut or gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "mailstore/archive/OFrasi.h"
#include "mailstore/archive/OMailQuery.h"
#include "mailstore/archive/OMailStore.h"
#include "mailstore/archive/OTokenizer.h"
#include "mailstore/tests/ArchivioTestUtil.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using Frasi = std::vector<std::vector<std::string>>;

// Split as a quoted phrase of a query is: one-letter words kept.
Frasi F(std::initializer_list<const char*> frasi) {
  Frasi out;
  for (const char* f : frasi) {
    out.emplace_back();
    OTokenizer::Parole(f, out.back(), false, 1);
  }
  return out;
}

// Small bounds: a piece every few dozen texts, pieces of a few hundred places, merges of three,
// pieces asked in slices of a few ids.
struct Soglie {
  int64_t coda = OFrasi::SogliaCoda, fuso = OFrasi::MassimoFuso, tratto = OFrasi::PrimoTratto,
          fetta = OFrasi::FettaMinima;
  size_t memoria = OFrasi::MemoriaPezzo, ventaglio = OFrasi::Ventaglio, fili = OFrasi::FiliRicerca;
  explicit Soglie(size_t ventaglio = 3) {
    OFrasi::SogliaCoda = 1500;
    OFrasi::MemoriaPezzo = 8 << 10;
    OFrasi::Ventaglio = ventaglio;
    OFrasi::MassimoFuso = 1 << 20;
    OFrasi::PrimoTratto = 16;
    OFrasi::FiliRicerca = 3;
    OFrasi::FettaMinima = 8;
  }
  ~Soglie() {
    OFrasi::SogliaCoda = coda;
    OFrasi::MemoriaPezzo = memoria;
    OFrasi::Ventaglio = ventaglio;
    OFrasi::MassimoFuso = fuso;
    OFrasi::PrimoTratto = tratto;
    OFrasi::FiliRicerca = fili;
    OFrasi::FettaMinima = fetta;
    OFrasi::AlPezzo = nullptr;
    OFrasi::Spente = false;
  }
};

// Texts of few words, so that phrases of two to four of them occur by chance; stop words, one
// letter words and runs of one word among them.
std::string Testo(uint32_t& seme, int parole) {
  static const char* voc[] = {"the", "of", "a", "to", "alfa", "beta", "gamma", "delta", "x", "fine", "del", "mondo"};
  std::string s;
  for (int k = 0; k < parole; ++k) {
    seme = seme * 1103515245u + 12345u;
    s += voc[(seme >> 16) % std::size(voc)];
    s += (seme >> 8) % 7 == 0 ? ", " : " ";
  }
  return s;
}

const char* const kFrasi[] = {"of the",         "the of",     "the the",      "alfa beta",         "x x",
                              "fine del mondo", "a to a",     "the of the a", "delta delta delta", "mondo",
                              "parola assente", "alfa parola"};

struct Archivio {
  std::map<int32_t, std::string> testi;  // each id's latest
  uint32_t seme = 7;
  void Registra(OFrasi& f, int32_t da, int32_t a, int lotto = 10) {
    for (int32_t i = da; i < a; i += lotto) {
      std::vector<std::pair<int32_t, OFrasi::Testo>> voci;
      for (int32_t id = i; id < std::min(a, i + lotto); ++id) {
        testi[id] = Testo(seme, 3 + int(seme % 40));
        voci.emplace_back(id, OFrasi::Parole(testi[id]));
      }
      f.RegistraLotto(voci);
    }
  }
  void Uno(OFrasi& f, int32_t id, const std::string& t) {
    testi[id] = t;
    f.Registra(id, OFrasi::Parole(t));
  }
};

// Every phrase asked of every message: for all the messages at once, a range of ids at a time from
// the newest down, in an order the ranges do not follow, and one message at a time; then two
// phrases at once.
void Confronta(const OFrasi& f, const std::map<int32_t, std::string>& testi, const char* fase) {
  auto verifica = [&](const Frasi& cercate) {
    std::set<int32_t> attesi;
    for (const auto& [id, t] : testi)
      if (std::all_of(cercate.begin(), cercate.end(), [&](const auto& c) { return OTokenizer::ContieneFrase(t, c); }))
        attesi.insert(id);
    OFrasi::Verifica tutte(f, cercate), aTratti(f, cercate, false), sparse(f, cercate, false);
    for (const auto& [id, t] : testi) EXPECT_EQ(tutte.Contiene(id), attesi.count(id) > 0) << fase << " all " << id;
    for (auto it = testi.rbegin(); it != testi.rend(); ++it)
      EXPECT_EQ(aTratti.Contiene(it->first), attesi.count(it->first) > 0) << fase << " by ranges " << it->first;
    // Every seventh from the middle, then the rest upwards: above and far below the ranges.
    std::vector<int32_t> ordine;
    for (const auto& [id, t] : testi) ordine.push_back(id);
    std::rotate(ordine.begin(), ordine.begin() + ptrdiff_t(ordine.size() / 2), ordine.end());
    for (size_t k = 0; k < ordine.size(); k += 7)
      EXPECT_EQ(sparse.Contiene(ordine[k]), attesi.count(ordine[k]) > 0) << fase << " sparse " << ordine[k];
    for (const auto& [id, t] : testi)
      EXPECT_EQ(sparse.Contiene(id), attesi.count(id) > 0) << fase << " sparse up " << id;
    for (const auto& [id, t] : testi) EXPECT_EQ(f.Contiene(id, cercate), attesi.count(id) > 0) << fase << " one " << id;
  };
  for (const char* frase : kFrasi) {
    SCOPED_TRACE(frase);
    verifica(F({frase}));
  }
  SCOPED_TRACE("two phrases");
  verifica(F({"of the", "alfa beta"}));
}

// Once the making is over every text but the last few is in a piece, and the answers are the same.
void FattiEConfronta(const OFrasi& f, const std::map<int32_t, std::string>& testi, const char* fase) {
  f.AttendiPezzi();
  EXPECT_LT(f.Pezzi().Scoperti, OFrasi::SogliaCoda) << fase;
  Confronta(f, testi, fase);
}

// Pieces' files by name, and the bytes of one.
std::vector<fs::path> File(const fs::path& cartella) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(cartella / "pezzi")) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The pieces of the texts of ids [1, n), made and closed.
std::vector<fs::path> Fatti(const fs::path& cartella, Archivio& a, int32_t n) {
  {
    OFrasi f(cartella.string());
    a.Registra(f, 1, n);
    f.AttendiPezzi();
  }
  return File(cartella);
}

TEST(PezziFrasi, RispondonoComeITesti) {
  Soglie soglie;
  test::CartellaTemporanea c;
  const fs::path cartella = c / "frasi";
  Archivio a;
  size_t fatti = 0;
  OFrasi::AlPezzo = [&] { ++fatti; };
  {
    OFrasi f(cartella.string());
    a.Registra(f, 1, 400);
    f.AttendiPezzi();
    const auto s = f.Pezzi();
    // How many stay depends on how far the making lagged the saves (a slow machine makes bigger
    // pieces), never fewer than two here.
    ASSERT_GE(s.Quanti, 2u);
    EXPECT_LT(s.Scoperti, OFrasi::SogliaCoda);
    // Merged: fewer pieces than were made and merged.
    EXPECT_LT(s.Quanti + 1, fatti);
    Confronta(f, a.testi, "pezzi");
    // New texts of ids a piece holds (one with words no piece knows), a far id, and texts past
    // the last piece.
    a.Uno(f, 40, "of the alfa beta nuova");
    a.Uno(f, 41, "fine");
    a.Uno(f, 1 << 28, "the of the a");
    a.Registra(f, 400, 410);
    EXPECT_GT(f.Pezzi().Scoperti, 0);
    Confronta(f, a.testi, "pezzi e testi");
  }
  {
    OFrasi f(cartella.string());
    Confronta(f, a.testi, "riaperto");
    // Past the bound the texts since become a piece, the ids it holds again taken from it.
    a.Registra(f, 410, 480);
    a.Uno(f, 2, "delta delta delta");
    f.AttendiPezzi();
    Confronta(f, a.testi, "altri pezzi");
    f.Svuota();
    EXPECT_EQ(f.Pezzi().Quanti, 0u);
    EXPECT_TRUE(File(cartella).empty());
    for (int32_t id : {1, 2, 40}) EXPECT_EQ(f.Contiene(id, F({"of the"})), std::nullopt);
  }
}

TEST(PezziFrasi, UnaPrimaFatturaInterrottaRiprendeDopoIPezziFatti) {
  Soglie soglie(100);  // no merges: the pieces kept are seen by name
  test::CartellaTemporanea c;
  const fs::path cartella = c / "frasi";
  Archivio a;
  {
    // An archive of before the pieces.
    OFrasi::Spente = true;
    OFrasi f(cartella.string());
    a.Registra(f, 1, 500, 500);
    OFrasi::Spente = false;
  }
  std::vector<fs::path> primi;
  {
    // Cut short after two pieces: they are kept, the rest answered by the texts.
    int n = 0;
    OFrasi::AlPezzo = [&] {
      if (++n == 3) throw std::runtime_error("chiuso");
    };
    OFrasi f(cartella.string());
    f.Pezzi();
    f.AttendiPezzi();
    primi = File(cartella);
    ASSERT_EQ(primi.size(), 2u);
    EXPECT_GT(f.Pezzi().Scoperti, OFrasi::SogliaCoda);
    Confronta(f, a.testi, "interrotta");
  }
  OFrasi::AlPezzo = nullptr;
  OFrasi f(cartella.string());
  f.Pezzi();
  f.AttendiPezzi();
  const auto dopo = File(cartella);
  ASSERT_GT(dopo.size(), primi.size());
  for (const auto& p : primi) EXPECT_TRUE(std::binary_search(dopo.begin(), dopo.end(), p)) << p;
  EXPECT_LT(f.Pezzi().Scoperti, OFrasi::SogliaCoda);
  Confronta(f, a.testi, "ripresa");
}

// Ids far apart and far up, held by pieces: the found ones kept past where the bits over the ids end.
TEST(PezziFrasi, IdLontani) {
  Soglie soglie;
  test::CartellaTemporanea c;
  Archivio a;
  OFrasi f((c / "frasi").string());
  a.Registra(f, 1, 100);
  for (int32_t id : {45'000'000, 46'000'000, (1 << 26) - 1, (1 << 26) + 5, INT32_MAX}) a.Uno(f, id, "alfa of the beta");
  a.Registra(f, 100, 200);
  FattiEConfronta(f, a.testi, "lontani");
}

// Saves and searches while pieces are made and merged, and a close with the making under way: the
// same answers, then and after reopening.
TEST(PezziFrasi, SalvataggiERicercheMentreSiFannoEUnaChiusura) {
  Soglie soglie;
  test::CartellaTemporanea c;
  const fs::path cartella = c / "frasi";
  Archivio prima, dopo;
  dopo.seme = 23;
  {
    OFrasi f(cartella.string());
    prima.Registra(f, 1, 300);
    std::thread salva([&] { dopo.Registra(f, 300, 700, 5); });
    for (int k = 0; k < 3; ++k) Confronta(f, prima.testi, "durante");
    salva.join();
    // Closed with the last texts' piece or a merge likely under way.
  }
  std::map<int32_t, std::string> tutti = prima.testi;
  tutti.insert(dopo.testi.begin(), dopo.testi.end());
  OFrasi f(cartella.string());
  Confronta(f, tutti, "riaperto");
  FattiEConfronta(f, tutti, "fatti");
}

TEST(PezziFrasi, PezziGuastiTagliatiOTolti) {
  Soglie soglie(100);
  OFrasi::MemoriaPezzo = 4 << 10;  // pieces enough to damage one of each kind
  test::CartellaTemporanea c;
  const fs::path cartella = c / "frasi";
  Archivio a;
  const auto file = Fatti(cartella, a, 300);
  ASSERT_GE(file.size(), 4u);
  struct Caso {
    const char* nome;
    std::function<void(const fs::path&)> guasta;
  };
  const Caso casi[] = {
      {"guasto nelle liste",
       [](const fs::path& p) {
         std::string b = prova::Leggi(p);
         for (size_t i = 0; i < b.size() / 2; i += 5) b[i] = char(b[i] ^ 0x21);
         prova::Scrivi(p, b);
       }},
      {"tagliato",
       [](const fs::path& p) {
         std::string b = prova::Leggi(p);
         prova::Scrivi(p, b.substr(0, b.size() - 7));
       }},
      {"tolto", [](const fs::path& p) { fs::remove(p); }},
  };
  for (size_t k = 0; k < std::size(casi); ++k) {
    SCOPED_TRACE(casi[k].nome);
    casi[k].guasta(File(cartella)[k + 1]);
    OFrasi f(cartella.string());
    Confronta(f, a.testi, casi[k].nome);
    // Made again from the texts.
    FattiEConfronta(f, a.testi, "rifatto");
  }
}

// A piece the layout before wrote is not read: its texts answer, and it is made again as it is
// written now.
TEST(PezziFrasi, PezzoDellaVersionePrimaRifatto) {
  Soglie soglie(100);
  test::CartellaTemporanea c;
  const fs::path cartella = c / "frasi";
  Archivio a;
  const auto file = Fatti(cartella, a, 200);
  ASSERT_GE(file.size(), 2u);
  const std::string fatto = prova::Leggi(file[0]);
  std::string vecchio = fatto;
  const size_t magia = vecchio.rfind("VELPEZZ");
  ASSERT_NE(magia, std::string::npos);
  vecchio[magia + 7] = '1';
  prova::Scrivi(file[0], vecchio);
  OFrasi f(cartella.string());
  Confronta(f, a.testi, "versione prima");
  FattiEConfronta(f, a.testi, "rifatto");
  EXPECT_EQ(File(cartella), file);
  EXPECT_EQ(prova::Leggi(file[0]), fatto);
  for (const auto& p : File(cartella)) EXPECT_EQ(prova::Leggi(p).rfind("VELPEZZ1"), std::string::npos) << p;
}

// The store's search over the pieces: every hit and the newest few, phrases of the subject or the
// body alone among them, removed messages left out; the same as a scan of the live messages.
TEST(PezziFrasi, RicercaDellArchivioComeUnaScansione) {
  Soglie soglie;
  test::CartellaTemporanea c;
  struct Voce {
    std::string oggetto, corpo;
  };
  std::map<int32_t, Voce> vive;
  uint32_t seme = 11;
  OMailStore s(c.Percorso());
  for (int i = 0; i < 300; ++i) {
    Voce v{Testo(seme, 2 + int(seme % 5)), Testo(seme, 3 + int(seme % 30))};
    const std::string m = "From: a@b.it\r\nTo: c@d.it\r\nSubject: " + v.oggetto +
                          "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n" + v.corpo + "\r\n";
    vive[s.Salva("acct", {"INBOX"}, m, uint32_t(i + 1), OMailFlags::Nessuno, false, {}).Id] = v;
  }
  for (auto it = vive.begin(); it != vive.end();) {
    if (it->first % 9 == 0) {
      s.RimuoviMail(it->first);
      it = vive.erase(it);
    } else {
      ++it;
    }
  }
  s.Frasi().AttendiPezzi();
  ASSERT_GT(s.Frasi().Pezzi().Quanti, 0u);
  struct Caso {
    const char* query;
    std::function<bool(const Voce&)> vale;
  };
  auto ha = [](const std::string& t, const char* f) { return OTokenizer::ContieneFrase(t, F({f})[0]); };
  const Caso casi[] = {
      {"\"of the\"", [&](const Voce& v) { return ha(v.oggetto + "\n" + v.corpo, "of the"); }},
      {"\"alfa beta\" \"the of\"",
       [&](const Voce& v) {
         return ha(v.oggetto + "\n" + v.corpo, "alfa beta") && ha(v.oggetto + "\n" + v.corpo, "the of");
       }},
      {"\"fine del mondo\"", [&](const Voce& v) { return ha(v.oggetto + "\n" + v.corpo, "fine del mondo"); }},
      // Of stop words only, a quoted piece of a field is a phrase of that field.
      {"oggetto:\"of the\"", [&](const Voce& v) { return ha(v.oggetto, "of the"); }},
      {"corpo:\"to the\" \"alfa beta\"",
       [&](const Voce& v) { return ha(v.corpo, "to the") && ha(v.oggetto + "\n" + v.corpo, "alfa beta"); }},
  };
  for (const Caso& k : casi) {
    std::vector<int32_t> attesi;
    for (auto it = vive.rbegin(); it != vive.rend(); ++it)
      if (k.vale(it->second)) attesi.push_back(it->first);
    ASSERT_FALSE(attesi.empty()) << k.query;
    const auto q = OMailQuery::Analizza(k.query);
    EXPECT_EQ(s.Cerca(q, INT32_MAX), attesi) << k.query;
    attesi.resize(std::min<size_t>(attesi.size(), 5));
    EXPECT_EQ(s.Cerca(q, 5), attesi) << k.query;
  }
}

}  // namespace
}  // namespace vel
