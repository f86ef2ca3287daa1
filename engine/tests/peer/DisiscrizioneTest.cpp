// Unsubscribing against a loopback HTTPS fake (the test's own CA) and the SMTP sink: the
// one-click request and what it carries, the fallbacks, and the address check.
#include <gtest/gtest.h>

#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"
#include "tests/peers/CaProva.h"
#include "tests/peers/HttpFinto.h"
#include "tests/peers/Peer.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

constexpr const char* kR = "io@prova.test";

class Disiscrizione : public ::testing::Test {
 public:
  // The CA, the HTTPS fake and the SMTP sink are shared by the whole suite, so their counts keep
  // growing from test to test and each test compares against a value taken at its start. The CA
  // comes first because the fake is given its directory.
  static void SetUpTestSuite() {
    ca = new test::CartellaTemporanea();
    ASSERT_TRUE(prova::CreaCa(ca->Percorso().string()));
    http = new prova::HttpFinto("disiscrizione", "", ca->Percorso().string());
    ASSERT_TRUE(http->Pronto()) << http->Log();
    smtp = new prova::Peer("smtp.sh", {"SUBMIT_PORT", "SUBMITS_PORT"});
    ASSERT_TRUE(smtp->Pronto) << smtp->Log();
  }
  // Reverse order of creation, so the CA's directory outlives the fake that was given it. If the
  // setup stopped early, the remaining pointers are null and deleting them does nothing.
  static void TearDownTestSuite() {
    delete smtp;
    delete http;
    delete ca;
  }
  void SetUp() override {
    // The options must be filled in before Apri() hands them to the engine. The SMTP sink is
    // checked against its own certificate, the HTTPS fake against the test CA.
    b.opzioni.Connessioni.ConvalidaServer = prova::SoloCertificato(smtp->File("smtp/cert.pem"));
    b.opzioni.Cautele.HttpDisiscrizione.FileCa = ca->Percorso() / "ca.pem";
    // Lets the unsubscribe request reach exactly one loopback address. Without this hook the
    // engine refuses the machine itself, as SenzaInterruttoreMaiLaMacchinaStessa shows.
    b.opzioni.Cautele.IndirizziProva = [](const std::string& ip) { return ip == "127.0.0.1"; };
    Apri();
    VelAccount a = BancoPosta::Account(kR);
    a.Id = std::string("acc1");
    a.ServerSmtp = std::string("127.0.0.1");
    a.PortaSmtp = smtp->Porta("SUBMITS_PORT");
    a.SicurezzaSmtp = OImapSicurezza::Tls;
    a.UtenteSmtp = std::string("testuser");
    p->GestioneAccount().Salva(a, std::string("testpass"));
    // The password for sending is set separately from the one given to Salva.
    p->GestioneAccount().ImpostaPasswordSmtp("acc1", std::string("testpass"));
  }
  // The engine (again) with the bench's options.
  void Apri() { p = &b.Apri(); }
  // The headers are passed without a final line break: this adds it, together with the empty line
  // that closes the header block. The returned id is what DisiscriviAsync takes.
  int32_t Mail(const std::string& intestazioni) {
    std::string m = "From: lista@x.example\r\nSubject: notizie\r\n" + intestazioni + "\r\n\r\nciao\r\n";
    return p->Archivio().Salva(kR, {"INBOX"}, m, 3, OMailFlags::Nessuno, false, {}).Id;
  }
  // The last part of the link selects how the fake answers. List-Unsubscribe-Post is what turns
  // the HTTPS link into a one-click offer, and a mailto, if given, is the second choice.
  std::string UnClic(const std::string& nome, const std::string& mailto = "") {
    std::string h = "List-Unsubscribe: <" + http->UrlTls("/unclic/" + nome, "127.0.0.1") + ">";
    if (!mailto.empty()) h += ", <" + mailto + ">";
    return h + "\r\nList-Unsubscribe-Post: List-Unsubscribe=One-Click";
  }
  size_t Posta() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(smtp->Cartella() + "/smtp/spool"))
      if (e.path().extension() == ".eml") ++n;
    return n;
  }
  // The sink numbers its files from 1, so the count is also the newest name: with three mails it
  // is 0003.eml.
  std::string UltimaPosta() {
    char nome[32];
    std::snprintf(nome, sizeof nome, "%04zu.eml", Posta());
    return smtp->File(std::string("smtp/spool/") + nome);
  }
  size_t Richieste() { return http->Richieste().size(); }

  static inline test::CartellaTemporanea* ca = nullptr;
  static inline prova::HttpFinto* http = nullptr;
  static inline prova::Peer* smtp = nullptr;
  BancoPosta b;
  VelPosta* p = nullptr;
};

const std::string kFatto = "Fatto: 127.0.0.1 ha ricevuto la richiesta di disiscrizione.";
const std::string kNonRiuscita = "Il mittente non ha accettato la richiesta automatica: puoi farlo dalla sua pagina.";

}  // namespace

TEST_F(Disiscrizione, UnClicEISuoiRipieghi) {
  // Accepted: the server checked the body and that nothing of the user came with it.
  auto e = p->Cautele().DisiscriviAsync(Mail(UnClic("ok")), {});
  EXPECT_EQ(e, (VelEsitoDisiscrizione{true, kFatto, std::nullopt}));
  auto richiesta = http->Richieste().back();
  EXPECT_EQ(richiesta["metodo"], "POST");
  EXPECT_EQ(richiesta["corpo"], "List-Unsubscribe=One-Click");

  // These offers carry no mailto, so after a failed request only the page is left: the result is
  // negative and returns the same link for the user to open.
  for (const char* rifiuto : {"404", "500", "http"}) {
    const std::string pagina = http->UrlTls(std::string("/unclic/") + rifiuto, "127.0.0.1");
    EXPECT_EQ(p->Cautele().DisiscriviAsync(Mail(UnClic(rifiuto)), {}),
              (VelEsitoDisiscrizione{false, kNonRiuscita, pagina}))
        << rifiuto;
  }
  // A stalled server: the (shortened) time-out, then the mail.
  b.opzioni.Cautele.TempoDisiscrizione = std::chrono::milliseconds(1000);
  // The shorter time-out reaches the engine only when it is opened again. The account saved in
  // SetUp is still there afterwards.
  Apri();
  const size_t prima = Posta();
  e = p->Cautele().DisiscriviAsync(
      Mail(UnClic("stallo", "mailto:esci@x.example?subject=via%0D%0ABcc:%20tutti@x.example")), {});
  EXPECT_EQ(e, (VelEsitoDisiscrizione{true, "Richiesta di disiscrizione mandata a esci@x.example.", std::nullopt}));
  ASSERT_EQ(Posta(), prima + 1);
  const OMailMessage m = OMailMessage::Analizza(UltimaPosta());
  ASSERT_EQ(m.A.size(), 1u);
  EXPECT_EQ(m.A[0].Indirizzo, "esci@x.example");
  EXPECT_TRUE(m.Ccn.empty());
  EXPECT_EQ(UltimaPosta().find("\r\nBcc:"), std::string::npos);  // the line break never starts a header
  EXPECT_EQ(m.Oggetto, "via Bcc: tutti@x.example");
}

TEST_F(Disiscrizione, MailPaginaENulla) {
  const size_t prima = Posta(), richieste = Richieste();
  auto e = p->Cautele().DisiscriviAsync(Mail("List-Unsubscribe: <mailto:via@x.example>"), {});
  EXPECT_EQ(e, (VelEsitoDisiscrizione{true, "Richiesta di disiscrizione mandata a via@x.example.", std::nullopt}));
  ASSERT_EQ(Posta(), prima + 1);
  const OMailMessage m = OMailMessage::Analizza(UltimaPosta());
  // The mailto gives no subject, so "unsubscribe" is used for both subject and body. Only the
  // first 11 characters of the body are compared, which leaves room for a line ending.
  EXPECT_EQ(m.Oggetto, "unsubscribe");
  EXPECT_EQ(m.Testo.value_or("").substr(0, 11), "unsubscribe");

  // Without List-Unsubscribe-Post the link is not requested on the user's behalf. The result still
  // counts as successful, with the page to open.
  e = p->Cautele().DisiscriviAsync(Mail("List-Unsubscribe: <https://x.example/esci>"), {});
  EXPECT_EQ(
      e, (VelEsitoDisiscrizione{true, "Il mittente chiede di togliersi dalla sua pagina.", "https://x.example/esci"}));
  // A mail with no offer gives a negative result with a sentence, while an id that is not in the
  // archive throws.
  e = p->Cautele().DisiscriviAsync(Mail("X-Altro: 1"), {});
  EXPECT_EQ(e.Messaggio, "Questa mail non dice come togliersi dalla lista.");
  EXPECT_FALSE(e.Riuscita);
  EXPECT_EQ(Richieste(), richieste);  // nobody was contacted
  EXPECT_THROW(p->Cautele().DisiscriviAsync(999, {}), std::out_of_range);
}

TEST_F(Disiscrizione, LaMailFaLaStradaDiOgniInvio) {
  // With a send delay it waits in the outbox like any mail, and can still be withdrawn there.
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.RitardoInvioSecondi = 10; });
  const size_t prima = Posta();
  auto e = p->Cautele().DisiscriviAsync(Mail("List-Unsubscribe: <mailto:ritardo@x.example>"), {});
  EXPECT_EQ(e, (VelEsitoDisiscrizione{true, "Richiesta di disiscrizione mandata a ritardo@x.example.", std::nullopt}));
  // The result already says the request was sent, but the sink has received nothing: the mail is
  // still in the outbox.
  EXPECT_EQ(Posta(), prima);
  ASSERT_EQ(p->Uscita().VociInUscita().size(), 1u);
  EXPECT_EQ(p->Uscita().VociInUscita()[0].Destinatari, "ritardo@x.example");
  EXPECT_EQ(p->Uscita().VociInUscita()[0].Oggetto, "unsubscribe");
  // A refusal is the server's sentence, and nothing stays queued.
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.RitardoInvioSecondi = 0; });
  // The delayed mail is withdrawn first, so the empty outbox checked at the end speaks only for
  // the refused one.
  ASSERT_TRUE(p->Uscita().Ritira(p->Uscita().VociInUscita()[0].Coda));
  e = p->Cautele().DisiscriviAsync(Mail("List-Unsubscribe: <mailto:no@reject.test>"), {});
  EXPECT_FALSE(e.Riuscita);
  // Only the opening is compared, because what follows is the server's own wording.
  EXPECT_TRUE(e.Messaggio.starts_with("Il server non ha accettato il messaggio: ")) << e.Messaggio;
  EXPECT_EQ(p->Uscita().InUscita(), 0);
  EXPECT_EQ(Posta(), prima);
}

TEST_F(Disiscrizione, SenzaInterruttoreMaiLaMacchinaStessa) {
  b.opzioni.Cautele.IndirizziProva = nullptr;
  Apri();
  const size_t richieste = Richieste();
  const std::string pagina = http->UrlTls("/unclic/ok", "127.0.0.1");
  // The same offer succeeds in UnClicEISuoiRipieghi. Here the loopback address is refused, so the
  // answer is the page, and the unchanged count shows that no request arrived.
  EXPECT_EQ(p->Cautele().DisiscriviAsync(Mail(UnClic("ok")), {}), (VelEsitoDisiscrizione{false, kNonRiuscita, pagina}));
  EXPECT_EQ(Richieste(), richieste);
}

TEST_F(Disiscrizione, LOffertaLetta) {
  // Reading the offer is a static function of the parsed message, so these cases need neither the
  // account nor the servers.
  auto offerta = [](const std::string& h) {
    return VelCautele::Disiscrizione(OMailMessage::Analizza("From: a@b\r\n" + h + "\r\n\r\nx\r\n"));
  };
  // One-click wins even when the mailto is listed first, and what is shown is just the host.
  // Without the Post header the mailto wins over the link, and a link alone is returned whole as
  // the page.
  EXPECT_EQ(offerta("List-Unsubscribe: <mailto:e@x.example>, <https://liste.x.example/e?id=1>\r\n"
                    "List-Unsubscribe-Post: List-Unsubscribe=One-Click"),
            (VelDisiscrizione{VelModoDisiscrizione::UnClic, "liste.x.example"}));
  EXPECT_EQ(offerta("List-Unsubscribe: <mailto:e@x.example>, <https://liste.x.example/e>"),
            (VelDisiscrizione{VelModoDisiscrizione::Mail, "e@x.example"}));
  EXPECT_EQ(offerta("List-Unsubscribe: <https://liste.x.example/e>"),
            (VelDisiscrizione{VelModoDisiscrizione::Pagina, "https://liste.x.example/e"}));
  EXPECT_EQ(offerta("List-Unsubscribe: garbage <ftp://x> ;;; <<>>"), std::nullopt);
  std::string tanti = "List-Unsubscribe: ";
  // Ten thousand unusable entries come before the only good one. They must be skipped without
  // giving up, or the mailto at the end would be lost.
  for (int i = 0; i < 10000; ++i) tanti += "<javascript:x" + std::to_string(i) + ">, ";
  EXPECT_EQ(offerta(tanti + "<mailto:ultimo@x.example>"),
            (VelDisiscrizione{VelModoDisiscrizione::Mail, "ultimo@x.example"}));
}
