#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "core/OTesto.h"
#include "protocols/autoconfig/OMailAutoconfig.h"
#include "protocols/net/ONetException.h"
#include "tests/peers/Porte.h"

using namespace vel;
using namespace vel::autoconfig;
using dns::ODnsMx;
using dns::ODnsSrv;

namespace {

std::string Documento(const std::string& server, const std::string& extra = "") {
  return "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"esempio.test\">" + extra + server +
         "</emailProvider></clientConfig>";
}

std::string Server(const std::string& elemento, const std::string& tipo, const std::string& host,
                   const std::string& porta, const std::string& socket, const std::string& altro = "") {
  return "<" + elemento + " type=\"" + tipo + "\"><hostname>" + host + "</hostname><port>" + porta +
         "</port><socketType>" + socket + "</socketType>" + altro + "</" + elemento + ">";
}

std::string Imap(const std::string& host, const std::string& porta, const std::string& socket,
                 const std::string& altro = "<username>%EMAILADDRESS%</username>") {
  return Server("incomingServer", "imap", host, porta, socket, altro);
}

std::string Smtp(const std::string& host, const std::string& porta, const std::string& socket) {
  return Server("outgoingServer", "smtp", host, porta, socket);
}

// Every request of this client goes to a closed loopback port: the documents give none at once
// and no name is ever resolved.
net::OClienteHttp ClienteChiuso() {
  net::OClienteHttp c;
  c.ConnettiA = {"::127.0.0.1:" + std::to_string(prova::PortaLibera())};
  return c;
}

}  // namespace

TEST(Autoconfig, AnalizzaDocumenti) {
  const std::string a = "mario.rossi@esempio.test";
  using S = OImapSicurezza;
  struct Caso {
    const char* nome;
    std::string xml;
    std::optional<OMailParametri> atteso;
  };
  auto p = [&](std::string imap, int pi, S si, std::string smtp, int ps, S ss, std::string utente,
               std::optional<std::string> fornitore = std::nullopt, bool oauth = false) {
    return OMailParametri{imap, pi, si, smtp, ps, ss, utente, "prova", fornitore, oauth};
  };
  const std::vector<Caso> casi = {
      {"completo",
       Documento(Imap("imap.esempio.test", "993", "SSL",
                      "<username>%EMAILADDRESS%</username><authentication> oauth2 "
                      "</authentication>") +
                     Smtp("smtp.esempio.test", "587", "STARTTLS"),
                 "<displayName>Posta Esempio</displayName>"),
       p("imap.esempio.test", 993, S::Tls, "smtp.esempio.test", 587, S::StartTls, a, "Posta Esempio", true)},
      {"SSL preferito a STARTTLS",
       Documento(Imap("a", "143", "STARTTLS") + Imap("b", "993", "SSL") + Smtp("c", "25", "plain")),
       p("b", 993, S::Tls, "c", 25, S::Nessuna, a)},
      {"a pari peso il primo", Documento(Imap("a", "993", "SSL") + Imap("b", "994", "ssl")),
       p("a", 993, S::Tls, "", 465, S::Tls, a)},
      {"porte illeggibili o fuori intervallo", Documento(Imap("a", "abc", "") + Smtp("c", "70000", "STARTTLS")),
       p("a", 993, S::Tls, "c", 465, S::StartTls, a)},
      {"porta con spazi e segno", Documento(Imap("a", " +143 ", "starttls") + Smtp("c", "0", "SSL")),
       p("a", 143, S::StartTls, "c", 465, S::Tls, a)},
      {"tipo sconosciuto", Documento(Imap("a", "993", "TLS1.3")), p("a", 993, S::Tls, "", 465, S::Tls, a)},
      {"parte locale", Documento(Imap("a", "993", "SSL", "<username>%EMAILLOCALPART%</username>")),
       p("a", 993, S::Tls, "", 465, S::Tls, "mario.rossi")},
      {"dominio e segnaposto ripetuti",
       Documento(Imap("a", "993", "SSL", "<username>%EMAILDOMAIN%/%EMAILLOCALPART%/%emaildomain%</username>")),
       p("a", 993, S::Tls, "", 465, S::Tls, "esempio.test/mario.rossi/%emaildomain%")},
      {"senza username", Documento(Imap("a", "993", "SSL", "")), p("a", 993, S::Tls, "", 465, S::Tls, a)},
      {"provider annidato", "<x><y>" + Documento(Imap("a", "993", "SSL")) + "</y></x>",
       p("a", 993, S::Tls, "", 465, S::Tls, a)},
      {"solo POP3", Documento(Server("incomingServer", "pop3", "a", "995", "SSL")), std::nullopt},
      {"tipo con maiuscola", Documento(Server("incomingServer", "IMAP", "a", "993", "SSL")), std::nullopt},
      {"senza emailProvider", "<clientConfig/>", std::nullopt},
      {"provider con prefisso",
       "<c xmlns:m=\"u\"><m:emailProvider>" + Imap("a", "993", "SSL") + "</m:emailProvider></c>", std::nullopt},
      {"non XML", "<clientConfig><emailProvider>", std::nullopt},
      {"vuoto", "", std::nullopt},
  };
  for (const auto& c : casi) {
    auto r = OMailAutoconfig::Analizza(c.xml, a, "prova");
    EXPECT_EQ(r.has_value(), c.atteso.has_value()) << c.nome;
    if (r && c.atteso) {
      EXPECT_EQ(r->Testo(), c.atteso->Testo()) << c.nome;
    }
  }
  // An address without "@" has no domain part.
  auto senza = OMailAutoconfig::Analizza(
      Documento(Imap("a", "1", "SSL", "<username>%EMAILDOMAIN%-%EMAILLOCALPART%</username>")), "mario", "x");
  ASSERT_TRUE(senza);
  EXPECT_EQ(senza->Utente, "-mario");
}

TEST(Autoconfig, EntitaENumeriNonSonoEspansi) {
  // A "billion laughs" document: the DOCTYPE is skipped, the entity stays as written.
  std::string bomba = "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY a \"aaaaaaaaaa\">";
  std::string prec = "a";
  for (int i = 1; i < 10; ++i) {
    std::string nome = "a" + std::to_string(i);
    bomba += "<!ENTITY " + nome + " \"";
    for (int k = 0; k < 10; ++k) bomba += "&" + prec + ";";
    bomba += "\">";
    prec = nome;
  }
  bomba += "]>" + Documento(Imap("&a9;", "993", "SSL"));
  auto r = OMailAutoconfig::Analizza(bomba, "x@y.test", "prova");
  ASSERT_TRUE(r);
  EXPECT_LT(r->ServerImap.size(), 10u) << r->ServerImap.size();
  // Deep nesting is no stack overflow.
  std::string profondo;
  for (int i = 0; i < 200000; ++i) profondo += "<a>";
  EXPECT_FALSE(OMailAutoconfig::Analizza(profondo, "x@y.test", "prova"));
  for (int i = 0; i < 200000; ++i) profondo += "</a>";
  EXPECT_FALSE(OMailAutoconfig::Analizza(profondo, "x@y.test", "prova"));
}

TEST(Autoconfig, DominioBaseMicrosoftESicurezza) {
  struct Caso {
    const char* host;
    std::optional<std::string> base;
  };
  for (const auto& c : {Caso{"mx1.posta.esempio.co.uk", "esempio.co.uk"}, Caso{"a.b.esempio.com", "esempio.com"},
                        Caso{"MX.Esempio.Org.", "esempio.org"}, Caso{"a.gov.it", "a.gov.it"}, Caso{"gov.it", "gov.it"},
                        Caso{"a.co.uk2", "co.uk2"}, Caso{"a.com.x", "com.x"}, Caso{"esempio", std::nullopt},
                        Caso{"", std::nullopt}, Caso{"...", std::nullopt}})
    EXPECT_EQ(OMailAutoconfig::DominioBase(c.host), c.base) << c.host;

  for (const auto* si : {"outlook.com", "OUTLOOK.COM.", "x.mail.protection.outlook.com", "outlook.office365.com"})
    EXPECT_TRUE(OMailAutoconfig::Microsoft(si)) << si;
  for (const auto* no : {"notoutlook.com", "office365.com", "outlook.com.esempio.test", "esempio.test"})
    EXPECT_FALSE(OMailAutoconfig::Microsoft(no)) << no;

  struct Tipo {
    const char* testo;
    int peso;
    OImapSicurezza sicurezza;
  };
  for (const auto& t : {Tipo{"SSL", 0, OImapSicurezza::Tls}, Tipo{"ssl", 0, OImapSicurezza::Tls},
                        Tipo{"StartTLS", 1, OImapSicurezza::StartTls}, Tipo{"plain", 2, OImapSicurezza::Nessuna},
                        Tipo{"", 2, OImapSicurezza::Tls}, Tipo{"TLS", 2, OImapSicurezza::Tls}}) {
    EXPECT_EQ(OMailAutoconfig::Peso(t.testo), t.peso) << t.testo;
    EXPECT_EQ(OMailAutoconfig::Sicurezza(t.testo), t.sicurezza) << t.testo;
  }
  auto m = OMailAutoconfig::Microsoft365("a@b.test", "SPF del dominio");
  EXPECT_EQ(m.Testo(),
            "OMailParametri { ServerImap = outlook.office365.com, PortaImap = 993, SicurezzaImap = Tls, ServerSmtp = "
            "smtp.office365.com, PortaSmtp = 587, SicurezzaSmtp = StartTls, Utente = a@b.test, Fonte = SPF del "
            "dominio, Fornitore = Microsoft 365, OAuth2 = True }");
}

TEST(Autoconfig, DominioDellIndirizzo) {
  struct Caso {
    const char* indirizzo;
    std::optional<std::string> dominio;
  };
  for (const auto& c :
       {Caso{"a@Esempio.TEST", "esempio.test"}, Caso{"a@b@esempio.test", "esempio.test"},
        Caso{"a@ esempio.test ", "esempio.test"}, Caso{"a@bücher.test", "xn--bcher-kva.test"},
        Caso{"a@BÜCHER.test", "xn--bcher-kva.test"}, Caso{"a@", std::nullopt}, Caso{"@esempio.test", std::nullopt},
        Caso{"esempio.test", std::nullopt}, Caso{"a@esem pio.test", std::nullopt},
        Caso{"a@esempio.test/x?", std::nullopt}, Caso{"a@esempio.test:8080", std::nullopt},
        Caso{"a@x@esempio.test#", std::nullopt}, Caso{"a@localhost", std::nullopt}, Caso{"a@127.0.0.1", std::nullopt},
        Caso{"a@-x.test", std::nullopt}, Caso{"a@x..test", std::nullopt}})
    EXPECT_EQ(OMailAutoconfig::Dominio(c.indirizzo), c.dominio) << c.indirizzo;
}

// The DNS sources alone (the documents all fail): what each record set gives.
TEST(Autoconfig, FontiDns) {
  struct Zona {
    std::vector<ODnsMx> mx = {};
    std::map<std::string, std::vector<ODnsSrv>> srv = {};
    std::optional<std::string> cname = {};
    std::vector<std::string> txt = {};
  };
  using S = OImapSicurezza;
  const std::string a = "Utente@Esempio.Test";
  auto sr = [](const std::string& host, int porta) { return std::vector<ODnsSrv>{{0, 0, porta, host}}; };
  struct Caso {
    const char* nome;
    Zona zona;
    std::optional<OMailParametri> atteso;
  };
  auto ms = [&](const char* fonte) { return OMailAutoconfig::Microsoft365(a, fonte); };
  const std::vector<Caso> casi = {
      {"nessun record", {}, std::nullopt},
      {"imap e submission",
       {{},
        {{"_imap._tcp.esempio.test", sr("imap.esempio.test", 143)},
         {"_submission._tcp.esempio.test", sr("smtp.esempio.test", 587)}}},
       OMailParametri{"imap.esempio.test", 143, S::StartTls, "smtp.esempio.test", 587, S::StartTls, a,
                      "SRV del dominio", std::nullopt, false}},
      {"solo imaps",
       {{}, {{"_imaps._tcp.esempio.test", sr("imap.esempio.test", 993)}}},
       OMailParametri{"imap.esempio.test", 993, S::Tls, "", 465, S::Tls, a, "SRV del dominio", std::nullopt, false}},
      {"imaps prima di imap, submissions prima di submission",
       {{},
        {{"_imaps._tcp.esempio.test", sr("i1", 993)},
         {"_imap._tcp.esempio.test", sr("i2", 143)},
         {"_submissions._tcp.esempio.test", sr("s1", 465)},
         {"_submission._tcp.esempio.test", sr("s2", 587)}}},
       OMailParametri{"i1", 993, S::Tls, "s1", 465, S::Tls, a, "SRV del dominio", std::nullopt, false}},
      {"porta zero = nessun record", {{}, {{"_imaps._tcp.esempio.test", sr("i1", 0)}}}, std::nullopt},
      {"CNAME verso Microsoft", {{}, {}, "autodiscover.outlook.com"}, ms("Autodiscover (CNAME)")},
      {"SRV autodiscover verso Microsoft",
       {{}, {{"_autodiscover._tcp.esempio.test", sr("autodiscover.outlook.com", 443)}}, "altro.esempio.test"},
       ms("Autodiscover (SRV)")},
      {"SRV autodiscover locale",
       {{}, {{"_autodiscover._tcp.esempio.test", sr("exchange.esempio.test", 443)}}},
       OMailParametri{"exchange.esempio.test", 993, S::Tls, "exchange.esempio.test", 587, S::StartTls, a,
                      "Autodiscover (SRV)", "Microsoft Exchange", false}},
      {"SPF di Microsoft",
       {{}, {}, {}, {"altro", "V=SPF1 include:SPF.protection.outlook.com -all"}},
       ms("SPF del dominio")},
      {"SPF altrui", {{}, {}, {}, {"v=spf1 include:_spf.esempio.test -all"}}, std::nullopt},
      {"testo non SPF", {{}, {}, {}, {"include:spf.protection.outlook.com"}}, std::nullopt},
      {"MX tutti nel dominio", {{{10, "mx.esempio.test"}, {20, "esempio.test"}}}, std::nullopt},
      // SRV ranks above Autodiscover.
      {"SRV prima di Autodiscover",
       {{}, {{"_imaps._tcp.esempio.test", sr("i1", 993)}}, "autodiscover.outlook.com"},
       OMailParametri{"i1", 993, S::Tls, "", 465, S::Tls, a, "SRV del dominio", std::nullopt, false}},
  };
  auto http = ClienteChiuso();
  for (const auto& c : casi) {
    std::mutex m;
    std::vector<std::string> chiesti, progressi;
    auto nota = [&](const std::string& n) {
      std::lock_guard lk(m);
      chiesti.push_back(n);
    };
    auto r = OMailAutoconfig::CercaAsync(
        http, a,
        [&](const std::string& n) {
          nota(n);
          return c.zona.mx;
        },
        [&](const std::string& n) {
          nota(n);
          auto it = c.zona.srv.find(n);
          return it == c.zona.srv.end() ? std::vector<ODnsSrv>{} : it->second;
        },
        [&](const std::string& p) { progressi.push_back(p); }, {},
        [&](const std::string& n) {
          nota(n);
          return c.zona.cname;
        },
        [&](const std::string& n) {
          nota(n);
          return c.zona.txt;
        });
    EXPECT_EQ(r.has_value(), c.atteso.has_value()) << c.nome;
    if (r && c.atteso) {
      EXPECT_EQ(r->Testo(), c.atteso->Testo()) << c.nome;
    }
    for (const auto& n : chiesti) EXPECT_EQ(n, testo::Minuscolo(n)) << c.nome;
    // The MX hosts lie in the user's own domain: the database is never asked for them.
    for (const auto& p : progressi) EXPECT_EQ(p.find("ISPDB del server"), std::string::npos) << c.nome << p;
    EXPECT_EQ(std::count(progressi.begin(), progressi.end(), "MX del dominio"), 1) << c.nome;
  }
}

TEST(Autoconfig, IndirizzoInutilizzabileEGuasti) {
  auto http = ClienteChiuso();
  int chiamate = 0;
  auto mx = [&](const std::string&) {
    ++chiamate;
    return std::vector<ODnsMx>{};
  };
  for (const auto* a : {"a@", "@esempio.test", "senza-chiocciola", "a@non valido.test"}) {
    EXPECT_FALSE(OMailAutoconfig::CercaAsync(http, a, mx, {}, [&](const std::string&) { ++chiamate; }));
    EXPECT_EQ(chiamate, 0) << a;
  }
  auto vuoto = [](const std::string&) { return std::vector<ODnsSrv>{}; };
  auto nessuno = [](const std::string&) { return std::optional<std::string>{}; };
  auto niente = [](const std::string&) { return std::vector<std::string>{}; };
  // Failures of the link or of the name make a source give none; another error ends the search.
  auto srvGuasto = [](const std::string&) -> std::vector<ODnsSrv> {
    throw std::invalid_argument("nome DNS non valido");
  };
  EXPECT_FALSE(OMailAutoconfig::CercaAsync(http, "a@esempio.test", mx, srvGuasto, {}, {}, nessuno, niente));
  auto txtGuasto = [](const std::string&) -> std::vector<std::string> {
    throw ONetException(OGenereErrore::IO, "rete");
  };
  EXPECT_FALSE(OMailAutoconfig::CercaAsync(http, "a@esempio.test", mx, vuoto, {}, {}, nessuno, txtGuasto));
  auto cnameGuasto = [](const std::string&) -> std::optional<std::string> { throw std::logic_error("difetto"); };
  EXPECT_THROW(OMailAutoconfig::CercaAsync(http, "a@esempio.test", mx, vuoto, {}, {}, cnameGuasto, niente),
               std::logic_error);
  // A found result ranked above hides a fault below it.
  auto srvImap = [](const std::string& n) {
    return n == "_imaps._tcp.esempio.test" ? std::vector<ODnsSrv>{{0, 0, 993, "i"}} : std::vector<ODnsSrv>{};
  };
  auto r = OMailAutoconfig::CercaAsync(http, "a@esempio.test", mx, srvImap, {}, {}, cnameGuasto, niente);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Fonte, "SRV del dominio");
}
