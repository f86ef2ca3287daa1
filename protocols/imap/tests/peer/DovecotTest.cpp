// The IMAP client against a real dovecot started by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>

#include "protocols/imap/OImap.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "protocols/net/ONet.h"

using namespace vel;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds a message whose bytes can be compared exactly with what the server returns. `corpo`
// counts characters before line ends are widened: with 100, the break at index 75 becomes CRLF and
// the body grows by one. The subject doubles as the Message-ID, so it should hold no blanks.
Bytes Messaggio(const std::string& oggetto, size_t corpo = 100) {
  std::string s = "From: a@example.test\r\nTo: b@example.test\r\nSubject: " + oggetto + "\r\nMessage-ID: <" + oggetto +
                  "@example.test>\r\n\r\n";
  for (size_t i = 0; i < corpo; ++i) s += (i % 76 == 75) ? '\n' : char('a' + i % 26);
  s += "\r\n";
  std::string crlf;
  for (size_t i = 0; i < s.size(); ++i) {
    // Lone line feeds gain a carriage return while the header's CRLF pairs stay as they are. Mail
    // lines end in CRLF, and a server that normalised them would break the byte and size
    // comparisons.
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) crlf += '\r';
    crlf += s[i];
  }
  return Bytes(crlf.begin(), crlf.end());
}

// Collects the client's protocol log so a test can check what was sent. The lock allows for calls
// from another thread. The callback holds a pointer to this object, so it has to outlive the
// logging or be unset first.
struct Traccia {
  std::mutex m;
  std::vector<std::string> righe;
  net::ORegistro Registro() {
    return [this](const std::string& r) {
      std::lock_guard lk(m);
      righe.push_back(r);
    };
  }
  std::string Tutto() {
    std::lock_guard lk(m);
    std::string s;
    for (auto& r : righe) s += r + "\n";
    return s;
  }
};

class ImapDovecot : public ::testing::Test {
 protected:
  // One server serves all tests of the suite, so mail and folders left by one test are visible to
  // the next; tests therefore use their own folders or accept a larger count. The extra user's
  // password holds a quote, a backslash and a non-ASCII letter.
  static void SetUpTestSuite() { d_ = new prova::Dovecot("EXTRA_USERS='ùtente:pà\"ss\\w'"); }
  static void TearDownTestSuite() { delete d_; }
  // A fatal failure in SetUp makes gtest skip the test body, so no test connects to ports that
  // were not opened.
  void SetUp() override { ASSERT_TRUE(d_->Pronto) << d_->Log(); }

  // Accepts exactly the certificate the test made, whatever its flags.
  net::OConvalida SoloQuello(unsigned* visti = nullptr) {
    auto atteso = net::OCertificato::DaPem(d_->CertificatoPem).Der;
    // The expected certificate is captured by value, while `visti` is a plain pointer that has to
    // stay valid for as long as the client may call back.
    return [atteso, visti](const net::OCertificato& c, const std::vector<net::OCertificato>&, unsigned errori) {
      if (visti) *visti = errori;
      // Without the emptiness check, a PEM that failed to load could match a certificate that is
      // empty as well.
      return !atteso.empty() && c.Der == atteso;
    };
  }
  // Returns a client already signed in. The callback is set before connecting because the
  // handshake consults it.
  std::unique_ptr<OImapClient> Accedi(OImapSicurezza s = OImapSicurezza::Nessuna) {
    auto c = std::make_unique<OImapClient>();
    c->ConvalidaCertificato = SoloQuello();
    c->ConnettiAsync("127.0.0.1", s == OImapSicurezza::Tls ? d_->Imaps : d_->Imap, s, {});
    c->LoginAsync("testuser", "testpass", {});
    return c;
  }
  static inline prova::Dovecot* d_ = nullptr;
};

}  // namespace

TEST_F(ImapDovecot, AccessoConCredenzialiQuotateEUtf8) {
  Traccia t;
  OImapClient c;
  c.Registro = t.Registro();
  c.ConnettiAsync("127.0.0.1", d_->Imap, OImapSicurezza::Nessuna, {});
  // The wrong password goes first on purpose: the login that follows on the same connection shows
  // that a refusal leaves it usable.
  try {
    c.LoginAsync("testuser", "sbagliata", {});
    FAIL();
  } catch (const OImapException& e) {
    EXPECT_NE(std::string(e.what()).find("il server ha risposto NO: [AUTHENTICATIONFAILED]"), std::string::npos)
        << e.what();
  }
  c.LoginAsync("testuser", "testpass", {});
  EXPECT_TRUE(c.Capacita().count("MOVE"));  // announced only after signing in
  c.LogoutAsync({});
  EXPECT_FALSE(c.Connesso());
  auto traccia = t.Tutto();
  // The log replaces the arguments of LOGIN as a whole, so neither the accepted nor the refused
  // password can appear.
  EXPECT_NE(traccia.find("C: A0001 LOGIN ***\n"), std::string::npos) << traccia;
  EXPECT_EQ(traccia.find("testpass"), std::string::npos);
  EXPECT_EQ(traccia.find("sbagliata"), std::string::npos);
  EXPECT_NE(traccia.find("LOGOUT"), std::string::npos);

  OImapClient u;
  Traccia tu;
  u.Registro = tu.Registro();
  u.ConnettiAsync("localhost", d_->Imap, OImapSicurezza::Nessuna, {});
  // Neither value fits a quoted string, so both go out as literals. That is a different sending
  // path, and the two searches below check that the log hides it too.
  u.LoginAsync("ùtente", "pà\"ss\\w", {});
  EXPECT_FALSE(u.ElencaAsync({}).empty());
  u.LogoutAsync({});
  EXPECT_EQ(tu.Tutto().find("pà"), std::string::npos);
  EXPECT_EQ(tu.Tutto().find("ùtente"), std::string::npos);
}

TEST_F(ImapDovecot, TlsImplicitoEStartTls) {
  // Without a callback the self-signed certificate is refused, with the chain flag only.
  OImapClient senza;
  try {
    senza.ConnettiAsync("localhost", d_->Imaps, OImapSicurezza::Tls, {});
    FAIL();
  } catch (const OTlsException& e) {
    EXPECT_EQ(e.Errori(), unsigned(net::RemoteCertificateChainErrors));
  }

  // Starts at a value that the handshake is not expected to report, so a callback that was not
  // called would fail the comparison below.
  unsigned visti = 99;
  OImapClient tls;
  tls.ConvalidaCertificato = SoloQuello(&visti);
  tls.ConnettiAsync("localhost", d_->Imaps, OImapSicurezza::Tls, {});
  EXPECT_EQ(visti, unsigned(net::RemoteCertificateChainErrors));
  tls.LoginAsync("testuser", "testpass", {});
  EXPECT_FALSE(tls.ElencaAsync({}).empty());
  tls.LogoutAsync({});

  // With StartTls a greeting that lists STARTTLS is not asked CAPABILITY before the upgrade.
  Traccia t;
  OImapClient st;
  st.Registro = t.Registro();
  st.ConvalidaCertificato = SoloQuello();
  st.ConnettiAsync("127.0.0.1", d_->Imap, OImapSicurezza::StartTls, {});
  EXPECT_FALSE(st.Capacita().count("STARTTLS"));  // the list after the upgrade
  st.LoginAsync("testuser", "testpass", {});
  st.LogoutAsync({});
  std::vector<std::string> inviate;
  for (auto& r : t.righe)
    if (r.rfind("C: ", 0) == 0) inviate.push_back(r);
  // Capabilities heard before the upgrade no longer count, so the client asks again once TLS is
  // up. The tag counter runs on across the upgrade, which is why STARTTLS, CAPABILITY and LOGIN
  // carry 1, 2 and 3.
  ASSERT_GE(inviate.size(), 3u);
  EXPECT_EQ(inviate[0], "C: A0001 STARTTLS");
  EXPECT_EQ(inviate[1], "C: A0002 CAPABILITY");
  EXPECT_EQ(inviate[2], "C: A0003 LOGIN ***");

  // An unknown security value is TLS, never plain text.
  OImapClient ignota;
  ignota.ConvalidaCertificato = SoloQuello();
  // The plain port answers with a readable greeting instead of a handshake, so a client that
  // insists on TLS has to fail. The same object then connects to the TLS port, which shows that a
  // failed attempt does not use it up.
  EXPECT_ANY_THROW(ignota.ConnettiAsync("127.0.0.1", d_->Imap, OImapSicurezza(7), {}));
  ignota.ConnettiAsync("127.0.0.1", d_->Imaps, OImapSicurezza(7), {});
  EXPECT_TRUE(ignota.Connesso());
}

TEST_F(ImapDovecot, CartelleElencoSelezioneEStato) {
  auto c = Accedi();
  c->CreaCartellaAsync("Più", {});
  c->CreaCartellaAsync("Più/Sotto & co", {});
  auto elenco = c->ElencaAsync({});
  // Gives a pointer into `elenco`, or null when the name is absent; it holds as long as the list
  // is not changed.
  auto trova = [&](const std::string& nome) -> const OImapCartella* {
    for (auto& x : elenco)
      if (x.Nome == nome) return &x;
    return nullptr;
  };
  ASSERT_TRUE(trova("Sent"));
  EXPECT_EQ(trova("Sent")->UsoSpeciale(), "\\Sent");
  EXPECT_EQ(trova("Trash")->UsoSpeciale(), "\\Trash");
  EXPECT_FALSE(trova("INBOX")->UsoSpeciale());
  ASSERT_TRUE(trova("Più/Sotto & co")) << "created name listed decoded";
  EXPECT_EQ(trova("Più/Sotto & co")->Livelli(), (std::vector<std::string>{"Più", "Sotto & co"}));
  EXPECT_EQ(trova("Più/Sotto & co")->Delimitatore, "/");

  c->RinominaCartellaAsync("Più/Sotto & co", "Più/Rinominata", {});
  c->EliminaCartellaAsync("Più/Rinominata", {});
  // The folder is already gone, so the server's refusal has to surface as an exception and not
  // pass as success.
  EXPECT_THROW(c->EliminaCartellaAsync("Più/Rinominata", {}), OImapException);

  c->AggiungiMessaggioAsync("INBOX", Messaggio("stato"), OMailFlags::Nessuno, {});
  auto sel = c->SelezionaAsync("INBOX", false, {});
  EXPECT_GT(sel.Validita, 0u);
  EXPECT_GT(sel.UidNext, 0u);
  EXPECT_GT(sel.ModSeq, 0u);  // CONDSTORE was asked for
  // A lower bound, because other tests of the suite also leave mail in INBOX.
  EXPECT_GE(sel.Esistenti, 1);
  EXPECT_FALSE(sel.SolaLettura);
  EXPECT_EQ(c->Selezionata(), sel);
  // Passing true opens the folder read-only, and it replaces INBOX as the selected one.
  auto esa = c->SelezionaAsync("Sent", true, {});
  EXPECT_TRUE(esa.SolaLettura);
  EXPECT_EQ(esa.Esistenti, 0);

  auto stato = c->StatoCartelleAsync({"INBOX", "Manca", "Sent", "Più"}, {});
  ASSERT_EQ(stato.size(), 3u);  // the missing folder is refused, the burst goes on
  EXPECT_EQ(stato["INBOX"].Esistenti, sel.Esistenti);
  EXPECT_EQ(stato["INBOX"].Validita, sel.Validita);
  EXPECT_GT(stato["INBOX"].ModSeq, 0u);
  EXPECT_TRUE(stato.count("Più"));
  EXPECT_EQ(c->Selezionata()->Nome, "Sent");  // STATUS leaves the open folder alone
  c->LogoutAsync({});
}

TEST_F(ImapDovecot, MessaggiAggiuntiScaricatiContrassegnatiSpostati) {
  auto c = Accedi(OImapSicurezza::Tls);
  c->CreaCartellaAsync("Prove", {});
  std::vector<Bytes> corpi = {Messaggio("uno", 10), Messaggio("due", 70000), Messaggio("tre", 300)};
  std::vector<uint32_t> uid;
  for (auto& b : corpi) uid.push_back(c->AggiungiMessaggioAsync("Prove", b, OMailFlags::Letto, {}));
  // UIDs rise by one here because nobody else writes to this folder. The values come from the
  // server's reply to each append.
  EXPECT_TRUE(uid[0] > 0 && uid[1] == uid[0] + 1 && uid[2] == uid[1] + 1);

  c->SelezionaAsync("Prove", false, {});
  EXPECT_EQ(c->CercaUidAsync("ALL", {}), uid);
  // Asked out of order and with a UID that does not exist: the result is sorted by UID and leaves
  // the missing one out without an error.
  auto m = c->ScaricaAsync({uid[2], uid[0], uid[1], 999999}, true, {});
  ASSERT_EQ(m.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m[i].Uid, uid[i]);
    EXPECT_EQ(*m[i].Dati, corpi[i]);
    EXPECT_EQ(m[i].Dimensione, int64_t(corpi[i].size()));
    EXPECT_EQ(m[i].Flag, OMailFlags::Letto);
  }
  auto solo = c->ScaricaAsync({uid[0]}, false, {});
  ASSERT_EQ(solo.size(), 1u);
  EXPECT_FALSE(solo[0].Dati);

  // Read before the changes below, so that it marks the point from which they count.
  uint64_t modseq = c->SelezionaAsync("Prove", false, {}).ModSeq;
  // True adds the flags and false removes them. The second message starts as Letto, gains two
  // flags, loses Letto and gains a label, which is the state compared further down.
  c->ImpostaFlagAsync({uid[0], uid[1]}, OMailFlags::Contrassegnato | OMailFlags::Risposto, true, {});
  c->ImpostaFlagAsync({uid[1]}, OMailFlags::Letto, false, {});
  c->ImpostaEtichettaAsync({uid[1]}, "Lavoro", true, {});
  // The client rejects a keyword with a blank by itself; a refusal by the server would have been
  // an OImapException.
  EXPECT_THROW(c->ImpostaEtichettaAsync({uid[1]}, "non valida", true, {}), std::invalid_argument);
  auto cambiati = c->StatoMessaggiAsync(OImapClient::InsiemeUid(uid), modseq, {});
  ASSERT_EQ(cambiati.size(), 2u);  // only what changed since the modification sequence
  EXPECT_EQ(cambiati[uid[0]].Flag, OMailFlags::Letto | OMailFlags::Contrassegnato | OMailFlags::Risposto);
  EXPECT_EQ(cambiati[uid[1]], (OImapStatoMessaggio{OMailFlags::Contrassegnato | OMailFlags::Risposto, {"Lavoro"}, {}}));
  // A modification sequence of 0 sets no lower limit, so the untouched third message is listed as
  // well.
  EXPECT_EQ(c->StatoMessaggiAsync("1:*", 0, {}).size(), 3u);

  // The map leads from each UID in the old folder to the one given in the new folder, since a UID
  // means nothing outside its own folder. The fetch from Trash relies on it.
  auto mappa = c->SpostaAsync({uid[0], uid[2]}, "Trash", {});
  ASSERT_EQ(mappa.size(), 2u);
  EXPECT_EQ(c->CercaUidAsync("ALL", {}), (std::vector<uint32_t>{uid[1]}));
  c->CancellaDefinitivoAsync({uid[1]}, {});
  EXPECT_TRUE(c->CercaUidAsync("ALL", {}).empty());

  c->SelezionaAsync("Trash", false, {});
  auto spostati = c->ScaricaAsync({mappa[uid[0]], mappa[uid[2]]}, true, {});
  ASSERT_EQ(spostati.size(), 2u);
  EXPECT_EQ(*spostati[0].Dati, corpi[0]);
  EXPECT_EQ(*spostati[1].Dati, corpi[2]);
  c->LogoutAsync({});
}

// Fetches sent ahead of their answers, over plain text and TLS: each set is handed over once, in
// the order asked, with exactly its own messages whole (bodies larger than a read and tiny ones, a
// uid the folder lacks, an empty set); a receiver that fails, or a refused fetch, stops the rest
// and the connection is still in step for the next command.
TEST_F(ImapDovecot, FetchInFilaConsegnaOgniInsiemeInteroENellOrdine) {
  const std::vector<size_t> corpi = {10, 200'000, 300, 1'500'000, 65'536, 40, 70'000, 5, 900'000};
  // Keyed by UID, and the appends receive rising UIDs, so walking the map yields the messages in
  // the order of `corpi`: uid[3] is the one of 1.5 million characters.
  std::map<uint32_t, Bytes> inviati;
  {
    auto c = Accedi();
    c->CreaCartellaAsync("Fila", {});
    for (size_t i = 0; i < corpi.size(); ++i) {
      Bytes m = Messaggio("fila" + std::to_string(i), corpi[i]);
      inviati[c->AggiungiMessaggioAsync("Fila", m, OMailFlags::Nessuno, {})] = m;
    }
  }
  ASSERT_EQ(inviati.size(), corpi.size());
  std::vector<uint32_t> uid;
  for (const auto& [u, m] : inviati) uid.push_back(u);
  // Above the highest UID in use, so the server has nothing to return for it.
  const uint32_t assente = uid.back() + 50;
  const std::vector<std::vector<uint32_t>> insiemi = {
      {uid[1], uid[0]}, {uid[2]}, {uid[3], uid[4], assente}, {}, {uid[5], uid[6], uid[7], uid[8]}};

  for (auto sicurezza : {OImapSicurezza::Nessuna, OImapSicurezza::Tls})
    for (size_t inVolo : {size_t(1), size_t(2), size_t(5)}) {
      SCOPED_TRACE((sicurezza == OImapSicurezza::Tls ? "TLS, " : "in chiaro, ") + std::to_string(inVolo) + " in volo");
      auto c = Accedi(sicurezza);
      c->SelezionaAsync("Fila", true, {});
      std::vector<size_t> ordine;
      c->ScaricaInFilaAsync(insiemi, true, inVolo,
                            [&](size_t i, std::vector<OImapMessaggio>& messaggi) {
                              ordine.push_back(i);
                              std::vector<uint32_t> attesi;
                              for (uint32_t u : insiemi[i])
                                if (u != assente) attesi.push_back(u);
                              // Messages within a set arrive by UID and not as requested: the
                              // first set asks for uid[1] before uid[0].
                              std::sort(attesi.begin(), attesi.end());
                              std::vector<uint32_t> arrivati;
                              for (const auto& m : messaggi) {
                                arrivati.push_back(m.Uid);
                                ASSERT_TRUE(m.Dati) << m.Uid;
                                EXPECT_EQ(*m.Dati, inviati[m.Uid]) << m.Uid;
                              }
                              EXPECT_EQ(arrivati, attesi) << "insieme " << i;
                            },
                            {});
      // Index 3 is the empty set, which is still announced, so a caller can count on one call per
      // set.
      EXPECT_EQ(ordine, (std::vector<size_t>{0, 1, 2, 3, 4}));

      // The receiver fails on the second set: nothing after it is handed over, its failure
      // reaches the caller, and the answers still due are not taken for the next command's.
      ordine.clear();
      EXPECT_THROW(c->ScaricaInFilaAsync(insiemi, true, inVolo,
                                         [&](size_t i, std::vector<OImapMessaggio>&) {
                                           ordine.push_back(i);
                                           if (i == 1) throw std::runtime_error("disco pieno");
                                         },
                                         {}),
                   std::runtime_error);
      EXPECT_EQ(ordine, (std::vector<size_t>{0, 1}));
      ASSERT_TRUE(c->Connesso());
      Traccia t;
      c->Registro = t.Registro();
      // The log starts after the failed download. A FETCH line in it would mean that late answers
      // were still being read, so they have to be consumed before the exception reaches the
      // caller.
      EXPECT_EQ(c->CercaUidAsync("ALL", {}), uid);
      EXPECT_EQ(t.Tutto().find("FETCH"), std::string::npos) << t.Tutto();
      // `t` ends with this round, before `c` does, so the callback has to go first or it would
      // point to a dead object.
      c->Registro = nullptr;
      auto dopo = c->ScaricaAsync({uid[3]}, true, {});
      ASSERT_EQ(dopo.size(), 1u);
      EXPECT_EQ(dopo[0].Uid, uid[3]);
      EXPECT_EQ(*dopo[0].Dati, inviati[uid[3]]);
    }

  // No folder open: the server refuses every fetch; nothing is handed over and the connection
  // goes on.
  auto c = Accedi();
  int chiamate = 0;
  EXPECT_THROW(c->ScaricaInFilaAsync(insiemi, true, 3, [&](size_t, std::vector<OImapMessaggio>&) { ++chiamate; }, {}),
               OImapException);
  // Not even the empty set is announced, although it needs no answer: it comes after sets that
  // were refused.
  EXPECT_EQ(chiamate, 0);
  EXPECT_EQ(c->SelezionaAsync("Fila", true, {}).Esistenti, int32_t(corpi.size()));
}

TEST_F(ImapDovecot, IdleSvegliatoDaUnAppendDaUnAltraConnessione) {
  auto a = Accedi();
  a->SelezionaAsync("INBOX", true, {});
  auto b = Accedi();
  // IdleAsync blocks its caller, so it runs on a thread of its own while the second client
  // appends.
  auto fut = std::async(std::launch::async, [&] { return a->IdleAsync(20s, {}); });
  // Gives IDLE time to start, so that the append arrives as a notification during it.
  std::this_thread::sleep_for(300ms);
  b->AggiungiMessaggioAsync("INBOX", Messaggio("idle"), OMailFlags::Nessuno, {});
  // The wait is shorter than the 20 seconds of IDLE, so an IDLE that merely ran out could not pass
  // for one that was woken.
  ASSERT_EQ(fut.wait_for(15s), std::future_status::ready);
  EXPECT_EQ(fut.get(), OImapFineIdle::Novita);
  EXPECT_TRUE(a->EventiIdle().count("EXISTS"));
  // The client is usable again at once, and a short IDLE with no news times out.
  EXPECT_EQ(a->IdleAsync(200ms, {}), OImapFineIdle::Scaduto);
  std::stop_source stop;
  auto annullato = std::async(std::launch::async, [&] { return a->IdleAsync(20s, stop.get_token()); });
  std::this_thread::sleep_for(200ms);
  stop.request_stop();
  // A stop request ends IDLE with a result and not an exception, and the search below shows that
  // the connection still answers in step.
  EXPECT_EQ(annullato.get(), OImapFineIdle::Annullato);
  EXPECT_FALSE(a->CercaUidAsync("ALL", {}).empty());
  a->LogoutAsync({});
  b->LogoutAsync({});
}

// Extensions switched off: the client falls back to the plain commands.
class ImapDovecotRidotto : public ImapDovecot {
 protected:
  // Hides the base version, and gtest calls this one for the derived suite. Both store into the
  // same static `d_`, which works because suites run one after the other and each deletes its own
  // server.
  static void SetUpTestSuite() {
    d_ = new prova::Dovecot("IMAP_CAPABILITY='IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ NAMESPACE'");
  }
  static void TearDownTestSuite() { delete d_; }
};

TEST_F(ImapDovecotRidotto, SenzaMoveUidplusCondstoreSpecialUse) {
  Traccia t;
  auto c = std::make_unique<OImapClient>();
  c->Registro = t.Registro();
  c->ConnettiAsync("127.0.0.1", d_->Imap, OImapSicurezza::Nessuna, {});
  c->LoginAsync("testuser", "testpass", {});
  ASSERT_FALSE(c->Capacita().count("MOVE")) << t.Tutto();
  ASSERT_FALSE(c->Capacita().count("UIDPLUS"));
  EXPECT_FALSE(c->CondStore());

  auto elenco = c->ElencaAsync({});
  EXPECT_FALSE(elenco.empty());
  // The extended listing is requested only from a server that announces it; a plain LIST has to do
  // here.
  EXPECT_EQ(t.Tutto().find("RETURN (SPECIAL-USE)"), std::string::npos);

  std::vector<uint32_t> uid;
  for (auto n : {"tieni", "sposta", "cancellato-da-altri"})
    uid.push_back(c->AggiungiMessaggioAsync("INBOX", Messaggio(n), OMailFlags::Nessuno, {}));
  auto sel = c->SelezionaAsync("INBOX", false, {});
  EXPECT_EQ(sel.ModSeq, 0u);
  EXPECT_EQ(t.Tutto().find("(CONDSTORE)"), std::string::npos);
  // Replaces the values collected above. The server is new and the folder held nothing else, so
  // ascending UIDs follow the order of the appends: keep, move, and the one marked by another
  // client.
  uid = c->CercaUidAsync("ALL", {});  // without UIDPLUS there is no APPENDUID
  ASSERT_EQ(uid.size(), 3u);

  // Another client has marked a message \Deleted without expunging it yet.
  auto altro = Accedi();
  altro->SelezionaAsync("INBOX", false, {});
  // Sent as a raw command because the client's own flag names do not include \Deleted.
  altro->InviaAsync({std::string("UID"), std::string("STORE"), std::to_string(uid[2]), std::string("+FLAGS.SILENT"),
                     std::string("(\\Deleted)")},
                    {});
  altro->LogoutAsync({});

  // Without MOVE a move becomes COPY, a \Deleted mark and EXPUNGE. A plain EXPUNGE removes every
  // message marked \Deleted, including those marked by others, so their marks have to come off
  // before it and go back on after it.
  c->SpostaAsync({uid[1]}, "Trash", {});
  auto traccia = t.Tutto();
  EXPECT_NE(traccia.find(" UID COPY " + std::to_string(uid[1]) + " \"Trash\""), std::string::npos);
  EXPECT_NE(traccia.find(" EXPUNGE\n"), std::string::npos);
  // UID EXPUNGE, which could name the one message, belongs to UIDPLUS and is not available here.
  EXPECT_EQ(traccia.find("UID EXPUNGE"), std::string::npos);
  // Ours is gone; the other client's message is still there and still marked.
  EXPECT_EQ(c->CercaUidAsync("ALL", {}), (std::vector<uint32_t>{uid[0], uid[2]}));
  auto stato = c->StatoMessaggiAsync(std::to_string(uid[2]), 0, {});
  EXPECT_EQ(stato[uid[2]].Flag, OMailFlags::Eliminato);

  auto s = c->StatoCartelleAsync({"INBOX", "Trash"}, {});
  EXPECT_EQ(s["Trash"].Esistenti, 1);
  EXPECT_EQ(s["INBOX"].ModSeq, 0u);
  c->LogoutAsync({});
}

// A certificate made for another name.
class ImapDovecotAltroNome : public ImapDovecot {
 protected:
  // The certificate names altro.test while the tests connect to localhost, so the name check fails
  // on top of the unknown issuer.
  static void SetUpTestSuite() { d_ = new prova::Dovecot("CERT_SAN='DNS:altro.test'"); }
  static void TearDownTestSuite() { delete d_; }
};

TEST_F(ImapDovecotAltroNome, NomeDiversoRifiutatoSenzaCallback) {
  OImapClient c;
  try {
    c.ConnettiAsync("localhost", d_->Imaps, OImapSicurezza::Tls, {});
    FAIL();
  } catch (const OTlsException& e) {
    // The two flags are tested separately: both reasons have to be reported together, and the
    // first one found may not hide the other.
    EXPECT_TRUE(e.Errori() & net::RemoteCertificateNameMismatch);
    EXPECT_TRUE(e.Errori() & net::RemoteCertificateChainErrors);
  }
  unsigned visti = 0;
  OImapClient s;
  // A callback has the last word: it is told both errors and accepts the certificate, and the
  // connection goes on. This time the handshake comes from STARTTLS, so that path has to check the
  // name as well.
  s.ConvalidaCertificato = SoloQuello(&visti);
  s.ConnettiAsync("localhost", d_->Imap, OImapSicurezza::StartTls, {});
  EXPECT_EQ(visti, unsigned(net::RemoteCertificateNameMismatch | net::RemoteCertificateChainErrors));
  s.LoginAsync("testuser", "testpass", {});
  s.LogoutAsync({});
}
