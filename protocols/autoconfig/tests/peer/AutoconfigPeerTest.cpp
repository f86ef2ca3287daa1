/*
 * Runs the search for mail settings against two local peers: a DNS server loaded with the zone
 * below, and an HTTP fake that serves documents from a folder by host name. The domains are
 * arranged so that a known source should win, or none. The suite starts the peers once, in a fixed
 * order (CA and zone, DNS server, HTTP fake, documents), and the tests share them through static
 * pointers. One test compares results with a table of expected settings, the other cancels a
 * search midway.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "protocols/autoconfig/OMailAutoconfig.h"
#include "protocols/dns/tests/FixtureUdp.h"
#include "tests/peers/CaProva.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using namespace vel::autoconfig;
using namespace std::chrono_literals;

namespace {

// The MX records of "mx" are listed worst first, so the provider fornitore.test is found only if
// preference 10 is put before 20. The SPF text is split into two strings, which must be joined
// without a separator to read "include:spf.protection.outlook.test -all".
const char* const kZona = R"($ORIGIN esempio.test.
$TTL 60
@              SOA   ns.esempio.test. hostmaster.esempio.test. 1 3600 600 86400 60
@              NS    ns
ns             A     127.0.0.1
_imaps._tcp.rango   SRV 0 0 993 imap.rango.esempio.test.
_imaps._tcp.grande  SRV 0 0 993 imap.grande.esempio.test.
mx             MX    20 posta2.altrove.test.
mx             MX    10 posta.fornitore.test.
ms             MX    10 esempio-test.mail.protection.outlook.test.
_imap._tcp.srv        SRV 0 0 143 imap.srv.esempio.test.
_submission._tcp.srv  SRV 0 0 587 smtp.srv.esempio.test.
autodiscover.ad       CNAME autodiscover.outlook.test.
spf            TXT   "v=spf1 include:spf.protection.outlook.test " "-all"
)";

// The domains the documents are served for (each with its autoconfig host), and the database.
const std::vector<std::string> kDomini = {"rango", "noto", "ispdb", "mx", "ms", "srv", "ad", "spf", "grande", "lento"};

// The outgoing host is "smtp." plus the incoming one, so "imap.rango" gives "smtp.imap.rango" in
// the expected results. The arguments go into the XML unescaped and byte for byte, which lets a
// caller pass a name in Latin-1.
std::string Documento(const std::string& imap, const std::string& utente, const std::string& nome = "Prova") {
  return "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"x\"><displayName>" + nome +
         "</displayName><incomingServer type=\"imap\"><hostname>" + imap +
         "</hostname><port>993</port><socketType>SSL</socketType><username>" + utente +
         "</username></incomingServer><outgoingServer type=\"smtp\"><hostname>smtp." + imap +
         "</hostname><port>465</port><socketType>SSL</socketType></outgoingServer></emailProvider></clientConfig>";
}

class AutoconfigRete : public ::testing::Test {
 protected:
  // A failed ASSERT returns from this function at once, leaving the later pointers null. Scrivi
  // needs http_, so the documents come last.
  static void SetUpTestSuite() {
    dir_ = new test::CartellaTemporanea;
    const std::string d = dir_->Percorso().string();
    ASSERT_TRUE(prova::CreaCa(d));
    // The temporary stream is closed at the end of this statement, so the zone is fully on disk
    // before the DNS server is started on it.
    std::ofstream(d + "/esempio.test.zone") << kZona;
    knot_ = new prova::Peer("knot.sh", {"DNS_PORT"}, "ZONA=esempio.test ZONA_FILE='" + d + "/esempio.test.zone'");
    ASSERT_TRUE(knot_->Pronto) << knot_->Log();
    std::string san = "DNS:ispdb.test";
    // For "rango" this adds rango.esempio.test and autoconfig.rango.esempio.test. A domain that is
    // to serve a document over TLS must therefore be in kDomini too.
    for (const auto& n : kDomini) san += ",DNS:" + n + ".esempio.test,DNS:autoconfig." + n + ".esempio.test";
    http_ = new prova::HttpFinto("autoconfig", san, d);
    ASSERT_TRUE(http_->Pronto()) << http_->Log();

    Scrivi("autoconfig.rango.esempio.test/mail/config-v1.1.xml", Documento("imap.rango", "%EMAILADDRESS%"));
    // The delay makes the best-ranked document the slowest. A search that took the first answer to
    // arrive would return wk.rango or the SRV host instead.
    Scrivi("autoconfig.rango.esempio.test/mail/config-v1.1.xml.ritardo", "1");
    Scrivi("rango.esempio.test/.well-known/autoconfig/mail/config-v1.1.xml", Documento("wk.rango", "x"));
    // A redirect to plain http is not followed; the next rank answers.
    Scrivi("autoconfig.noto.esempio.test/mail/config-v1.1.xml.rimanda",
           "http://autoconfig.noto.esempio.test/mail/altro.xml");
    // If the redirect were followed, the result would show chiaro.noto, a host no expected row
    // contains.
    Scrivi("autoconfig.noto.esempio.test/mail/altro.xml", Documento("chiaro.noto", "x"));
    Scrivi("noto.esempio.test/.well-known/autoconfig/mail/config-v1.1.xml", Documento("imap.noto", "%EMAILLOCALPART%"));
    // The database's answer in Latin-1, as its header says.
    Scrivi("ispdb.test/v1.1/ispdb.esempio.test", Documento("imap.ispdb", "%EMAILADDRESS%", "Posta Pi\xf9"));
    // The byte f9 is "ù" only in Latin-1; the expected name holds the same letter in UTF-8, so the
    // charset in this header has to be honoured.
    Scrivi("ispdb.test/v1.1/ispdb.esempio.test.tipo", "text/xml; charset=\"ISO-8859-1\"");
    Scrivi("ispdb.test/v1.1/fornitore.test", Documento("imap.fornitore.test", "%EMAILLOCALPART%@%EMAILDOMAIN%"));
    Scrivi("ispdb.test/v1.1/outlook.test", Documento("imap.outlook.test", "%EMAILADDRESS%"));
    // Over the 1 MiB cap: that source gives none.
    Scrivi("autoconfig.grande.esempio.test/mail/config-v1.1.xml",
           Documento("imap.grande", "x") + "<!--" + std::string(size_t(1) << 20, 'x') + "-->");
    Scrivi("autoconfig.lento.esempio.test/mail/config-v1.1.xml", Documento("imap.lento", "x"));
    // Far longer than the 8 s bound in the cancellation test, so a search that waited for this
    // document would fail there.
    Scrivi("autoconfig.lento.esempio.test/mail/config-v1.1.xml.ritardo", "30");
  }
  // The peers go before the folder that holds their files. Deleting a null pointer does nothing,
  // so this also works when the setup stopped early.
  static void TearDownTestSuite() {
    delete http_;
    delete knot_;
    delete dir_;
    http_ = nullptr;
    knot_ = nullptr;
    dir_ = nullptr;
  }
  // The first part of the path is the host, the rest is the URL path. A companion file with a
  // suffix changes how the document is served: ".ritardo" delays it by that many seconds,
  // ".rimanda" redirects, ".tipo" sets the content type. Binary mode keeps the bytes as given.
  // Call it only once http_ exists.
  static void Scrivi(const std::string& percorso, const std::string& testo) {
    std::filesystem::path p = http_->Cartella() + "/documenti/" + percorso;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << testo;
  }
  // Every name goes to the fake's TLS port, trusted through the test's CA; nothing is resolved.
  static net::OClienteHttp Cliente() {
    net::OClienteHttp c;
    c.FileCa = dir_->Percorso().string() + "/ca.pem";
    auto porta = http_->UrlTls("", "x").substr(std::string("https://x:").size());
    c.ConnettiA = {"::127.0.0.1:" + porta};
    // Redirects are allowed here, so the noto case tests the refusal of a plain http target and
    // not of redirects in general.
    c.MaxRedirect = 3;
    return c;
  }
  // These names must agree with the zone and the documents: outlook.test is the end of the MX host
  // of "ms" and of the CNAME target of "ad", and the SPF name is the one included by "spf".
  static OConfigAutoconfig Config() {
    OConfigAutoconfig c;
    c.BaseIspdb = "https://ispdb.test";
    c.DominioMicrosoft = "outlook.test";
    c.DominioOffice365 = "office365.test";
    c.SpfMicrosoft = "spf.protection.outlook.test";
    c.ImapMicrosoft365 = "imap.m365.test";
    c.SmtpMicrosoft365 = "smtp.m365.test";
    return c;
  }
  // The callbacks hold `dns` by reference and it lives in this frame, so no lookup may still be
  // running when CercaAsync returns. The same token reaches both the DNS lookups and the search.
  // Each DNS server gets one second.
  static std::optional<OMailParametri> Cerca(const std::string& indirizzo, dns::ODns::Server server,
                                             std::stop_token token = {}) {
    OMailAutoconfig::DnsDiSistema dns(token, std::move(server), 1000ms);
    return OMailAutoconfig::CercaAsync(
        Cliente(), indirizzo, [&](const std::string& n) { return dns.MxAsync(n); },
        [&](const std::string& n) { return dns.SrvAsync(n); }, {}, token,
        [&](const std::string& n) { return dns.CnameAsync(n); }, [&](const std::string& n) { return dns.TxtAsync(n); },
        Config());
  }
  static std::vector<dns::ODnsServer> Knot() { return {{"127.0.0.1", knot_->Porta("DNS_PORT")}}; }

  static inline test::CartellaTemporanea* dir_ = nullptr;
  static inline prova::Peer* knot_ = nullptr;
  static inline prova::HttpFinto* http_ = nullptr;
};

// Linux keeps one directory per live thread under /proc/self/task, so counting them counts this
// process's threads.
size_t Fili() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
  return n;
}

}  // namespace

TEST_F(AutoconfigRete, FontiInOrdineDiRango) {
  using S = OImapSicurezza;
  struct Caso {
    std::string indirizzo;
    std::optional<OMailParametri> atteso;
  };
  // Uses the same Config as Cerca, so the expected hosts are the test ones.
  auto m365 = [](const std::string& a, const std::string& fonte) {
    return OMailAutoconfig::Microsoft365(a, fonte, Config());
  };
  // Where only SRV records answer, the service name decides the security: _imaps gives TLS on 993,
  // _imap gives STARTTLS on 143. "grande" has no submission record, so its outgoing host stays
  // empty with port 465. The capitals in Mario's address must survive in the user name.
  const std::vector<Caso> casi = {
      // The document ranked first answers a second after the SRV records: it still wins.
      {"Mario@Rango.Esempio.Test",
       OMailParametri{"imap.rango", 993, S::Tls, "smtp.imap.rango", 465, S::Tls, "Mario@Rango.Esempio.Test",
                      "autoconfig del dominio", "Prova", false}},
      {"lia@noto.esempio.test", OMailParametri{"imap.noto", 993, S::Tls, "smtp.imap.noto", 465, S::Tls, "lia",
                                               "well-known del dominio", "Prova", false}},
      {"eva@ispdb.esempio.test", OMailParametri{"imap.ispdb", 993, S::Tls, "smtp.imap.ispdb", 465, S::Tls,
                                                "eva@ispdb.esempio.test", "ISPDB di Mozilla", "Posta Pi\u00f9", false}},
      {"ugo@mx.esempio.test",
       OMailParametri{"imap.fornitore.test", 993, S::Tls, "smtp.imap.fornitore.test", 465, S::Tls,
                      "ugo@mx.esempio.test", "MX -> ISPDB fornitore.test", "Prova", false}},
      {"ada@ms.esempio.test", m365("ada@ms.esempio.test", "MX -> ISPDB outlook.test")},
      {"leo@srv.esempio.test",
       OMailParametri{"imap.srv.esempio.test", 143, S::StartTls, "smtp.srv.esempio.test", 587, S::StartTls,
                      "leo@srv.esempio.test", "SRV del dominio", std::nullopt, false}},
      {"bo@ad.esempio.test", m365("bo@ad.esempio.test", "Autodiscover (CNAME)")},
      {"al@spf.esempio.test", m365("al@spf.esempio.test", "SPF del dominio")},
      {"io@grande.esempio.test", OMailParametri{"imap.grande.esempio.test", 993, S::Tls, "", 465, S::Tls,
                                                "io@grande.esempio.test", "SRV del dominio", std::nullopt, false}},
      {"tu@nessuno.esempio.test", std::nullopt},
  };
  for (const auto& c : casi) {
    auto r = Cerca(c.indirizzo, Knot());
    EXPECT_EQ(r.has_value(), c.atteso.has_value()) << c.indirizzo;
    // EXPECT does not stop the test, so both sides are checked again before they are dereferenced.
    if (r && c.atteso) {
      EXPECT_EQ(r->Testo(), c.atteso->Testo()) << c.indirizzo;
    }
  }
  // Only the TLS port was ever asked: the plain http redirect target never was.
  for (const auto& r : http_->Richieste()) {
    EXPECT_EQ(r["tls"], true);
    EXPECT_EQ(r["percorso"].get<std::string>().find("altro.xml"), std::string::npos);
  }
}

TEST_F(AutoconfigRete, AnnullamentoAMetaRicerca) {
  // The DNS server never answers and the first document takes 30 s: the caller cancels.
  prova::FixtureUdp muto([](const std::string&) { return std::nullopt; });
  // Counted once the fixture exists and before the timer thread starts, so that only threads left
  // by the search can change the second count.
  size_t prima = Fili();
  std::stop_source annulla;
  std::jthread tempo([&] {
    // Shorter than the one second DNS limit and the 30 s document delay, so the stop arrives while
    // both are still waiting.
    std::this_thread::sleep_for(300ms);
    annulla.request_stop();
  });
  auto inizio = std::chrono::steady_clock::now();
  auto r =
      Cerca("a@lento.esempio.test", std::vector<dns::ODnsServer>{{"127.0.0.1", muto.Porta()}}, annulla.get_token());
  // A cancelled search is expected to return nothing rather than throw.
  EXPECT_FALSE(r);
  // The timer must be joined first, or its own thread could be counted below.
  tempo.join();
  EXPECT_EQ(Fili(), prima);                                  // every lookup's thread is gone
  EXPECT_LT(std::chrono::steady_clock::now() - inizio, 8s);  // not the document's 30 s, nor its 8 s cap
}
