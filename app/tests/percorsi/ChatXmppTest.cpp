// XMPP chat on prosody: an account added through the tools menu's window, a conversation opened
// with another person and written in from the chat tab; that person (a second client of their own
// signed in to the server) reads it and answers in the same window; after a restart the
// conversation still holds both.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <chrono>
#include <thread>

#include "app/tests/percorsi/Percorso.h"
#include "chat/VelAttesa.h"
#include "chat/xmpp/OXmppClient.h"
#include "chat/xmpp/VelXmpp.h"
#include "ui/views/ChatVista.h"
#include "ui/windows/XmppWindow.h"

namespace vel::percorsi {
namespace {

using namespace std::chrono_literals;

// The chat tab, clicked; its view once it shows.
ui::ChatVista* SchedaChat(Sessione& app) {
  auto* scheda = app.Finestra().findChild<QWidget*>("schedaChat");
  if (!scheda) return nullptr;
  QTest::mouseClick(scheda, Qt::LeftButton);
  ui::ChatVista* v = nullptr;
  prova::Finche([&] { return (v = app.Finestra().Chat()) && v->isVisible(); });
  return v;
}

// The unread badge of the conversation's row in the list; -1 while the row is missing.
int Badge(const ui::ChatVista& v, const std::string& chiave) {
  for (const auto& c : v.Mostrate())
    if (c.Chiave == chiave) return c.DaLeggere;
  return -1;
}

// Tools → XMPP…; the window once it shows.
ui::XmppWindow* FinestraXmpp(Sessione& app) {
  QMenu* strumenti = app.Finestra().Strumenti()->findChild<QMenu*>("menuStrumenti");
  QAction* voce = strumenti ? strumenti->findChild<QAction*>("xmpp") : nullptr;
  if (!voce) return nullptr;
  voce->trigger();
  ui::XmppWindow* w = nullptr;
  prova::Finche([&] { return (w = app.Finestra().findChild<ui::XmppWindow*>()) && w->isVisible(); });
  return w;
}

// A click on the row of the conversation with that key; true once its messages show.
bool ApriConversazione(ui::ChatVista& v, const std::string& chiave) {
  auto riga = [&] {
    for (size_t i = 0; i < v.Mostrate().size(); ++i)
      if (v.Mostrate()[i].Chiave == chiave) return int(i);
    return -1;
  };
  if (!prova::Finche([&] { return riga() >= 0; }, 10000)) return false;
  QListView* l = v.Elenco();
  const QModelIndex i = l->model()->index(riga(), 0);
  l->scrollTo(i);
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualRect(i).center());
  return prova::Finche([&] { return v.Scelta() == chiave && v.Composer()->isEnabled(); });
}

// The bubbles of the shown conversation: "> text" for the person's own, "< text" for the other's.
std::vector<std::string> Fumetti(const ui::ChatVista& v) {
  std::vector<std::string> r;
  for (const auto& x : v.VociMostrate())
    if (!x.Giorno) r.push_back((x.Fumetto.Mio ? "> " : "< ") + ui::S(x.Fumetto.Testo));
  return r;
}

// The next message with a text the client receives; an empty one after 15 s.
OXmppMessaggio Ricevuto(OXmppClient& c) {
  std::stop_source basta;
  std::jthread guardia([&](std::stop_token st) {
    if (AttendiDavvero(15s, st)) basta.request_stop();
  });
  OXmppMessaggio m;
  try {
    do m = c.LeggiAsync(basta.get_token());
    while (m.Testo.empty());
  } catch (const std::exception& e) {
    ADD_FAILURE() << "nessun messaggio: " << e.what();
  }
  return m;
}

TEST(PercorsoChat, MessaggioXmppNeiDueSensiEDopoIlRiavvio) {
  prova::Peer prosody("prosody.sh", {"XMPP_PORT", "XMPPS_PORT"});
  ASSERT_TRUE(prosody.Pronto) << prosody.Log();
  const std::string pem = prosody.File("prosody/cert.pem");
  // The server's certificate trusted by this machine, as a company's own authority would be: the
  // program asks the system's store, which reads this file (for this test only).
  ::setenv("SSL_CERT_FILE", (prosody.Cartella() + "/prosody/cert.pem").c_str(), 1);
  struct Fiducia {
    ~Fiducia() { ::unsetenv("SSL_CERT_FILE"); }
  } fiducia;
  const uint16_t porta = prosody.Porta("XMPP_PORT");

  // The other person, already online with a client of their own.
  OXmppClient altro;
  altro.Timeout = 20s;
  altro.ConvalidaCertificato = prova::SoloCertificato(pem);
  altro.ConnettiAsync("otheruser@localhost", "otherpass", "127.0.0.1", porta, false, "sonda", {});

  Sessione app;
  ui::XmppWindow* w = FinestraXmpp(app);
  ASSERT_TRUE(w);
  Digita(w->Jid(), "testuser@localhost");
  Digita(w->Password(), "testpass");
  Digita(w->Server(), "127.0.0.1");
  Digita(w->CampoPorta(), std::to_string(porta));
  QTest::mouseClick(w->PulsanteSalva(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w->StatoTesto().startsWith("Collegato come"); }, 20000))
      << ui::S(w->StatoTesto());
  ASSERT_TRUE(w->IdMostrato());
  // What the window says is the engine's session, not only the sign-in check of the save.
  auto xmpp = std::dynamic_pointer_cast<VelXmpp>(App::S().FontiChat.FonteDi("xmpp|"));
  ASSERT_TRUE(xmpp);
  EXPECT_TRUE(xmpp->Stato(*w->IdMostrato()).Collegato) << ui::S(w->StatoTesto());
  const std::string chiave = "xmpp|" + *w->IdMostrato() + "|otheruser@localhost";
  Digita(w->Bersaglio(), "otheruser@localhost");
  QTest::mouseClick(w->PulsanteScrivi(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w->Bersaglio()->text().isEmpty(); })) << ui::S(w->StatoTesto());
  w->close();

  ui::ChatVista* v = SchedaChat(app);
  ASSERT_TRUE(v);
  ASSERT_TRUE(ApriConversazione(*v, chiave));
  EXPECT_EQ(ui::S(v->Titolo()), "otheruser@localhost");
  v->Composer()->setFocus();
  Digita(v->Composer(), "Ciao, ci vediamo alle otto?\n");
  EXPECT_TRUE(prova::Finche([&] { return v->Composer()->toPlainText().isEmpty(); })) << ui::S(v->StatoTesto());

  // What the other person's client receives.
  const OXmppMessaggio ricevuto = Ricevuto(altro);
  EXPECT_EQ(ricevuto.Testo, "Ciao, ci vediamo alle otto?");
  EXPECT_EQ(OXmppClient::Nudo(ricevuto.Da), "testuser@localhost");

  altro.ScriviAsync("testuser@localhost", "Sì, alle otto davanti al cinema.", false, {});
  const std::vector<std::string> attesi = {"> Ciao, ci vediamo alle otto?", "< Sì, alle otto davanti al cinema."};
  EXPECT_TRUE(prova::Finche([&] { return Fumetti(*v) == attesi; }, 15000)) << testing::PrintToString(Fumetti(*v));
  // Read as it showed in the open conversation: no badge left on its row.
  EXPECT_TRUE(prova::Finche([&] { return Badge(*v, chiave) == 0; })) << Badge(*v, chiave);

  // Quit and start again: the account signs in again on its own with the password it kept, and
  // the conversation has its two messages, once each.
  app.Riavvia();
  w = FinestraXmpp(app);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Elenco()->count(), 1);
  EXPECT_TRUE(prova::Finche([&] { return w->StatoTesto().startsWith("Collegato come"); }, 20000))
      << ui::S(w->StatoTesto());
  w->close();
  v = SchedaChat(app);
  ASSERT_TRUE(v);
  ASSERT_TRUE(prova::Finche([&] { return Badge(*v, chiave) >= 0; }));
  EXPECT_EQ(Badge(*v, chiave), 0);
  ASSERT_TRUE(ApriConversazione(*v, chiave));
  EXPECT_TRUE(prova::Finche([&] { return Fumetti(*v) == attesi; })) << testing::PrintToString(Fumetti(*v));
  v->Composer()->setFocus();
  Digita(v->Composer(), "Perfetto, a dopo.\n");
  EXPECT_TRUE(prova::Finche([&] { return v->Composer()->toPlainText().isEmpty(); })) << ui::S(v->StatoTesto());
  EXPECT_EQ(Ricevuto(altro).Testo, "Perfetto, a dopo.");
  EXPECT_TRUE(prova::Finche([&] { return Fumetti(*v).size() == 3 && Fumetti(*v).back() == "> Perfetto, a dopo."; }))
      << testing::PrintToString(Fumetti(*v));
  altro.EsciDalServerAsync({});
}

}  // namespace
}  // namespace vel::percorsi
