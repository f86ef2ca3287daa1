// Newsgroups and feeds in the main window over the real engine: a loopback HTTP server with an
// Atom feed and a page linking it, INN with a subscribed group. The folder menu's entries per
// folder, refreshes on request and from the tick, adding a feed (found in a page, or not at all),
// stopping the open feed, writing to a group and unsubscribing from the open one.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <fstream>

#include "tests/peers/HttpFinto.h"
#include "tests/peers/Inn.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/windows/ComposeWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

using prova::Finche;

// The dialog open now, waiting for it.
VelDialogo* Dialogo(int ms = 5000) {
  Finche([] { return prova::DialogoAperto() != nullptr; }, ms);
  return prova::DialogoAperto();
}

// Types the text into the dialog's line and presses its button.
void Digita(QWidget* d, const std::string& testo, const std::string& bottone) {
  auto* riga = d->findChild<QLineEdit*>();
  ASSERT_TRUE(riga);
  riga->setFocus();
  QTest::keyClicks(riga, Q(testo));
  auto* b = prova::Bottone(d, bottone);
  ASSERT_TRUE(b) << bottone;
  QTest::mouseClick(b, Qt::LeftButton);
}

std::string Atom(const std::string& titolo, int articoli) {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>" +
                  titolo + "</title><id>urn:diario</id><updated>2024-01-01T10:00:00Z</updated>";
  for (int i = 0; i < articoli; ++i)
    s += "<entry><title>Voce " + std::to_string(i) + "</title><id>urn:voce-" + std::to_string(i) +
         "</id><updated>2024-01-0" + std::to_string(1 + i % 9) + "T10:00:00Z</updated><link href=\"/voci/" +
         std::to_string(i) + "\"/><content type=\"html\">&lt;p&gt;testo " + std::to_string(i) +
         "&lt;/p&gt;</content></entry>";
  return s + "</feed>";
}

QAction* Voce(QMenu* m, const char* nome) {
  for (auto* a : m->actions())
    if (a->objectName() == nome) return a;
  ADD_FAILURE() << "no entry " << nome;
  static QAction vuota;
  return &vuota;
}

const char* const kVoci[] = {"aggiungiFeed",    "aggiornaFeed",   "smettiDiSeguire",
                             "scriviNelGruppo", "aggiornaGruppi", "disiscrivitiGruppo"};

class NotizieFinestra : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    http = new prova::HttpFinto("feed");
    inn = new prova::Inn();
  }
  static void TearDownTestSuite() {
    delete http;
    delete inn;
  }
  void SetUp() override {
    ASSERT_TRUE(http->Pronto()) << http->Log();
    ASSERT_TRUE(inn->Pronto) << inn->Log();
    // A local folder only: no account, so no receive writes to the status line meanwhile.
    b.Semina("Importata", {"Vecchia posta"}, {{"Antica"}});
    b.opzioniPosta.Connessioni.ConvalidaServer = prova::SoloCertificato(inn->File("inn/etc/cert.pem"));
    w = &b.Apri();
    ASSERT_TRUE(b.posta);
    const VelCartellaVista* r = Nodo("Importata");
    ASSERT_TRUE(r && !r->Figli.empty());
    altra = r->Figli[0].Chiave;
  }
  static void Scrivi(const std::string& nome, const std::string& testo) {
    std::ofstream(http->Cartella() + "/feed-" + nome, std::ios::binary) << testo;
  }
  std::string Stato() const { return w->BarraStato()->text().toStdString(); }
  const VelCartellaVista* Nodo(const std::string& chiave) const {
    for (const auto& r : w->Nodi())
      if (r.Chiave == chiave) return &r;
    return MainWindow::Trova(w->Nodi(), chiave);
  }
  // The folder menu of the node, opened: the six entries' visibility.
  std::vector<bool> Visibili(const std::string& chiave) {
    const VelCartellaVista* n = Nodo(chiave);
    EXPECT_TRUE(n) << chiave;
    if (!n) return {};
    QMenu* m = w->MenuCartella(*n);
    emit m->aboutToShow();
    std::vector<bool> out;
    for (const char* v : kVoci) out.push_back(Voce(m, v)->isVisible());
    emit m->aboutToHide();
    return out;
  }
  // Triggers the entry of the node's folder menu.
  void Scegli(const std::string& chiave, const char* voce) {
    const VelCartellaVista* n = Nodo(chiave);
    ASSERT_TRUE(n) << chiave;
    QMenu* m = w->MenuCartella(*n);
    emit m->aboutToShow();
    QAction* a = Voce(m, voce);
    ASSERT_TRUE(a->isVisible()) << voce;
    a->trigger();
    emit m->aboutToHide();
  }
  // A feed added through the dialog as a person would; its folder key.
  std::string AggiungiDaPagina() {
    Scrivi("diario", Atom("Diario &amp; Co", 3));
    Scrivi("sito",
           "<html><head><link rel=\"alternate\" type=\"application/atom+xml\" href=\"/feed/diario\"></head></html>");
    Scrivi("sito.tipo", "text/html");
    w->AggiungiFeedClic();
    auto* d = Dialogo();
    EXPECT_TRUE(d);
    if (!d) return "";
    Digita(d, http->Url("/feed/sito"), "Aggiungi");
    std::string chiave = b.posta->FeedSeguiti().CartellaFeed("Diario & Co");
    EXPECT_TRUE(Finche([&] { return w->CartellaCorrente() == chiave && w->Righe()->rowCount() == 3; })) << Stato();
    b.Quieta();
    return chiave;
  }
  // The server saved and the group subscribed with `articoli` articles; the group's folder key.
  std::string Gruppo(const std::string& nome, int articoli) {
    EXPECT_EQ(inn->Alimenta(nome, inviati + 1, articoli), articoli);
    inviati += articoli;
    VelPosta& p = *b.posta;
    VelServerNews s;
    s.Host = std::string("127.0.0.1");
    s.Porta = inn->Porta("NNTPS_PORT");
    s.Sicurezza = VelSicurezzaNews::Tls;
    s.Utente = std::string("testuser");
    s.Nome = std::string("Tester");
    s.Email = std::string("tester@prova.test");
    EXPECT_EQ(p.GruppiNews().SalvaServerNewsAsync(s, std::string("testpass"), {}), std::nullopt);
    auto id = p.GruppiNews().ServerDiNews().at(0).Id.value_or("");
    EXPECT_EQ(p.GruppiNews().IscrivitiAsync(id, nome, {}), inviati);  // the group holds every test's articles
    w->AggiornaCartelle(false);
    std::string chiave = p.GruppiNews().CartellaGruppo(nome);
    EXPECT_TRUE(Finche([&] { return Nodo(chiave) != nullptr; }));
    b.Quieta();
    return chiave;
  }

  static inline prova::HttpFinto* http = nullptr;
  static inline prova::Inn* inn = nullptr;
  static inline int inviati = 0;  // articles fed to local.test by the tests so far
  prova::BancoFinestra b;
  std::string altra;  // a plain folder
  MainWindow* w = nullptr;
};

TEST_F(NotizieFinestra, VociDelMenuPerCartella) {
  std::string feed = AggiungiDaPagina();
  std::string gruppo = Gruppo("local.test", 2);
  struct Caso {
    std::string chiave;
    std::vector<bool> visibili;
  };
  const std::vector<Caso> casi = {
      {"RSS", {true, true, false, false, false, false}},
      {feed, {false, true, true, false, false, false}},
      {gruppo, {false, false, false, true, true, true}},
      {altra, {false, false, false, false, false, false}},
  };
  for (const auto& c : casi) EXPECT_EQ(Visibili(c.chiave), c.visibili) << c.chiave;
}

TEST_F(NotizieFinestra, AggiornaFeedEsplicitoEPeriodico) {
  std::string feed = AggiungiDaPagina();
  // Nothing new on request: said with 0, the tree not rebuilt.
  int prima = w->Ricostruzioni();
  Scegli(feed, "aggiornaFeed");
  ASSERT_TRUE(Finche([&] { return Stato() == "Feed aggiornati: 0 articoli nuovi."; })) << Stato();
  b.Quieta();
  EXPECT_EQ(w->Ricostruzioni(), prima);
  // A new item on request: counted, the tree rebuilt with the new total.
  Scrivi("diario", Atom("Diario &amp; Co", 4));
  Scegli("RSS", "aggiornaFeed");
  ASSERT_TRUE(Finche([&] { return Stato() == "Feed aggiornati: 1 articolo nuovo."; })) << Stato();
  EXPECT_TRUE(Finche([&] { return Nodo(feed) && Nodo(feed)->Totale == 4; }));
  // The tick's run (not due yet) says nothing.
  w->Stato("fermo");
  Scrivi("diario", Atom("Diario &amp; Co", 5));
  w->ControlloUscita();
  b.Quieta();
  EXPECT_EQ(Stato(), "fermo");
  EXPECT_EQ(Nodo(feed)->Totale, 4);
}

TEST_F(NotizieFinestra, IndirizzoSenzaFeedDaUnAvviso) {
  Scrivi("vuota", "<html><head><title>Niente</title></head><body>nessun feed</body></html>");
  Scrivi("vuota.tipo", "text/html");
  for (const std::string percorso : {"/feed/vuota", "/feed/manca"}) {
    SCOPED_TRACE(percorso);
    w->AggiungiFeed();
    auto* d = Dialogo();
    ASSERT_TRUE(d);
    QPointer<QWidget> domanda(d);
    Digita(d, http->Url(percorso), "Aggiungi");
    ASSERT_TRUE(Finche([&] { return !domanda || !domanda->isVisible(); }));
    ui::VelDialogo* avviso = Dialogo(15000);
    ASSERT_TRUE(avviso);
    std::string testo = prova::Testi(avviso);
    EXPECT_NE(avviso->windowTitle().toStdString().find("Aggiungi un feed RSS"), std::string::npos);
    // The engine's own text when it has one.
    if (percorso == "/feed/vuota") EXPECT_NE(testo.find("La pagina non dichiara"), std::string::npos) << testo;
    else EXPECT_GT(testo.size(), 10u) << testo;
    EXPECT_EQ(Stato(), "") << "no \"Leggo il feed…\" left behind";
    avviso->reject();
    b.Quieta();
  }
  EXPECT_TRUE(b.posta->FeedSeguiti().Seguiti().empty());
  EXPECT_EQ(Nodo("RSS"), nullptr);
}

TEST_F(NotizieFinestra, SmettiDiSeguireIlFeedAperto) {
  std::string feed = AggiungiDaPagina();
  Scegli(feed, "smettiDiSeguire");
  auto* d = Dialogo();
  ASSERT_TRUE(d);
  std::string testo = prova::Testi(d);
  EXPECT_NE(testo.find("«Diario & Co»"), std::string::npos) << testo;
  EXPECT_NE(testo.find("i suoi 3 articoli"), std::string::npos) << testo;
  ASSERT_TRUE(prova::Rispondi("Smetti di seguire…"));
  ASSERT_TRUE(Finche([&] { return b.posta->FeedSeguiti().Seguiti().empty() && w->CartellaCorrente() != feed; }));
  b.Quieta();
  EXPECT_EQ(Nodo(feed), nullptr);
  // No inbox to fall back on: the list and the preview let the gone articles go too.
  EXPECT_EQ(w->Righe()->rowCount(), 0);
  EXPECT_EQ(w->AnteprimaMostrata(), std::nullopt);
  EXPECT_EQ(w->TestoElenco()->text(), "");
}

TEST_F(NotizieFinestra, GruppoAggiornaScriviEDisiscriviti) {
  std::string gruppo = Gruppo("local.test", 3);
  ASSERT_EQ(inn->Alimenta("local.test", inviati + 1, 2), 2);
  inviati += 2;
  Scegli(gruppo, "aggiornaGruppi");
  ASSERT_TRUE(Finche([&] { return Stato() == "Newsgroup aggiornati: 2 articoli nuovi."; })) << Stato();
  EXPECT_TRUE(Finche([&] { return Nodo(gruppo) && Nodo(gruppo)->Totale == inviati; }));

  // A new article: the compose window on an empty draft for the group.
  Scegli(gruppo, "scriviNelGruppo");
  ComposeWindow* c = nullptr;
  ASSERT_TRUE(Finche([&] {
    for (auto* x : QApplication::topLevelWidgets())
      if (auto* y = dynamic_cast<ComposeWindow*>(x); y && y->isVisible()) c = y;
    return c != nullptr;
  }));
  EXPECT_EQ(c->Bozza().Newsgroups, "local.test");
  EXPECT_EQ(c->Bozza().Oggetto.value_or(""), "");
  delete c;

  // Unsubscribing from the open group's folder closes it; a declined question changes nothing.
  w->ApriCartella(*Nodo(gruppo));
  b.Quieta();
  ASSERT_EQ(w->CartellaCorrente(), gruppo);
  for (bool conferma : {false, true}) {
    Scegli(gruppo, "disiscrivitiGruppo");
    auto* d = Dialogo();
    ASSERT_TRUE(d);
    std::string testo = prova::Testi(d);
    EXPECT_NE(testo.find("Smettere di seguire local.test?"), std::string::npos) << testo;
    if (conferma) {
      ASSERT_TRUE(prova::Rispondi("Disiscriviti dal gruppo…"));
    } else {
      d->reject();
    }
    b.Quieta();
    if (!conferma) {
      EXPECT_TRUE(b.posta->GruppiNews().GruppoDi(gruppo));
    }
  }
  ASSERT_TRUE(Finche([&] { return !b.posta->GruppiNews().GruppoDi(gruppo) && w->CartellaCorrente() != gruppo; }));
  b.Quieta();
  EXPECT_EQ(Nodo(gruppo), nullptr);
}

}  // namespace
}  // namespace vel::ui
