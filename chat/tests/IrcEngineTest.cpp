// The IRC engine without a real server: its account file, validation, keys, how it files what
// arrives, its conversation list, and the retry waits against a scripted listener.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "chat/irc/VelIrc.h"
#include "chat/tests/Banco.h"
#include "protocols/net/OAscoltoLoopback.h"
#include "protocols/net/OConnessione.h"

using namespace vel;
using namespace std::chrono_literals;

namespace {

struct MotoreIrc : ::testing::Test {
  prova::BancoChat b;
  std::filesystem::path cartella = b.dir / "irc";
  static VelServerIrc Server(uint16_t porta, bool tls = false) {
    VelServerIrc s;
    s.Host = std::string(" 127.0.0.1 ");
    s.Porta = porta;
    s.Tls = tls;
    s.Nick = std::string("io");
    return s;
  }
};

OIrcMessaggio M(const std::string& riga) { return OIrcMessaggio::Analizza(riga); }

TEST_F(MotoreIrc, FileDegliAccountIllegibile) {
  prova::BancoChat::Scrivi(cartella / "irc.json", "[{\"Id\": ");
  {
    VelIrc irc(cartella, b.segreti);
    EXPECT_TRUE(irc.Server().empty());
  }
  EXPECT_EQ(prova::BancoChat::Leggi(cartella / "irc.json"), "[{\"Id\": ") << "left alone until the next change";
  std::string log = b.Log();
  const std::string riga = "irc.json illeggibile: si riparte vuoti (VelJsonErrore)";
  ASSERT_NE(log.find(riga), std::string::npos) << log;
  EXPECT_EQ(log.find(riga), log.rfind(riga)) << "one line";
}

TEST_F(MotoreIrc, SalvataggiRifiutati) {
  VelIrc irc(cartella, b.segreti);
  struct Caso {
    std::string host;
    int porta;
    std::string nick, atteso;
  };
  const Caso casi[] = {{"127.0.0.1", 0, "", "Scrivi l'indirizzo del server e una porta valida."},
                       {"127.0.0.1", 70000, "io", "Scrivi l'indirizzo del server e una porta valida."},
                       {"   ", 6667, "io", "Scrivi l'indirizzo del server e una porta valida."},
                       {"127.0.0.1", 6667, "  ", "Scrivi il nick con cui farti vedere nei canali."}};
  for (const auto& k : casi) {
    VelServerIrc s;
    s.Host = k.host;
    s.Porta = k.porta;
    s.Nick = k.nick;
    EXPECT_EQ(irc.SalvaServerAsync(s, std::nullopt, {}), k.atteso) << k.host << k.porta;
  }
  // Nothing listens on port 1: the test connection fails and nothing is saved.
  auto r = irc.SalvaServerAsync(Server(1), std::string("pw"), {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->starts_with("Il server IRC  127.0.0.1  non risponde o rifiuta l'accesso: ")) << *r;
  EXPECT_TRUE(irc.Server().empty());
  EXPECT_FALSE(b.segreti->Leggi(Server(1).ChiaveSegreto()));
  EXPECT_FALSE(std::filesystem::exists(cartella / "irc.json"));
}

TEST_F(MotoreIrc, Chiavi) {
  struct Caso {
    std::string chiave;
    bool valida;
    std::string account, conversazione;
  };
  const Caso casi[] = {{"irc|abc|#chan", true, "abc", "#chan"},
                       {"irc|abc|a|b", true, "abc", "a|b"},
                       {"irc|abc|", true, "abc", ""},
                       {"irc|abc", false, "", ""},
                       {"irc|", false, "", ""},
                       {"IRC|abc|x", false, "", ""},
                       {"teams|", false, "", ""},
                       {"xmpp|a|b", false, "", ""}};
  VelIrc irc(cartella, b.segreti);
  for (const auto& k : casi) {
    auto d = VelIrc::DaChiave(k.chiave);
    ASSERT_EQ(d.has_value(), k.valida) << k.chiave;
    if (d) {
      EXPECT_EQ(d->Account, k.account);
      EXPECT_EQ(d->Conversazione, k.conversazione);
    } else {
      EXPECT_TRUE(irc.Messaggi(k.chiave).empty());
      irc.SegnaLetta(k.chiave);
      EXPECT_EQ(irc.ScriviAsync(std::string_view(k.chiave), "x", {}),
                "Il server IRC non è collegato in questo momento: riprova tra poco.");
    }
  }
  EXPECT_EQ(irc.ScriviAsync(std::string_view("irc|abc|#chan"), "x", {}),
            "Il server IRC non è collegato in questo momento: riprova tra poco.");
  EXPECT_EQ(irc.Prefisso(), "irc|");
}

TEST_F(MotoreIrc, CosaArrivaEDoveFinisce) {
  VelIrc irc(cartella, b.segreti);
  VelServerIrc s = Server(1);
  OIrcClient client;
  int eventi = 0;
  auto iscr = irc.Cambiato().Iscrivi([&] { ++eventi; });
  irc.Arrivato(s, client, M(":bob!u@h PRIVMSG io :ciao a te"));
  irc.Arrivato(s, client, M(":irc.server NOTICE io :*** benvenuto"));
  irc.Arrivato(s, client,
               M("@time=2024-01-02T03:04:05.678Z :ann!u@h PRIVMSG #Sala :\x01"
                 "ACTION saluta\x01"));
  irc.Arrivato(s, client,
               M(":ann!u@h PRIVMSG #sala :\x02grassetto\x02 \x03"
                 "04,12rosso\x03 \x01VERSION\x01"));
  irc.Arrivato(s, client, M(":ann!u@h PRIVMSG #sala"));
  irc.Arrivato(s, client, M(":ann!u@h JOIN #sala"));
  EXPECT_EQ(eventi, 3);
  const std::string id = s.Id.value_or("");
  auto bob = irc.Cronologia().Messaggi(id, "bob", 10);
  ASSERT_EQ(bob.size(), 1u);
  EXPECT_EQ(bob[0].Testo, "ciao a te");
  EXPECT_EQ(irc.Cronologia().DaLeggere(id, "bob"), 1);
  EXPECT_TRUE(irc.Cronologia().Messaggi(id, "irc.server", 10).empty());
  EXPECT_TRUE(irc.Cronologia().Messaggi(id, "io", 10).empty());
  auto sala = irc.Cronologia().Messaggi(id, "#sala", 10);
  ASSERT_EQ(sala.size(), 2u);
  EXPECT_EQ(sala[0].Testo, "* ann saluta");
  EXPECT_EQ(sala[0].Data->Utc(), *ODataOra::Da(2024, 1, 2, 3, 4, 5, 0, ODataOraTipo::Utc));
  EXPECT_EQ(sala[1].Testo, "grassetto rosso VERSION");
  EXPECT_EQ(irc.Cronologia().DaLeggere(id, "#SALA"), 2);
}

TEST_F(MotoreIrc, AzioniEFormattazione) {
  const std::tuple<std::string, std::string> azioni[] = {{"\x01"
                                                          "ACTION waves\x01",
                                                          "* bob waves"},
                                                         {"\x01"
                                                          "ACTION waves",
                                                          "* bob waves"},
                                                         {"\x01"
                                                          "ACTION",
                                                          "\x01"
                                                          "ACTION"},
                                                         {"\x01"
                                                          "ACTION ",
                                                          "* bob "},
                                                         {"\x01"
                                                          "PING 1\x01",
                                                          "\x01"
                                                          "PING 1\x01"},
                                                         {"ciao", "ciao"}};
  for (const auto& [t, atteso] : azioni) EXPECT_EQ(VelIrc::Azione(t, "bob"), atteso) << t;
  const std::tuple<std::string, std::string> formati[] = {{"\x03"
                                                           "4rosso",
                                                           "rosso"},
                                                          {"\x03"
                                                           "04,1x",
                                                           "x"},
                                                          {"\x03"
                                                           ",5x",
                                                           ",5x"},
                                                          {"\x03"
                                                           "123",
                                                           "3"},
                                                          {"\x04"
                                                           "FF00aa,000000t",
                                                           "t"},
                                                          {"a\x1D"
                                                           "b\x1F"
                                                           "c\x0F",
                                                           "abc"},
                                                          {"prezzo \x03"
                                                           "12,",
                                                           "prezzo ,"}};
  for (const auto& [t, atteso] : formati) EXPECT_EQ(VelIrc::SenzaFormattazione(t), atteso) << t;
}

TEST_F(MotoreIrc, ConversazioniECanali) {
  VelServerIrc s = Server(1);
  s.Nome = std::string("Casa");
  s.Canali = std::vector<std::string>{"#vuoto", "#Pieno"};
  s.Attivo = false;
  const std::string id = s.Id.value_or("");
  prova::BancoChat::Scrivi(cartella / "irc.json", VelJson::Scrivi(std::vector<VelServerIrc>{s}));
  VelIrc irc(cartella, b.segreti);
  auto quando = [](int h) { return *ODataOra::Da(2024, 5, 1, h, 0, 0, 0, ODataOraTipo::Utc); };
  irc.Cronologia().Aggiungi(id, "#pieno", quando(1), "ann", false, "vecchio", true);
  irc.Cronologia().Aggiungi(id, "bob", quando(2), "bob", false, "nuovo", false);
  EXPECT_EQ(irc.EntraAsync(id, " carl ", {}), std::nullopt);
  EXPECT_EQ(irc.EntraAsync(id, "#VUOTO", {}), std::nullopt);
  EXPECT_EQ(irc.EntraAsync(id, "#a b", {}),
            "Il nome di un canale o di un nick non può contenere spazi, a capo o «:» iniziale.");
  EXPECT_EQ(irc.DaId(id)->Canali->size(), 2u) << "a channel differing only in case is not added";
  auto l = irc.ComeChat();
  ASSERT_EQ(l.size(), 4u);
  // Entries without messages first, then newest first.
  EXPECT_FALSE(l[0].Ultima);
  EXPECT_FALSE(l[1].Ultima);
  EXPECT_EQ(l[2].Nome, "bob");
  EXPECT_EQ(l[2].Anteprima, "bob: nuovo");
  EXPECT_FALSE(l[2].Gruppo);
  EXPECT_EQ(l[3].Chiave, "irc|" + id + "|#pieno");
  EXPECT_EQ(l[3].Gruppo, "#pieno");
  EXPECT_EQ(l[3].DaLeggere, 1);
  EXPECT_EQ(l[3].Partecipanti, std::vector<std::string>{"Casa"});
  std::set<std::string> senza{l[0].Nome, l[1].Nome};
  EXPECT_EQ(senza, (std::set<std::string>{"#vuoto", "carl"}));

  irc.SegnaLetta("irc|" + id + "|#PIENO");
  EXPECT_EQ(irc.Cronologia().DaLeggere(id, "#pieno"), 0);
  irc.EsciAsync(id, "#pieno", {});
  EXPECT_EQ(irc.DaId(id)->Canali, std::vector<std::string>{"#vuoto"});
  auto file = VelJson::Leggi<std::vector<VelServerIrc>>(prova::BancoChat::Leggi(cartella / "irc.json"));
  EXPECT_EQ((*file)[0].Canali, std::vector<std::string>{"#vuoto"});
  EXPECT_EQ(irc.ComeChat().size(), 3u);
}

// Accepts every connection and closes it at once, except number `falliscono` (from 0), which
// registers and is closed a moment later.
class Ascolto {
 public:
  explicit Ascolto(int falliscono) : falliscono_(falliscono) {
    filo_ = std::jthread([this](std::stop_token st) {
      for (int n = 0; !st.stop_requested(); ++n) {
        net::OConnessione c;
        try {
          a_.Accetta(c, net::OLimite::Tra(20s, st));
          if (n != falliscono_) continue;
          for (;;) {
            std::string riga;
            char ch;
            while (c.Leggi(&ch, 1, net::OLimite::Tra(5s, st)) == 1 && ch != '\n') riga += ch;
            if (riga.starts_with("USER")) break;
          }
          std::string r = ":s 001 io :hi\r\n";
          c.Scrivi(r.data(), r.size(), net::OLimite::Tra(5s, st));
          std::this_thread::sleep_for(100ms);
        } catch (...) {
          if (st.stop_requested()) return;
        }
      }
    });
  }
  uint16_t Porta() const { return a_.Porta(); }

 private:
  net::OAscoltoLoopback a_{false};
  int falliscono_;
  std::jthread filo_;
};

TEST_F(MotoreIrc, AtteseTraITentativi) {
  Ascolto ascolto(4);
  VelServerIrc s = Server(ascolto.Porta());
  prova::BancoChat::Scrivi(cartella / "irc.json", VelJson::Scrivi(std::vector<VelServerIrc>{s}));
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> attese;
  {
    VelIrc irc(cartella, b.segreti);
    irc.Orologio = [&](std::chrono::seconds d, std::stop_token st) {
      {
        std::lock_guard lk(m);
        attese.push_back(int(d.count()));
        cv.notify_all();
        if (attese.size() < 6) return true;
      }
      return AttendiDavvero(1h, st);
    };
    irc.AvviaTutti();
    std::unique_lock lk(m);
    ASSERT_TRUE(cv.wait_for(lk, 30s, [&] { return attese.size() >= 6; }));
    EXPECT_EQ(irc.Stato(s.Id.value_or("")).Collegato, false);
    EXPECT_TRUE(irc.Stato(s.Id.value_or("")).Problema);
  }
  EXPECT_EQ(attese, (std::vector<int>{5, 10, 20, 40, 5, 10}));
  std::string log = b.Log();
  EXPECT_NE(log.find("IRC 127.0.0.1: scollegato (ONetException), nuovo tentativo tra 40 s"), std::string::npos) << log;
  EXPECT_NE(log.find("IRC 127.0.0.1: collegato come io"), std::string::npos);
}

}  // namespace
