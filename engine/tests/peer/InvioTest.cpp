// Sending against real servers: aiosmtpd takes the message, dovecot keeps the Sent and Drafts
// copies; refusals, partial refusals, unreachable servers and the outbox runs that follow.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "calendar/ical/OCalInvito.h"
#include "engine/tests/peer/Spedizione.h"
#include "tests/peers/Porte.h"

using namespace vel;
using vel::prova::Spedizione;

TEST_F(Spedizione, InviatoConCopiaInviataEFlagDiRisposta) {
  VelPosta& p = *b.posta;
  int32_t originale = p.Archivio()
                          .Salva("testuser@prova.test", {"INBOX"},
                                 "From: a@prova.test\r\nMessage-ID: <o@prova.test>\r\nSubject: x\r\n\r\nx\r\n", 0,
                                 OMailFlags::Nessuno, false, {})
                          .Id;
  VelBozza d = p.Scrittura().Rispondi(originale, false);
  auto r = p.Uscita().InviaAsync(d, {});
  EXPECT_EQ(r.Esito, VelEsitoInvio::Inviato) << r;
  EXPECT_EQ(r.Messaggio, "Messaggio inviato.");
  ASSERT_EQ(smtp.Spool().size(), 1u);
  EXPECT_NE(smtp.Busta(1).find("\"rcpt_tos\": [\"a@prova.test\"]"), std::string::npos) << smtp.Busta(1);
  EXPECT_NE(smtp.Busta(1).find("\"login\": null"), std::string::npos);  // no AUTH offered: none tried

  std::vector<OMailFlags> flag;
  auto inviati = SulServer("Sent", &flag);
  ASSERT_EQ(inviati.size(), 1u);
  EXPECT_TRUE(Ha(flag[0], OMailFlags::Letto));
  auto locali = Locali("\\Sent");
  ASSERT_EQ(locali.size(), 1u);
  EXPECT_GT(locali[0].Uid, 0u);
  EXPECT_EQ(locali[0].Flag, OMailFlags::Letto);
  EXPECT_TRUE(Ha(p.Archivio().Tabella().Trova(originale)->Flag, OMailFlags::Risposto));
  EXPECT_EQ(p.Uscita().InUscita(), 0);
  EXPECT_FALSE(std::filesystem::exists(p.Uscita().CartellaUscita() + "/x.stato"));
  EXPECT_TRUE(std::filesystem::is_empty(p.Uscita().CartellaUscita()));
}

TEST_F(Spedizione, RifiutiDelServer) {
  VelPosta& p = *b.posta;
  struct {
    std::string a;
    VelEsitoInvio esito;
    std::string inizio;
    int uscita, spool, inviate;
  } casi[] = {
      {"x@reject.test, y@reject.test", VelEsitoInvio::Errore, "Il server non ha accettato il messaggio: ", 0, 0, 0},
      {"ok@prova.test, x@reject.test", VelEsitoInvio::Inviato, "Inviato, ma ", 0, 1, 1},  // the message left
      {"x@later.test", VelEsitoInvio::InCoda, "Server di invio non raggiungibile", 1, 1, 1},
  };
  for (const auto& c : casi) {
    auto r = p.Uscita().InviaAsync(Bozza(c.a), {});
    EXPECT_EQ(r.Esito, c.esito) << c.a << " " << r;
    EXPECT_TRUE(r.Messaggio.starts_with(c.inizio)) << r;
    EXPECT_EQ(p.Uscita().InUscita(), c.uscita) << c.a;
    EXPECT_EQ(int(smtp.Spool().size()), c.spool) << c.a;
    EXPECT_EQ(int(Locali("\\Sent").size()), c.inviate) << c.a;
  }
  // The queued one keeps its draft, Bcc and all, for withdrawing.
  auto voci = p.Uscita().VociInUscita();
  ASSERT_EQ(voci.size(), 1u);
  EXPECT_EQ(voci[0].Destinatari, "x@later.test");
  auto ritirata = p.Uscita().Ritira(voci[0].Coda);
  ASSERT_TRUE(ritirata);
  EXPECT_EQ(ritirata->A, "x@later.test");
  EXPECT_EQ(p.Uscita().InUscita(), 0);
}

TEST_F(Spedizione, PortaChiusaInCodaPoiIlGiroCompletoLoInvia) {
  VelAccount chiuso = account;
  chiuso.PortaSmtp = prova::PortaLibera();
  b.posta->GestioneAccount().Salva(chiuso, std::nullopt);
  VelPosta& p = *b.posta;
  VelBozza d = Bozza("dest@prova.test");
  d.Ccn = "nascosto@prova.test";
  auto r = p.Uscita().InviaAsync(d, {});
  ASSERT_EQ(r.Esito, VelEsitoInvio::InCoda) << r;
  EXPECT_EQ(p.Uscita().InUscita(), 1);

  b.posta->GestioneAccount().Salva(account, std::nullopt);  // the server is back
  EXPECT_EQ(p.Uscita().InviaInUscitaAsync({}, true), 0);    // the 15 s run leaves untimed items alone
  EXPECT_EQ(smtp.Spool().size(), 0u);
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);  // the receive cycle sends it
  ASSERT_EQ(smtp.Spool().size(), 1u);
  EXPECT_NE(smtp.Busta(1).find("nascosto@prova.test"), std::string::npos);
  EXPECT_EQ(smtp.Spool()[0].find("Bcc:"), std::string::npos);
  EXPECT_EQ(p.Uscita().InUscita(), 0);
  EXPECT_EQ(Locali("\\Sent").size(), 1u);
}

TEST_F(Spedizione, RifiutoPermanenteInUscitaUnSoloAvviso) {
  VelPosta& p = *b.posta;
  VelInUscita v;
  v.AccountId = account.Id;
  v.Mittente = "testuser@prova.test";
  v.Destinatari = std::vector<std::string>{"x@reject.test"};
  v.Oggetto = "respinto";
  const std::string nome = p.Uscita().MettiInUscita(v, "Subject: respinto\r\n\r\nx\r\n");
  EXPECT_EQ(p.Uscita().InviaInUscitaAsync({}, false), 0);
  EXPECT_EQ(p.Uscita().InviaInUscitaAsync({}, false), 0);  // skipped now: no second attempt, no second notice
  auto voci = p.Uscita().VociInUscita();
  ASSERT_EQ(voci.size(), 1u);
  EXPECT_EQ(voci[0].Tentativi, 1);
  EXPECT_EQ(p.Uscita().InviaOraAsync(nome, {}), 0);  // the user's own try goes to the server again
  EXPECT_EQ(p.Uscita().VociInUscita()[0].Tentativi, 2);
  auto righe = b.Righe();
  EXPECT_EQ(std::count_if(righe.begin(), righe.end(),
                          [](const std::string& r) { return r.find("rifiutato dal server") != std::string::npos; }),
            2);
}

// An item that cannot leave for a reason other than the network (its server no longer offers
// STARTTLS) keeps its place, its time and its reason, is told once, is tried again by later runs,
// and never holds back the items after it, another account's included.
TEST_F(Spedizione, UnaVoceCheNonPuoPartireNonFermaLeAltre) {
  VelPosta& p = *b.posta;
  VelAccount altro = prova::BancoPosta::Account("altro@prova.test", imap.Imap);
  altro.ServerSmtp = account.ServerSmtp;
  altro.PortaSmtp = account.PortaSmtp;
  altro.SicurezzaSmtp = OImapSicurezza::Nessuna;
  p.GestioneAccount().Salva(altro, std::string("testpass"));
  VelAccount esigente = account;
  esigente.SicurezzaSmtp = OImapSicurezza::StartTls;
  p.GestioneAccount().Salva(esigente, std::nullopt);
  auto metti = [&](const VelAccount& a, const std::string& oggetto) {
    VelInUscita v;
    v.AccountId = a.Id;
    v.Mittente = a.Indirizzo;
    v.Destinatari = std::vector<std::string>{"dest@prova.test"};
    v.Oggetto = oggetto;
    v.NonPrima = ODataOra::DaUnixSecondi(1);  // held, and due: what the 15 s run sends
    return p.Uscita().MettiInUscita(
        v, "Subject: " + oggetto + "\r\nMessage-ID: <" + oggetto + "@prova.test>\r\n\r\nx\r\n");
  };
  const std::string bloccata = metti(esigente, "bloccata");
  metti(esigente, "stessoaccount");
  metti(altro, "altroaccount");
  auto avvisi = [&] {
    auto righe = b.Righe();
    return std::count_if(righe.begin(), righe.end(),
                         [](const std::string& r) { return r.find("non è partito: «bloccata»") != std::string::npos; });
  };

  for (int giro = 0; giro < 2; ++giro) {
    EXPECT_EQ(p.Uscita().InviaInUscitaAsync({}, true), giro == 0 ? 1 : 0) << giro;
    ASSERT_EQ(smtp.Spool().size(), 1u) << giro;
    EXPECT_NE(smtp.Spool()[0].find("Subject: altroaccount"), std::string::npos);
    auto voci = p.Uscita().VociInUscita();
    ASSERT_EQ(voci.size(), 2u) << giro;
    for (const auto& v : voci) {
      EXPECT_EQ(v.Errore, "il server non offre STARTTLS") << v;
      EXPECT_EQ(v.Tentativi, 0) << v;
      EXPECT_TRUE(v.Quando) << v;  // still held for the timed runs
    }
    EXPECT_FALSE(std::filesystem::exists(p.Uscita().CartellaUscita() + "/" + bloccata + ".stato"));
  }
  EXPECT_EQ(avvisi(), 1);

  p.GestioneAccount().Salva(account, std::nullopt);  // the setting put right: the next run sends them
  EXPECT_EQ(p.Uscita().InviaInUscitaAsync({}, true), 2);
  EXPECT_EQ(smtp.Spool().size(), 3u);
  EXPECT_EQ(p.Uscita().InUscita(), 0);
}

// The end of a send delay: the held message leaves as soon as its time has come and never
// before it, also when another run holds the outbox (here kept by a slow server's answer).
TEST_F(Spedizione, AllaFineDelRitardoParteSubitoMaiPrima) {
  VelPosta& p = *b.posta;
  using namespace std::chrono;
  auto ms = [](system_clock::time_point t) { return duration_cast<milliseconds>(t.time_since_epoch()).count(); };
  auto metti = [&](const std::string& a, const std::string& oggetto, system_clock::time_point nonPrima) {
    VelInUscita v;
    v.AccountId = account.Id;
    v.Mittente = "testuser@prova.test";
    v.Destinatari = std::vector<std::string>{a};
    v.Oggetto = oggetto;
    v.NonPrima = ODataOra::DaUnixMs(ms(nonPrima));
    return p.Uscita().MettiInUscita(v, "Subject: " + oggetto + "\r\n\r\nx\r\n");
  };
  // When the spool file of the n-th accepted message was written.
  auto arrivo = [&](size_t n) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "/smtp/spool/%04zu.eml", n);
    struct stat st {};
    EXPECT_EQ(::stat((smtp.Cartella() + nome).c_str(), &st), 0) << nome;
    return int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  };
  EXPECT_EQ(p.Uscita().InviaAllaScadenzaAsync("inesistente", {}), VelPartenza::Assente);

  // Called 300 ms early, as a timer may end: it waits for the time, not for the next run.
  const auto scadenza = system_clock::now() + milliseconds(300);
  const std::string presto = metti("a@prova.test", "presto", scadenza);
  EXPECT_EQ(p.Uscita().InviaAllaScadenzaAsync(presto, {}), VelPartenza::Partita);
  ASSERT_EQ(smtp.Spool().size(), 1u);
  EXPECT_GE(arrivo(1), ms(scadenza));
  EXPECT_LT(arrivo(1), ms(scadenza) + 1000);

  // A run is sending a message the server holds for seconds: this one leaves right after it.
  const std::string lenta = metti("lento@slow.test", "lenta", system_clock::now());
  std::thread giro([&] { EXPECT_EQ(p.Uscita().InviaInUscitaAsync({}, true), 1); });
  const std::string stato = p.Uscita().CartellaUscita() + "/" + lenta + ".stato";
  for (int i = 0; i < 500 && test::LeggiFile(stato) != "dati"; ++i) std::this_thread::sleep_for(milliseconds(10));
  const std::string dopo = metti("b@prova.test", "dopo", system_clock::now());
  EXPECT_EQ(p.Uscita().InviaAllaScadenzaAsync(dopo, {}), VelPartenza::Partita);
  giro.join();
  ASSERT_EQ(smtp.Spool().size(), 3u);
  EXPECT_NE(smtp.Spool()[2].find("Subject: dopo"), std::string::npos);
  EXPECT_EQ(p.Uscita().InUscita(), 0);
}

TEST_F(Spedizione, AutenticazioneSoloSeOfferta) {
  account.PortaSmtp = smtp.Porta("SUBMIT_PORT");
  account.SicurezzaSmtp = OImapSicurezza::StartTls;
  account.UtenteSmtp = "testuser";
  b.posta.reset();
  b.opzioni.Connessioni.ConvalidaServer = prova::SoloCertificato(smtp.File("smtp/cert.pem"));
  VelPosta& p = Apri();
  p.GestioneAccount().ImpostaPasswordSmtp(*account.Id, std::string("testpass"));
  auto r = p.Uscita().InviaAsync(Bozza("dest@prova.test"), {});
  ASSERT_EQ(r.Esito, VelEsitoInvio::Inviato) << r;
  EXPECT_NE(smtp.Busta(1).find("\"login\": \"testuser\""), std::string::npos) << smtp.Busta(1);
  EXPECT_NE(smtp.Busta(1).find("\"tls\": true"), std::string::npos);
}

TEST_F(Spedizione, BozzaSulServerEInLocale) {
  VelPosta& p = *b.posta;
  VelBozza d = Bozza("dest@prova.test");
  d.Ccn = "nascosto@prova.test";
  EXPECT_EQ(p.Scrittura().SalvaBozzaAsync(d, {}), std::nullopt);
  ASSERT_TRUE(d.BozzaId);
  const int32_t primo = *d.BozzaId;
  d.Testo = "secondo\n";
  EXPECT_EQ(p.Scrittura().SalvaBozzaAsync(d, {}), std::nullopt);
  EXPECT_NE(*d.BozzaId, primo);
  auto locali = Locali("\\Drafts");
  ASSERT_EQ(locali.size(), 1u);  // the first copy went
  EXPECT_EQ(locali[0].Flag, OMailFlags::Letto | OMailFlags::Bozza);
  EXPECT_GT(locali[0].Uid, 0u);
  std::vector<OMailFlags> flag;
  auto sulServer = SulServer("Drafts", &flag);
  ASSERT_GE(sulServer.size(), 1u);  // the first one goes with the next push of queued changes
  EXPECT_TRUE(Ha(flag.back(), OMailFlags::Letto | OMailFlags::Bozza));
  EXPECT_NE(sulServer.back().find("Bcc: nascosto@prova.test"), std::string::npos);

  VelBozza cifrata = Bozza("dest@prova.test");
  cifrata.Cifra = true;
  EXPECT_EQ(p.Scrittura().SalvaBozzaAsync(cifrata, {}), std::nullopt);
  EXPECT_EQ(SulServer("Drafts").size(), sulServer.size());  // kept here only, never readable on the server
  EXPECT_EQ(p.Archivio().Tabella().Trova(*cifrata.BozzaId)->Uid, 0u);

  // Sending the draft removes its stored copy.
  EXPECT_EQ(p.Uscita().InviaAsync(d, {}).Esito, VelEsitoInvio::Inviato);
  EXPECT_FALSE(p.Archivio().Tabella().Trova(*d.BozzaId));
}

TEST_F(Spedizione, ServerImapCadutoLasciaLaCopiaLocale) {
  VelAccount giu = account;
  giu.PortaImap = prova::PortaLibera();
  b.posta->GestioneAccount().Salva(giu, std::nullopt);
  VelPosta& p = *b.posta;
  VelBozza d = Bozza("dest@prova.test");
  EXPECT_EQ(p.Scrittura().SalvaBozzaAsync(d, {}), std::nullopt);
  auto bozze = Locali("\\Drafts");
  ASSERT_EQ(bozze.size(), 1u);
  EXPECT_EQ(bozze[0].Uid, 0u);
  EXPECT_EQ(p.Uscita().InviaAsync(Bozza("dest@prova.test"), {}).Esito, VelEsitoInvio::Inviato);
  auto inviate = Locali("\\Sent");
  ASSERT_EQ(inviate.size(), 1u);
  EXPECT_EQ(inviate[0].Uid, 0u);
}

TEST_F(Spedizione, RispostaAUnInvitoLettaDalServer) {
  VelPosta& p = *b.posta;
  const std::string ics =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//prova//prova//IT\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\n"
      "UID:ev9@prova.test\r\nDTSTAMP:20240301T100000Z\r\nDTSTART:20240305T090000Z\r\nDTEND:20240305T100000Z\r\n"
      "SUMMARY:Riunione\r\nORGANIZER;CN=Olga:mailto:olga@prova.test\r\n"
      "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:testuser@prova.test\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  int32_t id =
      p.Archivio()
          .Salva("testuser@prova.test", {"INBOX"},
                 "From: Olga <olga@prova.test>\r\nSubject: Invito\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: multipart/mixed; boundary=\"E\"\r\n\r\n--E\r\nContent-Type: text/plain\r\n\r\nx\r\n"
                 "--E\r\nContent-Type: text/calendar; method=REQUEST\r\n"
                 "Content-Disposition: attachment; filename=\"invite.ics\"\r\n\r\n" +
                     ics + "\r\n--E--\r\n",
                 0, OMailFlags::Nessuno, false, {})
          .Id;
  auto r = p.Inviti().RispondiInvitoAsync(id, "TENTATIVE", {});
  ASSERT_EQ(r.Esito, VelEsitoInvio::Inviato) << r;
  ASSERT_EQ(smtp.Spool().size(), 1u);
  OMailMessage m = OMailMessage::Analizza(smtp.Spool()[0]);
  EXPECT_EQ(m.Oggetto, "Forse: Riunione");
  std::optional<OCalInvito> reply;
  for (const auto& a : m.Allegati)
    if (a.Tipo == "text/calendar") reply = OCalInvito::Analizza(a.Dati);
  ASSERT_TRUE(reply) << smtp.Spool()[0];
  EXPECT_EQ(reply->Metodo, "REPLY");
  EXPECT_EQ(reply->Evento().Uid, "ev9@prova.test");
  ASSERT_EQ(reply->Evento().Partecipanti.size(), 1u);
  EXPECT_EQ(reply->Evento().Partecipanti[0].Partecipazione, "TENTATIVE");
}
