// The chat view over real engines and servers: IRC on ngircd and XMPP on prosody with a probe
// client as the other person, and the mail chat over a throwaway archive sending into aiosmtpd.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <thread>

#include "chat/irc/VelIrc.h"
#include "chat/tests/Banco.h"
#include "chat/xmpp/OXmppClient.h"
#include "chat/xmpp/VelXmpp.h"
#include "core/VelWorker.h"
#include "engine/tests/peer/Spedizione.h"
#include "tests/peers/Peer.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/views/ChatVista.h"

using namespace vel;
using namespace vel::ui;
using namespace std::chrono_literals;

namespace {

// Polls f about every 10 ms and runs the event loop in between, because the test occupies the
// interface thread and results posted to it would otherwise never arrive. The last call after the
// deadline gives a condition that came true during the final sleep its chance, and makes sure f
// runs at least once even with a zero time.
bool Entro(std::chrono::milliseconds t, const std::function<bool()>& f) {
  for (auto fine = std::chrono::steady_clock::now() + t; std::chrono::steady_clock::now() < fine;) {
    if (f()) return true;
    QApplication::processEvents();
    std::this_thread::sleep_for(10ms);
  }
  return f();
}

// The pointer goes into the view's own list and is good only until that list is next rebuilt. For
// this reason the polls below look the chat up again on each pass and don't keep the result.
const VelChat* Trova(const ChatVista& v, const std::string& chiave) {
  for (const auto& c : v.Mostrate())
    if (c.Chiave == chiave) return &c;
  return nullptr;
}

// The server is held by pointer so that the test can take it down halfway. The same password is
// given to the server's script, to the engine and to the probe.
struct IrcVista : ::testing::Test {
  static constexpr const char* kPassword = "segreto-irc-42";
  prova::BancoChat b;
  std::unique_ptr<prova::Peer> peer =
      std::make_unique<prova::Peer>("ngircd.sh", std::initializer_list<const char*>{"IRC_PORT", "IRCS_PORT"},
                                    std::string("IRC_PASSWORD=") + kPassword);
  VelWorker worker;
  VelFontiChat fonti;

  void SetUp() override { ASSERT_TRUE(peer->Pronto) << peer->Log(); }
  // Runs after the test body, so the view, a local there, is already gone when the worker stops.
  void TearDown() override { worker.Dispose(); }

  // A second client that plays the other person, joined to the same server under its own nick. It
  // talks to the server directly, without the view or the engine under test.
  std::unique_ptr<OIrcClient> Sonda(const std::string& nick) {
    auto c = std::make_unique<OIrcClient>();
    c->Timeout = 10s;
    c->ConnettiAsync("127.0.0.1", peer->Porta("IRC_PORT"), 2, {});
    c->AccediAsync(nick, "", std::string(kPassword), "", std::nullopt, {});
    return c;
  }
  // Reads and drops messages until one satisfies cerca. The guard thread asks the read to stop
  // after 10 s, so a message that never comes can't hang the test. s is declared before guardia
  // because the thread refers to it; on return guardia is destroyed first, which cancels its wait
  // and joins it. Qt events are not handled meanwhile.
  static OIrcMessaggio LeggiFino(OIrcClient& c, const std::function<bool(const OIrcMessaggio&)>& cerca) {
    std::stop_source s;
    std::jthread guardia([&](std::stop_token st) {
      if (AttendiDavvero(10s, st)) s.request_stop();
    });
    for (;;) {
      auto m = c.LeggiAsync(s.get_token());
      if (cerca(m)) return m;
    }
  }
};

TEST_F(IrcVista, MessaggioBadgeRispostaEServerFermo) {
  auto irc = std::make_shared<VelIrc>(b.dir / "irc", b.segreti);
  VelServerIrc s;
  s.Host = std::string("127.0.0.1");
  s.Porta = peer->Porta("IRC_PORT");
  s.Tls = false;
  s.Nick = "velmaris";
  s.Canali = std::vector<std::string>{"#test"};
  const std::string id = s.Id.value_or("");
  // An empty result means success; otherwise the optional holds the error text, which the
  // assertion prints.
  ASSERT_EQ(irc->SalvaServerAsync(s, std::string(kPassword), {}), std::nullopt);
  // Saving does not by itself mean being connected, so the test waits for the state before the
  // source is given to the view.
  ASSERT_TRUE(Entro(10s, [&] { return irc->Stato(id).Collegato; }));
  fonti.Registra(irc);

  ChatVista v({}, worker, &fonti);
  v.resize(1000, 700);
  v.show();
  auto sonda = Sonda("sonda");
  sonda->EntraAsync("#test", std::nullopt, {});
  // In IRC 366 ends the list of names sent after a join, so from here on the probe is in the
  // channel and may write to it.
  LeggiFino(*sonda, [](auto& m) { return m.Comando == "366"; });
  sonda->ScriviAsync("#test", "ciao dalla sonda", {});

  // The engine's change reaches the view through the debounce: badge and preview.
  const std::string chiave = "irc|" + id + "|#test";
  ASSERT_TRUE(Entro(10s, [&] {
    const VelChat* c = Trova(v, chiave);
    return c && c->DaLeggere == 1 && c->Anteprima.find("ciao dalla sonda") != std::string::npos;
  }));
  ASSERT_TRUE(v.Scegli(chiave));
  // Both conditions matter: the message must be on screen, and keys typed into a composer that is
  // still disabled would be lost.
  ASSERT_TRUE(Entro(5s, [&] { return !v.VociMostrate().empty() && v.Composer()->isEnabled(); }));
  EXPECT_EQ(v.VociMostrate().back().Fumetto.Testo, "ciao dalla sonda");
  // Marked read: the next reload brings the badge down.
  ASSERT_TRUE(Entro(5s, [&] {
    const VelChat* c = Trova(v, chiave);
    return c && c->DaLeggere == 0;
  }));

  v.Composer()->setFocus();
  QTest::keyClicks(v.Composer(), "risposta dal programma");
  QTest::keyClick(v.Composer(), Qt::Key_Return);
  // IRC servers do not send a client its own channel messages back, so the first PRIVMSG the probe
  // reads is the one typed in the view.
  EXPECT_EQ(LeggiFino(*sonda, [](auto& m) { return m.Comando == "PRIVMSG"; }).Ultimo(), "risposta dal programma");
  // The sent text must also come back into the view as the last bubble, marked as the user's own.
  ASSERT_TRUE(Entro(5s, [&] {
    return !v.VociMostrate().empty() && v.VociMostrate().back().Fumetto.Testo == "risposta dal programma" &&
           v.VociMostrate().back().Fumetto.Mio;
  }));

  // The server goes: the engine's sentence shows and the text comes back.
  sonda.reset();
  peer.reset();
  // The engine has to notice the loss first, or the next message could still be handed to the dead
  // connection.
  ASSERT_TRUE(Entro(10s, [&] { return !irc->Stato(id).Collegato; }));
  // The button is enabled again once the earlier send is over; typing sooner would mix the two.
  ASSERT_TRUE(Entro(5s, [&] { return v.PulsanteInvia()->isEnabled(); }));
  QTest::keyClicks(v.Composer(), "non arriva");
  QTest::keyClick(v.Composer(), Qt::Key_Return);
  ASSERT_TRUE(Entro(5s, [&] { return !v.StatoTesto().isEmpty(); }));
  EXPECT_EQ(v.Composer()->toPlainText(), "non arriva");
  // fonti still holds a share of the engine, so the end of the test body would not destroy it; it
  // is stopped explicitly.
  irc->Dispose();
}

struct XmppVista : ::testing::Test {
  prova::BancoChat b;
  prova::Peer peer{"prosody.sh", {"XMPP_PORT", "XMPPS_PORT"}};
  // Read from the folder of the running server, so peer must stay declared before it: members are
  // built in order of declaration.
  std::string pem = test::LeggiFile(peer.Cartella() + "/prosody/cert.pem");
  VelWorker worker;
  VelFontiChat fonti;
  void SetUp() override { ASSERT_TRUE(peer.Pronto) << peer.Log(); }
  void TearDown() override { worker.Dispose(); }
};

TEST_F(XmppVista, MessaggioDaUnaPersonaERisposta) {
  auto xmpp = std::make_shared<VelXmpp>(b.dir / "xmpp", b.segreti);
  // The test server's certificate is its own, so the check is built from that very file. It has to
  // be in place before the account is saved, because saving is what leads to the connection.
  xmpp->ConvalidaCertificato = prova::SoloCertificato(pem);
  VelAccountXmpp a;
  a.Jid = std::string("testuser@localhost");
  a.Server = std::string("127.0.0.1");
  a.Porta = peer.Porta("XMPP_PORT");
  const std::string id = a.Id.value_or("");
  ASSERT_EQ(xmpp->SalvaAccountAsync(a, std::string("testpass"), {}), std::nullopt);
  ASSERT_TRUE(Entro(10s, [&] { return xmpp->Stato(id).Collegato; }));
  fonti.Registra(xmpp);

  ChatVista v({}, worker, &fonti);
  v.resize(1000, 700);
  v.show();
  OXmppClient sonda;
  sonda.Timeout = 20s;
  // The probe connects to the same server and needs the same check, set before it connects.
  sonda.ConvalidaCertificato = prova::SoloCertificato(pem);
  sonda.ConnettiAsync("otheruser@localhost", "otherpass", "127.0.0.1", peer.Porta("XMPP_PORT"), false, "sonda", {});
  sonda.ScriviAsync("testuser@localhost", "ciao via xmpp", false, {});

  // The last part is the address without the probe's resource "sonda", so the chat belongs to the
  // person and not to one device.
  const std::string chiave = "xmpp|" + id + "|otheruser@localhost";
  ASSERT_TRUE(Entro(10s, [&] {
    const VelChat* c = Trova(v, chiave);
    return c && c->DaLeggere == 1 && c->Anteprima.find("ciao via xmpp") != std::string::npos;
  }));
  ASSERT_TRUE(v.Scegli(chiave));
  ASSERT_TRUE(Entro(5s, [&] { return !v.VociMostrate().empty() && v.Composer()->isEnabled(); }));
  EXPECT_EQ(v.VociMostrate().back().Fumetto.Testo, "ciao via xmpp");
  // A received message must not be taken for the user's own, which is what the later check on the
  // reply relies on to tell them apart.
  EXPECT_FALSE(v.VociMostrate().back().Fumetto.Mio);
  ASSERT_TRUE(Entro(5s, [&] {
    const VelChat* c = Trova(v, chiave);
    return c && c->DaLeggere == 0;
  }));

  // Shift+Enter breaks the line, Enter sends both lines to the person.
  v.Composer()->setFocus();
  QTest::keyClicks(v.Composer(), "prima riga");
  QTest::keyClick(v.Composer(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(v.Composer(), "seconda");
  QTest::keyClick(v.Composer(), Qt::Key_Return);
  // The same 10 s guard as in LeggiFino: it ends the read if the reply never arrives.
  std::stop_source s;
  std::jthread guardia([&](std::stop_token st) {
    if (AttendiDavvero(10s, st)) s.request_stop();
  });
  OXmppMessaggio m;
  // Messages without a text are skipped, since XMPP also sends stanzas that carry no body, until
  // the written one comes.
  do m = sonda.LeggiAsync(s.get_token());
  while (m.Testo.empty());
  EXPECT_EQ(m.Testo, "prima riga\nseconda");
  ASSERT_TRUE(Entro(5s, [&] {
    return !v.VociMostrate().empty() && v.VociMostrate().back().Fumetto.Mio &&
           v.VociMostrate().back().Fumetto.Testo == "prima riga\nseconda";
  }));
  // After a successful send the composer is empty; compare the failed send over IRC, where the
  // text returns.
  EXPECT_TRUE(v.Composer()->toPlainText().isEmpty());
  sonda.EsciDalServerAsync({});
  xmpp->Dispose();
}

// The archive, the account and the receiving mail server come from the base fixture; this one adds
// the worker and helpers for the view.
struct MailChatVista : prova::Spedizione {
  VelWorker worker;
  void TearDown() override { worker.Dispose(); }
  // Builds a shared pointer with an empty owner: it points at b.posta but neither counts
  // references nor deletes it. The fixture stays the owner, so nothing may keep this pointer
  // beyond the fixture's life.
  std::shared_ptr<VelPosta> Posta() { return std::shared_ptr<VelPosta>(std::shared_ptr<void>{}, b.posta.get()); }
  // The newest dialog of the window, answered.
  static bool Rispondi(QWidget* finestra, const QString& testo) {
    VelDialogo* d = nullptr;
    if (!Entro(5s, [&] {
          auto l = finestra->findChildren<VelDialogo*>();
          for (auto* x : l)
            if (x->isVisible()) d = x;
          return d != nullptr;
        }))
      return false;
    auto* campo = d->findChild<QLineEdit*>();
    if (!campo) return false;
    QTest::keyClicks(campo, testo);
    QTest::keyClick(campo, Qt::Key_Return);
    return Entro(5s, [&] { return !d->isVisible(); });
  }
};

TEST_F(MailChatVista, NuovaChatDiGruppoInviaEAllegatoPericoloso) {
  VelPosta& p = *b.posta;
  // An arriving chat message with a launcher attached.
  p.Archivio().Salva("testuser@prova.test", {"INBOX"},
                     "From: Anna <anna@x.example>\r\nTo: testuser@prova.test\r\nChat-Version: 1.0\r\n"
                     "Message-ID: <a1@x>\r\nDate: 1 Mar 2030 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                     "guarda\r\n--b\r\nContent-Type: application/octet-stream\r\n"
                     "Content-Disposition: attachment; filename=\"avvia.desktop\"\r\n\r\n[Desktop Entry]\r\n--b--\r\n",
                     0, OMailFlags::Nessuno, false, {});
  QWidget finestra;
  // The window owns the view and deletes it. No chat sources are passed, so the list holds mail
  // chats alone.
  auto* v = new ChatVista(ChatVista::Parti::Di(Posta()), worker, nullptr, &finestra);
  std::vector<std::pair<std::string, bool>> aperti;
  // Stands in for the system's opener: it records the path and whether a folder was asked for, and
  // launches nothing.
  v->Apri = [&](const std::string& percorso, bool cartella) {
    aperti.emplace_back(percorso, cartella);
    return true;
  };
  finestra.resize(1000, 700);
  finestra.show();
  finestra.activateWindow();
  // The dialogs below are driven by the keyboard, and focus needs an active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&finestra));
  const std::string anna = account.Id.value_or("") + "|anna@x.example";
  ASSERT_TRUE(Entro(10s, [&] { return Trova(*v, anna) != nullptr; }));
  ASSERT_TRUE(v->Scegli(anna));
  ASSERT_TRUE(Entro(5s, [&] { return !v->VociMostrate().empty(); }));
  const FumettoChat& f = v->VociMostrate().back().Fumetto;
  // Exactly one index: the launcher is the only attachment, so any opening recorded below must
  // concern it.
  ASSERT_EQ(f.Indici.size(), 1u);
  // A click on the attachment's button: prepared, then shown in its folder, never run.
  const QModelIndex ultimo = v->Messaggi()->model()->index(int(v->VociMostrate().size()) - 1, 0);
  // The row has to be inside the viewport, and the scrolling handled, before its rectangle is read
  // and clicked.
  v->Messaggi()->scrollTo(ultimo);
  QApplication::processEvents();
  const QRect riga = v->Messaggi()->visualRect(ultimo);
  bool cliccato = false;
  // The button's position is not exposed, so the row is probed on a grid, 3 pixels apart downwards
  // and at 20, 40, 60, 80 and 100 pixels from the left. A miss costs the full 150 ms; the first
  // click that makes Apri run ends both loops.
  for (int y = riga.top() + 2; y < riga.bottom() && !cliccato; y += 3) {
    for (int x = riga.left() + 20; x < riga.left() + 120 && !cliccato; x += 20) {
      QTest::mouseClick(v->Messaggi()->viewport(), Qt::LeftButton, {}, QPoint(x, y));
      cliccato = Entro(150ms, [&] { return !aperti.empty(); });
    }
  }
  ASSERT_TRUE(cliccato);
  // True means that the folder was requested and not the file itself, which is the rule for a
  // launcher.
  EXPECT_TRUE(aperti[0].second);
  // The recorded path is the folder, and the attachment must already have been written into it.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(aperti[0].first) / "avvia.desktop"))
      << aperti[0].first;

  // "Nuova chat…" with three addresses split by ",", ";" and blanks: a group name is asked.
  QTest::mouseClick(v->PulsanteNuova(), Qt::LeftButton);
  ASSERT_TRUE(Rispondi(&finestra, "bruno@x.example, carla@x.example;  dario@x.example"));
  // With more than one address a second dialog follows. It can be answered because the first call
  // waited for its own to close.
  ASSERT_TRUE(Rispondi(&finestra, "Progetto"));
  // The window's focus child: the dialogs' closing leaves no window active offscreen.
  ASSERT_TRUE(Entro(10s, [&] { return v->Titolo() == "Progetto" && finestra.focusWidget() == v->Composer(); }));
  // The new chat is at the head of the list and is also the selected one.
  EXPECT_EQ(v->Mostrate()[0].Nome, "Progetto");
  EXPECT_EQ(v->Scelta(), v->Mostrate()[0].Chiave);
  EXPECT_EQ(v->Titolo(), "Progetto");
  // Counts the shared domain in the text, which gives three without depending on how names and
  // separators are written.
  EXPECT_EQ(v->Partecipanti().count("@x.example"), 3);

  // Written into the group: one message to the three, through the real send path.
  QTest::keyClicks(v->Composer(), "ciao a tutti");
  QTest::keyClick(v->Composer(), Qt::Key_Return);
  // Exactly one message must reach the server, not one for each person.
  ASSERT_TRUE(Entro(20s, [&] { return smtp.Spool().size() == 1; }));
  const auto m = OMailMessage::AnalizzaIntestazioni(smtp.Spool()[0]);
  // To and Cc are added up, so the test holds whichever of the two carries the recipients.
  EXPECT_EQ(m.A.size() + m.Cc.size(), 3u);
  EXPECT_NE(smtp.Spool()[0].find("Chat-Version: 1.0"), std::string::npos);
  // The button comes back when the send has ended; the composer is checked after that.
  ASSERT_TRUE(Entro(5s, [&] { return v->PulsanteInvia()->isEnabled(); }));
  EXPECT_TRUE(v->Composer()->toPlainText().isEmpty());
}

}  // namespace
