/*
 * Lists the attachments of the archive, filters them by text, and opens or saves the chosen one or
 * opens its mail. Carica reads the catalogue on the worker, Mostra keeps it in catalogo_, and
 * Filtra derives mostrate_ from it. List rows are indexes into mostrate_, so model and vector must
 * change together. File work also runs on the worker, and its outcome comes back to the window
 * through Dopo.
 */
#include "ui/main/AllegatiWindow.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/OAtomicFile.h"
#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/elenchi/VelCatalogoAllegati.h"
#include "engine/messaggi/VelAllegati.h"
#include "engine/messaggi/VelFileMessaggi.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelCartelleDialoghi.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"
#include "ui/main/ModelloVoci.h"
#include "ui/main/RigaVista.h"
#include "ui/main/VoceVista.h"

namespace vel::ui {

using namespace OAva;

namespace {

std::string Componi(std::string_view testo, std::initializer_list<OArg> argomenti) {
  return formato::Componi(OTranslate::Cultura(), testo, argomenti);
}

}  // namespace

AllegatiWindow::AllegatiWindow(std::shared_ptr<VelCatalogoAllegati> catalogo, std::shared_ptr<VelFileMessaggi> file,
                               VelWorker& worker, ApriMessaggio apriMail, QWidget* proprietario)
    : FinestraStrumento(OTranslate::T("TuttiGliAllegati", "Tutti gli allegati…"), QSize(980, 640), QSize(640, 360),
                        proprietario),
      catalogoAllegati_(std::move(catalogo)),
      file_(std::move(file)),
      worker_(worker),
      apriMail_(std::move(apriMail)) {
  setObjectName("allegati");

  filtro_ = new QLineEdit;
  filtro_->setObjectName("filtroAllegati");
  FontSize(filtro_, 13.5);
  filtro_->setPlaceholderText(Q(T("FiltraAllegati", "Cerca per nome del file, mittente o oggetto")));
  // Each change of the text restarts the timer, so the filter runs once the typing pauses: changes
  // at 0, 100 and 250 ms give one run at 450 ms.
  timerFiltro_.setSingleShot(true);
  timerFiltro_.setInterval(200);
  connect(&timerFiltro_, &QTimer::timeout, this, [this] { Filtra(); });
  connect(filtro_, &QLineEdit::textChanged, this, [this] { timerFiltro_.start(); });

  elenco_ = new QListView;
  elenco_->setObjectName("elencoAllegati");
  elenco_->setUniformItemSizes(true);
  elenco_->setSelectionMode(QAbstractItemView::SingleSelection);
  elenco_->setMouseTracking(true);
  modello_ = new ModelloVoci(elenco_);
  elenco_->setModel(modello_);
  elenco_->setItemDelegate(new VoceVista(90, "VelTestoTenue", elenco_));
  connect(elenco_, &QListView::doubleClicked, this, [this] { Apri(); });

  stato_ = Resource(Wrap(FontSize(TextBlock(), 12.5)), OProprieta::Primo, "VelTestoTenue");
  stato_->setObjectName("statoAllegati");
  auto* apri = Bottone(T("Apri", "Apri"), "apri");
  auto* salva = Bottone(T("SalvaConNome", "Salva con nome…"), "salvaConNome");
  auto* mail = Bottone(T("ApriLaMail", "Apri la mail"), "apriLaMail");
  connect(apri, &QPushButton::clicked, this, [this] { Apri(); });
  connect(salva, &QPushButton::clicked, this, [this] { SalvaConNome(); });
  connect(mail, &QPushButton::clicked, this, [this] { ApriLaMail(); });
  auto* bottoni = Children(Stack(Qt::Horizontal, 8), {apri, salva, mail});
  auto* piede = Margin(
      Children(DockPanel(), {Dock(HAlign(bottoni, OAllinea::Fine), OLato::Right), VAlign(stato_, OAllinea::Centro)}), 0,
      8, 0, 0);
  Contenuto(
      Children(DockPanel(), {Dock(Margin(filtro_, 0, 0, 0, 8), OLato::Top), Dock(piede, OLato::Bottom), elenco_}));
}

void AllegatiWindow::Fallito(const std::string& cosa, const std::exception& e) {
  // Said in the status line and logged: never left at "Leggo…" or silent.
  VelLog::Errore(cosa, e);
  stato_->setText(Q(Componi(T("UscitaNonRiuscita", "Non riuscito: {0}"), {e.what()})));
}

void AllegatiWindow::Carica() {
  if (!catalogoAllegati_) return;
  const std::string lettura = T("LetturaAllegati", "Leggo gli allegati dell'archivio…");
  stato_->setText(Q(lettura));
  // The job holds its own shared pointer, so the catalogue stays alive even if the window is
  // closed during the reading.
  auto catalogo = catalogoAllegati_;
  // Reports come from the job's thread; they reach the line only while the window lives.
  QPointer<AllegatiWindow> w(this);
  auto progresso = [w, lettura](int32_t fatti, int32_t totale) {
    VelPostaUi::Invia([w, lettura, fatti, totale] {
      // A report may still be queued when the job has ended; with nothing in progress it is
      // dropped, so it cannot overwrite the final count.
      if (w && w->InCorso() > 0)
        w->stato_->setText(Q(lettura + " " + std::to_string(fatti) + "/" + std::to_string(totale)));
    });
  };
  auto lavoro = worker_.Run(
      VelPriorita::Utente,
      [catalogo, progresso](std::stop_token k) { return catalogo->CatalogoAllegati(k, progresso); }, {},
      "catalogo degli allegati");
  // Prendi throws when the reading failed, so the error ends in the status line instead of leaving
  // the callback.
  Dopo(lavoro, [this](VelTask<std::vector<VelVoceAllegato>> t) {
    try {
      Mostra(t.Prendi());
    } catch (const std::exception& e) {
      Fallito("catalogo degli allegati", e);
    }
  });
}

void AllegatiWindow::Mostra(std::vector<VelVoceAllegato> catalogo) {
  catalogo_ = std::move(catalogo);
  Filtra();
}

void AllegatiWindow::Filtra() {
  // Drops a pending delayed run, so that a direct call, as from Mostra, is not followed by a
  // second one for the same text.
  timerFiltro_.stop();
  ++filtraggi_;
  // Each run starts from the full catalogue and not from the rows now shown, so deleting text
  // brings entries back.
  mostrate_ = VelCatalogoAllegati::FiltraAllegati(catalogo_, S(filtro_->text()));
  int64_t byte = 0;
  for (const auto& v : mostrate_) byte += v.Byte;
  // The model asks for rows by index through this callback, which reads mostrate_. Whoever
  // replaces that vector must call Imposta again with the new size.
  modello_->Imposta(int(mostrate_.size()), [this](int i) {
    const auto& v = mostrate_[size_t(i)];
    std::string data = v.Data ? formato::Data(OTranslate::Cultura(), *v.Data, "d") : "";
    // The warning sign depends on the file's name alone, by the same test that makes Apri ask
    // first.
    return VoceElenco{(VelAllegati::Pericoloso(v.Nome) ? QString("⚠ ") : QString()) + RigaVista::Mostrabile(v.Nome),
                      RigaVista::Mostrabile(data + " · " + v.Da + " · " + v.Oggetto),
                      Q(VelAllegati::Dimensione(v.Byte))};
  });
  const int64_t n = int64_t(mostrate_.size());
  // Number and total size cover the rows shown, not the catalogue: two matches of 1000 and 500
  // bytes are summed up as 2 and 1500 bytes. The number also picks the singular or plural text.
  stato_->setText(Q(Componi(OTranslate::P("AllegatiTrovati", n, "{0} allegato · {1}", "{0} allegati · {1}"),
                            {n, VelAllegati::Dimensione(byte)})));
}

// Returns a copy of the selected entry, so later filtering cannot change it under a running dialog
// or job. Gives none without a selection or when the row lies beyond the entries shown.
std::optional<VelVoceAllegato> AllegatiWindow::Scelta() const {
  auto righe = elenco_->selectionModel()->selectedIndexes();
  if (righe.isEmpty() || size_t(righe.front().row()) >= mostrate_.size()) return std::nullopt;
  return mostrate_[size_t(righe.front().row())];
}

// Opens the chosen attachment at once, or after a confirmation when its name marks it as
// dangerous. The opening runs on the worker; if it reports false, the user is offered to save the
// file instead.
void AllegatiWindow::Apri() {
  auto v = Scelta();
  if (!v || !file_) return;
  auto file = file_;
  QPointer<AllegatiWindow> w(this);
  // This step may run long after the click, when the question is answered. It therefore carries
  // its own copy of the entry and checks that the window still exists.
  auto apri = [w, file, v = *v] {
    if (!w) return;
    auto aperto = w->worker_.Run(
        VelPriorita::Utente, [file, v] { return file->ApriAllegato(v.Id, v.Indice); }, {}, "apri allegato");
    w->Dopo(aperto, [w, v](VelTask<bool> t) {
      try {
        // True means the file was opened and nothing more is to be said; false leads to the offer
        // below, and an exception goes to the status line.
        if (t.Prendi()) return;
      } catch (const std::exception& e) {
        return w->Fallito("apri allegato", e);
      }
      VelConferma::Mostra(w, v.Nome,
                          T("AllegatoNonApribile",
                            "Il sistema non ha un programma per aprire questo file. Puoi "
                            "salvarlo con «Salva con nome…»."),
                          T("SalvaConNome", "Salva con nome…"))
          .Poi(VelPostaUi::Dispatcher(), [w, v](VelTask<bool> salva) {
            // The order matters: the result is read only after the task is known to be neither
            // cancelled nor failed. The window may also have gone while the question was open.
            if (w && !salva.Annullato() && !salva.Fallito() && salva.Risultato()) w->Salva(v);
          });
    });
  };
  if (!VelAllegati::Pericoloso(v->Nome)) return apri();
  auto domanda =
      VelConferma::Mostra(this, T("AllegatoPericolosoTitolo", "Allegato potenzialmente pericoloso"),
                          Componi(T("AllegatoPericolosoTesto",
                                    "Il file «{0}» è di tipo {1}: aprendolo si possono eseguire programmi sul "
                                    "computer. Aprilo solo se aspettavi questo file da un mittente di cui ti fidi."),
                                  {v->Nome, VelAllegati::Estensione(v->Nome)}),
                          T("ApriComunque", "Apri comunque"));
  // Any outcome but a clear yes leaves the file unopened. The window is not checked here because
  // apri does it first.
  domanda.Poi(VelPostaUi::Dispatcher(), [apri](VelTask<bool> s) {
    if (!s.Fallito() && !s.Annullato() && s.Risultato()) apri();
  });
}

void AllegatiWindow::SalvaConNome() {
  if (auto v = Scelta()) Salva(*v);
}

// Asks for a destination and writes the attachment there on the worker. Reached from the button
// and from the offer made when a file cannot be opened.
void AllegatiWindow::Salva(const VelVoceAllegato& v) {
  if (!file_) return;
  const std::string titolo = T("SalvaConNome", "Salva con nome…");
  // The name comes from the mail, so it goes through NomeSicuro before being proposed as a file
  // name.
  const std::string nome = VelAllegati::NomeSicuro(v.Nome);
  std::optional<std::string> file;
  constexpr auto tipo = VelCartelleDialoghi::Tipo::Allegato;
  // When set, this callback replaces the system dialog. It receives the start folder and the name
  // separately, while the dialog gets one proposal made from both.
  if (ChiediFile) {
    file = ChiediFile(titolo, nome, VelCartelleDialoghi::Inizio(tipo));
  } else {
    QString f = QFileDialog::getSaveFileName(this, Q(titolo), Q(VelCartelleDialoghi::Proposta(tipo, nome)));
    // The dialog returns an empty name when cancelled; file then stays unset and the method ends
    // below without writing.
    if (!f.isEmpty()) file = S(f);
  }
  if (!file || file->empty()) return;
  // Recorded as soon as the user has chosen, so it counts even if the writing fails later.
  VelCartelleDialoghi::UsatoFile(tipo, *file);
  auto messaggi = file_;
  // The job captures the service, the entry and the path by value and does not touch the window,
  // so it can finish after the window has closed.
  auto lavoro = worker_.Run(
      VelPriorita::Utente,
      [messaggi, v, f = *file] { OAtomicFile::ScriviTesto(f, messaggi->DatiAllegato(v.Id, v.Indice), true); }, {},
      "salva allegato");
  Dopo(lavoro, [this](VelTask<void> t) {
    try {
      // There is no value to read; the call is made because it throws the error of a failed job. A
      // successful save changes nothing in the status line.
      t.Risultato();
    } catch (const std::exception& e) {
      Fallito("salva allegato", e);
    }
  });
}

void AllegatiWindow::ApriLaMail() {
  auto v = Scelta();
  // The callback gets this window and the message id, and may be unset.
  if (v && apriMail_) apriMail_(this, v->Id);
}

}  // namespace vel::ui
