// Screenshots of the tasks tab (lists with a problem, rows with marks and dates, the card of a
// task made from a mail, the empty card) and of the task-list linking window, light, dark and
// right to left, into build/galleria/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QListWidget>
#include <QTest>
#include <filesystem>

#include "VelPercorsiProva.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "tests/peers/CartellaTemporanea.h"
#include "ui/kit/VelTheme.h"
#include "ui/views/AttivitaVista.h"
#include "ui/windows/CollegaAttivitaWindow.h"

namespace fs = std::filesystem;
using namespace vel;
using namespace vel::ui;

namespace {

// One entry of the parameter table. nome ends both the picture's file name and the test's name, so
// it has to be unique and made of letters, digits or underscores, as GoogleTest requires.
struct Variante {
  const char* nome;
  VelTema tema;
  Qt::LayoutDirection direzione;
};

class GalleriaAttivita : public ::testing::TestWithParam<Variante> {
 protected:
  // Theme, direction and language are global to the application, so they are set before the test
  // body builds its widgets. Right to left also switches the language to Arabic.
  void SetUp() override {
    VelTheme::Applica(GetParam().tema);
    QApplication::setLayoutDirection(GetParam().direzione);
    if (GetParam().direzione == Qt::RightToLeft) VelLingua::Imposta("ar");
  }
  // Puts back fixed values (left to right, Italian, light), not those found at SetUp, so the next
  // variant starts from a known state.
  void TearDown() override {
    QApplication::setLayoutDirection(Qt::LeftToRight);
    VelLingua::Imposta("it");
    VelTheme::Applica(VelTema::Chiaro);
  }
  // The short wait lets Qt deliver pending layout and paint events before the grab.
  // "attivita-vuota" in the dark variant is saved as attivita-vuota-scuro.png. A failed ASSERT
  // leaves just this helper, and the test body goes on.
  void Scatta(QWidget& w, const std::string& nome) {
    QTest::qWait(50);
    const fs::path cartella = fs::path(VELMARIS_BINARY_DIR) / "galleria";
    fs::create_directories(cartella);
    ASSERT_TRUE(w.grab().toImage().save(
        QString::fromStdString((cartella / (nome + "-" + GetParam().nome + ".png")).string())));
  }
};

TEST_P(GalleriaAttivita, VistaESchedaECollegamento) {
  prova::CartellaTemporanea tmp;
  VelCalendario cal(tmp.Percorso());
  VelWorker worker(2);
  const ODataOra oggi{ODataOra::Adesso().Data().Ticks, ODataOraTipo::Locale};
  // Due dates are offsets from today, so -2 is overdue and 0 is due today on whatever day the test
  // runs; without giorni the task gets no date.
  auto compito = [&](const std::string& titolo, int32_t priorita, std::optional<int> giorni, bool fatta = false) {
    VelAttivita t;
    t.Titolo = titolo;
    t.Elenco = "locale";
    t.Priorita = priorita;
    if (giorni) t.Scadenza = oggi.Aggiungi(ODurata::Giorni(*giorni));
    t.Fatta = fatta;
    return t;
  };
  cal.SalvaAttivita(compito("Rinnovare il passaporto", 1, -2));
  cal.SalvaAttivita(compito("Chiamare l'idraulico", 0, 0));
  cal.SalvaAttivita(compito("Preparare la presentazione per il consiglio di amministrazione di giovedì", 5, 1));
  cal.SalvaAttivita(compito("Comprare il regalo per Anna", 9, 6));
  cal.SalvaAttivita(compito("Pagare la bolletta", 0, -5, true));
  auto mail = compito("Rispondere a Marco sul preventivo", 3, 2);
  mail.Mail = "<preventivo@esempio.it>";
  mail.MailOggetto = "Preventivo ristrutturazione";
  mail.Note = "Chiedere se il prezzo comprende lo smaltimento.\nScadenza dell'offerta: fine mese.";
  cal.SalvaAttivita(mail);
  {
    // The lock covers both the new list and the write, and the inner block releases it before the
    // view is built.
    std::lock_guard g(cal.BloccoAttivita);
    VelElencoAttivita remoto;
    remoto.Nome = "Lavoro (Nextcloud)";
    remoto.Tipo = VelTipoElencoAttivita::CalDav;
    remoto.Problema = "Il server ha risposto 401: nome utente o password errati";
    cal.Dati().Elenchi->push_back(remoto);
    cal.ScriviAttivita();
  }

  AttivitaVista v(cal, worker);
  v.resize(1280, 720);
  v.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.Occupata(); }, 5000));
  Scatta(v, "attivita-vuota");
  auto* compiti = v.findChild<QListWidget*>("attivita");
  v.findChild<QCheckBox*>("mostraFatte")->click();
  // Showing the finished tasks can start another load, so the rows are searched once it has ended
  // and the list has settled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.Occupata(); }, 5000));
  // The task made from the mail, with its notes and mail button.
  for (int i = 0; i < compiti->count(); ++i)
    if (compiti->item(i)->text().contains("Marco"))
      compiti->setCurrentRow(i);
  Scatta(v, "attivita-scheda");

  CollegaAttivitaWindow w(cal, worker);
  w.show();
  Scatta(w, "attivita-collega");
  w.close();
  v.close();
  // The worker is stopped while the view, the window and cal still exist, so its jobs do not
  // depend on the order in which the locals are destroyed.
  worker.Dispose();
}

INSTANTIATE_TEST_SUITE_P(Varianti, GalleriaAttivita,
                         ::testing::Values(Variante{"chiaro", VelTema::Chiaro, Qt::LeftToRight},
                                           Variante{"scuro", VelTema::Scuro, Qt::LeftToRight},
                                           Variante{"arabo", VelTema::Chiaro, Qt::RightToLeft}),
                         [](const auto& i) { return std::string(i.param.nome); });

}  // namespace
