// The rules page and the rule editor over the real engine in a throwaway profile: the summary and
// folder-list tables, the editor's refusals, what a save keeps (the switch, unknown values, a
// missing folder), and the list operations down to settings.json.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <fstream>
#include <sstream>

#include "core/records/VelSettings.h"
#include "engine/VelPosta.h"
#include "ui/windows/RegolaWindow.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/BancoAccount.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using prova::Banco;
using ui::RegolaWindow;
using ui::SettingsWindow;

namespace {

VelRegola Regola(std::string nome, std::vector<VelCondizioneRegola> c, std::vector<VelAzioneDiRegola> a,
                 bool tutte = true, bool attiva = true) {
  VelRegola r;
  r.Nome = std::move(nome);
  r.Tutte = tutte;
  r.Attiva = attiva;
  r.Condizioni = std::move(c);
  r.Azioni = std::move(a);
  return r;
}

VelRegola Newsletter() {
  return Regola("Newsletter", {{VelCampoRegola::Da, VelConfrontoRegola::Contiene, std::string("newsletter")}},
                {{VelAzioneRegola::Sposta, std::string("acc/Promozioni")}});
}

// The editor is handed only the engine's folder tree.
std::shared_ptr<VelAlberoCartelle> Albero(Banco& b) { return {b.posta, &b.posta->AlberoCartelle()}; }

// The editor now open over anything, or none.
RegolaWindow* Editor() {
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* r = dynamic_cast<RegolaWindow*>(w); r && r->isVisible()) return r;
  return nullptr;
}

void Clic(QWidget* w) {
  ASSERT_TRUE(w);
  QTest::mouseClick(w, Qt::LeftButton);
}

// Picks the entry whose text is `testo`, as a user choosing it from the drop-down.
void Scegli(QComboBox* c, const std::string& testo) {
  int i = c->findText(ui::Q(testo));
  ASSERT_GE(i, 0) << testo;
  c->setCurrentIndex(i);
}

std::string Leggi(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Pagina {
  explicit Pagina(Banco& b) : s(ui::SettingsWindow::Parti::Di(b.posta), b.worker, &imp, "Regole") { s.show(); }
  QList<QWidget*> Righe() const { return s.Pagina()->findChildren<QWidget*>("rigaRegola"); }
  QScrollBar* Barra() const { return s.findChild<QScrollArea*>("paginaOspite")->verticalScrollBar(); }
  template <class W>
  W* In(int riga, const char* nome) const {
    auto r = Righe();
    return riga < int(r.size()) ? r[riga]->findChild<W*>(nome) : nullptr;
  }
  // Clicks, then waits for the page built again.
  bool ClicERicostruisci(QWidget* w) {
    int prima = s.Costruite();
    QTest::mouseClick(w, Qt::LeftButton);
    return prova::Finche([&] { return s.Costruite() > prima; }, 5000);
  }
  VelSettings imp;
  SettingsWindow s;
};

}  // namespace

TEST(RegolaWindow, Riassunti) {
  const std::vector<VelEtichetta> etichette = {{std::string("urgente"), std::string("Urgentissimo"), std::nullopt},
                                               {std::string("$label1"), std::nullopt, std::nullopt}};
  struct Caso {
    VelRegola regola;
    std::string atteso;
  };
  for (const auto& c : std::vector<Caso>{
           {Regola("a",
                   {{VelCampoRegola::Da, VelConfrontoRegola::Contiene, std::string("newsletter")},
                    {VelCampoRegola::Oggetto, VelConfrontoRegola::IniziaCon, std::string("Offerta")}},
                   {{VelAzioneRegola::Sposta, std::string("acc/Promozioni")}, {VelAzioneRegola::SegnaLetta, {}}}),
            "Mittente contiene «newsletter» · Oggetto comincia con «Offerta»  →  Sposta in «Promozioni», Segna come "
            "letta"},
           {Regola("any",
                   {{VelCampoRegola::A, VelConfrontoRegola::Uguale, std::string("x@y")},
                    {VelCampoRegola::Account, VelConfrontoRegola::FinisceCon, std::string(".it")}},
                   {{VelAzioneRegola::Sposta, std::string("acc/Lavoro/2024/Q1")}}, false),
            "Destinatari (A, Cc) è «x@y» | Account finisce con «.it»  →  Sposta in «Lavoro/2024/Q1»"},
           // Labels by name, ignoring case; an unknown keyword as it is; a value without "/" whole.
           {Regola("e", {{VelCampoRegola::Testo, VelConfrontoRegola::NonContiene, std::string("z")}},
                   {{VelAzioneRegola::Etichetta, std::string("URGENTE")},
                    {VelAzioneRegola::Etichetta, std::string("$label1")},
                    {VelAzioneRegola::Etichetta, std::string("altro")},
                    {VelAzioneRegola::Sposta, std::string("Solo")}}),
            "Testo non contiene «z»  →  Metti l'etichetta «Urgentissimo», Metti l'etichetta «Importante», Metti "
            "l'etichetta «altro», Sposta in «Solo»"},
           // Numbers from elsewhere are named unknown, never the last label of the table.
           {Regola("?", {{VelCampoRegola(7), VelConfrontoRegola(9), std::string("q")}},
                   {{VelAzioneRegola(5), std::string("x/y")}, {VelAzioneRegola::Cestino, {}}}),
            "sconosciuto (7) sconosciuto (9) «q»  →  sconosciuto (5) «y», Sposta nel Cestino"},
           {Regola("vuota", {}, {}), "  →  "}}) {
    SCOPED_TRACE(c.regola.Nome.value_or(""));
    EXPECT_EQ(RegolaWindow::Riassunto(c.regola, etichette), c.atteso);
  }
}

TEST(RegolaWindow, CartelleInProfonditaSenzaLeRadici) {
  auto nodo = [](std::string chiave, std::string percorso, std::vector<VelCartellaVista> figli = {}) {
    VelCartellaVista n;
    n.Chiave = std::move(chiave);
    n.Percorso = std::move(percorso);
    n.Figli = std::move(figli);
    return n;
  };
  VelCartellaVista a =
      nodo("a@x", "",
           {nodo("a@x/INBOX", "Posta in arrivo", {nodo("a@x/INBOX/Sub", "Posta in arrivo/Sub")}),
            nodo("", "Senza chiave", {nodo("a@x/N/F", "Senza chiave/F")}), nodo("a@x/Archivio", "Archivio")});
  a.Nome = "Lavoro (disattivato)";
  a.Radice = true;
  VelCartellaVista l = nodo("Locale", "", {nodo("Locale/Vecchie", "Vecchie")});
  l.Nome = "Archivio locale";
  l.Radice = true;
  std::vector<RegolaWindow::Voce> attese = {{"a@x/INBOX", "Lavoro (disattivato) · Posta in arrivo"},
                                            {"a@x/INBOX/Sub", "Lavoro (disattivato) · Posta in arrivo/Sub"},
                                            {"a@x/N/F", "Lavoro (disattivato) · Senza chiave/F"},
                                            {"a@x/Archivio", "Lavoro (disattivato) · Archivio"},
                                            {"Locale/Vecchie", "Archivio locale · Vecchie"}};
  EXPECT_EQ(RegolaWindow::Raccogli({a, l}), attese);
  EXPECT_TRUE(RegolaWindow::Raccogli({}).empty());
}

// Each refusal leaves the window open with exactly one text and the typed rows as they were.
TEST(RegolaWindow, SalvataggiRifiutati) {
  Banco b;
  struct Caso {
    std::string nome;
    std::function<void(RegolaWindow&)> gesto;
    std::string errore;
  };
  const std::string senzaCondizioni = "Scrivi almeno una condizione (il testo da cercare).";
  const std::string senzaAzioni = "Scegli almeno un'azione (per «Sposta» la cartella, per «Etichetta» quale).";
  for (const auto& c : std::vector<Caso>{
           {"nome vuoto", [](RegolaWindow& w) { QTest::keyClicks(w.CampoNome(), "   "); }, "Dai un nome alla regola."},
           {"solo spazi",
            [](RegolaWindow& w) {
              QTest::keyClicks(w.CampoNome(), "r");
              QTest::keyClicks(w.Condizioni()[0]->Testo(), "  \t ");
            },
            senzaCondizioni},
           {"righe tolte",
            [](RegolaWindow& w) {
              QTest::keyClicks(w.CampoNome(), "r");
              QTest::keyClicks(w.Condizioni()[0]->Testo(), "x");
              Clic(w.Condizioni()[0]->BottoneTogli());
            },
            senzaCondizioni},
           {"sposta senza cartella",
            [](RegolaWindow& w) {
              QTest::keyClicks(w.CampoNome(), "r");
              QTest::keyClicks(w.Condizioni()[0]->Testo(), "x");
            },
            senzaAzioni},
           {"etichetta senza etichetta",
            [](RegolaWindow& w) {
              QTest::keyClicks(w.CampoNome(), "r");
              QTest::keyClicks(w.Condizioni()[0]->Testo(), "x");
              Scegli(w.Azioni()[0]->Tipo(), "Metti l'etichetta");
            },
            senzaAzioni}}) {
    SCOPED_TRACE(c.nome);
    RegolaWindow w(std::nullopt, Albero(b), b.worker, VelEtichette::Predefinite());
    w.show();
    EXPECT_EQ(w.windowTitle(), "Nuova regola… · Velmaris");
    ASSERT_EQ(w.Condizioni().size(), 1u);
    ASSERT_EQ(w.Azioni().size(), 1u);
    c.gesto(w);
    QApplication::processEvents();
    Clic(prova::Bottone(&w, "Salva"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.Risultato());
    EXPECT_TRUE(w.Errore()->isVisible());
    EXPECT_EQ(ui::S(w.Errore()->text()), c.errore);
  }
}

// What a save keeps: the switch of a disabled rule, numbers this version does not know, a target
// folder missing from the tree; actions without target need none and hide the list.
TEST(RegolaWindow, CioCheIlSalvataggioTiene) {
  Banco b;
  VelRegola r = Regola("Vecchia",
                       {{VelCampoRegola(7), VelConfrontoRegola(9), std::string("q")},
                        {VelCampoRegola::Oggetto, VelConfrontoRegola::Contiene, std::string("  spazi  ")}},
                       {{VelAzioneRegola(5), std::string("futuro")},
                        {VelAzioneRegola::Sposta, std::string("sparito@x/Vecchia")},
                        {VelAzioneRegola::Stella, std::string()}},
                       false, false);
  r.Ferma = true;
  RegolaWindow w(r, Albero(b), b.worker, VelEtichette::Predefinite());
  w.show();
  EXPECT_EQ(w.windowTitle(), "Vecchia · Velmaris");
  ASSERT_TRUE(prova::Finche([&] { return w.Caricate() == 1; }, 5000));
  EXPECT_EQ(ui::S(w.Condizioni()[0]->Campo()->currentText()), "sconosciuto (7)");
  EXPECT_EQ(ui::S(w.Condizioni()[0]->Confronto()->currentText()), "sconosciuto (9)");
  EXPECT_EQ(ui::S(w.Azioni()[0]->Tipo()->currentText()), "sconosciuto (5)");
  EXPECT_FALSE(w.Azioni()[0]->Bersaglio()->isVisibleTo(&w));
  // The missing folder stays the first entry, shown as its key.
  EXPECT_EQ(w.Azioni()[1]->Valori(), std::vector<std::string>{"sparito@x/Vecchia"});
  EXPECT_EQ(ui::S(w.Azioni()[1]->Bersaglio()->currentText()), "sparito@x/Vecchia");
  EXPECT_FALSE(w.Azioni()[2]->Bersaglio()->isVisibleTo(&w));
  EXPECT_EQ(w.SceltaTutte()->currentIndex(), 1);
  Clic(prova::Bottone(&w, "Salva"));
  ASSERT_TRUE(w.Risultato());
  VelRegola atteso = r;
  atteso.Condizioni->at(1).Valore = std::string("spazi");
  EXPECT_EQ(*w.Risultato(), atteso);
  EXPECT_FALSE(w.isVisible());

  // Choosing a known entry replaces the unknown number; a new kind starts without a target.
  RegolaWindow x(r, Albero(b), b.worker, VelEtichette::Predefinite());
  x.show();
  Scegli(x.Condizioni()[0]->Campo(), "Oggetto");
  Scegli(x.Azioni()[0]->Tipo(), "Segna come letta");
  Scegli(x.Azioni()[1]->Tipo(), "Metti l'etichetta");
  EXPECT_EQ(x.Azioni()[1]->Valori().size(), 6u);
  EXPECT_EQ(x.Azioni()[1]->Bersaglio()->currentIndex(), -1);
  Scegli(x.Azioni()[1]->Bersaglio(), "Lavoro");
  Clic(prova::Bottone(&x, "Salva"));
  ASSERT_TRUE(x.Risultato());
  EXPECT_EQ(x.Risultato()->Condizioni->at(0).Campo, VelCampoRegola::Oggetto);
  EXPECT_EQ(x.Risultato()->Condizioni->at(0).Confronto, VelConfrontoRegola(9));
  EXPECT_EQ(x.Risultato()->Azioni, (std::vector<VelAzioneDiRegola>{{VelAzioneRegola::SegnaLetta, std::string()},
                                                                   {VelAzioneRegola::Etichetta, std::string("$label2")},
                                                                   {VelAzioneRegola::Stella, std::string()}}));
  EXPECT_FALSE(x.Risultato()->Attiva);
}

TEST(SezioneRegole, VuotaEPoiNuovaRegolaFattaConIClic) {
  Banco b;
  Pagina p(b);
  ASSERT_EQ(p.s.Corrente(), "Regole");
  EXPECT_TRUE(p.s.Pagina()->findChild<QLabel*>("nessunaRegola"));
  EXPECT_TRUE(p.Righe().empty());
  Clic(p.s.Pagina()->findChild<QPushButton*>("nuovaRegola"));
  ASSERT_TRUE(prova::Finche([] { return Editor() != nullptr; }, 5000));
  RegolaWindow* w = Editor();
  EXPECT_TRUE(w->isModal());
  QTest::keyClicks(w->CampoNome(), " Newsletter ");
  Clic(w->findChild<QPushButton*>("aggiungiCondizione"));
  ASSERT_EQ(w->Condizioni().size(), 2u);
  QTest::keyClicks(w->Condizioni()[0]->Testo(), "newsletter");
  Scegli(w->Condizioni()[1]->Confronto(), "comincia con");
  QTest::keyClicks(w->Condizioni()[1]->Testo(), "Offerta");
  Scegli(w->SceltaTutte(), "vale almeno una condizione");
  Clic(w->findChild<QPushButton*>("aggiungiAzione"));
  Scegli(w->Azioni()[1]->Tipo(), "Segna come letta");
  // No engine folder here: the "Sposta in" row has nothing to offer, so it is dropped on save.
  int prima = p.s.Costruite();
  Clic(prova::Bottone(w, "Salva"));
  ASSERT_TRUE(prova::Finche([&] { return p.s.Costruite() > prima; }, 5000));
  ASSERT_EQ(p.imp.Regole()->size(), 1u);
  VelRegola atteso = Regola("Newsletter",
                            {{VelCampoRegola::Da, VelConfrontoRegola::Contiene, std::string("newsletter")},
                             {VelCampoRegola::Da, VelConfrontoRegola::IniziaCon, std::string("Offerta")}},
                            {{VelAzioneRegola::SegnaLetta, std::string()}}, false);
  EXPECT_EQ(p.imp.Regole()->at(0), atteso);
  ASSERT_EQ(p.Righe().size(), 1u);
  EXPECT_EQ(ui::S(p.In<QLabel>(0, "nome")->text()), "Newsletter");
  EXPECT_EQ(ui::S(p.In<QLabel>(0, "dettaglio")->toolTip()),
            "Mittente contiene «newsletter» | Mittente comincia con «Offerta»  →  Segna come letta");
  EXPECT_FALSE(p.s.Pagina()->findChild<QLabel*>("nessunaRegola"));

  // Cancelling a second editor adds nothing.
  Clic(p.s.Pagina()->findChild<QPushButton*>("nuovaRegola"));
  ASSERT_TRUE(prova::Finche([] { return Editor() != nullptr; }, 5000));
  Clic(prova::Bottone(Editor(), "Annulla"));
  ASSERT_TRUE(prova::Finche([] { return Editor() == nullptr; }, 5000));
  QTest::qWait(50);
  EXPECT_EQ(p.imp.Regole()->size(), 1u);
}

TEST(SezioneRegole, OperazioniDellElencoFinoASettingsJson) {
  Banco b;
  Pagina p(b);
  auto file = b.dir / "settings.json";
  VelRegola r1 = Newsletter(), r2 = Newsletter(), r3 = Newsletter();
  r2.Nome = std::string("Seconda \u202Eevil");
  r3.Nome = std::string("Terza");
  p.imp.ImpostaRegole({r1, r2, r3});
  p.s.Mostra("Regole");
  ASSERT_EQ(p.Righe().size(), 3u);
  EXPECT_FALSE(p.In<QPushButton>(0, "su")->isEnabled());
  EXPECT_TRUE(p.In<QPushButton>(0, "giu")->isEnabled());
  EXPECT_TRUE(p.In<QPushButton>(2, "su")->isEnabled());
  EXPECT_FALSE(p.In<QPushButton>(2, "giu")->isEnabled());
  // A bidirectional control in a name is shown, not obeyed.
  EXPECT_EQ(ui::S(p.In<QLabel>(1, "nome")->text()), "Seconda ⟨U+202E⟩evil");
  EXPECT_EQ(p.In<QLabel>(1, "nome")->textFormat(), Qt::PlainText);

  std::vector<std::string> eventi;
  auto iscr = p.imp.Cambiata.Iscrivi([&](const std::string& e) { eventi.push_back(e); });
  // The switch stores at once, without a new page; back again stores again.
  int costruite = p.s.Costruite();
  Clic(p.In<QCheckBox>(1, "attivaRegola"));
  EXPECT_EQ(eventi, std::vector<std::string>{"Regole"});
  EXPECT_FALSE(p.imp.Regole()->at(1).Attiva);
  p.imp.Salva(file);
  EXPECT_NE(Leggi(file).find("\"Attiva\": false"), std::string::npos);
  Clic(p.In<QCheckBox>(1, "attivaRegola"));
  EXPECT_EQ(eventi.size(), 2u);
  EXPECT_TRUE(p.imp.Regole()->at(1).Attiva);
  QTest::qWait(20);
  EXPECT_EQ(p.s.Costruite(), costruite);

  // "↓" on the first swaps it with the second and builds the page again.
  ASSERT_TRUE(p.ClicERicostruisci(p.In<QPushButton>(0, "giu")));
  EXPECT_EQ(p.imp.Regole()->at(0).Nome, r2.Nome);
  EXPECT_EQ(p.imp.Regole()->at(1).Nome, "Newsletter");
  EXPECT_EQ(ui::S(p.In<QLabel>(1, "nome")->text()), "Newsletter");

  // Editing a disabled rule and saving it keeps it disabled.
  Clic(p.In<QCheckBox>(2, "attivaRegola"));
  Clic(p.In<QPushButton>(2, "modificaRegola"));
  ASSERT_TRUE(prova::Finche([] { return Editor() != nullptr; }, 5000));
  EXPECT_EQ(ui::S(Editor()->CampoNome()->text()), "Terza");
  Editor()->CampoNome()->setText("Terza bis");
  int prima = p.s.Costruite();
  Clic(prova::Bottone(Editor(), "Salva"));
  ASSERT_TRUE(prova::Finche([&] { return p.s.Costruite() > prima; }, 5000));
  EXPECT_EQ(p.imp.Regole()->at(2).Nome, "Terza bis");
  EXPECT_FALSE(p.imp.Regole()->at(2).Attiva);
  EXPECT_FALSE(p.In<QCheckBox>(2, "attivaRegola")->isChecked());

  // Deleting asks with the name inside «»; declining keeps the rule.
  eventi.clear();
  Clic(p.In<QPushButton>(0, "eliminaRegola"));
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
  EXPECT_NE(prova::Testi(prova::DialogoAperto())
                .find("Eliminare la regola «Seconda ⟨U+202E⟩evil»? Le mail già toccate restano come sono."),
            std::string::npos);
  ASSERT_TRUE(prova::Rispondi("Annulla"));
  QTest::qWait(50);
  EXPECT_TRUE(eventi.empty());
  prima = p.s.Costruite();
  Clic(p.In<QPushButton>(0, "eliminaRegola"));
  ASSERT_TRUE(prova::Rispondi("Elimina"));
  ASSERT_TRUE(prova::Finche([&] { return p.s.Costruite() > prima; }, 5000));
  ASSERT_EQ(p.imp.Regole()->size(), 2u);
  EXPECT_EQ(p.imp.Regole()->at(0).Nome, "Newsletter");
  EXPECT_EQ(eventi, std::vector<std::string>{"Regole"});

  // Operations on indices outside the list do nothing.
  eventi.clear();
  for (int i : {-1, 2, 99}) {
    p.s.CambiaRegola(i, false);
    p.s.SpostaRegola(i, 1);
    p.s.ModificaRegola(i);
    p.s.EliminaRegola(i);
  }
  p.s.SpostaRegola(1, 1);
  p.s.SpostaRegola(0, -1);
  QTest::qWait(50);
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(prova::DialogoAperto(), nullptr);
  EXPECT_TRUE(eventi.empty());
}

// Many rules from a file build a page, and the last of them still moves.
TEST(SezioneRegole, CinquemilaRegole) {
  Banco b;
  Pagina p(b);
  std::vector<VelRegola> molte(5000, Newsletter());
  for (size_t i = 0; i < molte.size(); ++i) molte[i].Nome = std::to_string(i);
  p.imp.ImpostaRegole(molte);
  p.s.Mostra("Regole");
  // The rows come as the page is scrolled: at its end, all of them.
  ASSERT_TRUE(prova::Finche(
      [&] {
        p.Barra()->setValue(p.Barra()->maximum());
        return p.Righe().size() == 5000u;
      },
      120000));
  ASSERT_TRUE(p.ClicERicostruisci(p.In<QPushButton>(4999, "su")));
  EXPECT_EQ(p.imp.Regole()->at(4998).Nome, "4999");
  EXPECT_EQ(p.imp.Regole()->size(), 5000u);
}

// A long list shows its first rows at once and makes the others as they are reached: by
// scrolling, or by Tab from the last row made, in the order of a page built whole.
TEST(SezioneRegole, RigheFatteQuandoServono) {
  Banco b;
  Pagina p(b);
  std::vector<VelRegola> molte(130, Newsletter());
  for (size_t i = 0; i < molte.size(); ++i) molte[i].Nome = "Regola " + std::to_string(i);
  p.imp.ImpostaRegole(molte);
  p.s.Mostra("Regole");
  QApplication::setActiveWindow(&p.s);
  QApplication::processEvents();
  const auto prime = p.Righe().size();
  ASSERT_GT(prime, 5) << "the rows in view are there";
  ASSERT_LT(prime, 130) << "not all of them";
  EXPECT_FALSE(p.In<QPushButton>(0, "su")->isEnabled());
  EXPECT_EQ(ui::S(p.In<QLabel>(3, "nome")->text()), "Regola 3");

  // The tab order within a row, as the first row has it (less the buttons a row has disabled).
  std::vector<QString> ordine;
  QWidget* r0 = p.Righe()[0];
  for (QWidget* w = r0->nextInFocusChain(); r0->isAncestorOf(w); w = w->nextInFocusChain())
    if (w->focusPolicy() & Qt::TabFocus) ordine.push_back(w->objectName());
  ASSERT_EQ(ordine.size(), 5u);
  // Tab through every row to the end: each row in turn, then "Nuova regola…".
  p.Righe()[0]->findChild<QWidget*>(ordine.front())->setFocus();
  for (int riga = 0; riga < 130; ++riga) {
    SCOPED_TRACE(riga);
    for (const QString& nome : ordine) {
      if (!p.Righe()[riga]->findChild<QWidget*>(nome)->isEnabled()) continue;
      ASSERT_TRUE(p.Righe()[riga]->isAncestorOf(QApplication::focusWidget()));
      ASSERT_EQ(QApplication::focusWidget()->objectName(), nome);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
  }
  ASSERT_EQ(p.Righe().size(), 130);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "nuovaRegola");
  EXPECT_FALSE(p.In<QPushButton>(129, "giu")->isEnabled());
  EXPECT_EQ(ui::S(p.In<QLabel>(129, "nome")->text()), "Regola 129");

  // Moved from far down: the page is built again from its top, as every page.
  ASSERT_GT(p.Barra()->value(), 0);
  ASSERT_TRUE(p.ClicERicostruisci(p.In<QPushButton>(120, "su")));
  QApplication::processEvents();
  EXPECT_EQ(p.Barra()->value(), 0);
  EXPECT_LT(p.Righe().size(), 130);
  EXPECT_EQ(p.imp.Regole()->at(119).Nome, "Regola 120");
}
