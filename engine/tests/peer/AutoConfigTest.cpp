// Network auto-configuration as the account window gets it: the domain's own configuration
// document served by the HTTPS fake (every name to it, trusted through the test's CA, no DNS).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/tests/TestUtil.h"
#include "engine/account/VelIndovina.h"
#include "engine/tests/Banco.h"
#include "tests/peers/CaProva.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;

namespace {

// Only the IMAP host varies, so the ports, security and SMTP server checked below are the same for
// each domain. The user name is a placeholder that the lookup must replace with the full address.
std::string Documento(const std::string& imap) {
  return "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"x\"><displayName>Prova"
         "</displayName><incomingServer type=\"imap\"><hostname>" +
         imap +
         "</hostname><port>993</port><socketType>SSL</socketType><username>%EMAILADDRESS%</username>"
         "</incomingServer><outgoingServer type=\"smtp\"><hostname>smtp.esempio.test</hostname><port>587</port>"
         "<socketType>STARTTLS</socketType></outgoingServer></emailProvider></clientConfig>";
}

}  // namespace

TEST(AutoConfigRete, ParametriDalDocumentoDelDominio) {
  prova::BancoPosta b;  // the log, read back at the end
  test::CartellaTemporanea ca;
  ASSERT_TRUE(prova::CreaCa(ca.Percorso()));
  // "nulla" gets a certificate name but no document, so its lookup fails for want of a
  // configuration and not because TLS refuses the host.
  const std::vector<std::string> domini = {"g", "m", "p", "nulla"};
  std::string san;
  for (const auto& d : domini) san += std::string(san.empty() ? "" : ",") + "DNS:autoconfig." + d + ".esempio.test";
  prova::HttpFinto http("autoconfig", san, ca.Percorso());
  ASSERT_TRUE(http.Pronto()) << http.Log();
  auto scrivi = [&](const std::string& d, const std::string& imap) {
    std::filesystem::path p = http.Cartella() + "/documenti/autoconfig." + d + ".esempio.test/mail/config-v1.1.xml";
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the document is on disk before
    // any lookup asks for it.
    std::ofstream(p, std::ios::binary) << Documento(imap);
  };
  // Upper case on purpose: the provider is recognised from the IMAP host in the document, whatever
  // its case, and not from the domain of the address.
  scrivi("g", "IMAP.GMAIL.COM");
  scrivi("m", "outlook.office365.com");
  scrivi("p", "imap.p.esempio.test");

  net::OClienteHttp cliente;
  cliente.FileCa = ca.Percorso().string() + "/ca.pem";
  cliente.ConnettiA = {"::127.0.0.1:" + http.UrlTls("", "x").substr(std::string("https://x:").size())};
  // These resolvers answer with nothing, so no case can succeed through MX, SRV, CNAME or TXT
  // records and the result must come from the served document.
  auto nessunMx = [](const std::string&) { return std::vector<dns::ODnsMx>{}; };
  auto nessunSrv = [](const std::string&) { return std::vector<dns::ODnsSrv>{}; };
  auto nessunCname = [](const std::string&) { return std::optional<std::string>{}; };
  auto nessunTxt = [](const std::string&) { return std::vector<std::string>{}; };
  VelAutoConfig c;
  auto cerca = [&](const std::string& indirizzo) {
    return c.CercaAsync(indirizzo, cliente, nessunMx, nessunSrv, {}, nessunCname, nessunTxt);
  };

  struct Caso {
    std::string indirizzo;
    VelAutenticazione aut;
  };
  // The first address has spaces around it; the lookup must trim them, as the check on Utente
  // expects.
  for (const auto& k : std::vector<Caso>{{" anna@g.esempio.test ", VelAutenticazione::Google},
                                         {"anna@m.esempio.test", VelAutenticazione::Microsoft},
                                         {"anna@p.esempio.test", VelAutenticazione::Password}}) {
    SCOPED_TRACE(k.indirizzo);
    auto p = cerca(k.indirizzo);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Autenticazione, k.aut);
    EXPECT_EQ(p->Porta, 993);
    EXPECT_EQ(p->Sicurezza, OImapSicurezza::Tls);
    EXPECT_EQ(p->ServerSmtp, "smtp.esempio.test");
    EXPECT_EQ(p->PortaSmtp, 587);
    EXPECT_EQ(p->SicurezzaSmtp, OImapSicurezza::StartTls);
    EXPECT_EQ(p->Utente, std::string(testo::Trim(k.indirizzo)));
    EXPECT_EQ(p->Nota.rfind("Parametri trovati in rete (", 0), 0u) << p->Nota;
    EXPECT_EQ(p->IndiceSicurezza(), 0);
  }
  // With no document and empty DNS answers the result is nullopt, not a guess at server names.
  EXPECT_EQ(cerca("anna@nulla.esempio.test"), std::nullopt);
  // Read after the last lookup, because Righe stops the log in order to return all of it.
  auto righe = b.Righe();
  EXPECT_TRUE(std::any_of(righe.begin(), righe.end(),
                          [](const std::string& r) { return r.rfind("configurazione automatica: ", 0) == 0; }));
}
