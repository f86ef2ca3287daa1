#include "ui/windows/OutlookWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelFili.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/messaggi/VelAllegati.h"
#include "import/VelImportaOutlook.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/VelCartelleDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

using namespace OAva;
namespace fs = std::filesystem;

namespace {

// A failure the window tells the user about (the file's data, the disk, access); anything else
// is a fault of the program and only logged.
std::optional<std::string> MessaggioDi(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const OperazioneAnnullata&) {
    return std::nullopt;
  } catch (const std::exception& x) {
    if (ErroreDiUnMessaggio(x)) return std::string(x.what());
    VelLog::Errore("finestra di importazione da Outlook", x);
  } catch (...) {
    VelLog::Errore("finestra di importazione da Outlook: errore sconosciuto");
  }
  return std::nullopt;
}

}  // namespace

OutlookWindow::OutlookWindow(Parti parti, VelWorker& worker, std::optional<std::string> percorso, QWidget* proprietario)
    : QDialog(proprietario), worker_(worker), job_(parti.Importazione()), daAprire_(std::move(percorso)) {
  setModal(true);
  c_ = ImportaCornice::Costruisci(this, T("TitoloImportaOutlook", "Importa da Outlook"));
  resize(760, 640);
  setMinimumSize(560, 460);
  lista_ = new QComboBox;
  lista_->setObjectName("file");
  lista_->setMinimumWidth(300);
  lista_->setMaximumWidth(560);
  sfoglia_ = OnClick(Content(new QPushButton, T("Sfoglia", "Sfoglia…")), [this] { Sfoglia(); });
  notaFile_ = ImportaCornice::Nota("", "VelTesto");
  notaFile_->setObjectName("notaFile");
  pannelloCartelle_ = Stack(Qt::Vertical, 2);
  Children(c_.Contenuto,
           {ImportaCornice::Nota(T("ImportaOutlookNota",
                                   "La posta arriva nell'archivio sotto «Outlook», con le stesse cartelle, i flag "
                                   "letto/contrassegnato e subito cercabile; i contatti vanno nella rubrica di "
                                   "Velmaris. Il file di Outlook non viene modificato. Si può interrompere: la volta "
                                   "dopo riprende da dove era rimasta, senza doppioni.")),
            ImportaCornice::Etichetta(T("FileOutlook", "File di dati di Outlook (.pst)")),
            HAlign(Children(Stack(Qt::Horizontal, 8), {lista_, sfoglia_}), OAllinea::Inizio), notaFile_,
            ImportaCornice::Etichetta(T("CartelleDaImportare", "Cartelle da importare")), pannelloCartelle_});
  c_.Contenuto->layout()->addWidget(new QWidget);  // the rest of the height
  c_.Importa->setEnabled(false);
  connect(c_.Importa, &QAbstractButton::clicked, this, [this] { Importa(); });
  connect(c_.Interrompi, &QAbstractButton::clicked, this, [this] { Interrompi(); });
  connect(lista_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
    if (!mostrando_ && i >= 0 && size_t(i) < file_.size()) Carica(file_[size_t(i)]);
  });
  // Nothing is read before the window is open; until then it counts as busy.
  ++letture_;
  QTimer::singleShot(0, this, [this] {
    --letture_;
    File(daAprire_);
  });
}

OutlookWindow::~OutlookWindow() {
  if (annulla_) annulla_->request_stop();
}

std::vector<QCheckBox*> OutlookWindow::Caselle() const {
  std::vector<QCheckBox*> out;
  for (const auto& [c, _] : cartelle_) out.push_back(c);
  return out;
}

void OutlookWindow::File(const std::optional<std::string>& percorso) {
  ++letture_;
  auto job = job_;
  QPointer<OutlookWindow> io(this);
  VelFili::Abbandonabile([job, percorso] {
    std::vector<VelFilePst> f = job->FileTrovati();
    if (percorso && std::none_of(f.begin(), f.end(), [&](const VelFilePst& x) { return x.Percorso == *percorso; })) {
      std::error_code e;
      if (fs::is_regular_file(*percorso, e)) f.insert(f.begin(), VelImportaOutlook::Descrivi(*percorso));
    }
    return f;
  }).Poi(VelPostaUi::Dispatcher(), [io, percorso](VelTask<std::vector<VelFilePst>> t) {
    if (!io) return;
    --io->letture_;
    if (auto e = t.Errore()) {
      if (auto m = MessaggioDi(e)) io->c_.Stato->setText(ImportaCornice::Isolato(*m));
      return;
    }
    io->file_ = t.Prendi();
    io->Mostra();
    if (io->file_.empty()) {
      io->notaFile_->setText(Q(T("NessunFilePst",
                                 "Nessun file di Outlook trovato nelle cartelle consuete. Se hai un "
                                 "file .pst (anche copiato da un altro computer), sceglilo con "
                                 "«Sfoglia…».")));
      io->c_.Importa->setEnabled(false);
      return;
    }
    size_t i = 0;
    for (size_t k = 0; percorso && k < io->file_.size(); ++k)
      if (io->file_[k].Percorso == *percorso) i = k;
    io->Seleziona(i);
  });
}

void OutlookWindow::Mostra() {
  mostrando_ = true;
  lista_->clear();
  for (const auto& f : file_)
    lista_->addItem(ImportaCornice::Isolato(f.Nome) + "  ·  " + Q(VelAllegati::Dimensione(f.Byte)) + "  ·  " +
                    ImportaCornice::Isolato(f.Percorso));
  mostrando_ = false;
}

void OutlookWindow::Seleziona(size_t i) {
  mostrando_ = true;
  lista_->setCurrentIndex(int(i));
  mostrando_ = false;
  Carica(file_[i]);
}

void OutlookWindow::Sfoglia() {
  const QString titolo = Q(T("FileOutlook", "File di dati di Outlook (.pst)"));
  // Both letter cases: a native dialog may match patterns case-sensitively.
  const QString filtro = Q(T("FiltroPst", "File di dati di Outlook")) + " (*.pst *.ost *.PST *.OST)";
  QPointer<OutlookWindow> io(this);
  constexpr auto tipo = VelCartelleDialoghi::Tipo::Importazione;
  auto* d = new QFileDialog(this, titolo, Q(VelCartelleDialoghi::Inizio(tipo)), filtro);
  d->setFileMode(QFileDialog::ExistingFile);
  d->setAttribute(Qt::WA_DeleteOnClose);
  connect(d, &QFileDialog::fileSelected, this, [io](const QString& f) {
    if (f.isEmpty()) return;
    VelCartelleDialoghi::UsatoFile(tipo, S(f));
    if (io) io->Scelto(S(f));
  });
  d->open();
}

void OutlookWindow::NonLeggibile(const std::string& messaggio) {
  notaFile_->setText("⚠ " + Q(formato::Componi(OTranslate::Cultura(), Testi::FilePstNonLeggibile(), {messaggio})));
  c_.Importa->setEnabled(false);
}

void OutlookWindow::Scelto(const std::string& percorso) {
  if (InCorso()) return;
  // A directory, FIFO or device is never opened: a FIFO would block the reader.
  std::error_code e;
  const auto st = fs::status(percorso, e);
  if (e || !fs::is_regular_file(st)) {
    corrente_ = percorso;
    cartelle_.clear();
    for (auto* w : pannelloCartelle_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
    NonLeggibile(e ? e.message() : T("NonUnFile", "non è un file"));
    return;
  }
  ++letture_;
  QPointer<OutlookWindow> io(this);
  VelFili::Abbandonabile([percorso] {
    return VelImportaOutlook::Descrivi(percorso);
  }).Poi(VelPostaUi::Dispatcher(), [io, percorso](VelTask<VelFilePst> t) {
    if (!io) return;
    --io->letture_;
    if (auto e = t.Errore()) {
      if (auto m = MessaggioDi(e)) io->NonLeggibile(*m);
      return;
    }
    io->Inserisci(t.Prendi());
  });
}

void OutlookWindow::Inserisci(const VelFilePst& f) {
  std::erase_if(file_, [&](const VelFilePst& x) { return x.Percorso == f.Percorso; });
  file_.insert(file_.begin(), f);
  Mostra();
  Seleziona(0);
}

void OutlookWindow::Carica(const VelFilePst& file) {
  corrente_ = file.Percorso;
  cartelle_.clear();
  for (auto* w : pannelloCartelle_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
  notaFile_->clear();
  c_.Stato->clear();
  c_.Importa->setEnabled(false);
  if (file.Aperto) {
    notaFile_->setText("⚠ " + Q(T("OutlookAperto",
                                  "Outlook sta usando questo file: chiudi Outlook e riapri questa "
                                  "finestra.")));
    return;
  }
  ++letture_;
  auto job = job_;
  const std::string percorso = file.Percorso;
  QPointer<OutlookWindow> io(this);
  worker_
      .Run(
          VelPriorita::Utente, [job, percorso](std::stop_token) { return job->Contenuto(percorso); }, {},
          "contenuto del file di Outlook")
      .Poi(VelPostaUi::Dispatcher(), [io, percorso](VelTask<VelContenutoPst> t) {
        if (!io) return;
        --io->letture_;
        // A late answer for a file no longer shown is dropped.
        if (io->corrente_ != percorso) return;
        if (auto e = t.Errore()) {
          if (auto m = MessaggioDi(e)) io->NonLeggibile(*m);
          return;
        }
        const VelContenutoPst c = t.Prendi();
        bool importabile = false;
        for (const auto& k : c.Cartelle) {
          std::string testo =
              k.Percorso + "  ·  " + OTranslate::P("NumeroElementi", k.Elementi, "{0:N0} elemento", "{0:N0} elementi");
          if (!k.Nota.empty()) testo += "  ·  " + k.Nota;
          auto* casella = new QCheckBox(ImportaCornice::PerCasella(S(ImportaCornice::Isolato(testo))));
          Resource(casella, OProprieta::Primo, "VelTesto");
          const bool possibile = k.Tipo != "altro" && k.Elementi > 0;
          casella->setChecked(k.Scelta);
          casella->setEnabled(possibile);
          importabile = importabile || possibile;
          io->pannelloCartelle_->layout()->addWidget(casella);
          casella->show();  // added to a window already shown
          io->cartelle_.emplace_back(casella, k);
        }
        if (c.Cartelle.empty()) {
          auto* vuoto = ImportaCornice::Nota("—");
          io->pannelloCartelle_->layout()->addWidget(vuoto);
          vuoto->show();
        }
        io->c_.Importa->setEnabled(importabile);
      });
}

void OutlookWindow::Importa() {
  if (!corrente_ || InCorso()) return;
  std::vector<uint32_t> nid;
  for (const auto& [c, k] : cartelle_)
    if (c->isChecked() && c->isEnabled()) nid.push_back(k.Nid);
  if (nid.empty()) return;
  annulla_ = std::make_unique<std::stop_source>();
  c_.Importa->setEnabled(false);
  c_.Interrompi->show();
  c_.Barra->setValue(0);
  c_.Barra->show();
  for (const auto& [c, _] : cartelle_) c->setEnabled(false);
  QPointer<OutlookWindow> io(this);
  auto avanzamento = [io](const VelAvanzamentoTb& a) {
    VelPostaUi::Invia([io, a] {
      if (io && io->InCorso()) io->c_.Avanzamento(a);
    });
  };
  auto job = job_;
  const std::string percorso = *corrente_;
  const std::stop_token token = annulla_->get_token();
  VelFili::Abbandonabile([job, percorso, nid, avanzamento, token] {
    return job->Importa(percorso, nid, avanzamento, token);
  }).Poi(VelPostaUi::Dispatcher(), [io, percorso](VelTask<VelEsitoTb> t) {
    if (!io) return;
    io->annulla_.reset();
    io->c_.Interrompi->hide();
    std::optional<VelEsitoTb> esito;
    std::optional<std::string> errore;
    if (auto e = t.Errore())
      errore = MessaggioDi(e).value_or(T("ImportazioneNonRiuscita", "importazione non riuscita"));
    else esito = t.Prendi();
    if (esito && !esito->Interrotto) io->c_.Barra->setValue(1000);
    // The file again: the notes show what was imported, the boxes what is left.
    for (const auto& f : io->file_)
      if (f.Percorso == percorso) io->Carica(f);
    io->c_.Stato->setText(ImportaCornice::Isolato(esito ? esito->ToString() : *errore));
  });
}

void OutlookWindow::Interrompi() {
  if (annulla_) annulla_->request_stop();
}

void OutlookWindow::closeEvent(QCloseEvent* e) {
  if (InCorso()) {
    annulla_->request_stop();
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void OutlookWindow::reject() {
  if (InCorso()) {
    annulla_->request_stop();
    return;
  }
  QDialog::reject();
}

}  // namespace vel::ui
