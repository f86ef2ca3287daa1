// The POP3 account's file of known unique ids, and sessions with a scripted server: one listing an
// id twice and one that cannot stand on a line of that file, one hanging up part way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>

#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"
#include "protocols/net/tests/ServerFinto.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

VelAccount Pop(const std::string& indirizzo, uint16_t porta = 1) {
  VelAccount a = BancoPosta::Account(indirizzo, porta);
  a.Id = std::string("p1");
  a.Protocollo = VelProtocollo::Pop3;
  return a;
}

void Scrivi(const std::string& file, const std::string& testo) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file, std::ios::binary) << testo;
}

}  // namespace

TEST(UidPop, RigheDelFile) {
  struct Caso {
    std::string riga;
    std::optional<std::pair<std::string, int64_t>> voce;
  };
  const std::vector<Caso> casi{
      {"abc\t638000000000000000\n", std::pair<std::string, int64_t>{"abc", 638000000000000000}},
      {"a\tb\t5\n", std::pair<std::string, int64_t>{"a\tb", 5}},  // split at the last TAB
      {"senza-tab 5\n", std::nullopt},
      {"\t5\n", std::nullopt},
      {"x\tdieci\n", std::nullopt},
      {"x\t+5\n", std::nullopt},
      {"x\t 5\n", std::nullopt},
      {"x\t-5\n", std::nullopt},
      {"x\t\n", std::nullopt},
      {"x\t12345678901234567890\n", std::nullopt},  // 20 digits
      {"x\t3155378976000000000\n", std::nullopt},   // past 9999-12-31
      {"x\t3155378975999999999\n", std::pair<std::string, int64_t>{"x", 3155378975999999999}},
      {"x\t0\n", std::pair<std::string, int64_t>{"x", 0}},
      {"corta\t42", std::nullopt},  // a last line cut short by a crash
  };
  for (const auto& c : casi) {
    BancoPosta b;
    VelPosta& p = b.Apri();
    VelAccount a = Pop("p@prova.test");
    Scrivi(p.Pop().FileUidPop(a), "prima\t1\n" + c.riga);
    auto noti = p.Pop().LeggiUidPop(a);
    EXPECT_EQ(noti.count("prima"), 1u) << c.riga;
    EXPECT_EQ(noti.size(), c.voce ? 2u : 1u) << c.riga;
    if (c.voce) {
      ASSERT_EQ(noti.count(c.voce->first), 1u) << c.riga;
      EXPECT_EQ(noti.at(c.voce->first).Ticks, c.voce->second) << c.riga;
      EXPECT_EQ(noti.at(c.voce->first).Tipo, ODataOraTipo::Utc);
    }
  }
}

TEST(UidPop, FileMancanteRipetizioniEScrittura) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = Pop("p@prova.test");
  EXPECT_TRUE(p.Pop().LeggiUidPop(a).empty());
  EXPECT_EQ(std::filesystem::path(p.Pop().FileUidPop(a)).filename(), "pop3-p1.uid");
  EXPECT_EQ(std::filesystem::path(p.Pop().FileUidPop(a)).parent_path().filename(), ".omail");
  Scrivi(p.Pop().FileUidPop(a), "u\t1\nu\t2\n");
  EXPECT_EQ(p.Pop().LeggiUidPop(a).at("u").Ticks, 2);  // a later line wins

  // Ids that would not read back as written never reach the file.
  VelAccountPop::UidPop_t noti{{"a\tb", {7, ODataOraTipo::Utc}},
                               {"c", {8, ODataOraTipo::Utc}},
                               {"rotto\nx\t9", {9, ODataOraTipo::Utc}},
                               {std::string("n\0l", 3), {9, ODataOraTipo::Utc}},
                               {"cr\r", {9, ODataOraTipo::Utc}}};
  p.Pop().ScriviUidPop(a, noti);
  auto letti = p.Pop().LeggiUidPop(a);
  EXPECT_EQ(letti.size(), 2u);
  EXPECT_EQ(letti.at("a\tb").Ticks, 7);
  EXPECT_EQ(letti.at("c").Ticks, 8);
  EXPECT_EQ(test::LeggiFile(p.Pop().FileUidPop(a)).size(), std::string("a\tb\t7\nc\t8\n").size());
}

namespace {

// A scripted POP3 server listing `uidl` ("number id" lines); every RETR answers with a small
// message named after its number, except RETR `taglia`, on which it hangs up.
struct Pop3Scritto {
  explicit Pop3Scritto(std::string u, int t = 0) : uidl(std::move(u)), taglia(t) {}
  std::string uidl;
  int taglia;
  std::mutex m;
  std::vector<std::string> comandi;
  prova::ServerFinto::Copione Funzione() {
    return [this](prova::Canale& c) {
      c.Invia("+OK pronto\r\n");
      for (;;) {
        std::string l = c.LeggiRiga();
        if (c.Chiuso()) return;
        {
          std::lock_guard g(m);
          comandi.push_back(l);
        }
        if (l == "CAPA") c.Invia("+OK\r\nUIDL\r\nUSER\r\n.\r\n");
        else if (l.rfind("USER", 0) == 0 || l.rfind("PASS", 0) == 0) c.Invia("+OK\r\n");
        else if (l == "UIDL") c.Invia("+OK\r\n" + uidl + ".\r\n");
        else if (l.rfind("RETR ", 0) == 0) {
          if (l == "RETR " + std::to_string(taglia)) return;
          c.Invia("+OK\r\nSubject: numero " + l.substr(5) + "\r\nMessage-ID: <n" + l.substr(5) +
                  "@prova.test>\r\n\r\ncorpo\r\n.\r\n");
        } else if (l == "QUIT") {
          c.Invia("+OK ciao\r\n");
          return;
        } else c.Invia("+OK\r\n");
      }
    };
  }
  // The commands received that start with `quali`, in order.
  std::vector<std::string> Comandi(std::string_view quali) {
    std::lock_guard g(m);
    std::vector<std::string> v;
    for (const auto& c : comandi)
      if (c.starts_with(quali)) v.push_back(c);
    return v;
  }
};

}  // namespace

TEST(SincronizzaPop, IdRipetutiONonRegistrabiliScaricatiUnaVolta) {
  // Messages 1 and 3 under the same id, message 2 under an id with a bare CR.
  Pop3Scritto server{"1 uguale\r\n2 con\rcr\r\n3 uguale\r\n4 quarto\r\n"};
  prova::ServerFinto s(server.Funzione());
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = Pop("p@prova.test", s.Porta());
  p.Pop().SincronizzaPopAsync(a, "pw", {});
  EXPECT_EQ(server.Comandi("RETR"), (std::vector<std::string>{"RETR 1", "RETR 4"}));
  EXPECT_TRUE(server.Comandi("DELE").empty());
  auto noti = p.Pop().LeggiUidPop(a);
  EXPECT_EQ(noti.size(), 2u);
  EXPECT_TRUE(noti.count("uguale") && noti.count("quarto"));
  EXPECT_EQ(p.Archivio().Tabella().Tutti().size(), 2u);
  EXPECT_FALSE(p.StatoAccount().Problema("p1"));
}

// A session cut part way keeps what came down before the cut and knows only that;
// the next one downloads the rest once and then deletes everything (unless left on the server).
TEST(SincronizzaPop, SessioneInterrottaTieneIlScaricatoEPoiFinisce) {
  for (bool lascia : {true, false}) {
    SCOPED_TRACE(lascia ? "lascia sul server" : "elimina");
    BancoPosta b;
    VelPosta& p = b.Apri();
    const std::string cinque = "1 u1\r\n2 u2\r\n3 u3\r\n4 u4\r\n5 u5\r\n";
    Pop3Scritto primo{cinque, 3};
    {
      prova::ServerFinto s(primo.Funzione());
      VelAccount a = Pop("p@prova.test", s.Porta());
      a.LasciaSulServer = lascia;
      p.Pop().SincronizzaPopAsync(a, "pw", {});
      EXPECT_TRUE(p.StatoAccount().Problema("p1"));
      auto noti = p.Pop().LeggiUidPop(a);
      EXPECT_EQ(noti.size(), 2u);
      EXPECT_TRUE(noti.count("u1") && noti.count("u2"));
    }
    EXPECT_EQ(p.Archivio().Tabella().Tutti().size(), 2u);
    EXPECT_TRUE(primo.Comandi("QUIT").empty());

    Pop3Scritto secondo{cinque};
    {
      prova::ServerFinto s(secondo.Funzione());
      VelAccount a = Pop("p@prova.test", s.Porta());
      a.LasciaSulServer = lascia;
      p.Pop().SincronizzaPopAsync(a, "pw", {});
      EXPECT_FALSE(p.StatoAccount().Problema("p1"));
      EXPECT_EQ(p.Pop().LeggiUidPop(a).size(), 5u);
    }
    EXPECT_EQ(secondo.Comandi("RETR"), (std::vector<std::string>{"RETR 3", "RETR 4", "RETR 5"}));
    const std::vector<std::string> tutti{"DELE 1", "DELE 2", "DELE 3", "DELE 4", "DELE 5"};
    EXPECT_EQ(secondo.Comandi("DELE"), lascia ? std::vector<std::string>{} : tutti);
    EXPECT_EQ(secondo.Comandi("QUIT").size(), 1u);
    std::map<std::string, int> volte;
    for (const auto& r : p.Archivio().Tabella().Tutti()) ++volte[r.MessageId];
    EXPECT_EQ(volte.size(), 5u);
    for (const auto& [id, n] : volte) EXPECT_EQ(n, 1) << id;
  }
}
