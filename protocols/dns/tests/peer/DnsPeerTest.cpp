#include <gtest/gtest.h>

#include "protocols/dns/ODns.h"
#include "protocols/dns/tests/FixtureUdp.h"
#include "tests/peers/Peer.h"

using namespace vel;
using namespace vel::dns;
using namespace std::chrono_literals;

namespace {

class DnsKnot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    knot_ = new prova::Peer("knot.sh", {"DNS_PORT"});
    ASSERT_TRUE(knot_->Pronto) << knot_->Log();
  }
  static void TearDownTestSuite() {
    delete knot_;
    knot_ = nullptr;
  }
  static std::vector<ODnsServer> Knot() { return {{"127.0.0.1", knot_->Porta("DNS_PORT")}}; }

  static inline prova::Peer* knot_ = nullptr;
};

}  // namespace

TEST_F(DnsKnot, RecordDellaZona) {
  EXPECT_EQ(ODns::MxAsync("prova.test", Knot()),
            (std::vector<ODnsMx>{{10, "mx-a1.prova.test"}, {10, "mx-a2.prova.test"}, {20, "mx-b.prova.test"}}));
  EXPECT_EQ(ODns::MxAsync("Prova.Test.", Knot()).size(), 3u);
  EXPECT_EQ(
      ODns::SrvAsync("_imaps._tcp.prova.test", Knot()),
      (std::vector<ODnsSrv>{
          {0, 10, 993, "imap-10.prova.test"}, {0, 5, 993, "imap-5.prova.test"}, {1, 100, 993, "imap-100.prova.test"}}));
  EXPECT_TRUE(ODns::SrvAsync("_pop3s._tcp.prova.test", Knot()).empty());  // target "." = not offered
  auto txt = ODns::TxtAsync("prova.test", Knot());
  std::sort(txt.begin(), txt.end());
  EXPECT_EQ(txt, (std::vector<std::string>{"altro testo", "v=spf1 include:_spf.prova.test -all"}));
  EXPECT_EQ(ODns::CnameAsync("autodiscover.prova.test", Knot()), "autodiscover.outlook.test");
  EXPECT_EQ(ODns::CnameAsync("prova.test", Knot()), std::nullopt);
  // A CNAME in an MX answer is not an exchanger.
  EXPECT_TRUE(ODns::MxAsync("alias.prova.test", Knot()).empty());
}

TEST_F(DnsKnot, RifiutoENomeInesistente) {
  prova::FixtureUdp dopo([](const std::string& q) -> std::optional<std::string> {
    // A minimal good reply: our header with QR set and no answers.
    auto r = q;
    r[2] = char(0x81);
    r[3] = char(0x80);
    return r;
  });
  auto due = Knot();
  due.push_back({"127.0.0.1", dopo.Porta()});
  // Outside the zone knot refuses: the next server is asked.
  EXPECT_TRUE(ODns::MxAsync("example.org", due, {}, 500ms).empty());
  EXPECT_EQ(dopo.Ricevute(), 1);
  // An unknown name in the zone is final.
  EXPECT_TRUE(ODns::MxAsync("nessuno.prova.test", due, {}, 500ms).empty());
  EXPECT_EQ(dopo.Ricevute(), 1);
}
