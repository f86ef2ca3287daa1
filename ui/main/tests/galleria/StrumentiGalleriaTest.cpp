// Screenshots of the main window's tools: the tools menu, a folder menu, the storage, the
// attachments and the outbox windows with data; light and dark, into build/galleria/.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTabWidget>
#include <filesystem>

#include "VelPercorsiProva.h"
#include "ui/kit/VelTheme.h"
#include "ui/main/AllegatiWindow.h"
#include "ui/main/SpazioWindow.h"
#include "ui/main/UscitaWindow.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/main/tests/MailDiProva.h"
#include "ui/tests/galleria/GalleriaVarianti.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

namespace fs = std::filesystem;

// Seeds a bench with mails and folders, then opens each menu or window in turn and saves what it
// paints as a PNG. The steps share one main window and run in a fixed order: data goes in before
// the window that shows it is asked for, a wait lets its content arrive, and it is hidden or
// closed before the next. A failed assertion while saving leaves the helper alone, so the test
// goes on to the other pictures. Pictures with the same name overwrite each other, which is why
// names pass through the fixture.
void Scatta(QWidget* w, const std::string& nome) {
  QApplication::processEvents();
  QTest::qWait(50);
  fs::path cartella = fs::path(VELMARIS_BINARY_DIR) / "galleria";
  fs::create_directories(cartella);
  const QImage img = w->grab().toImage();
  ASSERT_FALSE(img.isNull());
  ASSERT_TRUE(img.save(QString::fromStdString((cartella / (nome + ".png")).string())));
}

// Polls the top-level windows until a visible one of type W has no work in progress. Null means
// that none showed up before the wait ended; a window that is still busy by then is returned all
// the same.
template <class W>
W* Aperta() {
  W* f = nullptr;
  prova::Finche([&] {
    for (auto* x : QApplication::topLevelWidgets())
      if (auto* y = dynamic_cast<W*>(x); y && y->isVisible()) f = y;
    return f && f->InCorso() == 0;
  });
  return f;
}

class GalleriaStrumenti : public prova::GalleriaVarianti {
 protected:
  // Hides the base method of the same name, so the call must be qualified or it would recurse.
  // "spazio" goes to the base as "principale-spazio".
  std::string N(const std::string& scena) const { return GalleriaVarianti::N("principale-" + scena); }
};

TEST_P(GalleriaStrumenti, MenuEFinestre) {
  prova::BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  using prova::Parte;
  std::vector<prova::Mail> mail;
  const std::string pdf = prova::PdfPiccolo(), png = prova::Png(400, 300);
  // The same PDF bytes go out six times under three names, since i % 3 gives 0, 1, 2, 0, 1, 2. The
  // image grows by 40000 trailing spaces per mail, from none to 200000, so its copies share a name
  // but differ in size.
  for (int i = 0; i < 6; ++i) {
    prova::Mail m{"Preventivo numero " + std::to_string(i)};
    m.Grezza =
        prova::ConAllegati("Preventivo numero " + std::to_string(i),
                           {{"Fattura & nota di credito " + std::to_string(i % 3) + ".pdf", "application/pdf", pdf},
                            {"planimetria.png", "image/png", png + std::string(size_t(i) * 40000, ' ')}});
    mail.push_back(m);
  }
  mail.push_back({"Installa subito", "Ciro <ciro@prova.test>", "Tue, 2 Jan 2024 10:00:00 +0000"});
  b.Semina(io, {"INBOX"}, mail);
  b.Semina(io, {"Soci & Amici"}, {});
  auto& w = b.Apri();

  QMenu* strumenti = w.Strumenti()->menu();
  // popup() returns at once, where exec() would block here until the menu closed and leave nothing
  // to grab.
  strumenti->popup(w.mapToGlobal(QPoint(900, 40)));
  Scatta(strumenti, N("menu-strumenti"));
  strumenti->hide();

  for (const auto& r : w.Nodi())
    for (const auto& f : r.Figli)
      if (f.Nome == "Soci & Amici") {
        QMenu* m = w.MenuCartella(f);
        m->popup(w.mapToGlobal(QPoint(200, 200)));
        Scatta(m, N("menu-cartella"));
        QMenu* usa = m->findChild<QAction*>("usaCome") ? m->findChild<QAction*>("usaCome")->menu() : nullptr;
        ASSERT_TRUE(usa);
        usa->popup(w.mapToGlobal(QPoint(420, 200)));
        Scatta(usa, N("menu-cartella-usa-come"));
        usa->hide();
        m->hide();
      }

  w.SpazioClic();
  auto* s = Aperta<SpazioWindow>();
  ASSERT_TRUE(s);
  // An idle window is not enough: the note must also have lost its "…" before the picture is
  // taken.
  prova::Finche([&] { return s->InCorso() == 0 && !s->Nota()->text().contains("…"); });
  Scatta(s, N("spazio"));
  s->Schede()->setCurrentIndex(2);
  Scatta(s, N("spazio-doppi"));
  s->close();

  w.AllegatiClic();
  auto* a = Aperta<AllegatiWindow>();
  ASSERT_TRUE(a);
  prova::Finche([&] { return !a->Mostrate().empty(); });
  Scatta(a, N("allegati"));
  a->close();

  // The outbox: one for tomorrow, one whose server no longer offers STARTTLS, one refused.
  struct {
    const char* oggetto;
    const char* errore;
    int32_t tentativi;
  } voci[] = {{"Verbale della riunione", nullptr, 0},
              {"Offerta per il tetto", "il server non offre STARTTLS", 0},
              {"Auguri", "550 5.1.1 mailbox unavailable", 1}};
  // All three entries get a time one day ahead, not just the first. A null errore leaves the error
  // field unset, which is how the first differs from the other two.
  for (const auto& v : voci) {
    VelInUscita u;
    u.AccountId = b.posta->Account().at(0).Id;
    u.Destinatari = std::vector<std::string>{"bruno@prova.test"};
    u.Oggetto = v.oggetto;
    u.NonPrima = ODataOra::AdessoUtc().Aggiungi(ODurata::Giorni(1));
    if (v.errore) u.Errore = std::string(v.errore);
    u.Tentativi = v.tentativi;
    // The raw mail is one header, an empty line and the body "x".
    b.posta->Uscita().MettiInUscita(u, std::string("Subject: ") + v.oggetto + "\r\n\r\nx\r\n");
  }
  w.InUscitaClic();
  auto* u = Aperta<UscitaWindow>();
  ASSERT_TRUE(u);
  // One details label per queued entry: three labels mean the list is complete.
  prova::Finche([&] { return u->Righe()->findChildren<QLabel*>("dettagliUscita").size() == 3; });
  Scatta(u, N("uscita"));
  u->close();
  b.Quieta();
}

VEL_GALLERIA_IN_OGNI_VARIANTE(Varianti, GalleriaStrumenti);

}  // namespace
}  // namespace vel::ui
