/*
 * Seeds a temporary profile with raw messages, opens the main window over it, then wires a second,
 * free-standing reader pane to the same engine and settings. Tests name messages by subject; the
 * window's rows turn the subject into an id, the engine reads that id, and the pane shows the
 * result.
 */
#pragma once
// A main window over a real archive, and a reader pane fed by its engine.
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/view/OHtmlView.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/VelLettore.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::prova {

using ui::VelLettore;

struct Archivio {
  // `prepara`: the engine's test options, before it opens.
  explicit Archivio(const std::vector<std::string>& mail,
                    const std::function<void(VelPosta::Opzioni&)>& prepara = nullptr) {
    std::string io = b.Account("io@prova.test", "Io");
    std::vector<Mail> m;
    for (size_t i = 0; i < mail.size(); ++i) {
      Mail x;
      // Eml passes Grezza through whole, so this name is used only when the raw text is empty; Id
      // matches the Subject written inside the raw text.
      x.Oggetto = "m" + std::to_string(i);
      x.Grezza = mail[i];
      m.push_back(x);
    }
    b.Semina(io, {"INBOX"}, m);
    if (prepara) prepara(b.opzioniPosta);
    b.Apri();
    l = std::make_unique<VelLettore>(b.worker);
    l->Collega(VelLettore::Parti::Di(b.posta), &b.impostazioni);
    l->resize(900, 700);
    l->show();
  }
  // Returns the first row with this subject, so subjects should differ within a test; a miss fails
  // the test and yields 0.
  int32_t Id(const std::string& oggetto) {
    auto* r = b.finestra->Righe();
    for (int i = 0; i < r->rowCount(); ++i)
      if (r->Riga(i)->Oggetto == oggetto) return r->Riga(i)->Id;
    ADD_FAILURE() << oggetto;
    return 0;
  }
  void Mostra(const std::string& oggetto, bool attendi = true) {
    MostraVista(b.posta->Letture().Leggi(Id(oggetto)), attendi);
  }
  void MostraVista(VelMessaggioVista v, bool attendi = true) {
    bool finite = false;
    // Subscribed before Mostra, so previews that finish during the call still count.
    auto i = l->AnteprimeFinite.Iscrivi([&] { finite = true; });
    l->Mostra(std::move(v));
    if (attendi) {
      // An HTML body is laid out on the pane's own threads, not the shared queue.
      ASSERT_TRUE(Finche(
          [&] { return finite && b.worker.Occupati() == 0 && (!l->CorpoHtml() || l->VistaHtml()->Impaginato()); }));
      QTest::qWait(30);
    }
  }
  std::vector<QPushButton*> Chip() {
    auto v = l->findChild<QWidget*>("allegati")->findChildren<QPushButton*>("chip");
    return {v.begin(), v.end()};
  }
  std::vector<QPushButton*> Anteprime() {
    auto v = l->findChild<QWidget*>("anteprime")->findChildren<QPushButton*>("anteprima");
    return {v.begin(), v.end()};
  }

  BancoFinestra b;
  // Declared after b and so destroyed before it: the pane goes while the worker and engine it uses
  // still exist.
  std::unique_ptr<VelLettore> l;
};

}  // namespace vel::prova
