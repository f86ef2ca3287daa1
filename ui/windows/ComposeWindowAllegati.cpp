// The compose window's attachments: adding files, the chips, and their thumbnails.
#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QImageReader>
#include <QMimeData>
#include <QPushButton>
#include <filesystem>
#include <typeinfo>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/messaggi/VelAllegati.h"
#include "pdf/reader/paint/OPdfSkia.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelCartelleDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/windows/ComposeWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {

std::string NomeFile(const std::string& percorso) { return std::filesystem::path(percorso).filename().string(); }
}  // namespace

bool ComposeWindow::MiniaturaAllegato::Pdf(const std::string& nome) {
  return VelAllegati::Estensione(VelAllegati::NomeSicuro(nome)) == ".pdf";
}

bool ComposeWindow::MiniaturaAllegato::Immagine(const std::string& nome) {
  static const char* const tipi[] = {".bmp", ".gif", ".jpg", ".jpeg", ".jfif", ".png", ".webp"};
  std::string e = VelAllegati::Estensione(VelAllegati::NomeSicuro(nome));
  for (const char* t : tipi)
    if (e == t) return true;
  return false;
}

// A PDF is first rendered to a PNG inside 300 by 300, then read through the same path as a
// picture. Only real pictures are scaled here, as the page already has its size.
std::optional<QImage> ComposeWindow::MiniaturaAllegato::Decodifica(const std::string& byte, bool pdf) {
  std::string png;
  // A view, not a copy: it looks at the caller's bytes or at `png`, which is declared outside the
  // branch so that it outlives the view.
  std::string_view sorgente = byte;
  if (pdf) {
    auto r = OPdfAnteprima::Png(byte, 300, 300);
    if (!r) return std::nullopt;
    png = std::move(*r);
    sorgente = png;
  }
  // fromRawData copies nothing either, so `byte` and `png` must stay untouched until the read
  // below is over.
  QByteArray dati = QByteArray::fromRawData(sorgente.data(), qsizetype(sorgente.size()));
  QBuffer buffer(&dati);
  buffer.open(QIODevice::ReadOnly);
  QImageReader lettore(&buffer);
  // The header first: a picture that would decode to too many pixels is never decoded.
  lettore.setAllocationLimit(int(kPixelMassimi * 4 / (1024 * 1024)) + 1);
  QSize s = lettore.size();
  // The product is taken in 64 bits, as two int sides could overflow. 8000 by 5000 is exactly
  // 40000000 and still passes; a size the header doesn't tell is refused.
  if (!s.isValid() || s.isEmpty() || int64_t(s.width()) * s.height() > kPixelMassimi) return std::nullopt;
  if (!pdf) {
    // The width follows the height: 1200 by 800 becomes 450 by 300. A strip 1 wide and 1000 high
    // would round down to 0, so at least 1 is kept.
    int l = std::max(1, int(int64_t(s.width()) * 300 / s.height()));
    lettore.setScaledSize(QSize(l, 300));
    lettore.setQuality(100);
  }
  // An animated picture gives its first frame. Data broken after a good header ends here as a null
  // image.
  QImage img = lettore.read();
  if (img.isNull()) return std::nullopt;
  if (!pdf && img.height() != 300) img = img.scaledToHeight(300, Qt::SmoothTransformation);
  return img;
}

// A path wins over the stored message; with neither there is no picture. The size is checked again
// after loading because `DatiAllegato` is given no limit. The name alone decides whether the bytes
// are read as a PDF.
std::optional<QImage> ComposeWindow::MiniaturaAllegato::Crea() const {
  std::optional<std::string> byte;
  if (Percorso) byte = VelAllegati::PerAnteprima(*Percorso, kLimite);
  else if (DatiAllegato) byte = DatiAllegato(Id, Indice);
  if (!byte || byte->empty() || int64_t(byte->size()) > kLimite) return std::nullopt;
  return Decodifica(*byte, Pdf(Nome));
}

void ComposeWindow::MiniaturaAllegato::CaricaAsync(VelWorker& coda, std::function<void()> fatto) const {
  // The job works on its own copy, so the caller's list may be gone before it runs. `Riga` travels
  // along but is touched only in the continuation, on the UI thread.
  auto richiesta = *this;
  auto t = coda.Run(VelPriorita::Visibile, [richiesta] { return richiesta.Crea(); });
  t.Poi(VelPostaUi::Dispatcher(), [riga = Riga, fatto = std::move(fatto)](VelTask<std::optional<QImage>> fine) {
    std::optional<QImage> img;
    try {
      // Takes the result or rethrows the job's failure. A cancelled load stays silent, and one
      // that merely found no picture isn't a failure.
      img = fine.Prendi();
    } catch (const OperazioneAnnullata&) {
    } catch (const std::exception& e) {
      VelLog::Info(std::string("miniatura di un allegato in scrittura non riuscita: ") + typeid(e).name());
    }
    // A chip rebuilt meanwhile is gone: the picture has nowhere to go.
    if (img && riga) {
      // The job hands back a QImage because a QPixmap belongs to the UI thread.
      QPixmap pm = QPixmap::fromImage(*img);
      // Makes each thumbnail 150 units high on screen: a picture 300 high gets ratio 2, a PDF page
      // of 300 by 200 gets 1.33 and shows as 225 by 150.
      pm.setDevicePixelRatio(double(img->height()) / 150.0);
      auto* quadro = new QLabel;
      quadro->setObjectName("miniatura");
      quadro->setPixmap(pm);
      auto* cornice = new OBordo;
      cornice->ImpostaBordo(QColor(0x80, 0x80, 0x80, 0x5A));
      cornice->ImpostaSpessore(1);
      cornice->ImpostaFiglio(quadro);
      VAlign(Margin(cornice, 0, 0, 6, 0), OAllinea::Centro);
      // First in the row, before the name.
      auto* l = riga->layout();
      // QLayout has no insert, so the frame is added last, which also makes it a child of the row,
      // then its item is taken out and the others are put back after it: name, × becomes frame,
      // name, ×.
      l->addWidget(cornice);
      QLayoutItem* it = l->takeAt(l->count() - 1);
      std::vector<QLayoutItem*> resto;
      while (l->count() > 0) resto.push_back(l->takeAt(0));
      l->addItem(it);
      for (auto* r : resto) l->addItem(r);
      l->invalidate();
    }
    // Runs after success, failure or a vanished row alike, so a caller counting its loads gets
    // back to zero.
    if (fatto) fatto();
  });
}

void ComposeWindow::Allega() {
  constexpr auto tipo = VelCartelleDialoghi::Tipo::Allega;
  const QStringList scelti =
      QFileDialog::getOpenFileNames(this, Q(T("Allega", "Allega") + "…"), Q(VelCartelleDialoghi::Inizio(tipo)));
  // A cancelled dialog gives an empty list, on which front() must not be called.
  if (!scelti.isEmpty()) VelCartelleDialoghi::UsatoFile(tipo, S(scelti.front()));
  QList<QUrl> elementi;
  for (const auto& s : scelti) elementi << QUrl::fromLocalFile(s);
  AggiungiAllegati(elementi);
}

void ComposeWindow::AggiungiAllegati(const QList<QUrl>& elementi) {
  auto file = bozza_.FileAllegati.value_or(std::vector<std::string>{});
  std::string rifiutato;
  int rifiutati = 0;
  for (const QUrl& u : elementi) {
    if (!u.isLocalFile()) continue;
    std::string p = S(u.toLocalFile());
    // Paths are compared as text against the growing list, so a repeat within one drop is caught
    // too. It is skipped without counting as refused.
    if (p.empty() || std::find(file.begin(), file.end(), p) != file.end()) continue;
    // With an error code the check gives false instead of throwing, so a missing or unreadable
    // path counts as refused.
    std::error_code ec;
    // Only regular files: a folder, a pipe or a device would hang or fail the send.
    if (!std::filesystem::is_regular_file(p, ec)) {
      if (rifiutati++ == 0) rifiutato = p;
      continue;
    }
    file.push_back(p);
  }
  bozza_.FileAllegati = file;
  // One message for all the refused: three of them show the first path and " (+2)".
  if (rifiutati > 0)
    Stato(formato::Componi(OTranslate::Cultura(), T("AllegatoNonFile", "Non allegato, non è un file: {0}"),
                           {rifiutati == 1 ? rifiutato : rifiutato + " (+" + std::to_string(rifiutati - 1) + ")"}));
  MostraAllegati();
}

// The chip joins the panel here, while the caller gets the inner row, where a thumbnail can later
// be placed before the name.
QWidget* ComposeWindow::Chip(const std::string& testo, std::function<void()> togli) {
  auto* nome = Resource(VAlign(FontSize(TextBlock(testo), 12.5), OAllinea::Centro), OProprieta::Primo, "VelTesto");
  // A file name holding markup is shown as it is, not rendered.
  nome->setTextFormat(Qt::PlainText);
  nome->setObjectName("nomeAllegato");
  auto* via = new OBottone;
  Content(via, "×");
  via->setObjectName("togliAllegato");
  via->ImpostaImbottitura({6, 0, 6, 0});
  via->ImpostaFontTesto(14, 400);
  via->setFlat(true);
  OnClick(via, std::move(togli));
  auto* riga = Children(Stack(Qt::Horizontal, 4), {nome, VAlign(via, OAllinea::Centro)});
  auto* chip = new OBordo;
  chip->setObjectName("chip");
  chip->ImpostaSpessore(1);
  chip->ImpostaRaggio(4);
  chip->ImpostaImbottitura({10, 3, 4, 3});
  chip->ImpostaFiglio(riga);
  Resource(chip, OProprieta::Bordo, "VelBordo");
  Margin(chip, 0, 0, 6, 6);
  allegati_->layout()->addWidget(chip);
  return riga;
}

// The draft is the only source: every change rebuilds all the chips from it and starts their
// thumbnails again.
void ComposeWindow::MostraAllegati() {
  while (QLayoutItem* it = allegati_->layout()->takeAt(0)) {
    if (QWidget* c = it->widget()) {
      // Off the panel at once; deleted later, as its own remove button may be the caller.
      c->hide();
      // Without this the old buttons would still be found by findChildren below and enter the tab
      // order.
      c->setParent(nullptr);
      c->deleteLater();
    }
    // takeAt hands over the item, and deleting it leaves its widget alone.
    delete it;
  }
  std::vector<MiniaturaAllegato> miniature;
  const auto file = bozza_.FileAllegati.value_or(std::vector<std::string>{});
  for (size_t i = 0; i < file.size(); ++i) {
    std::string p = file[i];
    auto* riga = Chip(NomeFile(p), [this, p] {
      auto f = bozza_.FileAllegati.value_or(std::vector<std::string>{});
      // Removes by path, so the position may have shifted since the chip was made.
      std::erase(f, p);
      bozza_.FileAllegati = f;
      MostraAllegati();
    });
    MiniaturaAllegato m;
    m.Riga = riga;
    m.Nome = NomeFile(p);
    m.Percorso = p;
    miniature.push_back(std::move(m));
  }
  const auto daMail = bozza_.AllegatiDaMessaggio.value_or(std::vector<VelAllegatoDaMessaggio>{});
  for (size_t i = 0; i < daMail.size(); ++i) {
    const auto a = daMail[i];
    std::string nome = a.Nome.value_or("");
    auto* riga = Chip(nome + "  ·  " + VelAllegati::Dimensione(a.Byte), [this, i] {
      auto l = bozza_.AllegatiDaMessaggio.value_or(std::vector<VelAllegatoDaMessaggio>{});
      // Here the position is the key. It holds because each removal rebuilds the chips with fresh
      // indexes; the bound covers a list that has become shorter.
      if (i < l.size()) l.erase(l.begin() + std::ptrdiff_t(i));
      bozza_.AllegatiDaMessaggio = l;
      MostraAllegati();
    });
    MiniaturaAllegato m;
    m.Riga = riga;
    m.Nome = nome;
    m.DatiAllegato = m_.DatiAllegato;
    m.Id = a.Id;
    m.Indice = a.Indice;
    miniature.push_back(std::move(m));
  }
  allegati_->setVisible(!miniature.empty());
  // New chips join the end of the focus chain; they are read between the subject and the body.
  QWidget* prima = oggetto_;
  for (auto* w : allegati_->findChildren<QWidget*>())
    if (w->focusPolicy() & Qt::TabFocus) {
      QWidget::setTabOrder(prima, w);
      prima = w;
    }
  // Without a job queue the chips stay, just without thumbnails.
  if (!Amb().Worker) return;
  for (const auto& m : miniature) {
    if (!MiniaturaAllegato::Pdf(m.Nome) && !MiniaturaAllegato::Immagine(m.Nome)) continue;
    // Counted up before the start and down on the UI thread, so a plain int is enough. The window
    // may close before the load ends, hence the guarded pointer.
    ++miniature_;
    QPointer<ComposeWindow> io(this);
    m.CaricaAsync(*Amb().Worker, [io] {
      if (io) --io->miniature_;
    });
  }
}

void ComposeWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData() && e->mimeData()->hasUrls()) {
    // Copy is set even if the source proposes a move, so that it doesn't remove its own files
    // after the drop.
    e->setDropAction(Qt::CopyAction);
    e->accept();
  }
}

void ComposeWindow::dragMoveEvent(QDragMoveEvent* e) {
  if (e->mimeData() && e->mimeData()->hasUrls()) {
    e->setDropAction(Qt::CopyAction);
    e->accept();
  }
}

void ComposeWindow::dropEvent(QDropEvent* e) {
  if (!e->mimeData() || !e->mimeData()->hasUrls()) return;
  e->setDropAction(Qt::CopyAction);
  e->accept();
  // Web links pass the drag checks too; they are dropped here, as only local files are taken.
  AggiungiAllegati(e->mimeData()->urls());
}

}  // namespace vel::ui
