// The settings window over the real engine in a throwaway profile: the section list and the pages
// it builds, the restore-defaults button and its flow, the fitting to the screen, and the controls
// of the general, appearance and reading pages down to settings.json.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelPaths.h"
#include "core/records/VelJson.h"
#include "core/records/VelSettings.h"
#include "engine/VelPosta.h"
#include "platform/OAvvioAccesso.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/BancoAccount.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using prova::Banco;
using ui::SettingsWindow;

namespace {

std::string Leggi(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The window over the bench's engine and a settings record of the test's own.
struct Finestra {
  explicit Finestra(Banco& b, std::optional<std::string> sezione = std::nullopt)
      : s(ui::SettingsWindow::Parti::Di(b.posta), b.worker, &imp, sezione) {
    s.show();
  }
  template <class W>
  W* Trova(const char* nome) const {
    return s.Pagina() ? s.Pagina()->findChild<W*>(nome) : nullptr;
  }
  // Selects the list entry and waits until its page is built.
  void Vai(const std::string& sezione) {
    auto chiavi = Chiavi();
    int riga = int(std::find(chiavi.begin(), chiavi.end(), sezione) - chiavi.begin());
    s.Elenco()->setCurrentRow(riga);
    ASSERT_EQ(s.Corrente(), sezione);
  }
  bool Ricostruita(int prima) {
    return prova::Finche([&] { return s.Costruite() > prima; }, 5000);
  }
  static std::vector<std::string> Chiavi() {
    return {"Generale",         "Account",          "Rubrica",    "Aspetto",
            "Lettura",          "Scrittura",        "Etichette",  "Regole",
            "Ricerca e indice", "Sincronizzazione", "Calendario", "Sicurezza e riservatezza",
            "Assistenti AI",    "Avanzate"};
  }
  VelSettings imp;
  SettingsWindow s;
};

}  // namespace

TEST(SettingsWindow, SezioneDiPartenza) {
  Banco b;
  struct Caso {
    std::optional<std::string> chiesta;
    int riga;
    std::string mostrata;
  };
  for (const auto& c : std::vector<Caso>{{std::nullopt, 0, "Generale"},
                                         {"lettura", 0, "Generale"},
                                         {"Nessuna", 0, "Generale"},
                                         {"Lettura", 4, "Lettura"},
                                         {"Aspetto", 3, "Aspetto"},
                                         {"Account", 1, "Account"}}) {
    SCOPED_TRACE(c.chiesta.value_or("(nessuna)"));
    Finestra f(b, c.chiesta);
    EXPECT_EQ(f.s.Elenco()->currentRow(), c.riga);
    EXPECT_EQ(f.s.Corrente(), c.mostrata);
    EXPECT_EQ(f.s.Elenco()->count(), 14);
    EXPECT_EQ(f.s.windowTitle(), "Velmaris · Impostazioni");
  }
}

TEST(SettingsWindow, BottoneRipristinaSoloDoveCiSonoPredefiniti) {
  Banco b;
  Finestra f(b);
  for (const auto& [sezione, bottone] : std::vector<std::pair<std::string, bool>>{
           {"Generale", false}, {"Account", false}, {"Rubrica", false}, {"Aspetto", true}, {"Lettura", true}}) {
    SCOPED_TRACE(sezione);
    f.Vai(sezione);
    EXPECT_EQ(f.s.BottoneRipristina() != nullptr, bottone);
    if (bottone) {
      EXPECT_FALSE(f.s.BottoneRipristina()->isEnabled());
    }
  }
  // A page that shows another section leaves the list where it is.
  f.Vai("Aspetto");
  f.s.Mostra("Lettura");
  EXPECT_EQ(f.s.Elenco()->currentRow(), 3);
  EXPECT_EQ(f.s.Corrente(), "Lettura");
}

TEST(SettingsWindow, UnCambioDaUnAltroFiloAccendeIlBottone) {
  Banco b;
  Finestra f(b, "Aspetto");
  ASSERT_TRUE(f.s.BottoneRipristina());
  std::thread([&] { f.imp.Tema(VelTema::Scuro); }).join();
  EXPECT_TRUE(prova::Finche([&] { return f.s.BottoneRipristina()->isEnabled(); }, 5000));
  std::thread([&] { f.imp.Tema(VelTema::Automatico); }).join();
  EXPECT_TRUE(prova::Finche([&] { return !f.s.BottoneRipristina()->isEnabled(); }, 5000));
}

TEST(SettingsWindow, RipristinoRifiutatoEConfermato) {
  Banco b;
  Finestra f(b, "Lettura");
  std::vector<bool> interruttore;
  SettingsWindow::InterruttoreHtml = [&](bool v) { interruttore.push_back(v); };
  f.imp.SegnaLettoAllApertura(false);
  f.imp.MostraHtml(false);
  f.imp.ImpostaFidato("anna@esempio.test", true);
  f.s.Mostra("Lettura");
  ASSERT_TRUE(f.s.BottoneRipristina()->isEnabled());

  int prima = f.s.Costruite();
  QTest::mouseClick(f.s.BottoneRipristina(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
  // The question names the section as the list shows it.
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("«Lettura»"), std::string::npos);
  ASSERT_TRUE(prova::Rispondi("Annulla"));
  QTest::qWait(50);
  EXPECT_EQ(f.s.Costruite(), prima);
  EXPECT_FALSE(f.imp.SegnaLettoAllApertura());

  QTest::mouseClick(f.s.BottoneRipristina(), Qt::LeftButton);
  ASSERT_TRUE(prova::Rispondi("Ripristina"));
  ASSERT_TRUE(f.Ricostruita(prima));
  EXPECT_TRUE(f.imp.SegnaLettoAllApertura());
  EXPECT_TRUE(f.imp.MostraHtml());
  EXPECT_TRUE(f.Trova<QCheckBox>("segnaLetto")->isChecked());
  EXPECT_TRUE(f.Trova<QCheckBox>("mostraHtml")->isChecked());
  EXPECT_FALSE(f.s.BottoneRipristina()->isEnabled());
  // Trusted senders are not the section's defaults.
  EXPECT_TRUE(f.imp.Fidato("anna@esempio.test"));
  EXPECT_EQ(interruttore, std::vector<bool>{true});
  SettingsWindow::InterruttoreHtml = nullptr;
}

TEST(SettingsWindow, DentroLoSchermo) {
  struct Caso {
    QSize finestra;
    QRect area;
    QSize attesa;
  };
  for (const auto& c : std::vector<Caso>{{{980, 760}, {0, 0, 1366, 728}, {980, 688}},
                                         {{980, 760}, {0, 0, 1920, 1040}, {980, 760}},
                                         {{980, 760}, {0, 0, 1000, 700}, {960, 660}},
                                         {{980, 760}, {1920, 0, 1366, 728}, {980, 688}}}) {
    EXPECT_EQ(SettingsWindow::Adattata(c.finestra, c.area), c.attesa) << c.area.width() << "x" << c.area.height();
  }
  // The real window never grows past its own size on the test screen.
  Banco b;
  Finestra f(b);
  QRect area = f.s.screen()->availableGeometry();
  EXPECT_LE(f.s.height(), std::max(560, std::min(760, area.height() - 40)));
}

// Control × gesture → property → settings.json → effect; the same choice again changes nothing.
TEST(SettingsWindow, ControlliFinoASettingsJson) {
  Banco b;
  Finestra f(b);
  auto file = b.dir / "settings.json";
  std::vector<std::string> eventi;
  auto iscr = f.imp.Cambiata.Iscrivi([&](const std::string& p) { eventi.push_back(p); });
  std::vector<bool> interruttore;
  SettingsWindow::InterruttoreHtml = [&](bool v) { interruttore.push_back(v); };
  struct Caso {
    std::string sezione, controllo, proprieta, json;
  };
  for (const auto& c : std::vector<Caso>{{"Aspetto", "tema2", "Tema", "\"Scuro\""},
                                         {"Aspetto", "tema1", "Tema", "\"Chiaro\""},
                                         {"Aspetto", "disposizione1", "Disposizione", "\"FinestraSeparata\""},
                                         {"Lettura", "segnaLetto", "SegnaLettoAllApertura", "false"},
                                         {"Lettura", "mostraHtml", "MostraHtml", "false"},
                                         {"Lettura", "avvisaMittenti", "AvvisaMittentiSospetti", "false"}}) {
    SCOPED_TRACE(c.controllo);
    f.Vai(c.sezione);
    auto* w = f.Trova<QAbstractButton>(c.controllo.c_str());
    ASSERT_TRUE(w);
    eventi.clear();
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
    EXPECT_EQ(eventi, std::vector<std::string>{c.proprieta});
    f.imp.Salva(file);
    EXPECT_NE(Leggi(file).find("\"" + c.proprieta + "\": " + c.json), std::string::npos) << Leggi(file);
    EXPECT_TRUE(prova::Finche([&] { return f.s.BottoneRipristina()->isEnabled(); }, 5000));
    // A radio button chosen again raises nothing.
    if (qobject_cast<QRadioButton*>(w)) {
      eventi.clear();
      QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
      EXPECT_TRUE(eventi.empty());
    }
  }
  // The reader's switch followed the HTML box.
  EXPECT_EQ(interruttore, std::vector<bool>{false});
  SettingsWindow::InterruttoreHtml = nullptr;
}

TEST(SettingsWindow, GirareTutteLeSezioniNonScriveNulla) {
  Banco b;
  Finestra f(b);
  f.imp.Tema(VelTema::Scuro);
  f.imp.ImpostaFidato("zeta@esempio.test", true);
  f.imp.Lingua(std::string("de"));
  f.imp.MostraHtml(false);
  VelRegola spenta;
  spenta.Nome = std::string("spenta");
  spenta.Attiva = false;
  spenta.Condizioni =
      std::vector<VelCondizioneRegola>{{VelCampoRegola(7), VelConfrontoRegola::Contiene, std::string("x")}};
  spenta.Azioni = std::vector<VelAzioneDiRegola>{{VelAzioneRegola(9), std::nullopt}};
  f.imp.ImpostaRegole({spenta});
  auto file = b.dir / "settings.json";
  f.imp.Salva(file);
  std::string prima = Leggi(file);
  int eventi = 0;
  auto iscr = f.imp.Cambiata.Iscrivi([&](const std::string&) { ++eventi; });
  for (const auto& k : Finestra::Chiavi()) {
    int riga = f.s.Elenco()->currentRow();
    f.s.Elenco()->setCurrentRow(riga + 1 < f.s.Elenco()->count() ? riga + 1 : 0);
    (void)k;
  }
  QTest::qWait(20);
  f.imp.Salva(file);
  EXPECT_EQ(eventi, 0);
  EXPECT_EQ(Leggi(file), prima);
}

TEST(SettingsWindow, MittentiFidati) {
  Banco b;
  Finestra f(b, "Lettura");
  EXPECT_NE(prova::Testi(f.s.Pagina()).find("Nessuno: le immagini remote si mostrano solo su richiesta."),
            std::string::npos);
  f.imp.ImpostaFidato("zeta@esempio.test", true);
  f.imp.ImpostaFidato("alfa\u202E@esempio.test", true);
  f.s.Mostra("Lettura");
  auto righe = f.s.Pagina()->findChildren<QLabel*>("fidato");
  ASSERT_EQ(righe.size(), 2);
  std::vector<std::string> testi;
  for (auto* l : righe) {
    testi.push_back(ui::S(l->text()));
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
  }
  EXPECT_EQ(testi, (std::vector<std::string>{"alfa⟨U+202E⟩@esempio.test", "zeta@esempio.test"}));
  for (int i = 0; i < 2; ++i) {
    int prima = f.s.Costruite();
    QTest::mouseClick(f.Trova<QPushButton>("rimuoviFidato"), Qt::LeftButton);
    ASSERT_TRUE(f.Ricostruita(prima));
  }
  EXPECT_TRUE(f.imp.MittentiFidati()->empty());
  EXPECT_NE(prova::Testi(f.s.Pagina()).find("Nessuno: le immagini remote si mostrano solo su richiesta."),
            std::string::npos);
}

TEST(SettingsWindow, LinguaERiavvia) {
  Banco b;
  Finestra f(b);
  int riavvii = 0;
  SettingsWindow::Riavvio = [&] { ++riavvii; };
  auto* lingua = f.Trova<QComboBox>("lingua");
  auto* riavvia = f.Trova<QPushButton>("riavviaOra");
  ASSERT_TRUE(lingua && riavvia);
  EXPECT_EQ(lingua->count(), 10);
  EXPECT_EQ(ui::S(lingua->itemText(0)), "Come il sistema (" + SettingsWindow::NomeLinguaSistema() + ")");
  EXPECT_FALSE(riavvia->isVisibleTo(f.s.Pagina()));
  std::string inUso = OTranslate::Lingua();
  std::string altra = inUso == "de" ? "fr" : "de";
  const auto& lingue = VelLingua::Lingue();
  auto indice = [&](const std::string& c) {
    for (size_t i = 0; i < lingue.size(); ++i)
      if (c == lingue[i].Codice) return int(i) + 1;
    return 0;
  };
  lingua->setCurrentIndex(indice(altra));
  EXPECT_EQ(f.imp.Lingua(), altra);
  EXPECT_TRUE(riavvia->isVisibleTo(f.s.Pagina()));
  QTest::mouseClick(riavvia, Qt::LeftButton);
  EXPECT_EQ(riavvii, 1);
  lingua->setCurrentIndex(indice(inUso));
  EXPECT_EQ(f.imp.Lingua(), inUso);
  EXPECT_FALSE(riavvia->isVisibleTo(f.s.Pagina()));
  // The system's entry means the system's language.
  lingua->setCurrentIndex(0);
  EXPECT_EQ(f.imp.Lingua(), "");
  EXPECT_EQ(riavvia->isVisibleTo(f.s.Pagina()), VelLingua::DiSistema() != inUso);
  SettingsWindow::Riavvio = nullptr;
}

TEST(SettingsWindow, AvvioAllAccessoRifiutato) {
  Banco b;
  // Where the profile's start entry would go, a plain file: the system refuses.
  auto cartella = VelAvvioAccesso::Voce().Cartella();
  std::filesystem::create_directories(cartella.parent_path());
  std::ofstream(cartella) << "x";
  Finestra f(b);
  auto* casella = f.Trova<QCheckBox>("avvioAccesso");
  ASSERT_TRUE(casella);
  QTest::mouseClick(casella, Qt::LeftButton, {}, QPoint(8, casella->height() / 2));
  EXPECT_FALSE(casella->isChecked());
  EXPECT_FALSE(f.imp.AvvioAccesso());
  std::string nota = ui::S(f.Trova<QLabel>("avvioAccessoStato")->text());
  EXPECT_TRUE(nota.starts_with("Il sistema non ha permesso di cambiare l'avvio: ")) << nota;
  EXPECT_GT(nota.size(), std::string("Il sistema non ha permesso di cambiare l'avvio: ").size());

  // Once the folder can be made, the box stays ticked and the entry exists.
  std::filesystem::remove(cartella);
  QTest::mouseClick(casella, Qt::LeftButton, {}, QPoint(8, casella->height() / 2));
  EXPECT_TRUE(casella->isChecked());
  EXPECT_TRUE(f.imp.AvvioAccesso());
  EXPECT_EQ(ui::S(f.Trova<QLabel>("avvioAccessoStato")->text()), "Velmaris partirà al prossimo accesso.");
  EXPECT_TRUE(std::filesystem::exists(cartella / "Velmaris.desktop"));
}

TEST(SettingsWindow, CambiaCartellaVersoLaStessa) {
  Banco b;
  Finestra f(b);
  std::string attuale = VelPaths::CartellaArchivio(f.imp.CartellaArchivio().value_or(""));
  std::filesystem::create_directories(attuale);
  SettingsWindow::ScegliCartella = [&](QWidget*, const std::string&) { return std::optional<std::string>(attuale); };
  QTest::mouseClick(f.Trova<QPushButton>("cambiaCartella"), Qt::LeftButton);
  auto* nota = f.Trova<QLabel>("notaArchivio");
  EXPECT_TRUE(prova::Finche([&] { return nota->text() == "È già la cartella della posta."; }, 5000))
      << ui::S(nota->text());
  EXPECT_FALSE(std::filesystem::exists(VelPaths::CartellaDatiPredefinita() / "sposta-archivio.json"));
  SettingsWindow::ScegliCartella = nullptr;
}

TEST(SettingsWindow, NomeDelBackup) {
  EXPECT_EQ(SettingsWindow::NomeBackup(*ODataOra::Da(2025, 3, 5, 23, 59)), "velmaris-backup-2025-03-05.zip");
  EXPECT_EQ(SettingsWindow::NomeBackup(*ODataOra::Da(2024, 12, 31)), "velmaris-backup-2024-12-31.zip");
}

// A configuration carried from one profile to another: no secret, 0600, a rules-only change that
// is announced (so saved), a file that is no configuration, a FIFO that is never opened.
TEST(SettingsWindow, ConfigurazioneTraDueProfili) {
  Banco b;
  VelAccount a;
  a.Indirizzo = std::string("anna@esempio.test");
  a.ServerImap = std::string("imap.esempio.test");
  b.posta->GestioneAccount().Salva(a, std::nullopt);
  auto file = b.dir / "velmaris-config.json";
  {
    Finestra f(b);
    VelRegola r;
    r.Nome = std::string("newsletter");
    f.imp.ImpostaRegole({r});
    SettingsWindow::ScegliSalva = [&](QWidget*, const std::string&, const std::string& nome) {
      EXPECT_EQ(nome, "velmaris-config.json");
      return std::optional<std::string>(file.string());
    };
    QTest::mouseClick(f.Trova<QPushButton>("esportaConfigurazione"), Qt::LeftButton);
    auto* stato = f.Trova<QLabel>("statoConfigurazione");
    ASSERT_TRUE(prova::Finche([&] { return stato->text() == "Configurazione esportata."; }, 10000))
        << ui::S(stato->text());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  Banco altro;
  Finestra g(altro);
  std::vector<std::string> eventi;
  auto iscr = g.imp.Cambiata.Iscrivi([&](const std::string& p) { eventi.push_back(p); });
  auto* stato = g.Trova<QLabel>("statoConfigurazione");
  auto fifo = altro.dir / "coda";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto rotto = altro.dir / "rotto.json";
  std::ofstream(rotto) << "non è JSON {";
  std::filesystem::path scelto;
  SettingsWindow::ScegliApri = [&](QWidget*, const std::string&) {
    return std::optional<std::string>(scelto.string());
  };

  // A FIFO is refused before any job touches it.
  scelto = fifo;
  QTest::mouseClick(g.Trova<QPushButton>("importaConfigurazione"), Qt::LeftButton);
  QTest::qWait(100);
  EXPECT_EQ(prova::DialogoAperto(), nullptr);
  EXPECT_TRUE(stato->text().isEmpty());

  scelto = rotto;
  QTest::mouseClick(g.Trova<QPushButton>("importaConfigurazione"), Qt::LeftButton);
  EXPECT_TRUE(prova::Finche([&] { return !stato->text().isEmpty(); }, 10000));
  EXPECT_EQ(ui::S(stato->text()), "Il file non è una configurazione di Velmaris.");
  EXPECT_TRUE(eventi.empty());

  scelto = file;
  QTest::mouseClick(g.Trova<QPushButton>("importaConfigurazione"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 10000));
  std::string domanda = prova::Testi(prova::DialogoAperto());
  EXPECT_NE(domanda.find("anna@esempio.test (imap.esempio.test)"), std::string::npos) << domanda;
  EXPECT_NE(domanda.find("Regole: 1"), std::string::npos) << domanda;
  ASSERT_TRUE(prova::Rispondi("Importa"));
  ASSERT_TRUE(prova::Finche([&] { return stato->text().startsWith("Configurazione importata"); }, 10000))
      << ui::S(stato->text());
  EXPECT_NE(ui::S(stato->text()).find(": 1 account"), std::string::npos);
  ASSERT_EQ(g.imp.Regole()->size(), 1u);
  EXPECT_EQ(g.imp.Regole()->front().Nome, "newsletter");
  EXPECT_NE(std::find(eventi.begin(), eventi.end(), "Regole"), eventi.end());
  EXPECT_EQ(altro.posta->Account().size(), 1u);
  SettingsWindow::ScegliSalva = nullptr;
  SettingsWindow::ScegliApri = nullptr;
}

// Typed gestures: each keystroke is a change; what the setter clamps reaches settings.json clamped.
TEST(SettingsWindow, CaselleDiTestoFinoASettingsJson) {
  Banco b;
  Finestra f(b);
  auto file = b.dir / "settings.json";
  std::vector<std::string> eventi;
  auto iscr = f.imp.Cambiata.Iscrivi([&](const std::string& p) { eventi.push_back(p); });
  struct Caso {
    std::string sezione, controllo, testo, proprieta;
    size_t eventi;
    std::string json;
  };
  for (const auto& c : std::vector<Caso>{
           {"Sincronizzazione", "intervallo", "0", "IntervalloControlloMinuti", 1, "\"IntervalloControlloMinuti\": 1"},
           {"Sincronizzazione", "intervallo", "121", "IntervalloControlloMinuti", 3,
            "\"IntervalloControlloMinuti\": 120"},
           {"Sincronizzazione", "intervallo", "", "", 0, "\"IntervalloControlloMinuti\": 5"},
           {"Ricerca e indice", "paroleEscluse", "saluti", "ParoleEscluse", 6, "\"ParoleEscluse\": \"saluti\""},
           {"Ricerca e indice", "paroleIncluse", "via", "ParoleIncluse", 3, "\"ParoleIncluse\": \"via\""}}) {
    SCOPED_TRACE(c.controllo + " «" + c.testo + "»");
    f.imp.Ripristina(c.sezione);
    f.Vai(c.sezione);
    QWidget* w = f.Trova<QWidget>(c.controllo.c_str());
    ASSERT_TRUE(w);
    if (auto* l = qobject_cast<QLineEdit*>(w)) {
      l->selectAll();
      QTest::keyClick(l, Qt::Key_Backspace);
    }
    w->setFocus();
    eventi.clear();
    QTest::keyClicks(w, ui::Q(c.testo));
    EXPECT_EQ(eventi.size(), c.eventi);
    for (const auto& e : eventi) EXPECT_EQ(e, c.proprieta);
    f.imp.Salva(file);
    EXPECT_NE(Leggi(file).find(c.json), std::string::npos) << Leggi(file);
    EXPECT_TRUE(prova::Finche([&] { return f.s.BottoneRipristina()->isEnabled() == (c.eventi > 0); }, 5000));
  }
}

TEST(SettingsWindow, CalendarioValoriFuoriElenco) {
  Banco b;
  Finestra f(b);
  f.imp.PromemoriaPredefinitoMinuti(45);
  f.imp.VistaCalendario(std::string("Anno"));
  f.Vai("Calendario");
  auto* promemoria = f.Trova<QComboBox>("promemoria");
  auto* vista = f.Trova<QComboBox>("vista");
  // 45 minutes keeps an entry of its own, between 30 and 60.
  EXPECT_EQ(promemoria->count(), 11);
  EXPECT_EQ(ui::S(promemoria->currentText()), Testi::Anticipo(45));
  EXPECT_EQ(ui::S(promemoria->itemText(promemoria->currentIndex() - 1)), Testi::Anticipo(30));
  EXPECT_EQ(vista->currentIndex(), 0);
  EXPECT_EQ(f.imp.PromemoriaPredefinitoMinuti(), 45);
  EXPECT_EQ(f.imp.VistaCalendario(), "Anno");
  struct Caso {
    int voce;
    std::optional<int32_t> minuti;
  };
  for (const auto& c : std::vector<Caso>{{0, std::nullopt}, {1, 0}, {10, 10080}}) {
    promemoria->setCurrentIndex(c.voce);
    EXPECT_EQ(f.imp.PromemoriaPredefinitoMinuti(), c.minuti) << c.voce;
  }
  vista->setCurrentIndex(2);
  EXPECT_EQ(f.imp.VistaCalendario(), "Mese");
  f.Trova<QComboBox>("suono")->setCurrentIndex(3);
  EXPECT_EQ(f.imp.SuonoPromemoria(), "Nessuno");
  f.imp.NotificheSistema(false);
  f.s.Ripristina("Calendario");
  ASSERT_TRUE(prova::Rispondi("Ripristina"));
  ASSERT_TRUE(prova::Finche([&] { return f.imp.Predefinita("Calendario"); }, 5000));
  EXPECT_EQ(f.imp.VistaCalendario(), "Settimana");
  EXPECT_EQ(f.imp.PromemoriaPredefinitoMinuti(), 15);
  EXPECT_EQ(f.imp.SuonoPromemoria(), "Campanello");
  EXPECT_TRUE(f.imp.NotificheSistema());
}

TEST(SettingsWindow, IndiceStatisticheERicostruzione) {
  Banco b;
  {
    // Before the engine: the loading text, and a button that does nothing.
    VelSettings imp;
    SettingsWindow s({}, b.worker, &imp, "Ricerca e indice");
    auto* n = s.Pagina()->findChild<QLabel*>("statisticheIndice");
    QTest::mouseClick(s.Pagina()->findChild<QPushButton*>("ricostruisci"), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(ui::S(n->text()), "Caricamento dell'archivio…");
    EXPECT_TRUE(s.Pagina()->findChild<QPushButton*>("ricostruisci")->isEnabled());
  }
  Finestra f(b, "Ricerca e indice");
  auto* n = f.Trova<QLabel>("statisticheIndice");
  EXPECT_TRUE(prova::Finche([&] { return n->text().contains("messaggi in archivio"); }, 10000)) << ui::S(n->text());
  // Both workers busy: the rebuild stays queued while the page is left and shown again.
  std::promise<void> via;
  auto aspetta = via.get_future().share();
  for (int i = 0; i < 2; ++i) b.worker.Run(VelPriorita::Sfondo, [aspetta] { aspetta.wait(); });
  QTest::mouseClick(f.Trova<QPushButton>("ricostruisci"), Qt::LeftButton);
  EXPECT_FALSE(f.Trova<QPushButton>("ricostruisci")->isEnabled());
  f.Vai("Sincronizzazione");
  f.Vai("Ricerca e indice");
  EXPECT_FALSE(f.Trova<QPushButton>("ricostruisci")->isEnabled());
  EXPECT_EQ(ui::S(f.Trova<QLabel>("statoRicostruzione")->text()), "Ricostruzione in corso…");
  via.set_value();
  auto* stato = f.Trova<QLabel>("statoRicostruzione");
  EXPECT_TRUE(prova::Finche([&] { return stato->text().startsWith("Indice ricostruito"); }, 20000))
      << ui::S(stato->text());
  EXPECT_TRUE(f.Trova<QPushButton>("ricostruisci")->isEnabled());
}

TEST(SettingsWindow, EtichetteSenzaMotore) {
  Banco b;
  VelSettings imp;
  std::vector<VelEtichetta> dieci = VelEtichette::Predefinite();
  while (dieci.size() < 10) dieci.push_back({"k" + std::to_string(dieci.size()), "Nome", std::string("rosso")});
  imp.ImpostaEtichette(dieci);
  SettingsWindow s({}, b.worker, &imp, "Etichette");
  s.show();
  auto righe = [&] {
    auto r = s.Pagina()->findChildren<QWidget*>("rigaEtichetta");
    std::sort(r.begin(), r.end(), [](QWidget* a, QWidget* c) { return a->y() < c->y(); });
    return r;
  };
  auto numero = [&](int i) { return ui::S(righe()[i]->findChild<QLabel*>("numero")->text()); };
  auto ricostruita = [&](int prima) { return prova::Finche([&] { return s.Costruite() > prima; }, 5000); };
  ASSERT_EQ(righe().size(), 10);
  EXPECT_EQ(numero(8), "9");
  EXPECT_EQ(numero(9), "");
  // A colour that is no "#rrggbb" paints grey.
  EXPECT_NE(righe()[9]->findChild<QPushButton*>("colore")->styleSheet().indexOf("#868e96"), -1);
  EXPECT_FALSE(righe()[0]->findChild<QPushButton*>("su")->isEnabled());
  EXPECT_FALSE(righe()[9]->findChild<QPushButton*>("giu")->isEnabled());
  int prima = s.Costruite();
  QTest::mouseClick(righe()[9]->findChild<QPushButton*>("su"), Qt::LeftButton);
  ASSERT_TRUE(ricostruita(prima));
  EXPECT_EQ(imp.Etichette()->at(8).Chiave, "k9");
  EXPECT_EQ(numero(8), "9");

  // The default label's own name, typed, or nothing at all: no name stored.
  const std::string chiave = *imp.Etichette()->at(0).Chiave;
  const std::string predefinito = *VelEtichette::NomePredefinito(chiave);
  for (const std::string& scritto :
       {std::string("  Clienti "), predefinito, std::string("Clienti"), std::string("   ")}) {
    SCOPED_TRACE(scritto);
    auto* nome = righe()[0]->findChild<QLineEdit*>("nomeEtichetta");
    nome->setFocus();
    nome->selectAll();
    QTest::keyClick(nome, Qt::Key_Backspace);
    QTest::keyClicks(nome, ui::Q(scritto));
    prima = s.Costruite();
    QTest::keyClick(nome, Qt::Key_Return);
    ASSERT_TRUE(ricostruita(prima));
    if (scritto.find("Clienti") != std::string::npos) {
      EXPECT_EQ(imp.Etichette()->at(0).Nome, "Clienti");
    } else {
      EXPECT_EQ(imp.Etichette()->at(0).Nome, std::nullopt);
      EXPECT_EQ(ui::S(righe()[0]->findChild<QLineEdit*>("nomeEtichetta")->text()), predefinito);
    }
  }

  // Twelve labels: the next one takes the first palette colour again.
  std::vector<VelEtichetta> dodici;
  for (int i = 0; i < 12; ++i) dodici.push_back({"e" + std::to_string(i), "E", std::string("#111111")});
  dodici.push_back({"CASO", "Maiuscole", std::string("#222222")});
  dodici.push_back({"caso", "minuscole", std::string("#333333")});
  dodici.erase(dodici.begin() + 11);
  dodici.erase(dodici.begin() + 10);
  imp.ImpostaEtichette(dodici);
  s.Mostra("Etichette");
  prima = s.Costruite();
  QTest::mouseClick(s.Pagina()->findChild<QPushButton*>("nuovaEtichetta"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
  QTest::keyClicks(prova::DialogoAperto()->findChild<QLineEdit*>(), "Viaggi 2025");
  ASSERT_TRUE(prova::Rispondi("Salva"));
  ASSERT_TRUE(ricostruita(prima));
  ASSERT_EQ(imp.Etichette()->size(), 13u);
  EXPECT_EQ(imp.Etichette()->back().Nome, "Viaggi 2025");
  EXPECT_EQ(imp.Etichette()->back().Colore, "#E5484D");
  // Keywords that differ only by case go together.
  prima = s.Costruite();
  QTest::mouseClick(righe()[10]->findChild<QPushButton*>("eliminaEtichetta"), Qt::LeftButton);
  ASSERT_TRUE(prova::Rispondi("Elimina"));
  ASSERT_TRUE(ricostruita(prima));
  EXPECT_EQ(imp.Etichette()->size(), 11u);
  const auto restanti = *imp.Etichette();
  for (const auto& e : restanti) EXPECT_NE(testo::Minuscolo(*e.Chiave), "caso");
  EXPECT_EQ(s.Pagina()->findChild<QWidget*>("etichetteDaAltri"), nullptr);
}

namespace {
std::string Esegui(const std::string& comando) {
  std::string out;
  FILE* p = ::popen(comando.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}
std::string Apici(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
}  // namespace

// The executable's path, however odd, reaches Claude Desktop's JSON reader and a shell that runs
// the Claude Code line as exactly itself.
TEST(SettingsWindow, PercorsiPerGliAssistenti) {
  test::CartellaTemporanea dir;
  auto registro = dir.Percorso() / "argomenti";
  {
    std::ofstream claude(dir.Percorso() / "claude");
    claude << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << registro.string() << "'\n";
  }
  std::filesystem::permissions(dir.Percorso() / "claude", std::filesystem::perms::owner_all);
  for (const std::string& percorso :
       {std::string("/opt/Velmaris/velmaris"), std::string("/home/a b/C:\\Programmi\\velmaris"),
        std::string("/tmp/l'apostrofo/\"virgolette\"/velmaris"), std::string("/tmp/$HOME/`id`/$(id)/velmaris"),
        std::string("/tmp/tab\there/velmaris")}) {
    SCOPED_TRACE(percorso);
    std::string json = SettingsWindow::ConfigurazioneDesktop(percorso);
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 7);
    EXPECT_EQ(json.back(), '}');
    std::string letto = Esegui("printf '%s' " + Apici(json) +
                               " | python3 -c 'import json,sys; d=json.load(sys.stdin)[\"mcpServers\"][\"velmaris\"];"
                               " sys.stdout.write(d[\"command\"] + \"|\" + \",\".join(d[\"args\"]))'");
    EXPECT_EQ(letto, percorso + "|--mcp");

    std::filesystem::remove(registro);
    std::string riga = SettingsWindow::RigaClaudeCode(percorso);
    Esegui("PATH=" + Apici(dir.Percorso().string()) + ":/usr/bin:/bin /bin/sh -c " + Apici(riga));
    EXPECT_EQ(Leggi(registro), "mcp\nadd\n--scope\nuser\nvelmaris\n--\n" + percorso + "\n--mcp\n");
    EXPECT_EQ(SettingsWindow::RigaAltri(percorso), percorso + " --mcp");
  }
}

TEST(SettingsWindow, AssistentiEAvanzate) {
  Banco b;
  Finestra f(b, "Assistenti AI");
  auto blocchi = f.s.Pagina()->findChildren<QPlainTextEdit*>("daCopiare");
  ASSERT_EQ(blocchi.size(), 3);
  EXPECT_TRUE(blocchi[0]->isReadOnly());
  auto copie = f.s.Pagina()->findChildren<QPushButton*>("copia");
  for (int i = 0; i < 2; ++i) {
    QTest::mouseClick(copie[1], Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), copie[1]->property("velTag").toString());
    EXPECT_EQ(copie[1]->property("velContenuto").toString(), "Copiato ✓");
  }
  // Only the sending consent: stored, while the tools stay closed by the other one.
  auto* invio = f.Trova<QCheckBox>("aiConsentiInvio");
  QTest::mouseClick(invio, Qt::LeftButton, {}, QPoint(8, invio->height() / 2));
  EXPECT_TRUE(f.imp.AssistentiAiInvio());
  EXPECT_FALSE(f.imp.AssistentiAi());

  f.Vai("Avanzate");
  EXPECT_TRUE(ui::S(f.Trova<QLabel>("versione")->text()).starts_with("Velmaris "));
  EXPECT_NE(ui::S(f.Trova<QLabel>("versione")->text()).find(" · Qt "), std::string::npos);
  // Without the main window's check the button does nothing.
  QTest::mouseClick(f.Trova<QPushButton>("controllaOra"), Qt::LeftButton);
  EXPECT_TRUE(f.Trova<QLabel>("statoAggiornamento")->text().isEmpty());
  struct Caso {
    bool lancia;
    SettingsWindow::EsitoAggiornamento esito;
    std::string atteso;
  };
  f.imp.AggiornamentiAutomatici(false);
  for (const auto& c :
       std::vector<Caso>{{false, {1, "2.0.0-beta.3", ""}, "Aggiornamento pronto: 2.0.0 beta 3 · Riavvia"},
                         {false, {2, "2.1.0", ""}, "Disponibile la versione 2.1.0: scaricala dal sito"},
                         {false, {3, "", "rete assente"}, "Controllo non riuscito: rete assente"},
                         {true, {}, "Controllo non riuscito: guasto"}}) {
    SCOPED_TRACE(c.atteso);
    VelPromessa<SettingsWindow::EsitoAggiornamento> p;
    SettingsWindow::ControllaAggiornamenti = [&] { return p.Task(); };
    QTest::mouseClick(f.Trova<QPushButton>("controllaOra"), Qt::LeftButton);
    EXPECT_EQ(ui::S(f.Trova<QLabel>("statoAggiornamento")->text()), "Controllo in corso…");
    if (c.lancia) p.Errore(std::make_exception_ptr(std::runtime_error("guasto")));
    else p.Valore(c.esito);
    EXPECT_TRUE(prova::Finche([&] { return ui::S(f.Trova<QLabel>("statoAggiornamento")->text()) == c.atteso; }, 5000))
        << ui::S(f.Trova<QLabel>("statoAggiornamento")->text());
  }
  SettingsWindow::ControllaAggiornamenti = nullptr;
}

// With an update feed the daily check is the setting's; without one it is off and greyed, the note
// says why, and the stored setting is left for a build that has a feed.
TEST(SettingsWindow, AggiornamentiSenzaElenco) {
  for (bool elenco : {true, false}) {
    SCOPED_TRACE(elenco);
    SettingsWindow::ElencoAggiornamenti = elenco;
    Banco b;
    Finestra f(b, "Avanzate");
    ASSERT_TRUE(f.imp.AggiornamentiAutomatici());
    auto* scelta = f.Trova<QCheckBox>("aggiornamentiAutomatici");
    EXPECT_EQ(scelta->isChecked(), elenco);
    EXPECT_EQ(scelta->isEnabled(), elenco);
    const std::string nota = ui::S(f.Trova<QLabel>("notaAggiornamenti")->text());
    EXPECT_EQ(nota.find("Una volta al giorno") != std::string::npos, elenco) << nota;
    EXPECT_EQ(nota.find("non ha un indirizzo") != std::string::npos, !elenco) << nota;
    EXPECT_TRUE(f.imp.AggiornamentiAutomatici());
  }
  SettingsWindow::ElencoAggiornamenti = true;
}

TEST(SettingsWindow, ScritturaFirmeERitardo) {
  Banco b;
  Finestra f(b);
  f.imp.RitardoInvioSecondi(15);
  f.Vai("Scrittura");
  auto* ritardo = f.Trova<QComboBox>("ritardoInvio");
  // 15 s keeps an entry of its own between 10 and 20; building wrote nothing.
  EXPECT_EQ(ritardo->count(), 6);
  EXPECT_EQ(ui::S(ritardo->currentText()), "15 secondi");
  EXPECT_EQ(f.imp.RitardoInvioSecondi(), 15);
  ritardo->setCurrentIndex(0);
  EXPECT_EQ(f.imp.RitardoInvioSecondi(), 0);
  EXPECT_EQ(ui::S(ritardo->itemText(0)), "Subito (senza «Annulla invio»)");

  // Typed HTML: the cleaned text is stored, the box keeps what was typed; too much is refused.
  QTest::mouseClick(f.Trova<QPushButton>("modificaFirma"), Qt::LeftButton);
  auto* sorgente = f.Trova<QPlainTextEdit>("sorgenteFirma");
  ASSERT_TRUE(sorgente->isVisible());
  sorgente->setPlainText("<b>Io</b><img src=x onerror=\"alert(1)\">");
  EXPECT_EQ(f.imp.FirmaHtml().value_or("").find("onerror"), std::string::npos);
  EXPECT_NE(f.imp.FirmaHtml().value_or("").find("<b>Io</b>"), std::string::npos);
  EXPECT_NE(sorgente->toPlainText().indexOf("onerror"), -1);
  EXPECT_TRUE(f.Trova<QPushButton>("togliFirma")->isVisible());
  std::string prima = f.imp.FirmaHtml().value_or("");
  std::string grande;
  while (grande.size() <= 1024 * 1024) grande += std::string(99, 'x') + "\n";
  sorgente->setPlainText(ui::Q(grande));
  EXPECT_EQ(f.imp.FirmaHtml(), prima);
  EXPECT_TRUE(f.Trova<QLabel>("erroreFirma")->isVisible());

  // Pictures: one byte over 512 KB is refused and the signature stays; a small one comes in (the
  // exact limit is the engine's test).
  auto dir = b.dir / "immagini";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "giusta.png", std::ios::binary) << std::string(2048, 'x');
  std::ofstream(dir / "troppo.png", std::ios::binary) << std::string(524289, 'x');
  std::filesystem::path scelto;
  SettingsWindow::ScegliApri = [&](QWidget*, const std::string&) {
    return std::optional<std::string>(scelto.string());
  };
  scelto = dir / "troppo.png";
  QTest::mouseClick(f.Trova<QPushButton>("firmaImmagine"), Qt::LeftButton);
  auto* errore = f.Trova<QLabel>("erroreFirma");
  // The picture's own refusal (512 KB), not the typed text's (1024 KB) still shown.
  const auto rifiutata = [&] { return errore->text().contains("troppo grande") && errore->text().contains("512 KB"); };
  EXPECT_TRUE(prova::Finche(rifiutata, 5000)) << ui::S(errore->text());
  EXPECT_EQ(f.imp.FirmaHtml(), prima);
  scelto = dir / "giusta.png";
  QTest::mouseClick(f.Trova<QPushButton>("firmaImmagine"), Qt::LeftButton);
  EXPECT_TRUE(
      prova::Finche([&] { return f.imp.FirmaHtml().value_or("").starts_with("<img src=\"data:image/png"); }, 5000))
      << ui::S(errore->text());
  EXPECT_FALSE(errore->isVisible());

  // "Togli": empty, the note instead of the preview.
  QTest::mouseClick(f.Trova<QPushButton>("togliFirma"), Qt::LeftButton);
  EXPECT_EQ(f.imp.FirmaHtml(), "");
  EXPECT_FALSE(f.Trova<QPushButton>("togliFirma")->isVisible());
  EXPECT_TRUE(f.Trova<QLabel>("firmaNessuna")->isVisible());
  SettingsWindow::ScegliApri = nullptr;

  // The plain signature: every keystroke; then the restore brings the defaults back.
  auto* firma = f.Trova<QPlainTextEdit>("firma");
  firma->setFocus();
  QTest::keyClicks(firma, "Anna");
  EXPECT_EQ(f.imp.Firma(), "Anna");
  EXPECT_TRUE(prova::Finche([&] { return f.s.BottoneRipristina()->isEnabled(); }, 5000));
}

// The HTML source box is filled when opened, never while hidden (a picture's data URL on one line
// made the page take most of a second); opened, it follows a stored signature that changes.
TEST(SettingsWindow, SorgenteDellaFirmaRiempitaQuandoSiApre) {
  Banco b;
  Finestra f(b);
  const std::string lunga = "<p>Anna</p><img src=\"data:image/png;base64," + std::string(700'000, 'A') + "\">";
  f.imp.FirmaHtml(lunga);
  f.Vai("Scrittura");
  auto* sorgente = f.Trova<QPlainTextEdit>("sorgenteFirma");
  ASSERT_TRUE(sorgente);
  EXPECT_FALSE(sorgente->isVisible());
  EXPECT_TRUE(sorgente->toPlainText().isEmpty());
  int eventi = 0;
  auto iscr = f.imp.Cambiata.Iscrivi([&](const std::string&) { ++eventi; });
  QTest::mouseClick(f.Trova<QPushButton>("modificaFirma"), Qt::LeftButton);
  ASSERT_TRUE(sorgente->isVisible());
  EXPECT_EQ(ui::S(sorgente->toPlainText()), lunga);
  // Opening it stored nothing.
  EXPECT_EQ(eventi, 0);
  EXPECT_EQ(f.imp.FirmaHtml(), lunga);
  // Closed and opened again: still the stored text.
  QTest::mouseClick(f.Trova<QPushButton>("modificaFirma"), Qt::LeftButton);
  QTest::mouseClick(f.Trova<QPushButton>("modificaFirma"), Qt::LeftButton);
  EXPECT_EQ(ui::S(sorgente->toPlainText()), lunga);
  // "Togli" while open empties the box with the signature.
  QTest::mouseClick(f.Trova<QPushButton>("togliFirma"), Qt::LeftButton);
  EXPECT_EQ(f.imp.FirmaHtml().value_or(""), "");
  EXPECT_TRUE(sorgente->toPlainText().isEmpty());
}
