// JMAP accounts against a real cyrus (tests/peers/cyrus-jmap.sh): first and incremental
// synchronisation, keywords and labels, a mailbox created, renamed and deleted from the test, an
// email in two mailboxes, a state the server cannot compute changes from, the check, sending,
// drafts, and queued changes pushed to the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "core/tests/TestUtil.h"
#include "engine/account/VelMappaRemota.h"
#include "engine/tests/Banco.h"
#include "protocols/smtp/OSmtpClient.h"
#include "tests/peers/Peer.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

// Runs a whole VelPosta engine and a separate direct JMAP client on the same cyrus account, so
// that each can check what the other did. The fixture starts the server and supplies the account,
// the client, sample mails and a subject index of the archive. The test is one long chain: the
// direct client seeds mail, the engine synchronises, the client changes the server, the engine
// synchronises again, and finally the engine sends and pushes changes of its own. Later steps
// reuse ids, folders and rows from earlier ones, so blocks cannot be reordered or dropped alone.
class JmapPosta : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so a cyrus that did not start is
    // reported once, with its log.
    ASSERT_TRUE(cyrus_.Pronto) << cyrus_.Log();
    http_.MaxRedirect = 5;
    // This covers the direct client alone; the engine is given the same certificate through its
    // own options in the test.
    http_.Convalida = prova::SoloCertificato(cyrus_.File("cyrus/cert.pem"));
  }
  std::string Https() const { return "localhost:" + std::to_string(cyrus_.Porta("HTTPS_PORT")); }
  std::string Http() const { return "http://127.0.0.1:" + std::to_string(cyrus_.Porta("HTTP_PORT")) + "/jmap/"; }
  OJmapClient Server() {
    OJmapClient c(http_);
    c.ConnettiAsync(Https(), "testuser", "testpass");
    return c;
  }
  // `server` may be host:port or a whole URL; the test tries both. The fixed id "j1" is the key
  // under which the test later asks for the account's problem.
  VelAccount Account(const std::string& server) {
    VelAccount a = BancoPosta::Account("testuser@localhost");
    a.Id = std::string("j1");
    a.Protocollo = VelProtocollo::Jmap;
    a.ServerImap = server;
    a.Utente = std::string("testuser");
    return a;
  }
  // Gives the id of the first mailbox with the role, or an empty string when none has it.
  static std::string Ruolo(const std::vector<OJmapCasella>& caselle, const std::string& ruolo) {
    for (const auto& c : caselle)
      if (c.Ruolo == ruolo) return c.Id;
    return "";
  }
  // The name goes into the subject, the Message-ID and the body, so different names make different
  // messages and PerOggetto can find each one.
  static std::string Mail(const std::string& n) {
    return "From: a@example.test\r\nTo: testuser@localhost\r\nSubject: " + n + "\r\nMessage-ID: <" + n +
           "@example.test>\r\n\r\ntesto " + n + "\r\n";
  }
  // Subject -> record of the archive.
  static std::map<std::string, OMailRecord> PerOggetto(VelPosta& p) {
    // A snapshot of copies: it has to be taken again after each synchronisation. Rows with the
    // same subject collapse into one entry, so its size counts subjects, not rows.
    std::map<std::string, OMailRecord> m;
    for (auto& r : p.Archivio().Tabella().Tutti()) m[r.Oggetto] = r;
    return m;
  }

  prova::Peer cyrus_{"cyrus-jmap.sh", {"HTTP_PORT", "HTTPS_PORT", "LMTP_PORT", "SINK_PORT"}};
  net::OClienteHttp http_;
};

}  // namespace

// One test, so that one cyrus runs at a time.
TEST_F(JmapPosta, SincronizzaCyrus) {
  BancoPosta b;
  b.opzioni.Connessioni.ConvalidaServer = prova::SoloCertificato(cyrus_.File("cyrus/cert.pem"));
  VelPosta& p = b.Apri();
  VelAccount a = Account(Https());
  // VerificaAsync answers nullopt when the sign-in works and a sentence for the user when it does
  // not. The account is not saved yet at this point.
  EXPECT_EQ(p.GestioneAccount().VerificaAsync(a, "testpass", {}), std::nullopt);
  EXPECT_EQ(p.GestioneAccount().VerificaAsync(Account(Http()), "testpass", {}), std::nullopt);
  EXPECT_EQ(p.GestioneAccount().VerificaAsync(a, "sbagliata", {}), "Utente o password non corretti.");

  OJmapClient t = Server();
  auto caselle = t.CaselleAsync();
  const std::string inbox = Ruolo(caselle, "inbox");
  const std::string progetti = t.CreaCasellaAsync(inbox, "Progetti");
  const std::string letto = t.ImportaAsync(Mail("letto"), inbox, {"$Seen"});
  // The upper-case keyword must still become the Contrassegnato flag, and "$junk" must not turn up
  // among the labels, which are expected to be exactly "lavoro".
  const std::string etichettato = t.ImportaAsync(Mail("etichettato"), inbox, {"$FLAGGED", "lavoro", "$junk"});
  const std::string doppio = t.ImportaAsync(Mail("doppio"), progetti, {});
  // A JMAP update patches single paths: setting the inbox's key under mailboxIds to true adds that
  // mailbox and leaves Progetti in place, so the mail is in both.
  t.AggiornaAsync(doppio, {{"mailboxIds/" + OJmapClient::Puntatore(inbox), true}});
  const std::string semplice = t.ImportaAsync(Mail("semplice"), inbox, {});

  p.GestioneAccount().Salva(a, std::string("testpass"));
  p.Sincronizzazione().SincronizzaAsync(a, {}, std::nullopt);
  // The streamed part is evaluated only when the assertion fails, which is when the optional holds
  // a value, so the dereference is sound.
  ASSERT_FALSE(p.StatoAccount().Problema("j1")) << *p.StatoAccount().Problema("j1");
  auto m = PerOggetto(p);
  ASSERT_EQ(m.size(), 5u);  // with the welcome message
  EXPECT_EQ(m["letto"].Flag, OMailFlags::Letto);
  EXPECT_EQ(m["letto"].Cartella, "testuser@localhost/INBOX");
  EXPECT_EQ(m["etichettato"].Flag, OMailFlags::Contrassegnato);
  EXPECT_EQ(m["etichettato"].Etichette, std::vector<std::string>{"lavoro"});
  EXPECT_EQ(m["doppio"].Cartella, "testuser@localhost/INBOX");  // the inbox comes first
  for (const auto& [oggetto, r] : m) EXPECT_NE(r.Uid, 0u) << oggetto;
  // Kept to prove that the next run, which finds changes, writes a different state.
  const auto stato1 = test::LeggiFile(p.Jmap().FileStatoJmap(a));
  EXPECT_FALSE(stato1.empty());
  auto cartelle = p.MappeRemote().Cartelle(a);
  // The folder map is keyed by the server's mailbox id, not by name, so `progetti` stays the right
  // key through the rename and until the mailbox is deleted.
  EXPECT_EQ(cartelle.Voci.at(progetti).Relativo, "testuser@localhost/INBOX/Progetti");
  EXPECT_EQ(OImapSync::InfoCartella(p.Archivio().PercorsoAssoluto("testuser@localhost/Sent")).Uso, "\\Sent");

  // Changes on the server: a flag, a move, a deletion, a new message.
  t.ParolaChiaveAsync(semplice, "$seen", true);
  t.ParolaChiaveAsync(letto, "$seen", false);
  t.SpostaAsync(etichettato, progetti);
  t.EliminaAsync(letto);
  const std::string nuovo = t.ImportaAsync(Mail("nuovo"), inbox, {"$answered"});
  // A local flag the server does not own survives.
  p.Archivio().ImpostaFlag(m["semplice"].Id, OMailFlags::Eliminato);
  p.Sincronizzazione().SincronizzaAsync(a, {}, std::nullopt);
  ASSERT_FALSE(p.StatoAccount().Problema("j1")) << *p.StatoAccount().Problema("j1");
  m = PerOggetto(p);
  // Five before, less "letto", plus "nuovo".
  EXPECT_EQ(m.size(), 5u);
  EXPECT_FALSE(m.count("letto"));
  EXPECT_EQ(m["semplice"].Flag, OMailFlags::Letto | OMailFlags::Eliminato);
  EXPECT_EQ(m["etichettato"].Cartella, "testuser@localhost/INBOX/Progetti");
  EXPECT_EQ(m["nuovo"].Flag, OMailFlags::Risposto);
  EXPECT_NE(test::LeggiFile(p.Jmap().FileStatoJmap(a)), stato1);

  // Renamed on the server: the old copy goes, and its mail comes back under the new name.
  t.RinominaCasellaAsync(progetti, "Progetti 2");
  p.Sincronizzazione().SincronizzaAsync(a, {}, std::nullopt);
  m = PerOggetto(p);
  EXPECT_EQ(m["etichettato"].Cartella, "testuser@localhost/INBOX/Progetti 2");
  EXPECT_EQ(m.size(), 5u);
  EXPECT_FALSE(std::filesystem::exists(p.Archivio().PercorsoAssoluto("testuser@localhost/INBOX") + "/Progetti"));

  // Deleted on the server with the mail only it held.
  t.EliminaCasellaAsync(progetti);
  p.Sincronizzazione().SincronizzaAsync(a, {}, std::nullopt);
  m = PerOggetto(p);
  EXPECT_FALSE(m.count("etichettato"));
  EXPECT_TRUE(m.count("doppio"));
  EXPECT_FALSE(p.MappeRemote().Cartelle(a).Voci.count(progetti));

  // A state the server cannot read fails the run: the state stays, nothing is removed.
  std::ofstream(p.Jmap().FileStatoJmap(a), std::ios::binary) << "  stato-ignoto \n";
  // Counts rows rather than subjects, so a message downloaded a second time would show up here
  // although PerOggetto would hide it.
  size_t righe = p.Archivio().Tabella().Tutti().size();
  p.Sincronizzazione().SincronizzaAsync(a, {}, std::nullopt);
  EXPECT_EQ(p.StatoAccount().Problema("j1"), "Il server ha risposto: JMAP: invalidArguments");
  EXPECT_EQ(p.Archivio().Tabella().Tutti().size(), righe);
  EXPECT_EQ(test::LeggiFile(p.Jmap().FileStatoJmap(a)), "  stato-ignoto \n");
  // Blanks alone count as no state: a full listing, nothing downloaded twice.
  std::ofstream(p.Jmap().FileStatoJmap(a), std::ios::binary) << " \n";
  p.Sincronizzazione().SincronizzaAsync(a, {}, std::nullopt);
  // The problem left by the failed run must also be cleared by a good one.
  EXPECT_FALSE(p.StatoAccount().Problema("j1"));
  EXPECT_EQ(p.Archivio().Tabella().Tutti().size(), righe);
  // Sending through the server's submission, and a draft stored on the server.
  const std::string mime =
      "From: testuser@localhost\r\nTo: b@example.test\r\nSubject: inviato\r\n"
      "Message-ID: <inviato@example.test>\r\n\r\nciao\r\n";
  p.Jmap().SpedisciJmapAsync(a, "testpass", "testuser@localhost", {"b@example.test"}, mime, {});
  std::string uscita;
  // The mail reaches the outbox some time after the call returns. The wait is at most 100 times 50
  // ms, 5 seconds; if nothing comes, `uscita` stays empty and the next check fails.
  for (int i = 0; i < 100 && uscita.empty(); ++i) {
    uscita = cyrus_.File("cyrus/outbox/0001.eml");
    if (uscita.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(uscita.find("X-Envelope-To: b@example.test\r\n"), std::string::npos) << uscita.substr(0, 300);
  try {
    p.Jmap().SpedisciJmapAsync(a, "sbagliata", "testuser@localhost", {"b@example.test"}, mime, {});
    // Reached only if nothing was thrown. Refusals come out as OSmtpException even over JMAP, with
    // SMTP codes: 535 for the sign-in, 554 for the sender below.
    ADD_FAILURE();
  } catch (const OSmtpException& e) {
    EXPECT_EQ(e.Codice(), 535);
    EXPECT_STREQ(e.what(), "Utente o password non corretti.");
  }
  try {
    // The message is unchanged and the password is right; the envelope sender alone differs from
    // the accepted call.
    p.Jmap().SpedisciJmapAsync(a, "testpass", "estraneo@example.test", {"b@example.test"}, mime, {});
    ADD_FAILURE();
  } catch (const OSmtpException& e) {
    EXPECT_EQ(e.Codice(), 554) << e.what();
  }
  uint32_t uid = p.Jmap().BozzaJmapAsync(a, "testpass", "From: testuser@localhost\r\nSubject: bozza\r\n\r\nt\r\n", {});
  ASSERT_NE(uid, 0u);
  // The map ties the archive's numeric uid to the server's email id. A uid of 0 means there is
  // none, which is also how BozzaJmapAsync reports failure.
  auto idBozza = p.MappeRemote().Mappa(a)->Id(uid);
  ASSERT_TRUE(idBozza);
  // Builds a second map from the file on disk, so the pair must have been written before any
  // synchronisation.
  EXPECT_EQ(VelMappeRemote::MappaRemota(p.MappeRemote().Mappa(a)->Percorso()).Id(uid), idBozza);  // saved at once
  EXPECT_EQ(p.Jmap().BozzaJmapAsync(a, "sbagliata", "Subject: b\r\n\r\nt\r\n", {}), 0u);
  p.Sincronizzazione().SincronizzaAsync(a, {}, std::nullopt);
  m = PerOggetto(p);
  // The synchronisation must recognise the draft through that map and keep its uid instead of
  // giving it a new one.
  EXPECT_EQ(m["bozza"].Uid, uid);
  EXPECT_EQ(m["bozza"].Flag, OMailFlags::Letto | OMailFlags::Bozza);
  EXPECT_EQ(m["bozza"].Cartella, "testuser@localhost/Drafts");
  EXPECT_EQ(m["inviato"].Cartella, "testuser@localhost/Sent");

  // Queued changes pushed to the server: keywords, a label, a move into a mailbox only the
  // archive has (created on the server first), a deletion for good.
  const std::string locale = p.Archivio().Cartella("testuser@localhost", {"INBOX", "Locale"});
  p.Operazioni().CambiaFlag({m["semplice"].Id}, OMailFlags::Contrassegnato, true, std::nullopt);
  p.Operazioni().CambiaFlag({m["semplice"].Id}, OMailFlags::Risposto, true, std::nullopt);
  p.EtichettePosta().Etichetta({m["semplice"].Id}, "progetto", true, "Progetto");
  ASSERT_EQ(p.Operazioni().Sposta({m["nuovo"].Id}, locale), 1);
  p.Operazioni().CambiaFlag({m["nuovo"].Id}, OMailFlags::Letto, true, std::nullopt);  // queued while it has no uid
  // The action carries the folder, uid and id itself, because the row is removed before the queue
  // is sent. `m` holds copies, so its "doppio" entry outlives the row.
  p.Archivio().Azioni().Aggiungi(OMailAzione{OMailTipoAzione::Elimina, m["doppio"].Cartella, m["doppio"].Uid,
                                             OMailFlags::Nessuno, std::nullopt, m["doppio"].Id});
  p.Archivio().RimuoviMail(m["doppio"].Id);
  p.Ascolto().InviaAzioniAsync({});
  EXPECT_EQ(p.Archivio().Azioni().Conteggio(), 0);
  std::map<std::string, OJmapEmail> perId;
  // Asks the server through the direct client, so the checks below do not depend on the engine's
  // own view.
  for (auto& e : t.TuttiAsync().first) perId[e.Id] = e;
  auto ha = [&](const std::string& id, const std::string& parola) {
    // operator[] adds an empty email for an unknown id, so `ha` answers false there but also makes
    // count() true. Do not pass `doppio` to it before its absence is checked.
    const auto& k = perId[id].ParoleChiave;
    return std::find(k.begin(), k.end(), parola) != k.end();
  };
  EXPECT_TRUE(ha(semplice, "$flagged"));
  EXPECT_TRUE(ha(semplice, "$answered"));
  EXPECT_TRUE(ha(semplice, "progetto"));
  EXPECT_TRUE(ha(nuovo, "$seen"));
  EXPECT_FALSE(perId.count(doppio));
  auto idLocale = p.MappeRemote().Cartelle(a).IdDi(locale);
  ASSERT_TRUE(idLocale);
  // Exactly one mailbox: the mail was moved, so the inbox must be gone from its list.
  EXPECT_EQ(perId[nuovo].Caselle, std::vector<std::string>{*idLocale});
  bool creata = false;
  // The new mailbox must be a child of the inbox called "Locale", not a top-level one with the
  // path as its name.
  for (const auto& c : t.CaselleAsync())
    if (c.Id == *idLocale) creata = c.Nome == "Locale" && c.PadreId == inbox;
  EXPECT_TRUE(creata);
  p.Sincronizzazione().SincronizzaAsync(a, {}, std::nullopt);
  ASSERT_FALSE(p.StatoAccount().Problema("j1")) << *p.StatoAccount().Problema("j1");
  m = PerOggetto(p);
  EXPECT_EQ(m["nuovo"].Cartella, locale);
  EXPECT_NE(m["nuovo"].Uid, 0u);
  EXPECT_FALSE(m.count("doppio"));
  EXPECT_EQ(m["semplice"].Etichette, std::vector<std::string>{"progetto"});

  auto righeLog = b.Righe();
  // This line comes from the checks at the start of the test and shows that they went through
  // JMAP.
  EXPECT_TRUE(std::any_of(righeLog.begin(), righeLog.end(), [](const std::string& r) {
    return r.find("verifica JMAP di testuser@localhost riuscita (") != std::string::npos;
  }));
  (void)nuovo;
}
