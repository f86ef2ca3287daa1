// New-mail notification: what arrived after the last call, unread, in an INBOX, of the last day.
#include <gtest/gtest.h>

#include "core/OTesto.h"
#include "engine/tests/Banco.h"
#include "mailstore/mime/OMailComposer.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

// An open account with a stopped clock. Message ages are counted back from that clock, so the
// one-day limit does not depend on how long the test runs.
struct NotificaPosta : ::testing::Test {
  void SetUp() override {
    // The clock has to be in the options before Apri, which receives them when it opens.
    b.opzioni.Tempo.Adesso = [this] { return ora; };
    p = &b.Apri();
  }
  // Saves a message dated the given number of hours before the fixed time and returns its archive
  // id. A "/" in the folder name makes a subfolder.
  int32_t Arriva(const std::string& da, const std::string& oggetto, int oreFa, const std::string& cartella = "INBOX",
                 OMailFlags flag = OMailFlags::Nessuno) {
    const auto t = std::chrono::system_clock::to_time_t(ora - std::chrono::hours(oreFa));
    // to_time_t counts seconds, while DaUnixMs takes milliseconds.
    const std::string data = OMailComposer::TestoData(ODataOraOffset::DaUnixMs(int64_t(t) * 1000));
    const std::string m = "From: " + da + "\r\nSubject: " + oggetto + "\r\nDate: " + data + "\r\n\r\nx\r\n";
    std::vector<std::string> livelli;
    for (auto l : testo::Dividi(cartella, '/')) livelli.emplace_back(l);
    return p->Archivio().Salva("io@prova.test", livelli, m, 0, flag, false, {}).Id;
  }
  BancoPosta b;
  VelPosta* p = nullptr;
  std::chrono::system_clock::time_point ora = std::chrono::system_clock::now();
};

}  // namespace

TEST(NotificaPostaTesto, MittenteEInArrivo) {
  struct {
    const char* da;
    const char* atteso;
  } casi[] = {{"Anna Rossi <a@x.it>", "Anna Rossi"},
              {"\"Rossi, Anna\" <a@x.it>", "Rossi, Anna"},
              {"<a@x.it>", "a@x.it"},
              {"a@x.it", "a@x.it"},
              {"\"\" <a@x.it>", "\"\" <a@x.it"}};
  for (const auto& c : casi) EXPECT_EQ(VelNotifichePosta::Mittente(c.da), c.atteso) << c.da;
  EXPECT_TRUE(VelNotifichePosta::InArrivo("io@x.it/INBOX"));
  EXPECT_TRUE(VelNotifichePosta::InArrivo("io@x.it/inbox"));
  // Only the INBOX directly under an account counts. A subfolder, an empty account name and a path
  // with no account are all refused.
  EXPECT_FALSE(VelNotifichePosta::InArrivo("io@x.it/INBOX/Sotto"));
  EXPECT_FALSE(VelNotifichePosta::InArrivo("/INBOX"));
  EXPECT_FALSE(VelNotifichePosta::InArrivo("INBOX"));
}

TEST_F(NotificaPosta, PrimaChiamataSilenziosaPoiSoloLeNuove) {
  Arriva("Anna <a@x.it>", "prima dell'avvio", 0);
  // The first call only notes what is already there, so old mail is not announced at start.
  EXPECT_FALSE(p->Notifiche().NotificaPostaNuova());
  EXPECT_FALSE(p->Notifiche().NotificaPostaNuova());
  Arriva("Anna <a@x.it>", "vecchia", 25);  // moves the watermark, never announced
  Arriva("Anna <a@x.it>", "letta", 0, "INBOX", OMailFlags::Letto);
  Arriva("Anna <a@x.it>", "sotto", 0, "INBOX/Sotto");
  // None of the three qualifies: one is 25 hours old, one is already read, one is in a subfolder.
  EXPECT_FALSE(p->Notifiche().NotificaPostaNuova());
  Arriva("Anna Rossi <a@x.it>", "ciao", 1);
  auto una = p->Notifiche().NotificaPostaNuova();
  // Without this check a missing notification would be dereferenced in the lines below.
  ASSERT_TRUE(una);
  EXPECT_EQ(una->Titolo, "Nuova mail da Anna Rossi");
  EXPECT_EQ(una->Testo, "ciao");
  EXPECT_TRUE(VelNotifichePosta::InArrivo(una->Cartella));
}

TEST_F(NotificaPosta, PiuMessaggi) {
  EXPECT_FALSE(p->Notifiche().NotificaPostaNuova());
  for (int i = 0; i < 3; ++i) Arriva("Anna <a@x.it>", "m", i + 1);
  auto stesso = p->Notifiche().NotificaPostaNuova();
  ASSERT_TRUE(stesso);
  EXPECT_EQ(stesso->Titolo, "3 messaggi nuovi");
  // The three messages share a sender, so the name appears once, followed by an ellipsis.
  EXPECT_EQ(stesso->Testo, "Anna…");
  Arriva("Anna <a@x.it>", "m", 2);
  Arriva("Bea <b@x.it>", "m", 1);
  // The earlier three were announced and do not return. Bea wrote one hour ago and Anna two, so
  // Bea is first although both were saved in the other order.
  EXPECT_EQ(p->Notifiche().NotificaPostaNuova()->Testo, "Bea, Anna");  // most recent first, no ellipsis
}
