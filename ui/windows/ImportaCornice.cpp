/*
 * Builds the window frame that import dialogs put their own controls into, and turns progress
 * reports into text and a bar position. Costruisci creates the widgets and returns the struct by
 * value; its pointers do not own them, as they belong to finestra once its layout takes the card.
 * From then on the caller fills Contenuto and passes each report to Avanzamento, which needs the
 * Barra and Stato that Costruisci set.
 */
#include "ui/windows/ImportaCornice.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/OLayout.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

using namespace OAva;

QLabel* ImportaCornice::Nota(std::string_view testo, std::string_view colore) {
  auto* l = Resource(Wrap(FontSize(TextBlock(testo), 12.5)), OProprieta::Primo, colore);
  // QLabel guesses the format by default, so a folder name or path holding markup would be
  // rendered instead of shown.
  l->setTextFormat(Qt::PlainText);
  return l;
}

QLabel* ImportaCornice::Etichetta(std::string_view testo) {
  auto* l =
      Resource(Margin(FontWeight(FontSize(TextBlock(testo), 14), 600), 0, 8, 0, 0), OProprieta::Primo, "VelTesto");
  l->setTextFormat(Qt::PlainText);
  return l;
}

// U+2068 opens an isolate and U+2069 closes it, so a right-to-left name cannot reorder the digits
// and separators next to it.
QString ImportaCornice::Isolato(std::string_view s) { return QString(QChar(0x2068)) + Q(s) + QChar(0x2069); }

QString ImportaCornice::PerCasella(std::string_view s) { return Q(s).replace('&', "&&"); }

// Empty for a missing, infinite, NaN or negative estimate. Fractions are cut off: 200 s gives "3
// min", 59.9 s gives "59 s", and 0.4 s is raised to "1 s".
std::string ImportaCornice::Restano(const std::optional<std::chrono::duration<double>>& r) {
  if (!r || !std::isfinite(r->count()) || r->count() < 0) return {};
  const double s = r->count();
  const std::string quanto =
      s >= 60 ? std::to_string(int64_t(s / 60)) + " min" : std::to_string(std::max<int64_t>(1, int64_t(s))) + " s";
  return formato::Componi(OTranslate::Cultura(), T("Restano", "restano circa {0}"), {quanto});
}

std::string ImportaCornice::TestoAvanzamento(const VelAvanzamentoTb& a) {
  return formato::Componi(
      OTranslate::Cultura(), T("ImportazioneInCorso", "{0} · {1} · {2}"),
      {a.Cartella, OTranslate::P("NumeroMessaggi", a.Importati, "{0:N0} messaggio", "{0:N0} messaggi"),
       Restano(a.Restante)});
}

int ImportaCornice::PosizioneBarra(const VelAvanzamentoTb& a) {
  // A zero or negative total leaves the bar at 0 and avoids the division. With 300 of 1200 bytes
  // the result is 250; 1300 of 1200 would be 1083 and is held at 1000.
  if (a.ByteTotali <= 0) return 0;
  return int(std::clamp<double>(double(a.ByteFatti) * 1000.0 / double(a.ByteTotali), 0, 1000));
}

void ImportaCornice::Avanzamento(const VelAvanzamentoTb& a) const {
  Barra->setValue(PosizioneBarra(a));
  Stato->setText(Isolato(TestoAvanzamento(a)));
}

ImportaCornice ImportaCornice::Costruisci(QDialog* finestra, const std::string& titolo) {
  ImportaCornice c;
  VelUi::Finestra(finestra, titolo + " · Velmaris");
  c.Contenuto = Margin(Stack(Qt::Vertical, 10), 18, 4, 18, 8);
  // The kit's margins hold inside the kit's panels: the scrolled content sits in one.
  auto* dentro = Children(Stack(Qt::Vertical), {c.Contenuto});
  auto* scorre = new QScrollArea;
  scorre->setWidgetResizable(true);
  scorre->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scorre->setFrameShape(QFrame::NoFrame);
  scorre->setWidget(dentro);
  scorre->viewport()->setAutoFillBackground(false);
  dentro->setAutoFillBackground(false);
  c.Contenuto->setAutoFillBackground(false);

  c.Barra = new QProgressBar;
  c.Barra->setRange(0, 1000);
  c.Barra->setFixedHeight(6);
  c.Barra->setTextVisible(false);
  // Starts hidden, as Interrompi does; Avanzamento only writes values, so whoever starts a run has
  // to show them.
  c.Barra->hide();
  c.Stato = Nota("");
  c.Stato->setObjectName("stato");
  c.Interrompi = Content(new QPushButton, T("Interrompi", "Interrompi"));
  c.Interrompi->hide();
  c.Chiudi = OnClick(Content(new QPushButton, T("Chiudi", "Chiudi")), [finestra] { finestra->close(); });
  c.Importa = VelUi::PulsantePrincipale(T("Importa", "Importa"), [] {});
  auto* bottoni = Dock(HAlign(Children(Stack(Qt::Horizontal, 8), {c.Interrompi, c.Chiudi, c.Importa}), OAllinea::Fine),
                       OLato::Right);
  auto* barraBottoni = Margin(Children(DockPanel(), {bottoni, c.Stato}), 18, 8, 18, 18);
  auto* fondo = Dock(Margin(Children(Stack(Qt::Vertical, 6), {c.Barra}), 18, 0, 18, 0), OLato::Bottom);
  auto* corpo = Children(DockPanel(), {fondo, Dock(barraBottoni, OLato::Bottom), scorre});
  auto* pannello = Margin(VelUi::Pannello(S(Q(titolo).toUpper()), corpo), 12);
  auto* radice = new ODockLayout(finestra);  // the card fills the window
  radice->addWidget(pannello);
  return c;
}

}  // namespace vel::ui
