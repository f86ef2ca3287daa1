// Linking and synchronising against radicale (tests/peers/radicale.sh): local and remote changes,
// conflicts, deletions, an unchanged collection and batched downloads, as another client sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "calendar/VelCalendario.h"
#include "calendar/ical/OICal.h"
#include "calendar/remote/tests/IcsProva.h"
#include "calendar/tests/SegretiInMemoria.h"
#include "core/tests/TestUtil.h"
#include "tests/peers/Peer.h"

using namespace vel;

namespace {

class CalendarioRadicale : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    peer_ = std::make_unique<prova::Peer>("radicale.sh", std::initializer_list<const char*>{"DAV_PORT", "DAVS_PORT"});
  }
  static void TearDownTestSuite() { peer_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(peer_->Pronto) << peer_->Log();
    cal_ = std::make_unique<VelCalendario>(tmp_.Percorso());
    cal_->Segreti = std::make_shared<prova::SegretiInMemoria>();
    if (Tls()) cal_->ConvalidaHttp = prova::SoloCertificato(peer_->File("radicale/cert.pem"));
    rete_.TempoLimite = std::chrono::seconds(60);
    rete_.MaxRedirect = OCalHttp::kMaxRedirect;
    rete_.Convalida = cal_->ConvalidaHttp;
    cal_->GestoreHttp = [this](const net::ORichiestaHttp& q, std::stop_token t) {
      {
        std::lock_guard g(blocco_);
        metodi_.push_back(q.Metodo + " " + q.Url);
      }
      return rete_.Esegui(q, t);
    };
    altroHttp_.Cliente = rete_;
    altro_ = std::make_unique<OCalDavClient>(altroHttp_, [](std::stop_token) {
      return std::optional<std::string>(OCalDavClient::Basic("testuser", "testpass"));
    });
  }
  bool Tls() const { return GetParam(); }
  std::string Base() const {
    return Tls() ? "https://localhost:" + std::to_string(peer_->Porta("DAVS_PORT"))
                 : "http://127.0.0.1:" + std::to_string(peer_->Porta("DAV_PORT"));
  }
  std::string Collezione(const std::string& nome) {
    std::string url = Base() + "/testuser/" + nome + (Tls() ? "-s" : "") + "/";
    net::ORichiestaHttp r;
    r.Metodo = "MKCALENDAR";
    r.Url = url;
    r.Intestazioni = {{"Authorization", OCalDavClient::Basic("testuser", "testpass")}};
    EXPECT_EQ(rete_.Esegui(r).Stato, 201);
    return url;
  }
  // Requests of one method to addresses below `url` (the storage is shared with the other tests).
  size_t Conta(const std::string& metodo, const std::string& url) {
    std::lock_guard g(blocco_);
    return size_t(std::count_if(metodi_.begin(), metodi_.end(),
                                [&](const std::string& r) { return r.rfind(metodo + " " + url, 0) == 0; }));
  }
  void Azzera() {
    std::lock_guard g(blocco_);
    metodi_.clear();
  }
  std::string Titolo(const std::string& id, const std::string& uid) {
    auto s = cal_->Store.Serie(id, uid);
    return s ? (*s->Eventi)[0]->Titolo : "<none>";
  }
  void Locale(const std::string& id, const std::string& uid, const std::string& titolo) {
    auto albero = OICal::Analizza(prova::Ics(uid, titolo));
    cal_->Store.SalvaSerie(id, OCalendarStore::EventiConUid(*OCalendarStore::Vcalendar(albero)));
    cal_->Pendente(id, uid, "scrivi");
  }
  std::string Etag(const std::string& collezione, const std::string& risorsa) {
    for (const auto& r : altro_->EtagAsync(collezione, {}))
      if (r.Href == risorsa) return r.Etag;
    return "";
  }

  static inline std::unique_ptr<prova::Peer> peer_;
  test::CartellaTemporanea tmp_;
  std::unique_ptr<VelCalendario> cal_;
  net::OClienteHttp rete_;
  std::mutex blocco_;
  std::vector<std::string> metodi_;
  OCalHttp altroHttp_;
  std::unique_ptr<OCalDavClient> altro_;
};

TEST_P(CalendarioRadicale, LinkAndKeepInStepWithAnotherClient) {
  const std::string url = Collezione("giro");
  ASSERT_TRUE(altro_->ScriviAsync(url + "primo.ics", prova::Ics("primo", "Primo"), std::nullopt, {}));
  ASSERT_EQ(cal_->CollegaCalDavAsync(Base() + "/", "testuser", "testpass", {}), std::nullopt);
  std::string id;
  for (const auto& c : cal_->Store.Calendari())
    if (c.Url == url) id = c.Id;
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(Titolo(id, "primo"), "Primo");
  EXPECT_EQ(cal_->Problema(id), std::nullopt);

  // An unchanged collection costs one request.
  Azzera();
  cal_->SincronizzaCalDavAsync({});
  EXPECT_EQ(Conta("PROPFIND", url), 1u);
  EXPECT_EQ(Conta("REPORT", url), 0u);

  // A local creation goes up, created only where the address is free.
  Locale(id, "nuovo@velmaris", "Nuovo");
  cal_->SincronizzaCalDavAsync({});
  const std::string nuovo = url + "nuovo%40velmaris.ics";
  EXPECT_NE(Etag(url, nuovo), "");
  EXPECT_TRUE(cal_->Store.Calendario(id)->Pendenti->empty());

  // Another client's change comes down.
  ASSERT_TRUE(
      altro_->ScriviAsync(url + "primo.ics", prova::Ics("primo", "Cambiato"), Etag(url, url + "primo.ics"), {}));
  cal_->SincronizzaCalDavAsync({});
  EXPECT_EQ(Titolo(id, "primo"), "Cambiato");

  // Edited on both sides: the server's version wins in the same pass.
  ASSERT_TRUE(altro_->ScriviAsync(nuovo, prova::Ics("nuovo@velmaris", "Dal server"), Etag(url, nuovo), {}));
  Locale(id, "nuovo@velmaris", "Da qui");
  cal_->SincronizzaCalDavAsync({});
  EXPECT_EQ(Titolo(id, "nuovo@velmaris"), "Dal server");
  EXPECT_TRUE(cal_->Store.Calendario(id)->Pendenti->empty());

  // Deleted on the server: deleted here.
  altro_->EliminaAsync(url + "primo.ics", std::nullopt, {});
  cal_->SincronizzaCalDavAsync({});
  EXPECT_EQ(Titolo(id, "primo"), "<none>");

  // Deleted here: deleted on the server.
  cal_->Store.EliminaSerie(id, "nuovo@velmaris");
  cal_->Pendente(id, "nuovo@velmaris", "elimina");
  cal_->SincronizzaCalDavAsync({});
  EXPECT_EQ(Etag(url, nuovo), "");

  // 51 new resources come in two REPORTs of 50 and 1.
  for (int i = 0; i < 51; ++i)
    ASSERT_TRUE(altro_->ScriviAsync(url + "m" + std::to_string(i) + ".ics", prova::Ics("m" + std::to_string(i), "M"),
                                    std::nullopt, {}));
  Azzera();
  EXPECT_GE(cal_->SincronizzaCalDavAsync({}), 51);
  EXPECT_EQ(Conta("REPORT", url), 2u);
  EXPECT_EQ(cal_->Store.Serie(std::string_view(id)).size(), 51u);
  EXPECT_EQ(cal_->Problema(id), std::nullopt);
}

TEST_P(CalendarioRadicale, WrongPasswordLinksNothing) {
  EXPECT_EQ(cal_->CollegaCalDavAsync(Base() + "/", "testuser", "sbagliata", {}), "Utente o password non corretti.");
  EXPECT_EQ(cal_->Store.Calendari().size(), 1u);
}

// After the password changed on the server the link warns; linking again with the new one mends
// that link: no second calendar, no event twice, and a collection made meanwhile joins it.
TEST_P(CalendarioRadicale, NuovaPasswordSulloStessoCollegamento) {
  const std::string url = Collezione("cambio");
  ASSERT_TRUE(altro_->ScriviAsync(url + "uno.ics", prova::Ics("uno", "Uno"), std::nullopt, {}));
  ASSERT_EQ(cal_->CollegaCalDavAsync(Base() + "/", "testuser", "testpass", {}), std::nullopt);
  auto con = [&](const std::string& indirizzo) {
    std::vector<OCalCalendario> v;
    for (const auto& c : cal_->Store.Calendari())
      if (c.Url == indirizzo) v.push_back(c);
    return v;
  };
  ASSERT_EQ(con(url).size(), 1u);
  const std::string id = con(url)[0].Id, account = con(url)[0].Account.value_or("");
  const size_t calendari = cal_->Store.Calendari().size();
  // What the stored password is once the server's changed.
  cal_->Segreti->Salva(account, "testuser\nvecchia");
  cal_->SincronizzaCalDavAsync({});
  ASSERT_TRUE(cal_->Problema(id));

  const std::string nuova = Collezione("cambio-dopo");
  ASSERT_EQ(cal_->CollegaCalDavAsync(Base() + "/", "testuser", "testpass", {}), std::nullopt);
  EXPECT_EQ(cal_->Store.Calendari().size(), calendari + 1);
  ASSERT_EQ(con(url).size(), 1u);
  EXPECT_EQ(con(url)[0].Id, id);
  EXPECT_EQ(cal_->Problema(id), std::nullopt);
  EXPECT_EQ(cal_->Store.Serie(std::string_view(id)).size(), 1u);
  EXPECT_EQ(Titolo(id, "uno"), "Uno");
  ASSERT_EQ(con(nuova).size(), 1u);
  EXPECT_EQ(con(nuova)[0].Account, account);
  EXPECT_EQ(cal_->Segreti->Leggi(account), "testuser\ntestpass");
}

INSTANTIATE_TEST_SUITE_P(HttpEHttps, CalendarioRadicale, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "https" : "http"; });

}  // namespace
