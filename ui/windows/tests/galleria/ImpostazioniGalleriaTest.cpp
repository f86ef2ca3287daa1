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
#include "ui/tests/galleria/GalleriaVarianti.h"
#include "ui/windows/ModelloWindow.h"
#include "ui/windows/RegolaWindow.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/BancoAccount.h"

namespace fs = std::filesystem;
using namespace vel;
using namespace vel::ui;

namespace {

// Opens one settings window over an engine with a single account and walks through its list row by
// row, then opens the editors and the password prompt on top of it. Rules and templates live in a
// local settings object that the windows are given, so they show known content. Each picture waits
// for the data behind it: the worker must be idle for a section, and folders must be loaded for
// the rule editor. Editors live in their own scopes, so one is gone before the next appears.
void Scatta(QWidget* w, const std::string& nome) {
  QApplication::processEvents();
  QTest::qWait(60);
  prova::SalvaInGalleria(w->grab().toImage(), nome);
}

class GalleriaImpostazioni : public prova::GalleriaVarianti {
 protected:
  // Builds a rule with two conditions and two actions, so the editor has several rows to draw. The
  // flags vary the rest: active or not, and whether all the conditions must hold.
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
  // The account is stored without a password; nothing here signs in.
  b.posta->GestioneAccount().Salva(a, std::nullopt);
  VelSettings imp;
  imp.ImpostaRegole({Regola("Newsletter in Promozioni", true, true), Regola("Offerte spente", false, false)});
  imp.ImpostaModelli({VelModello{std::string("Ricevuto"), std::string("Grazie, ho ricevuto.\nTi rispondo presto.")},
                      VelModello{std::string("Appuntamento"), std::string("Ciao {nome}, ci vediamo {data}.")}});
  // The window receives the address of imp, so imp has to outlive it. Being declared earlier, it
  // is destroyed later.
  SettingsWindow s(SettingsWindow::Parti::Di(b.posta), b.worker, &imp);
  s.show();
  s.resize(980, 760);
  for (int i = 0; i < s.Elenco()->count(); ++i) {
    s.Elenco()->setCurrentRow(i);
    // Corrente is dereferenced unchecked, so a row must be selected first; the line above does
    // that.
    std::string chiave = *s.Corrente();
    // Pages that read the engine fill in when their jobs end (an answer may start the next job).
    for (int volta = 0; volta < 2; ++volta) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return b.worker.Occupati() == 0; }, 10000)) << chiave;
      QApplication::processEvents();
    }
    std::string nome = chiave;
    // The key becomes part of a file name, so a key such as "a b" gives "impostazioni-a-b".
    std::replace(nome.begin(), nome.end(), ' ', '-');
    Scatta(&s, N("impostazioni-" + nome));
  }

  {
    // The shared_ptr points at the folder tree but shares ownership with b.posta, so the engine
    // that holds the tree stays alive as long as the editor keeps the pointer.
    RegolaWindow r(Regola("Newsletter in Promozioni", true, false),
                   std::shared_ptr<VelAlberoCartelle>(b.posta, &b.posta->AlberoCartelle()), b.worker,
                   imp.Etichette().value_or(std::vector<VelEtichetta>{}), &s);
    r.show();
    // Without this wait the picture could be taken before the folder list has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.Caricate() > 0; }, 5000));
    Scatta(&r, N("regola-modifica"));
  }
  {
    RegolaWindow r(std::nullopt, std::shared_ptr<VelAlberoCartelle>(b.posta, &b.posta->AlberoCartelle()), b.worker,
                   imp.Etichette().value_or(std::vector<VelEtichetta>{}), &s);
    r.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.Caricate() > 0; }, 5000));
    // Saving a rule that was opened with nullopt and left unfilled brings out the editor's
    // refusal, which is the state to be pictured.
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
    // Same approach as for the empty rule: the save is attempted with nothing typed.
    m.Salva();
    Scatta(&m, N("modello-nuovo-rifiutato"));
  }
  // The call returns while the prompt is still open, which lets the code below find it, type into
  // it and grab it.
  auto t = SettingsWindow::ChiediPassword(
      &s, OTranslate::T("PasswordCertificato", "Password del certificato"),
      OTranslate::T("PasswordCertificatoNota", "La password con cui è stato esportato il file .p12 / .pfx."));
  VelDialogo* d = nullptr;
  // The prompt is not handed back to the caller, so it is looked up among the visible top-level
  // widgets; the cast passes over those of another type.
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* x = dynamic_cast<VelDialogo*>(w); x && x->isVisible()) d = x;
  ASSERT_TRUE(d);
  // findChild goes by object name, so the field must keep the name "password". Typed text shows
  // how the field draws its content.
  QTest::keyClicks(d->findChild<QWidget*>("password"), "segreta");
  Scatta(d, N("chiedi-password"));
  // Closing ends the request, so the prompt does not stay open into the next variant.
  d->close();
}

VEL_GALLERIA_IN_OGNI_VARIANTE(Temi, GalleriaImpostazioni);
