// The words' places a phrase is answered from: the same answers as a plain scan of the texts, over
// the file and the texts registered since, after reopening, and with the file damaged or gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>

#include "mailstore/archive/OFrasi.h"
#include "mailstore/archive/OMailStore.h"
#include "mailstore/archive/OOccorrenze.h"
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

// Small bounds, so that the file is made in several passes and made again as texts come.
// Long lists walked in pieces on several threads; searches by ranges of a few ids.
struct Soglie {
  size_t delta = OOccorrenze::TettoDelta, memoria = OOccorrenze::MemoriaCostruzione;
  uint32_t pezzo = OOccorrenze::BlocchiPerPezzo;
  int64_t tratto = OFrasi::PrimoTratto;
  Soglie() {
    OFrasi::PrimoTratto = 16;
    OOccorrenze::TettoDelta = 3000;
    OOccorrenze::MemoriaCostruzione = 4096;
    OOccorrenze::BlocchiPerPezzo = 1;
  }
  ~Soglie() {
    OOccorrenze::TettoDelta = delta;
    OOccorrenze::MemoriaCostruzione = memoria;
    OOccorrenze::BlocchiPerPezzo = pezzo;
    OFrasi::PrimoTratto = tratto;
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

// Every phrase asked of every message, one search each: what the places say (when they answer)
// and what the search's check says equal a scan of the message's latest text.
void Confronta(const OFrasi& f, const std::map<int32_t, std::string>& testi, bool daiPosti, const char* fase) {
  for (const char* frase : kFrasi) {
    const Frasi cercate = F({frase});
    OFrasi::Verifica v(f, cercate);
    if (daiPosti) {
      ASSERT_NE(v.Esatti(), nullptr) << fase << " " << frase;
    }
    OIdList attesi;
    for (const auto& [id, t] : testi)
      if (OTokenizer::ContieneFrase(t, cercate[0])) attesi.push_back(id);
    if (const OIdList* e = v.Esatti()) {
      OIdList coperti;
      for (int32_t id : attesi)
        if (v.Coperto(id)) coperti.push_back(id);
      EXPECT_EQ(*e, coperti) << fase << " " << frase;
    }
    // The same found a range of ids at a time, asked from the newest down.
    OFrasi::Verifica aTratti(f, cercate, false);
    for (auto it = testi.rbegin(); it != testi.rend(); ++it)
      EXPECT_EQ(aTratti.Contiene(it->first), std::binary_search(attesi.begin(), attesi.end(), it->first))
          << fase << " by ranges " << frase << " " << it->first;
    for (const auto& [id, t] : testi) {
      const bool atteso = std::binary_search(attesi.begin(), attesi.end(), id);
      EXPECT_EQ(v.Contiene(id), atteso) << fase << " " << frase << " " << id;
      EXPECT_EQ(f.Contiene(id, cercate), atteso) << fase << " one message " << frase << " " << id;
    }
  }
  // Two phrases at once: both.
  OFrasi::Verifica due(f, F({"of the", "alfa beta"}));
  for (const auto& [id, t] : testi)
    EXPECT_EQ(due.Contiene(id),
              OTokenizer::ContieneFrase(t, F({"of the"})[0]) && OTokenizer::ContieneFrase(t, F({"alfa beta"})[0]))
        << fase << " " << id;
}

TEST(Occorrenze, RispondonoComeITesti) {
  Soglie soglie;
  test::CartellaTemporanea c;
  const fs::path cartella = c / "frasi";
  std::map<int32_t, std::string> testi;
  uint32_t seme = 7;
  auto registra = [&](OFrasi& f, int32_t da, int32_t a) {
    std::vector<std::pair<int32_t, OFrasi::Testo>> lotto;
    for (int32_t id = da; id < a; ++id) {
      testi[id] = Testo(seme, 3 + int(seme % 40));
      lotto.emplace_back(id, OFrasi::Parole(testi[id]));
    }
    f.RegistraLotto(lotto);
  };
  {
    OFrasi f(cartella.string());
    registra(f, 1, 300);
    f.AttendiPosti();
    ASSERT_TRUE(f.PostiPronti());
    ASSERT_TRUE(fs::exists(cartella / "occorrenze.dat"));
    Confronta(f, testi, true, "file");
    // Texts past the file, some of them new words for messages it holds, and a far id.
    testi[40] = "of the alfa beta nuova";
    f.Registra(40, OFrasi::Parole(testi[40]));
    testi[1 << 28] = "the of the a";
    f.Registra(1 << 28, OFrasi::Parole(testi[1 << 28]));
    registra(f, 300, 340);
    Confronta(f, testi, true, "file e delta");
  }
  {
    // Reopened: the file, and the texts past it read again from the log.
    OFrasi f(cartella.string());
    Confronta(f, testi, true, "riaperto");
    // Past the memory kept for them the file is made again, the later texts kept beside it.
    registra(f, 340, 700);
    f.AttendiPosti();
    testi[2] = "delta delta delta";
    f.Registra(2, OFrasi::Parole(testi[2]));
    Confronta(f, testi, true, "rifatto");
  }
  // Damaged in its lists: found out by the search, answered by the texts, made again.
  {
    std::string b = prova::Leggi(cartella / "occorrenze.dat");
    for (size_t i = 16; i < b.size() / 2; i += 7) b[i] = char(b[i] ^ 0x5A);
    prova::Scrivi(cartella / "occorrenze.dat", b);
    OFrasi f(cartella.string());
    Confronta(f, testi, false, "guasto");
    f.AttendiPosti();
    Confronta(f, testi, true, "guasto e rifatto");
  }
  // Cut short, or gone (an archive made before it): the texts answer until it is made.
  for (bool via : {false, true}) {
    if (via) fs::remove(cartella / "occorrenze.dat");
    else fs::resize_file(cartella / "occorrenze.dat", fs::file_size(cartella / "occorrenze.dat") / 2);
    OFrasi f(cartella.string());
    Confronta(f, testi, false, via ? "mancante" : "tagliato");
    f.AttendiPosti();
    EXPECT_TRUE(f.PostiPronti());
    Confronta(f, testi, true, via ? "mancante e rifatto" : "tagliato e rifatto");
  }
  // While it is being made the texts answer; what is registered meanwhile is found once it is.
  {
    std::promise<void> via;
    std::shared_future<void> attesa = via.get_future().share();
    OOccorrenze::AllaCostruzione = [attesa] { attesa.wait(); };
    struct Ripristina {
      ~Ripristina() { OOccorrenze::AllaCostruzione = nullptr; }
    } ripristina;
    fs::remove(cartella / "occorrenze.dat");
    OFrasi f(cartella.string());
    Confronta(f, testi, false, "in costruzione");
    EXPECT_FALSE(f.PostiPronti());
    registra(f, 700, 720);
    testi[3] = "fine del mondo";
    f.Registra(3, OFrasi::Parole(testi[3]));
    Confronta(f, testi, false, "in costruzione, con altri testi");
    via.set_value();
    f.AttendiPosti();
    EXPECT_TRUE(f.PostiPronti());
    Confronta(f, testi, true, "costruito con altri testi");
  }
  // A file of other texts (the texts emptied behind its back) is not used.
  const std::string vecchio = prova::Leggi(cartella / "occorrenze.dat");
  {
    OFrasi f(cartella.string());
    f.Svuota();
    testi.clear();
    registra(f, 1, 50);
    f.AttendiPosti();
  }
  prova::Scrivi(cartella / "occorrenze.dat", vecchio);
  OFrasi f(cartella.string());
  Confronta(f, testi, false, "di altri testi");
  f.AttendiPosti();
  Confronta(f, testi, true, "di altri testi e rifatto");
}

// A making that cannot write its file leaves the texts to answer, and keeps nothing in memory.
TEST(Occorrenze, SenzaFileRispondonoITesti) {
  Soglie soglie;
  test::CartellaTemporanea c;
  const fs::path cartella = c / "frasi";
  fs::create_directories(cartella / "occorrenze.dat.nuovo" / "occupato");
  std::map<int32_t, std::string> testi;
  uint32_t seme = 3;
  OFrasi f(cartella.string());
  for (int32_t id = 1; id < 200; ++id) {
    testi[id] = Testo(seme, 3 + int(seme % 20));
    f.Registra(id, OFrasi::Parole(testi[id]));
  }
  f.AttendiPosti();
  EXPECT_FALSE(f.PostiPronti());
  Confronta(f, testi, false, "senza file");
}

// The store's search, phrases alone or with a field's stop words, with and without the places,
// and the first results of a limit newest first.
TEST(Occorrenze, RicercaDelloStoreComeLaScansione) {
  Soglie soglie;
  test::CartellaTemporanea c;
  std::map<int32_t, std::string> testi;
  std::map<int32_t, std::string> oggetti;
  uint32_t seme = 11;
  {
    OMailStore s(c.Percorso());
    std::vector<OMailStore::DaSalvare> lotto;
    for (int i = 0; i < 400; ++i) {
      const std::string oggetto = Testo(seme, 2 + int(seme % 4)), corpo = Testo(seme, 5 + int(seme % 30));
      lotto.push_back({prova::Messaggio("a@b.it", "c@d.it", oggetto, corpo), uint32_t(i + 1), OMailFlags::Nessuno, {}});
    }
    for (const auto& r : s.SalvaLotto("acct", {"INBOX"}, lotto)) {
      oggetti[r.Id] = r.Oggetto;
      testi[r.Id] = r.Oggetto + "\n" + OMessaggioArchivio::Analizza(s.Leggi(r.Id)).TestoPerIndice;
    }
  }
  auto attesi = [&](const OMailQuery& q) {
    std::vector<int32_t> r;
    const auto parole = q.Frasi.empty() ? std::vector<std::string>{} : q.Frasi[0];
    for (auto it = testi.rbegin(); it != testi.rend(); ++it)
      if (OTokenizer::ContieneFrase(it->second, parole)) r.push_back(it->first);
    return r;
  };
  for (bool senzaFile : {false, true}) {
    if (senzaFile) fs::remove(c / ".omail/frasi/occorrenze.dat");
    OMailStore s(c.Percorso());
    for (const char* frase : kFrasi) {
      const auto q = OMailQuery::Analizza(std::string("\"") + frase + "\"");
      if (q.Frasi.empty()) continue;  // one word: a word search
      const auto tutti = attesi(q);
      EXPECT_EQ(s.Cerca(q, INT32_MAX), tutti) << frase << " " << senzaFile;
      const std::vector<int32_t> primi(tutti.begin(), tutti.begin() + ptrdiff_t(std::min<size_t>(5, tutti.size())));
      EXPECT_EQ(s.Cerca(q, 5), primi) << frase << " " << senzaFile;
    }
    // Stop words of the subject: in the subject itself, not in the body.
    std::vector<int32_t> nelOggetto;
    for (auto it = oggetti.rbegin(); it != oggetti.rend(); ++it)
      if (OTokenizer::ContieneFrase(it->second, F({"the of"})[0])) nelOggetto.push_back(it->first);
    EXPECT_EQ(s.Cerca(OMailQuery::Analizza("oggetto:\"the of\""), INT32_MAX), nelOggetto) << senzaFile;
  }
}

}  // namespace
}  // namespace vel
