// A person's first account, driven like a person through the main window and the account window,
// against a real dovecot (its own self-signed certificate, untrusted) and the auto-configuration's
// sources on loopback: a domain document over HTTPS, or DNS answers alone from knot.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/OTesto.h"
#include "engine/account/VelAccounts.h"
#include "protocols/autoconfig/OMailAutoconfig.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "tests/peers/CaProva.h"
#include "tests/peers/HttpFinto.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/windows/AccountWindow.h"
#include "ui/windows/OEspansore.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/BancoAccount.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using namespace std::chrono_literals;
using ui::AccountWindow;

namespace {

// Drives the account window against real servers on loopback and checks both what the person sees
// and what is stored or logged. Rete stands in for the network sources of the auto-configuration
// and yields the lookup function given to a window; Primo opens the main window and reaches the
// account window through its button. openssl, run through Comando, supplies certificates and
// fingerprints that do not come from the code under test. Dovecot's log shows whether a login took
// place. In the tests that use Rete, its lookup must be installed before an address is typed,
// because typing starts the search.
std::string Comando(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  // A command that cannot be started gives the same empty text as one that prints nothing. Only
  // standard output is read, so a caller that wants error messages adds 2>&1.
  if (!p) return out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// openssl's own reading of the certificate's SHA-256 fingerprint, "AB:CD:...".
std::string ImprontaOpenssl(const std::string& pem) {
  // The value follows the first '='. Without one, npos + 1 is 0 and the whole output comes back,
  // which the test's length check then rejects.
  std::string f = Comando("openssl x509 -noout -fingerprint -sha256 -in '" + pem + "'");
  return std::string(testo::Trim(f.substr(f.find('=') + 1)));
}

std::string Documento(const std::string& host, uint16_t porta) {
  return "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"prova\"><displayName>Prova"
         "</displayName><incomingServer type=\"imap\"><hostname>" +
         host + "</hostname><port>" + std::to_string(porta) +
         "</port><socketType>SSL</socketType><username>%EMAILLOCALPART%</username></incomingServer>"
         "<outgoingServer type=\"smtp\"><hostname>" +
         host +
         "</hostname><port>2525</port><socketType>STARTTLS</socketType></outgoingServer></emailProvider>"
         "</clientConfig>";
}

// The auto-configuration's sources, all on loopback: the HTTPS fake (every name to it, trusted
// through the test's CA) and, when given, knot for the DNS.
struct Rete {
  // The server certificate names both hosts a lookup may ask over HTTPS, and is issued by the CA
  // that the client in Ricerca trusts.
  Rete() : http("autoconfig", "DNS:autoconfig.prova.test,DNS:prova.test", Ca()) {}
  static std::string Ca() {
    // Static, so the CA is made once per process and shared by later Rete objects; its folder
    // lasts until the program ends.
    static test::CartellaTemporanea ca;
    static bool fatta = prova::CreaCa(ca.Percorso());
    EXPECT_TRUE(fatta);
    return ca.Percorso();
  }
  void Documento(const std::string& testo) {
    // The path repeats host and document path, so the fake can serve it as
    // autoconfig.prova.test/mail/config-v1.1.xml.
    std::filesystem::path p = http.Cartella() + "/documenti/autoconfig.prova.test/mail/config-v1.1.xml";
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << testo;
  }
  AccountWindow::Ricerca Ricerca(std::optional<uint16_t> dnsPorta = std::nullopt) const {
    net::OClienteHttp cliente;
    cliente.FileCa = Ca() + "/ca.pem";
    cliente.ConnettiA = {"::127.0.0.1:" + http.UrlTls("", "x").substr(std::string("https://x:").size())};
    // The client and the port are copied into the function, so it does not depend on this object's
    // members. The HTTP fake must still be running when it is called.
    return [cliente, dnsPorta](const std::string& indirizzo, std::stop_token t) {
      VelAutoConfig c;
      // Without a DNS port the four record lookups (MX, SRV, CNAME, TXT) return nothing, so the
      // HTTPS document is what remains and the machine's own resolver is not asked.
      if (!dnsPorta) {
        return c.CercaAsync(
            indirizzo, cliente, [](const std::string&) { return std::vector<dns::ODnsMx>{}; },
            [](const std::string&) { return std::vector<dns::ODnsSrv>{}; }, t,
            [](const std::string&) { return std::optional<std::string>{}; },
            [](const std::string&) { return std::vector<std::string>{}; });
      }
      // Questions go to the test's own server on loopback, with a limit of 1000 ms. The object
      // lives on the stack and the lambdas refer to it, so they must not be kept beyond this call.
      autoconfig::OMailAutoconfig::DnsDiSistema dns(t, std::vector<dns::ODnsServer>{{"127.0.0.1", *dnsPorta}}, 1000ms);
      return c.CercaAsync(
          indirizzo, cliente, [&](const std::string& n) { return dns.MxAsync(n); },
          [&](const std::string& n) { return dns.SrvAsync(n); }, t,
          [&](const std::string& n) { return dns.CnameAsync(n); },
          [&](const std::string& n) { return dns.TxtAsync(n); });
    };
  }
  prova::HttpFinto http;
};

// The empty main window, and the account window its "Aggiungi account" opened.
struct Primo {
  Primo() {
    b.Apri();
    auto* aggiungi = b.finestra->findChild<QPushButton*>("aggiungiAccount");
    EXPECT_TRUE(aggiungi && aggiungi->isVisible());
    // Leaves w null, which is why the tests assert on it before using the window.
    if (!aggiungi) return;
    QTest::mouseClick(aggiungi, Qt::LeftButton);
    // The predicate also assigns w, since the account window comes into being some time after the
    // click.
    prova::Finche([&] { return (w = b.finestra->findChild<AccountWindow*>()) && w->isVisible(); }, 5000);
  }
  prova::BancoFinestra b;
  AccountWindow* w = nullptr;
};

// Counts dovecot's login lines for one user. The closing '>' in the pattern keeps "testuser" from
// matching "testuser2", and ++p moves the search past the match just found. Zero shows that no
// login with that name was completed.
int Accessi(const prova::Dovecot& d, const std::string& utente) {
  std::string log = d.Log();
  int n = 0;
  for (size_t p = 0; (p = log.find("Login: user=<" + utente + ">", p)) != std::string::npos; ++p) ++n;
  return n;
}

}  // namespace

TEST(AccountWindowPeer, PrimoAccountDalDocumentoConCertificatoAccettato) {
  prova::Dovecot d;
  ASSERT_TRUE(d.Pronto) << d.Log();
  Rete rete;
  ASSERT_TRUE(rete.http.Pronto()) << rete.http.Log();
  // The port is known only after dovecot has started, so the document is written now. Its host,
  // localhost, lies outside prova.test, which sets up the question asked later.
  rete.Documento(Documento("localhost", d.Imaps));
  Primo p;
  ASSERT_TRUE(p.w);
  AccountWindow& w = *p.w;
  w.ImpostaRicerca(rete.Ricerca());
  EXPECT_EQ(w.windowTitle(), "Aggiungi account");
  EXPECT_FALSE(w.EspansoreServer()->Aperto());

  // Key by key: the guess follows every key, the lookup waits for the pause after the last one.
  QTest::keyClicks(w.CampoIndirizzo(), "testuser@prova.test");
  // The first guess is "imap." plus the domain, with the full address as user; the document
  // replaces both further down.
  EXPECT_EQ(w.CampoServer()->text(), "imap.prova.test");
  EXPECT_EQ(w.CampoUtente()->text(), "testuser@prova.test");
  EXPECT_EQ(w.Ricerche(), 0);
  ASSERT_TRUE(prova::Finche([&] { return w.CampoServer()->text() == "localhost"; }))
      << ui::S(w.NotaRilevamento()->text());
  EXPECT_EQ(w.Ricerche(), 1);
  std::string nota = ui::S(w.NotaRilevamento()->text());
  EXPECT_NE(nota.find("Fornitore riconosciuto: Prova. Parametri trovati in rete (autoconfig del dominio)."),
            std::string::npos)
      << nota;
  EXPECT_NE(nota.find("localhost:" + std::to_string(d.Imaps)), std::string::npos) << nota;
  EXPECT_NE(nota.find("localhost:2525"), std::string::npos) << nota;
  EXPECT_EQ(w.CampoPorta()->text(), QString::number(d.Imaps));
  EXPECT_EQ(w.CampoUtente()->text(), "testuser");
  EXPECT_EQ(w.SceltaSicurezzaSmtp()->currentIndex(), 1);
  // The fields were just filled by the program. A further second of waiting shows that this does
  // not count as typing and starts no second search.
  QTest::qWait(1000);
  EXPECT_EQ(w.Ricerche(), 1);
  int documenti = 0;
  // Counts requests on the server's side as well, so a repeated fetch within one search would
  // show. The Host header is compared by its beginning because it may carry a port.
  for (const auto& r : rete.http.Richieste())
    for (const auto& h : r["intestazioni"])
      documenti += h[0] == "Host" && h[1].get<std::string>().starts_with("autoconfig.prova.test") &&
                   r["percorso"].get<std::string>() == "/mail/config-v1.1.xml";
  EXPECT_EQ(documenti, 1);

  // The host lies outside the address's domain: asked once before the password leaves.
  QTest::keyClicks(w.CampoPassword(), "testpass");
  QTest::mouseClick(w.BottoneSalva(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
  std::string domanda = prova::Testi(prova::DialogoAperto());
  EXPECT_NE(domanda.find("localhost:" + std::to_string(d.Imaps)), std::string::npos) << domanda;
  // The question is still open, and no login has reached dovecot.
  EXPECT_EQ(Accessi(d, "testuser"), 0);
  ASSERT_TRUE(prova::Rispondi("Continua"));

  // The untrusted certificate: shown with dovecot's fingerprint, accepted, and the retry succeeds.
  ASSERT_TRUE(prova::Finche([&] { return w.SchedaCertificato()->isVisible(); })) << ui::S(w.NotaStato()->text());
  std::string impronta = ImprontaOpenssl(d.Cartella() + "/dovecot/cert.pem");
  // 32 bytes written as two hex digits each, with 31 colons between them: 64 + 31 = 95 characters.
  ASSERT_EQ(impronta.size(), 95u) << impronta;
  std::string dettagli = ui::S(w.DettagliCertificato()->text());
  EXPECT_NE(dettagli.find("Server: localhost\n"), std::string::npos) << dettagli;
  // The fingerprint is shown on two lines of 16 bytes. The first takes 16 × 3 = 48 characters, its
  // last colon included, and the second the remaining 47.
  EXPECT_NE(dettagli.find("Impronta SHA-256:\n" + impronta.substr(0, 48) + "\n" + impronta.substr(48) + "\n"),
            std::string::npos)
      << dettagli;
  EXPECT_TRUE(w.BottoneSalva()->isEnabled());
  // While the certificate waits for an answer, nothing may have been written to the accounts file.
  EXPECT_TRUE(VelAccounts::Carica(p.b.FileAccount()).empty());
  QTest::mouseClick(w.BottoneAccetta(), Qt::LeftButton);
  EXPECT_EQ(prova::DialogoAperto(), nullptr);  // the hosts were confirmed once
  // The main window no longer having the account window as a child is the sign of success; on
  // failure the status text explains why.
  ASSERT_TRUE(prova::Finche([&] { return !p.b.finestra->findChild<AccountWindow*>(); }))
      << ui::S(w.NotaStato()->text());

  auto salvati = VelAccounts::Carica(p.b.FileAccount());
  ASSERT_EQ(salvati.size(), 1u);
  EXPECT_EQ(salvati[0].Indirizzo, "testuser@prova.test");
  EXPECT_EQ(salvati[0].Utente, "testuser");
  EXPECT_EQ(salvati[0].ServerImap, "localhost");
  ASSERT_TRUE(salvati[0].CertificatiAccettati && salvati[0].CertificatiAccettati->Trova("localhost"));
  std::string pin = *salvati[0].CertificatiAccettati->Trova("localhost");
  // Colons are removed from both sides, so the comparison does not depend on how the stored
  // fingerprint is punctuated.
  EXPECT_EQ(testo::Sostituisci(impronta, ":", ""), testo::Sostituisci(pin, ":", ""));
  // The account's folders reach the main window's tree.
  ASSERT_TRUE(prova::Finche([&] {
    // The folder must hang under the new account's own node, and its name is compared without
    // regard to case, as INBOX has no fixed case in IMAP.
    for (const auto& n : p.b.finestra->Nodi())
      for (const auto& f : n.Figli)
        if (n.AccountId == salvati[0].Id && testo::UgualeIgnoraCase(f.Nome, "INBOX")) return true;
    return false;
  })) << d.Log();
  // The accounts page lists it.
  ui::SettingsWindow impostazioni(ui::SettingsWindow::Parti::Di(p.b.posta), p.b.worker);
  impostazioni.Mostra("Account");
  auto righe = impostazioni.findChildren<QWidget*>("rigaAccount");
  ASSERT_EQ(righe.size(), 1);
  EXPECT_EQ(righe[0]->findChild<QLabel*>("nomeAccount")->text(), "testuser@prova.test");
  EXPECT_EQ(righe[0]->findChild<QLabel*>("dettaglioAccount")->text(),
            ui::Q("localhost:" + std::to_string(d.Imaps) + " · Password"));
}

TEST(AccountWindowPeer, SoloDnsChiedeDeiServerPrimaDellaPassword) {
  prova::Dovecot d;
  ASSERT_TRUE(d.Pronto) << d.Log();
  Rete rete;
  ASSERT_TRUE(rete.http.Pronto()) << rete.http.Log();
  test::CartellaTemporanea zona;
  std::string file = zona.Percorso().string() + "/prova.test.zone";
  // The zone names the two services through SRV records and has no MX record. No document is given
  // to the HTTPS fake either, so the parameters can come only from DNS.
  std::ofstream(file) << "$ORIGIN prova.test.\n$TTL 60\n@ SOA ns.prova.test. h.prova.test. 1 3600 600 86400 60\n"
                         "@ NS ns.prova.test.\nns A 127.0.0.1\n_imaps._tcp SRV 0 0 "
                      << d.Imaps << " imap.prova.test.\n_submission._tcp SRV 0 0 2525 imap.prova.test.\n";
  prova::Peer knot("knot.sh", {"DNS_PORT"}, "ZONA=prova.test ZONA_FILE='" + file + "'");
  ASSERT_TRUE(knot.Pronto) << knot.Log();
  Primo p;
  ASSERT_TRUE(p.w);
  AccountWindow& w = *p.w;
  w.ImpostaRicerca(rete.Ricerca(knot.Porta("DNS_PORT")));
  QTest::keyClicks(w.CampoIndirizzo(), "testuser@prova.test");
  // DaDns marks parameters that rest on DNS answers. Waiting for it, and not for the server's
  // name, matters because the first guess for this address is also imap.prova.test.
  ASSERT_TRUE(prova::Finche([&] { return w.Parametri().DaDns; })) << ui::S(w.NotaRilevamento()->text());
  EXPECT_EQ(w.CampoServer()->text(), "imap.prova.test");
  EXPECT_EQ(w.CampoPorta()->text(), QString::number(d.Imaps));
  std::string nota = ui::S(w.NotaRilevamento()->text());
  EXPECT_NE(nota.find("SRV del dominio"), std::string::npos) << nota;
  EXPECT_NE(nota.find("imap.prova.test:" + std::to_string(d.Imaps)), std::string::npos) << nota;

  // Inside the domain, yet resting on DNS alone: asked; declined, nothing is sent or stored.
  QTest::keyClicks(w.CampoPassword(), "testpass");
  QTest::mouseClick(w.BottoneSalva(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
  std::string domanda = prova::Testi(prova::DialogoAperto());
  EXPECT_NE(domanda.find("imap.prova.test:" + std::to_string(d.Imaps)), std::string::npos) << domanda;
  EXPECT_NE(domanda.find("imap.prova.test:2525"), std::string::npos) << domanda;
  ASSERT_TRUE(prova::Rispondi("Annulla"));
  // Leaves time for a job started by mistake to show itself before the checks that nothing
  // happened.
  QTest::qWait(200);
  EXPECT_FALSE(w.InCorso());
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(VelAccounts::Carica(p.b.FileAccount()).empty());

  // Typed by the person instead: theirs, no question; the engine's text for a host it cannot reach.
  w.EspansoreServer()->Apri(true);
  // The name is entered with key presses, so the window takes it as the person's own choice and
  // asks no question, although localhost is outside the domain.
  w.CampoServer()->clear();
  QTest::keyClicks(w.CampoServer(), "localhost");
  w.CampoSmtp()->setText("localhost");
  QTest::mouseClick(w.BottoneSalva(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w.SchedaCertificato()->isVisible(); })) << ui::S(w.NotaStato()->text());
  EXPECT_EQ(prova::DialogoAperto(), nullptr);
  // The connection stops at the untrusted certificate, before the password can be sent.
  EXPECT_EQ(Accessi(d, "testuser"), 0);
}

TEST(AccountWindowPeer, PasswordSbagliataEPortaChiusaDannoIlTestoDelMotore) {
  prova::Dovecot d;
  ASSERT_TRUE(d.Pronto) << d.Log();
  prova::BancoFinestra b;
  b.Apri();
  ASSERT_TRUE(prova::Finche([&] { return b.posta != nullptr; }));
  // The plain-text port on loopback: no question and no certificate in the way.
  struct Caso {
    uint16_t porta;
    std::string password;
  };
  // The first case reaches dovecot with a wrong password; the second has the right password but
  // uses port 1, where no server is expected to answer.
  for (const auto& c : std::vector<Caso>{{d.Imap, "sbagliata"}, {1, "testpass"}}) {
    SCOPED_TRACE(c.porta);
    AccountWindow w(AccountWindow::Parti::Di(b.posta), b.worker, std::nullopt, b.finestra.get());
    w.show();
    // The address is in the same domain as a local server, and the remaining fields are set by
    // hand, so the outcome does not depend on a lookup.
    QTest::keyClicks(w.CampoIndirizzo(), "testuser@localhost");
    w.CampoServer()->setText("127.0.0.1");
    w.CampoPorta()->setText(QString::number(c.porta));
    w.SceltaSicurezza()->setCurrentIndex(2);
    w.CampoUtente()->setText("testuser");
    QTest::keyClicks(w.CampoPassword(), ui::Q(c.password));
    EXPECT_FALSE(w.NotaAvviso()->isVisible());
    QTest::mouseClick(w.BottoneSalva(), Qt::LeftButton);
    ASSERT_TRUE(prova::Finche([&] { return !w.InCorso(); }));
    EXPECT_TRUE(
        prova::Finche([&] { return w.NotaStato()->isVisible() && !w.NotaStato()->text().startsWith("Verifica"); }));
    // The expected sentence comes from asking the engine directly with the same account and
    // password, so the test repeats no wording. It is dereferenced at once because both cases must
    // fail.
    std::string atteso = *b.posta->GestioneAccount().VerificaAsync(w.Account(), c.password, {});
    EXPECT_EQ(ui::S(w.NotaStato()->text()), atteso);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.BottoneSalva()->isEnabled());
    // After a failure the fields are open again, so the person can correct the entry and retry.
    EXPECT_TRUE(w.CampoIndirizzo()->isEnabled());
    EXPECT_FALSE(w.SchedaCertificato()->isVisible());
  }
  EXPECT_TRUE(b.posta->Account().empty());
}

TEST(AccountWindowPeer, ModificaTieneIlCertificatoEApplicaLeRegoleDellaPasswordSmtp) {
  prova::Dovecot d;
  ASSERT_TRUE(d.Pronto) << d.Log();
  prova::Banco b;
  VelAccount a;
  a.Indirizzo = std::string("testuser@prova.test");
  a.ServerImap = std::string("localhost");
  a.PortaImap = d.Imaps;
  a.Utente = std::string("testuser");
  // Pins dovecot's certificate in advance, as if it had been accepted earlier, so that the edits
  // below can pass the check.
  a.CertificatiAccettati->Imposta("localhost", net::OCertificato::DaPem(d.CertificatoPem).ImprontaSha256());
  b.posta->GestioneAccount().Salva(a, std::string("testpass"));
  b.posta->GestioneAccount().ImpostaPasswordSmtp(*a.Id, std::string("vecchia"));
  struct Caso {
    std::string nome, utenteSmtp, passwordSmtp;
    std::optional<std::string> salvata;
  };
  // The cases share one account and build on each other. The second finds "nuova" because the
  // first stored it; the third clears the user, and the stored SMTP password goes even though
  // another was typed.
  for (const auto& c : std::vector<Caso>{{"utente e password", "invio", "nuova", "nuova"},
                                         {"utente senza password: resta", "invio", "", "nuova"},
                                         {"senza utente: tolta", "", "ignorata", std::nullopt}}) {
    SCOPED_TRACE(c.nome);
    // The editor is opened on a copy of the stored account, fetched anew for each case so that it
    // starts from the previous case's result.
    auto w = b.Nuova(b.posta->GestioneAccount().CopiaAccount(*a.Id));
    w->CampoNome()->setText(ui::Q("Nome " + c.nome));
    w->CampoUtenteSmtp()->setText(ui::Q(c.utenteSmtp));
    QTest::keyClicks(w->CampoPasswordSmtp(), ui::Q(c.passwordSmtp));
    QTest::mouseClick(w->BottoneSalva(), Qt::LeftButton);
    // Without the stored pin the check would stop at dovecot's untrusted certificate.
    ASSERT_TRUE(prova::Finche([&] { return !w->isVisible(); })) << ui::S(w->NotaStato()->text());
    EXPECT_EQ(b.segreti->Leggi(a.ChiaveSegretoSmtp()), c.salvata);
    EXPECT_EQ(b.segreti->Leggi(a.ChiaveSegreto()), "testpass");  // an empty password keeps the stored one
    auto s = b.posta->GestioneAccount().CopiaAccount(*a.Id);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Nome, "Nome " + c.nome);
    ASSERT_TRUE(s->CertificatiAccettati->Trova("localhost"));
    // The edit changes the name and the SMTP user, and the accepted certificate must come through
    // unchanged.
    EXPECT_EQ(*s->CertificatiAccettati->Trova("localhost"), *a.CertificatiAccettati->Trova("localhost"));
  }
}

TEST(AccountWindowPeer, CertificatoDalSoggettoDiMilleCaratteri) {
  // A self-signed certificate whose subject (and so issuer) runs past 1,000 characters.
  test::CartellaTemporanea cert;
  std::string soggetto = "/CN=localhost";
  // The 22 parts add 47 or 48 characters each: 10 × 47 + 12 × 48 = 1046, plus 13 for
  // "/CN=localhost", makes 1059.
  for (int i = 0; i < 22; ++i) soggetto += "/OU=Reparto " + std::to_string(i) + " di una ditta dal nome molto lungo";
  ASSERT_GT(soggetto.size(), 1000u);
  // Error output is kept with 2>&1, so the assertion below can print openssl's own reason when no
  // certificate appears.
  const std::string uscita =
      Comando("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout '" + cert.Percorso().string() +
              "/key.pem' -out '" + cert.Percorso().string() + "/cert.pem' -subj '" + soggetto +
              "' -addext 'subjectAltName=DNS:localhost,IP:127.0.0.1' 2>&1");
  ASSERT_TRUE(std::filesystem::exists(cert.Percorso().string() + "/cert.pem")) << uscita;
  // Dovecot uses the certificate from this folder, so both files must exist before it starts.
  prova::Dovecot d("CERT_DIR='" + cert.Percorso().string() + "'");
  ASSERT_TRUE(d.Pronto) << d.Log();
  prova::Banco b;
  auto w = b.Nuova();
  QTest::keyClicks(w->CampoIndirizzo(), "testuser@prova.test");
  w->EspansoreServer()->Apri(true);
  w->CampoServer()->setText("localhost");
  w->CampoPorta()->setText(QString::number(d.Imaps));
  w->SceltaSicurezza()->setCurrentIndex(0);
  w->CampoUtente()->setText("testuser");
  QTest::keyClicks(w->CampoPassword(), "testpass");
  QTest::mouseClick(w->BottoneSalva(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w->SchedaCertificato()->isVisible(); })) << ui::S(w->NotaStato()->text());
  ASSERT_TRUE(w->Certificato());
  EXPECT_GT(w->Certificato()->Soggetto.size(), 1000u);
  const std::string dettagli = ui::S(w->DettagliCertificato()->text());
  // Part 21 is the last one added, so finding it shows that the subject was not cut short.
  EXPECT_NE(dettagli.find("Reparto 21 di una ditta dal nome molto lungo"), std::string::npos) << dettagli;
  // Wrapped inside the window's width; the window keeps its size and scrolls.
  QApplication::processEvents();
  EXPECT_EQ(w->width(), 520);
  // The window leaves at least 40 pixels of the screen's usable height free, however long the text
  // grows.
  EXPECT_LE(w->height(), w->screen()->availableGeometry().height() - 40);
  EXPECT_TRUE(w->DettagliCertificato()->wordWrap());
  EXPECT_LE(w->DettagliCertificato()->width(), 460);
  EXPECT_EQ(w->Scorrimento()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // Accepting it pins that certificate, and the retry gets through.
  QTest::mouseClick(w->BottoneAccetta(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return !w->isVisible(); })) << ui::S(w->NotaStato()->text());
  // Reads the accounts file from disk, not the engine's memory, so the accepted certificate is
  // known to have been written.
  const auto salvati = VelAccounts::Carica((b.dir / "accounts.json").string());
  ASSERT_EQ(salvati.size(), 1u);
  ASSERT_TRUE(salvati[0].CertificatiAccettati && salvati[0].CertificatiAccettati->Trova("localhost"));
  // The stored value must match the fingerprint computed from the generated file itself, which
  // ties the pin to this very certificate.
  EXPECT_EQ(*salvati[0].CertificatiAccettati->Trova("localhost"),
            net::OCertificato::DaPem(test::LeggiFile(cert.Percorso().string() + "/cert.pem")).ImprontaSha256());
}
