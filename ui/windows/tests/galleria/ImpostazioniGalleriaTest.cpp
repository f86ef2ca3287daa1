// Screenshots of every section of the settings window, the rule and template editors and the
// password prompt, light, dark and right to left, into build/galleria/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "VelPercorsiProva.h"
#include "core/OTranslate.h"
#include "core/records/VelSettings.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelTheme.h"
#include "ui/windows/ModelloWindow.h"
#include "ui/windows/RegolaWindow.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/BancoAccount.h"

namespace fs = std::filesystem;
using namespace vel;
using namespace vel::ui;

namespace {

void Scatta(QWidget* w, const std::string& nome) {
  fs::path cartella = fs::path(VELMARIS_BINARY_DIR) / "galleria";
  fs::create_directories(cartella);
  QApplication::processEvents();
  QTest::qWait(60);
  QImage img = w->grab().toImage();
  ASSERT_FALSE(img.isNull());
  ASSERT_TRUE(img.save(QString::fromStdString((cartella / (nome + ".png")).string())));
}

struct Variante {
  const char* nome;
  VelTema tema;
  Qt::LayoutDirection direzione;
};

class GalleriaImpostazioni : public ::testing::TestWithParam<Variante> {
 protected:
  void SetUp() override {
    VelTheme::Applica(GetParam().tema);
    QApplication::setLayoutDirection(GetParam().direzione);
    if (GetParam().direzione == Qt::RightToLeft) VelLingua::Imposta("ar");
  }
  void TearDown() override {
    for (auto* w : QApplication::topLevelWidgets()) w->close();
    QApplication::processEvents();
    QApplication::setLayoutDirection(Qt::LeftToRight);
    VelLingua::Imposta("it");
    VelTheme::Applica(VelTema::Chiaro);
  }
  std::string N(const std::string& scena) const { return scena + "-" + GetParam().nome; }

  static VelRegola Regola(std::string nome, bool attiva, bool tutte) {
    VelRegola r;
    r.Nome = std::move(nome);
    r.Attiva = attiva;
    r.Tutte = tutte;
    r.Condizioni = std::vector<VelCondizioneRegola>{
        {VelCampoRegola::Da, VelConfrontoRegola::Contiene, std::string("newsletter")},
        {VelCampoRegola::Oggetto, VelConfrontoRegola::IniziaCon, std::string("Offerta")}};
    r.Azioni = std::vector<VelAzioneDiRegola>{{VelAzioneRegola::Sposta, std::string("anna@esempio.it/Promozioni")},
                                              {VelAzioneRegola::SegnaLetta, std::string()}};
    return r;
  }
};

}  // namespace

TEST_P(GalleriaImpostazioni, OgniSezioneEGliEditor) {
  prova::Banco b;
  VelAccount a;
  a.Id = std::string("acc1");
  a.Indirizzo = std::string("anna.rossi@esempio.it");
  a.Nome = std::string("Anna Rossi");
  a.ServerImap = std::string("mail.esempio.it");
  b.posta->Salva(a, std::nullopt);
  VelSettings imp;
  imp.ImpostaRegole({Regola("Newsletter in Promozioni", true, true), Regola("Offerte spente", false, false)});
  imp.ImpostaModelli({VelModello{std::string("Ricevuto"), std::string("Grazie, ho ricevuto.\nTi rispondo presto.")},
                      VelModello{std::string("Appuntamento"), std::string("Ciao {nome}, ci vediamo {data}.")}});
  SettingsWindow s(b.posta, b.worker, &imp);
  s.show();
  s.resize(980, 760);
  for (int i = 0; i < s.Elenco()->count(); ++i) {
    s.Elenco()->setCurrentRow(i);
    std::string chiave = *s.Corrente();
    // Pages that read the engine fill in when their jobs end.
    QTest::qWait(chiave == "Sicurezza e riservatezza" ? 800 : 150);
    std::string nome = chiave;
    std::replace(nome.begin(), nome.end(), ' ', '-');
    Scatta(&s, N("impostazioni-" + nome));
  }

  {
    RegolaWindow r(Regola("Newsletter in Promozioni", true, false), b.posta, b.worker, imp.Etichette().value_or(std::vector<VelEtichetta>{}), &s);
    r.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.Caricate() > 0; }, 5000));
    Scatta(&r, N("regola-modifica"));
  }
  {
    RegolaWindow r(std::nullopt, b.posta, b.worker, imp.Etichette().value_or(std::vector<VelEtichetta>{}), &s);
    r.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.Caricate() > 0; }, 5000));
    r.Salva();
    Scatta(&r, N("regola-nuova-rifiutata"));
  }
  {
    ModelloWindow m(imp.Modelli()->at(0), &s);
    m.show();
    Scatta(&m, N("modello-modifica"));
  }
  {
    ModelloWindow m(std::nullopt, &s);
    m.show();
    m.Salva();
    Scatta(&m, N("modello-nuovo-rifiutato"));
  }
  auto t = SettingsWindow::ChiediPassword(&s, OTranslate::T("PasswordCertificato", "Password del certificato"),
                                          OTranslate::T("PasswordCertificatoNota",
                                                        "La password con cui è stato esportato il file .p12 / .pfx."));
  VelDialogo* d = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* x = dynamic_cast<VelDialogo*>(w); x && x->isVisible()) d = x;
  ASSERT_TRUE(d);
  QTest::keyClicks(d->findChild<QWidget*>("password"), "segreta");
  Scatta(d, N("chiedi-password"));
  d->close();
}

INSTANTIATE_TEST_SUITE_P(Temi, GalleriaImpostazioni,
                         ::testing::Values(Variante{"chiaro", VelTema::Chiaro, Qt::LeftToRight},
                                           Variante{"scuro", VelTema::Scuro, Qt::LeftToRight},
                                           Variante{"arabo", VelTema::Chiaro, Qt::RightToLeft}),
                         [](const auto& i) { return std::string(i.param.nome); });
