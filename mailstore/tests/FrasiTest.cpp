// The phrase words kept beside the index, and the store's phrase search over them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "mailstore/archive/OFrasi.h"
#include "mailstore/archive/OMailStore.h"
#include "mailstore/archive/OTokenizer.h"
#include "mailstore/tests/ArchivioTestUtil.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using Frasi = std::vector<std::vector<std::string>>;

Frasi F(std::initializer_list<const char*> frasi) {
  Frasi out;
  for (const char* f : frasi) out.push_back(OTokenizer::Parole(f, false));
  return out;
}

TEST(Frasi, ContieneComeIlControlloSulTesto) {
  test::CartellaTemporanea c;
  OFrasi f(c / "frasi");
  const std::string testi[] = {"Caro Mario Rossi, ecco la fattura", "Rossi Mario", "Mario X Rossi",
                               "of the end of the world"};
  for (int i = 0; i < 4; ++i) f.Registra(i + 1, OFrasi::Parole(testi[i]));
  struct Caso {
    const char* frase;
    bool atteso[4];
  };
  for (const Caso& k :
       {Caso{"mario rossi", {true, false, false, false}}, Caso{"of the", {false, false, false, true}},
        Caso{"the end of", {false, false, false, true}}, Caso{"rossi mario", {false, true, false, false}},
        Caso{"fattura", {true, false, false, false}}, Caso{"parola assente", {false, false, false, false}}}) {
    for (int i = 0; i < 4; ++i) {
      // One-letter words count in the message text, as the check on the text does.
      EXPECT_EQ(OTokenizer::ContieneFrase(testi[i], F({k.frase})[0]), k.atteso[i]) << k.frase << " " << i;
      EXPECT_EQ(f.Contiene(i + 1, F({k.frase})), k.atteso[i]) << k.frase << " " << i;
    }
  }
  EXPECT_EQ(f.Contiene(1, F({"mario rossi", "fattura"})), true);
  EXPECT_EQ(f.Contiene(1, F({"mario rossi", "of the"})), false);
  EXPECT_EQ(f.Contiene(1, Frasi{{}}), true);  // an empty phrase is in every text
  EXPECT_EQ(f.Contiene(99, F({"mario"})), std::nullopt);
}

// The check made once per search reads blocks of texts: it must say what the one-message check
// says, walked backwards, forwards, over texts longer than a block and after new registrations.
TEST(Frasi, VerificaDiUnaRicercaComeIlControlloDiUnaMail) {
  test::CartellaTemporanea c;
  OFrasi f(c / "frasi");
  std::vector<std::string> testi;
  for (int i = 0; i < 3000; ++i)
    testi.push_back("mail " + std::to_string(i) + (i % 7 == 0 ? " sul progetto alfa" : " progetto sul alfa") +
                    (i % 11 == 0 ? " uno uno due" : " uno due uno") +
                    (i % 500 == 0 ? std::string(200000, 'x') + " coda" : ""));
  for (size_t i = 0; i < testi.size(); ++i) f.Registra(int32_t(i + 1), OFrasi::Parole(testi[i]));
  const char* frasi[] = {"sul progetto alfa", "uno uno due", "progetto", "coda", "parola assente", "alfa uno"};
  for (const char* frase : frasi) {
    SCOPED_TRACE(frase);
    OFrasi::Verifica indietro(f, F({frase})), avanti(f, F({frase}));
    for (int32_t id = int32_t(testi.size()); id >= 1; --id)
      ASSERT_EQ(indietro.Contiene(id), f.Contiene(id, F({frase}))) << id;
    for (int32_t id = 1; id <= int32_t(testi.size()); ++id)
      ASSERT_EQ(avanti.Contiene(id), f.Contiene(id, F({frase}))) << id;
  }
  OFrasi::Verifica due(f, F({"sul progetto", "uno uno due"}));
  EXPECT_EQ(due.Contiene(78), true);  // 77 = 7 * 11
  EXPECT_EQ(due.Contiene(8), false);
  EXPECT_EQ(due.Contiene(99999), std::nullopt) << "not held here: the caller reads the file";
  // A message registered after the words were looked up.
  OFrasi::Verifica dopo(f, F({"sul progetto alfa"}));
  f.Registra(5000, OFrasi::Parole("nuova parola sul progetto alfa"));
  EXPECT_EQ(dopo.Contiene(5000), true);
}

TEST(Frasi, RiapertoEDannoInCoda) {
  test::CartellaTemporanea c;
  {
    OFrasi f(c / "frasi");
    f.RegistraLotto({{1, OFrasi::Parole("alfa beta")}, {2, OFrasi::Parole("beta gamma")}});
    f.Registra(3, OFrasi::Parole("gamma delta epsilon"));
    f.Registra(1, OFrasi::Parole("alfa zeta"));  // a message read again: the later words win
  }
  {
    OFrasi f(c / "frasi");
    EXPECT_EQ(f.Conteggio(), 3);
    EXPECT_EQ(f.Contiene(1, F({"alfa zeta"})), true);
    EXPECT_EQ(f.Contiene(1, F({"alfa beta"})), false);
    EXPECT_EQ(f.Contiene(3, F({"delta epsilon"})), true);
  }
  // The dictionary lost its last words ("epsilon", "zeta"): texts naming them are no longer trusted.
  std::string parole = prova::Leggi(c / "frasi/parole.log");
  prova::Scrivi(c / "frasi/parole.log", parole.substr(0, parole.size() - std::string("epsilon\nzeta\n").size()));
  OFrasi f(c / "frasi");
  EXPECT_EQ(f.Contiene(2, F({"beta gamma"})), true);
  EXPECT_EQ(f.Contiene(3, F({"gamma"})), std::nullopt);
  EXPECT_EQ(f.Contiene(1, F({"alfa"})), std::nullopt);
  f.Registra(4, OFrasi::Parole("eta theta"));  // new words take the freed numbers safely
  EXPECT_EQ(f.Contiene(4, F({"eta theta"})), true);
  EXPECT_EQ(f.Contiene(2, F({"eta"})), false);
}

// A text torn at the end of its log: cut back, the texts before it kept, the next one follows them.
TEST(Frasi, TestoStrappatoInCoda) {
  test::CartellaTemporanea c;
  {
    OFrasi f(c / "frasi");
    f.Registra(1, OFrasi::Parole("alfa beta"));
    f.Registra(2, OFrasi::Parole("beta gamma"));
  }
  std::string testi = prova::Leggi(c / "frasi/testi.log");
  prova::Scrivi(c / "frasi/testi.log", testi.substr(0, testi.size() - 2));
  {
    OFrasi f(c / "frasi");
    EXPECT_EQ(f.Contiene(1, F({"alfa beta"})), true);
    EXPECT_EQ(f.Contiene(2, F({"beta"})), std::nullopt);
    f.Registra(3, OFrasi::Parole("gamma delta"));
  }
  OFrasi f(c / "frasi");
  EXPECT_EQ(f.Contiene(1, F({"alfa beta"})), true);
  EXPECT_EQ(f.Contiene(3, F({"gamma delta"})), true);
  EXPECT_EQ(f.Conteggio(), 2);
}

// The texts are read back on the first call that needs them, not by the open; a reading stopped
// part way changes nothing. A save before any question still follows the last sound text (a torn
// one is cut first), so that no text is read as the end of a torn one.
TEST(Frasi, TestiRilettiAllaPrimaRichiesta) {
  test::CartellaTemporanea c;
  {
    OFrasi f(c / "frasi");
    for (int32_t id = 1; id <= 2000; ++id) f.Registra(id, OFrasi::Parole("testo numero " + std::to_string(id)));
  }
  const std::string testi = prova::Leggi(c / "frasi/testi.log");
  prova::Scrivi(c / "frasi/testi.log", testi.substr(0, testi.size() - 2));
  {
    OFrasi f(c / "frasi");
    EXPECT_EQ(fs::file_size(c / "frasi/testi.log"), testi.size() - 2) << "the open reads no text";
    std::stop_source fermo;
    fermo.request_stop();
    f.Prepara(fermo.get_token());
    EXPECT_EQ(fs::file_size(c / "frasi/testi.log"), testi.size() - 2) << "a stopped reading changes nothing";
    f.Registra(3000, OFrasi::Parole("dopo lo strappo"));
    EXPECT_EQ(f.Contiene(3000, F({"dopo lo strappo"})), true);
  }
  OFrasi f(c / "frasi");
  EXPECT_EQ(f.Contiene(1999, F({"testo numero 1999"})), true);
  EXPECT_EQ(f.Contiene(2000, F({"testo"})), std::nullopt) << "the torn text";
  EXPECT_EQ(f.Contiene(3000, F({"dopo lo strappo"})), true);
  EXPECT_EQ(f.Conteggio(), 2000);
}

// A save while the texts are being read back does not wait for the reading: its texts are kept
// aside and written once the reading is over, after the last sound text (a torn one cut first),
// and found by later questions and after a reopen. A reading stopped part way leaves them to the
// next reading, which the next question starts.
TEST(Frasi, SalvataggioNonAttendeLaLettura) {
  struct Aggancio {
    ~Aggancio() { OFrasi::InizioLettura = nullptr; }
  } aggancio;
  for (bool fermata : {false, true}) {
    test::CartellaTemporanea c;
    {
      OFrasi f(c / "frasi");
      for (int32_t id = 1; id <= 2000; ++id) f.Registra(id, OFrasi::Parole("testo numero " + std::to_string(id)));
    }
    const std::string testi = prova::Leggi(c / "frasi/testi.log");
    prova::Scrivi(c / "frasi/testi.log", testi.substr(0, testi.size() - 2));
    {
      OFrasi f(c / "frasi");
      std::promise<void> entrata, via;
      std::shared_future<void> viaF = via.get_future().share();
      OFrasi::InizioLettura = [&] {
        entrata.set_value();
        viaF.wait();
      };
      std::stop_source fermo;
      std::thread lettura([&] { f.Prepara(fermo.get_token()); });
      entrata.get_future().wait();  // the reading is under way and holds the texts
      auto salva = std::async(std::launch::async, [&] {
        f.RegistraLotto(
            {{3000, OFrasi::Parole("arrivata durante la lettura")}, {3001, OFrasi::Parole("anche questa")}});
      });
      // Bounded only so that a save that waits fails instead of hanging.
      const bool senzaAttesa = salva.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
      if (fermata) fermo.request_stop();
      OFrasi::InizioLettura = nullptr;
      via.set_value();
      salva.get();
      lettura.join();
      EXPECT_TRUE(senzaAttesa) << "the save waited for the reading" << (fermata ? ", stopped" : "");
      EXPECT_EQ(f.Contiene(3000, F({"durante la lettura"})), true) << fermata;
      EXPECT_EQ(f.Contiene(3001, F({"anche questa"})), true) << fermata;
      EXPECT_EQ(f.Contiene(1999, F({"testo numero 1999"})), true) << fermata;
      EXPECT_EQ(f.Contiene(2000, F({"testo"})), std::nullopt) << "the torn text, " << fermata;
    }
    OFrasi f(c / "frasi");
    EXPECT_EQ(f.Contiene(3000, F({"arrivata durante"})), true) << fermata;
    EXPECT_EQ(f.Contiene(3001, F({"anche questa"})), true) << fermata;
    EXPECT_EQ(f.Contiene(1, F({"testo numero 1"})), true) << fermata;
    EXPECT_EQ(f.Conteggio(), 2001) << fermata;
  }
}

// Where the texts start is kept beside them, and a reading back starts from the texts written
// after that copy. A copy that no longer fits the texts or the words is ignored and every text
// read, with the answers of a reading without it.
TEST(Frasi, PosizioniTenuteAccantoAiTesti) {
  struct Soglia {
    int64_t prima = OFrasi::SogliaPosizioni;
    Soglia() { OFrasi::SogliaPosizioni = 1; }
    ~Soglia() { OFrasi::SogliaPosizioni = prima; }
  } soglia;
  const auto taglia = [](const fs::path& p, size_t quanti) {
    const std::string b = prova::Leggi(p);
    prova::Scrivi(p, b.substr(0, b.size() - quanti));
  };
  uint64_t copiaFatta = 0;  // the texts' size when the copy was written
  struct Caso {
    const char* nome;
    std::function<void(const fs::path&)> danno;
    // Message 7's later text kept (Riletto), its first one (Primo), or neither: the cut part named it.
    enum { Riletto, Primo, Dimenticato } sette;
    bool trecentoNoto;  // the text written after the copy kept
  };
  const Caso casi[] = {
      {"intact", [](const fs::path&) {}, Caso::Riletto, true},
      {"a changed byte in the copy",
       [](const fs::path& d) {
         std::string b = prova::Leggi(d / "posizioni.dat");
         b[b.size() - 7] ^= 0x40;
         prova::Scrivi(d / "posizioni.dat", b);
       },
       Caso::Riletto, true},
      {"the copy cut short", [&](const fs::path& d) { taglia(d / "posizioni.dat", 9); }, Caso::Riletto, true},
      {"a text torn after the copy", [&](const fs::path& d) { taglia(d / "testi.log", 2); }, Caso::Riletto, false},
      {"texts shorter than the copy covers",
       [&](const fs::path& d) {
         prova::Scrivi(d / "testi.log", prova::Leggi(d / "testi.log").substr(0, copiaFatta - 2));
       },
       Caso::Primo, false},
      {"a word of the text after the copy lost",
       [&](const fs::path& d) { taglia(d / "parole.log", std::string("trecento\n").size()); }, Caso::Riletto, false},
      {"a word the copy's texts name lost",
       [&](const fs::path& d) { taglia(d / "parole.log", std::string("sette\ntrecento\n").size()); }, Caso::Dimenticato,
       false},
  };
  for (const Caso& k : casi) {
    SCOPED_TRACE(k.nome);
    test::CartellaTemporanea c;
    const fs::path d = c / "frasi";
    {
      OFrasi f(d);
      for (int32_t id = 1; id < 300; ++id) f.Registra(id, OFrasi::Parole("testo numero " + std::to_string(id)));
      f.Registra(7, OFrasi::Parole("riletto sette"));  // read again: the later words win
    }
    EXPECT_FALSE(fs::exists(d / "posizioni.dat")) << "a close writes none";
    copiaFatta = fs::file_size(d / "testi.log");
    {
      OFrasi f(d);
      EXPECT_EQ(f.Contiene(7, F({"riletto sette"})), true);
      ASSERT_TRUE(fs::exists(d / "posizioni.dat")) << "written by the reading back";
      f.Registra(300, OFrasi::Parole("testo trecento"));
    }
    k.danno(d);
    OFrasi f(d);
    const bool noto = k.sette != Caso::Dimenticato;
    EXPECT_EQ(f.Contiene(7, F({"riletto"})), noto ? std::optional(k.sette == Caso::Riletto) : std::nullopt);
    EXPECT_EQ(f.Contiene(7, F({"numero 7"})), noto ? std::optional(k.sette == Caso::Primo) : std::nullopt);
    EXPECT_EQ(f.Contiene(298, F({"testo numero 298"})), true);
    EXPECT_EQ(f.Contiene(300, F({"testo trecento"})), k.trecentoNoto ? std::optional(true) : std::nullopt);
    EXPECT_EQ(f.Conteggio(), 298 + int(noto) + int(k.trecentoNoto));
    OFrasi::Verifica v(f, F({"testo numero 150"}));
    EXPECT_EQ(v.Contiene(150), true);
    EXPECT_EQ(v.Contiene(151), false);
    f.Registra(500, OFrasi::Parole("nuovo testo"));
    EXPECT_EQ(f.Contiene(500, F({"nuovo testo"})), true);
    // Emptied: no copy is left to name texts written after.
    f.Svuota();
    EXPECT_FALSE(fs::exists(d / "posizioni.dat"));
    f.Registra(1, OFrasi::Parole("dopo lo svuotamento"));
    EXPECT_EQ(f.Contiene(298, F({"testo"})), std::nullopt);
  }
}

// A reading of the texts with a dictionary of more than 2^14 words (numbers of one, two and three
// bytes in every text, across every place of an eight-byte word): texts are read back whole, and
// those naming words the dictionary lost are still found out.
TEST(Frasi, TestiRilettiConMolteParole) {
  test::CartellaTemporanea c;
  static constexpr int32_t kMessaggi = 17500;
  const auto testo = [](int32_t id) {
    // The words of the last 200 texts stand where a three-byte number crosses the end of the
    // eight bytes read at once: seven one-byte numbers before it.
    if (id > kMessaggi - 200)
      return "alfa alfa alfa alfa alfa alfa alfa parola" + std::to_string(id) +
             " alfa alfa alfa alfa alfa alfa alfa alfa";
    std::string t = "alfa parola" + std::to_string(id);
    for (int32_t k = 0; k < id % 9; ++k) t += " beta";
    return t + " gamma parola" + std::to_string(id / 2) + " delta parola" + std::to_string(id) + " fine";
  };
  {
    OFrasi f(c / "frasi");
    std::vector<std::pair<int32_t, OFrasi::Testo>> voci;
    for (int32_t id = 1; id <= kMessaggi; ++id) voci.emplace_back(id, OFrasi::Parole(testo(id)));
    f.RegistraLotto(voci);
  }
  for (int32_t persi : {0, 200}) {
    SCOPED_TRACE(persi);
    if (persi > 0) {
      // The last 200 words ("parola17301" on) lost: the texts naming them are cut with the rest.
      std::string p = prova::Leggi(c / "frasi/parole.log");
      size_t fine = p.size();
      for (int32_t k = 0; k <= persi; ++k) fine = p.rfind('\n', fine - 1);
      prova::Scrivi(c / "frasi/parole.log", p.substr(0, fine + 1));
    }
    OFrasi f(c / "frasi");
    const int32_t noti = kMessaggi - persi;
    EXPECT_EQ(f.Conteggio(), noti);
    for (int32_t id : {1, 2, 9, 127, 128, 8191, 16383, 16384, 16385, 17000, kMessaggi - 200}) {
      const std::string p = "parola" + std::to_string(id);
      EXPECT_EQ(f.Contiene(id, F({("alfa " + p).c_str(), ("delta " + p + " fine").c_str()})), true) << id;
      EXPECT_EQ(f.Contiene(id, F({("gamma parola" + std::to_string(id / 2)).c_str()})), true) << id;
    }
    EXPECT_EQ(f.Contiene(kMessaggi - 199, F({"alfa parola17301 alfa"})), persi ? std::nullopt : std::optional(true));
  }
}

TEST(Frasi, FileDiAltroTipoNonAprono) {
  test::CartellaTemporanea c;
  fs::create_directories(c / "frasi");
  prova::Scrivi(c / "frasi/testi.log", "qualcos'altro");
  EXPECT_THROW(OFrasi f(c / "frasi"), std::runtime_error);
}

std::string Mail(const std::string& oggetto, const std::string& corpo) {
  return "From: a@b.it\r\nTo: c@d.it\r\nSubject: " + oggetto + "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n" +
         corpo + "\r\n";
}

TEST(Frasi, ArchivioSenzaFrasiLeRicostruisce) {
  test::CartellaTemporanea c;
  std::vector<int32_t> ids;
  {
    OMailStore s(c.Percorso());
    ids.push_back(
        s.Salva("acct", {"INBOX"}, Mail("Riunione", "la fine del mondo e altro"), 1, OMailFlags::Nessuno, false, {})
            .Id);
    ids.push_back(s.Salva("acct", {"INBOX"}, Mail("fine del", "mondo"), 2, OMailFlags::Nessuno, false, {}).Id);
    ids.push_back(s.Salva("acct", {"INBOX"}, Mail("Altro", "del mondo la fine"), 3, OMailFlags::Nessuno, false, {}).Id);
    EXPECT_EQ(s.Cerca(OMailQuery::Analizza("\"fine del mondo\""), 100), (std::vector<int32_t>{ids[1], ids[0]}));
  }
  // An archive from before the phrase words were kept, or whose words were lost.
  fs::remove_all(c / ".omail/frasi");
  OMailStore s(c.Percorso());
  auto q = OMailQuery::Analizza("\"fine del mondo\"");
  EXPECT_EQ(s.Cerca(q, 100), (std::vector<int32_t>{ids[1], ids[0]}));
  EXPECT_EQ(s.Cerca(q, 1), (std::vector<int32_t>{ids[1]}));
  // What the first search read from the files is kept for the next.
  EXPECT_GT(fs::file_size(c / ".omail/frasi/testi.log"), 20u);
  EXPECT_EQ(s.ContieneFrasi(ids[2], F({"del mondo la fine"})), true);
}

// A save right after the open does not wait for the phrase texts read back beside it, even when
// that reading has not started yet: its text is written by the reading and found by phrase.
TEST(Frasi, SalvataggioDopoLAperturaNonAttendeLaLettura) {
  struct Aggancio {
    ~Aggancio() { OFrasi::InizioLettura = nullptr; }
  } aggancio;
  test::CartellaTemporanea c;
  {
    OMailStore s(c.Percorso());
    for (int i = 1; i <= 50; ++i)
      s.Salva("acct", {"INBOX"}, Mail("vecchia " + std::to_string(i), "testo antico"), uint32_t(i), OMailFlags::Nessuno,
              false, {});
  }
  std::promise<void> entrata, via;
  std::atomic<bool> entrati{false};
  std::shared_future<void> viaF = via.get_future().share();
  OFrasi::InizioLettura = [&] {
    if (!entrati.exchange(true)) entrata.set_value();
    viaF.wait();
  };
  OMailStore s(c.Percorso());
  auto salva = std::async(std::launch::async, [&] {
    return s.Salva("acct", {"INBOX"}, Mail("Nuova", "arrivata durante la lettura"), 100, OMailFlags::Nessuno, false, {})
        .Id;
  });
  // Bounded only so that a save that waits fails instead of hanging.
  const bool senzaAttesa = salva.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  entrata.get_future().wait();
  OFrasi::InizioLettura = nullptr;
  via.set_value();
  const int32_t id = salva.get();
  EXPECT_TRUE(senzaAttesa) << "the save waited for the reading";
  EXPECT_EQ(s.Cerca(OMailQuery::Analizza("\"durante la lettura\""), 100), (std::vector<int32_t>{id}));
  EXPECT_EQ(s.Cerca(OMailQuery::Analizza("\"testo antico\""), 100).size(), 50u);
}

}  // namespace
}  // namespace vel
