// The reader pane's attachment chips and previews, and opening and saving attachments.
#include <QBuffer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <cctype>

#include "core/OAtomicFile.h"
#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "engine/messaggi/VelAllegati.h"
#include "engine/messaggi/VelFileMessaggi.h"
#include "pdf/reader/paint/OPdfSkia.h"
#include "platform/VelApri.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/OTestoMostrabile.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"
#include "ui/main/VelLettore.h"

namespace vel::ui {

using namespace OAva;

namespace {

// Shows a message's attachments as chips and previews, and opens or saves them on request. Chips
// are laid out a page at a time, while previews are made one after another on the job queue and
// added on the UI thread, where a PDF's picture also goes into its chip. Reading and writing
// attachments happens in queued jobs that capture the message id and the file store, not the pane.
// Their continuations hold the pane through a QPointer, and those that would draw into it also
// compare generazione_, so a late result does not land under another message. The chips must exist
// before the previews arrive, because the thumbnails are placed through chipPdf_.
std::string Minuscolo(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// An exact, case-sensitive match: the MIME types are lowercased before they get here.
bool Tra(const std::string& x, std::initializer_list<std::string_view> insieme) {
  return std::find(insieme.begin(), insieme.end(), x) != insieme.end();
}

// A chip shows a few dozen characters of a name: more is never laid out.
constexpr qsizetype kMassimoNome = 200;

// A name from a message as the pane shows it: direction marks and overrides taken out (a
// "gpj.exe" spelled backwards must not look like a picture), the rest kept in its own direction.
QString Mostrabile(const std::string& nome) {
  // Works on whole code points, so a character outside the BMP is not split into surrogates. The
  // limit is applied before the loop, which bounds the work for a very long name.
  QString s;
  for (char32_t c : OTestoMostrabile::Limitato(nome, kMassimoNome).toUcs4()) {
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C)
      continue;
    s += QString::fromUcs4(&c, 1);
  }
  // First-strong isolate and its closing mark: the name picks its own direction without reordering
  // the size or type written after it. Isolate marks inside the name were dropped above, so it
  // cannot close this one early.
  return QChar(0x2068) + s + QChar(0x2069);
}

// A button whose content is its own layout (a text, and a thumbnail for a PDF): sized by it.
class Chip : public QPushButton {
 public:
  // QPushButton computes its hint from its own text and icon, which are empty here, so without
  // this the chip would ignore its label. The height is at least 26.
  QSize sizeHint() const override {
    QSize s = layout() ? layout()->sizeHint() : QPushButton::sizeHint();
    return s.expandedTo(QSize(0, 26));
  }
  // Keeps the pane's layout from squeezing a chip below its content.
  QSize minimumSizeHint() const override { return sizeHint(); }
};

const QColor Grigio(0x80, 0x80, 0x80, 0x5A);
// Pictures larger than this many pixels are not decoded for a preview.
constexpr int64_t kMassimoPixel = 64LL * 1024 * 1024;
}  // namespace

// Either the declared type or the extension is enough: a "foto.png" sent as
// application/octet-stream still counts. The size limit comes first and rules out both.
bool VelLettore::Immagine(const VelAllegato& a) {
  if (a.Dimensione > kLimiteAnteprima) return false;
  if (Tra(Minuscolo(a.Tipo),
          {"image/jpeg", "image/jpg", "image/pjpeg", "image/png", "image/gif", "image/bmp", "image/webp"}))
    return true;
  return Tra(VelAllegati::Estensione(a.Nome), {".jpg", ".jpeg", ".jfif", ".png", ".gif", ".bmp", ".webp"});
}

bool VelLettore::Pdf(const VelAllegato& a) {
  if (a.Dimensione > kLimiteAnteprima) return false;
  return Minuscolo(a.Tipo) == "application/pdf" || VelAllegati::Estensione(a.Nome) == ".pdf";
}

bool VelLettore::ConAnteprima(const VelAllegato& a) { return Immagine(a) || Pdf(a); }

// Runs on the job queue, so it touches no pane state and yields a QImage, not a QPixmap. The two
// kinds fail differently: a PDF that gives no picture returns a null image, while an unreadable or
// oversized picture throws.
QImage VelLettore::Miniatura(const std::string& byte, bool pdf) {
  if (pdf) {
    auto png = OPdfAnteprima::Png(byte, kLarghezzaAnteprima, 1022);
    if (!png) return {};
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(png->data()), int(png->size()), "PNG");
    return img;
  }
  // fromRawData does not copy: byte must stay alive and unchanged while the reader uses the
  // buffer, which holds as both end with this call.
  QByteArray dati = QByteArray::fromRawData(byte.data(), qsizetype(byte.size()));
  QBuffer buffer(&dati);
  buffer.open(QIODevice::ReadOnly);
  QImageReader r(&buffer);
  r.setAutoTransform(true);
  // The size is read from the header before anything is decoded.
  const QSize s = r.size();
  if (!s.isValid() || s.isEmpty()) throw std::runtime_error("immagine non leggibile: " + S(r.errorString()));
  // The product is taken in 64 bits because a header can claim 50000 × 50000, beyond an int.
  // Exactly 8192 × 8192 is still accepted, being equal to the limit.
  if (int64_t(s.width()) * s.height() > kMassimoPixel)
    throw std::runtime_error("immagine troppo grande: " + std::to_string(s.width()) + "×" + std::to_string(s.height()));
  const int larghezza = std::min(kLarghezzaAnteprima, s.width());
  // Scaling is asked of the reader, so formats that can decode at a reduced size need less memory.
  // The height is kept at 1 or more: 10000 × 2 brought to a width of 400 would otherwise round
  // down to 0.
  r.setScaledSize(QSize(larghezza, std::max(1, int(int64_t(s.height()) * larghezza / s.width()))));
  QImage img = r.read();
  if (img.isNull()) throw std::runtime_error("immagine non leggibile: " + S(r.errorString()));
  // The reader scales first and applies the stored orientation afterwards, so a quarter turn swaps
  // the sides. With larghezza 400, a 4000 × 3000 picture is read as 400 × 300, turned to 300 ×
  // 400, and widened here to 400 × 533.
  if (img.width() != larghezza) img = img.scaledToWidth(larghezza, Qt::SmoothTransformation);
  return img;
}

void VelLettore::MostraAllegati() {
  // Cleared before the chips are deleted, since the map holds bare pointers to them.
  chipPdf_.clear();
  for (auto* c : pannelloAllegati_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete c;
  auto v = Corrente();
  areaAllegati_->setVisible(v && !v->Allegati.empty());
  areaAllegati_->verticalScrollBar()->setValue(0);
  if (!v || v->Allegati.empty()) return;
  MostraChip(0);
}

// Appends the chips from index da on, leaving earlier ones in place. If kMassimoChip were 50, 120
// attachments would take calls with da = 0, 50 and 100, and the button would announce 70, then 20,
// then not appear.
void VelLettore::MostraChip(size_t da) {
  auto v = Corrente();
  if (!v) return;
  // A message of thousands of parts gets its chips a page at a time: each is a few widgets.
  for (const char* nome : {"altriAllegati", "scaricaTutti"})
    delete pannelloAllegati_->findChild<QWidget*>(nome, Qt::FindDirectChildrenOnly);
  const size_t fino = std::min(v->Allegati.size(), da + size_t(kMassimoChip));
  const bool piu = v->Allegati.size() > 1;
  for (size_t i = da; i < fino; ++i) {
    const VelAllegato& a = v->Allegati[i];
    auto* chip = new Chip;
    chip->setObjectName("chip");
    chip->setStyleSheet("QPushButton { padding: 0; }");
    auto* l = new QHBoxLayout(chip);
    l->setContentsMargins(10, 4, 10, 4);
    l->setSpacing(0);
    auto* testo = FontSize(TextBlock(), 12);
    // The name comes from the message: as plain text, any markup in it is shown and not
    // interpreted.
    testo->setTextFormat(Qt::PlainText);
    QString t = (VelAllegati::Pericoloso(a.Nome) ? QString("⚠ ") : QString()) + Mostrabile(a.Nome) + "  ·  " +
                Q(VelAllegati::Dimensione(a.Dimensione));
    testo->setText(QFontMetrics(testo->font()).elidedText(t, Qt::ElideRight, 320));
    testo->setMaximumWidth(320);
    testo->setAlignment(Qt::AlignVCenter);
    l->addWidget(testo);
    // Remembered by attachment index so that AggiungiAnteprima can put the thumbnail in this chip
    // when it is ready.
    if (Pdf(a)) chipPdf_[a.Indice] = chip;
    chip->setToolTip(Mostrabile(a.Nome) + " (" + OTestoMostrabile::Limitato(a.Tipo, kMassimoNome) + ")");
    Margin(chip, 0, 0, 6, 6);
    // The attachment is captured by value, so the click does not depend on the loop's reference
    // into v.
    connect(chip, &QPushButton::clicked, this, [this, a] { ApriAllegato(a); });
    chip->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chip, &QWidget::customContextMenuRequested, this, [this, a, chip, piu](const QPoint& p) {
      QMenu m(chip);
      connect(m.addAction(Q(T("Apri", "Apri"))), &QAction::triggered, this, [this, a] { ApriAllegato(a); });
      connect(m.addAction(Q(T("SalvaConNome", "Salva con nome…"))), &QAction::triggered, this,
              [this, a] { SalvaAllegato(a); });
      if (piu)
        connect(m.addAction(Q(T("SalvaTutti", "Salva tutti gli allegati…"))), &QAction::triggered, this,
                [this] { SalvaTutti(); });
      m.exec(chip->mapToGlobal(p));
    });
    pannelloAllegati_->layout()->addWidget(chip);
  }
  if (fino < v->Allegati.size()) {
    auto* altri = FontSize(Content(new QPushButton, OTranslate::P("AltriAllegati", int64_t(v->Allegati.size() - fino),
                                                                  "Altro {0} allegato…", "Altri {0} allegati…")),
                           12);
    altri->setObjectName("altriAllegati");
    Margin(altri, 0, 0, 6, 6);
    // Queued: the button goes away while its click is handled.
    connect(altri, &QPushButton::clicked, this, [this, fino] {
      QMetaObject::invokeMethod(
          this,
          [w = QPointer<VelLettore>(this), g = generazione_, fino] {
            // Between the click and this call the pane may have gone or changed message; fino
            // would then index the wrong list, so the call is dropped.
            if (w && w->generazione_ == g) w->MostraChip(fino);
          },
          Qt::QueuedConnection);
    });
    pannelloAllegati_->layout()->addWidget(altri);
  }
  auto* tutti = VelUi::PulsantePrincipale("⬇  " + T("ScaricaTuttiAllegati", "Scarica tutti gli allegati"),
                                          [this] { SalvaTutti(); });
  tutti->setObjectName("scaricaTutti");
  tutti->ImpostaImbottitura({12, 4, 12, 4});
  Margin(tutti, 0, 0, 6, 6);
  pannelloAllegati_->layout()->addWidget(tutti);
}

void VelLettore::SvuotaAnteprime() {
  for (auto* c : pannelloAnteprime_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete c;
  pannelloAnteprime_->hide();
}

// AnteprimeFinite is raised even when there is nothing to preview, so a listener is not left
// waiting. At most kMassimoAnteprime attachments are taken, in message order, and those that
// cannot be previewed do not use up a place.
void VelLettore::MostraAnteprime() {
  SvuotaAnteprime();
  auto v = Corrente();
  if (!v || !parti_.FileMessaggi || v->Id < 1) return AnteprimeFinite.Solleva();
  std::vector<VelAllegato> scelti;
  for (const auto& a : v->Allegati)
    if (ConAnteprima(a) && scelti.size() < size_t(kMassimoAnteprime)) scelti.push_back(a);
  ProssimaAnteprima(v, std::move(scelti), 0);
}

// One preview at a time on the job queue; a result that comes back after the pane moved on ends
// the loop.
void VelLettore::ProssimaAnteprima(std::shared_ptr<const VelMessaggioVista> v, std::vector<VelAllegato> coda,
                                   size_t i) {
  if (i >= coda.size()) return AnteprimeFinite.Solleva();
  // Copied out because coda is moved into the continuation below.
  const VelAllegato a = coda[i];
  const bool pdf = Pdf(a);
  auto file = parti_.FileMessaggi;
  const int32_t id = v->Id;
  // The job captures the file store and plain values, not this, so it can finish even if the pane
  // is destroyed meanwhile.
  auto lavoro = coda_.Run(
      pdf ? VelPriorita::Visibile : VelPriorita::Utente,
      [file, id, a, pdf] { return Miniatura(file->DatiAllegato(id, a.Indice), pdf); }, {}, "anteprima di un allegato");
  const uint64_t generazione = generazione_;
  // mutable, so that v and coda can be moved on to the next step instead of copied for each
  // preview.
  lavoro.Poi(VelPostaUi::Dispatcher(), [w = QPointer<VelLettore>(this), generazione, v, coda = std::move(coda), i, a,
                                        pdf](VelTask<QImage> t) mutable {
    if (!w) return;
    QImage img;
    try {
      img = t.Prendi();
    } catch (const OperazioneAnnullata&) {
      // A cancelled job ends the sequence without raising AnteprimeFinite, as does a change of
      // generation.
      return;
    } catch (const std::exception& e) {
      // One unreadable attachment does not stop the others: it is logged and the next index is
      // tried.
      if (w->generazione_ != generazione) return;
      VelLog::Info(std::string("anteprima di un allegato non riuscita: ") + typeid(e).name() + " " + e.what());
      return w->ProssimaAnteprima(std::move(v), std::move(coda), i + 1);
    }
    if (w->generazione_ != generazione) return;
    if (img.isNull()) {
      VelLog::Info(pdf ? "miniatura PDF non disponibile (cifrato con password o non leggibile)"
                       : "anteprima di un allegato non riuscita: immagine vuota");
    } else {
      w->AggiungiAnteprima(a, img);
    }
    w->ProssimaAnteprima(std::move(v), std::move(coda), i + 1);
  });
}

// Runs on the UI thread, as QPixmap requires. A PDF gets both a small picture in its chip and a
// large button below; other pictures get the button alone.
void VelLettore::AggiungiAnteprima(const VelAllegato& a, const QImage& img) {
  const bool pdf = Pdf(a);
  const QPixmap pixmap = QPixmap::fromImage(img);
  if (pdf) {
    // A PDF beyond the pages of chips shown so far has no entry here and gets only the large
    // button.
    if (auto it = chipPdf_.find(a.Indice); it != chipPdf_.end()) {
      auto* icona = new QLabel;
      icona->setObjectName("miniatura");
      icona->setPixmap(pixmap.scaledToHeight(56, Qt::SmoothTransformation));
      icona->setStyleSheet("QLabel { border: 1px solid rgba(128, 128, 128, 90); }");
      // The cast relies on MostraChip giving every chip a QHBoxLayout; another layout type there
      // would break it.
      auto* l = static_cast<QHBoxLayout*>(it->second->layout());
      // The picture goes in at position 0 and the gap at 1, which leaves the label last.
      // updateGeometry then makes the parent layout ask for the chip's new size.
      l->insertWidget(0, icona);
      l->insertSpacing(1, 8);
      it->second->updateGeometry();
    }
  }
  auto* b = new OBottone;
  b->setObjectName("anteprima");
  b->ImpostaImbottitura({4, 4, 4, 4});
  if (pdf) b->ImpostaBordo(Grigio, 1);
  b->setIcon(QIcon(pixmap));
  // Fits the icon in 360 × 360 without enlarging: 1200 × 600 becomes 360 × 180, while 200 × 100
  // keeps its size through the next line.
  QSize lato = img.size().scaled(360, 360, Qt::KeepAspectRatio);
  if (img.width() <= 360 && img.height() <= 360) lato = img.size();
  b->setIconSize(lato);
  b->setCursor(Qt::PointingHandCursor);
  b->setToolTip(Mostrabile(a.Nome) + " · " + Q(VelAllegati::Dimensione(a.Dimensione)));
  b->setAccessibleName(Q(a.Nome));
  Margin(b, 0, 0, 10, 10);
  connect(b, &QPushButton::clicked, this, [this, a] { ApriAllegato(a); });
  pannelloAnteprime_->layout()->addWidget(b);
  pannelloAnteprime_->show();
}

void VelLettore::Avvisa(const std::string& titolo, const std::string& testo) {
  VelLog::Info(titolo + ": " + testo);
  (void)VelConferma::Mostra(window(), titolo, testo);
}

// The opening is wrapped in a lambda that owns all it needs, because it runs either at once or
// after the user has answered the warning. The pane may be gone by then, so it is checked again
// inside.
void VelLettore::ApriAllegato(const VelAllegato& a) {
  auto v = Corrente();
  if (!v || !parti_.FileMessaggi) return;
  auto apri = [w = QPointer<VelLettore>(this), file = parti_.FileMessaggi, id = v->Id, a] {
    if (!w) return;
    auto t = w->coda_.Run(
        VelPriorita::Utente, [file, id, a] { return file->ApriAllegato(id, a.Indice); }, {}, "apertura di un allegato");
    t.Poi(VelPostaUi::Dispatcher(), [w, a](VelTask<bool> esito) {
      if (!w) return;
      try {
        // False means that the system has no program for the file, which leads to the offer to
        // save it; a failure to read or open it arrives as an exception instead.
        if (esito.Prendi()) return;
        VelConferma::Mostra(w->window(), a.Nome,
                            T("AllegatoNonApribile",
                              "Il sistema non ha un programma per aprire questo file. Puoi "
                              "salvarlo con «Salva con nome…»."),
                            T("SalvaConNome", "Salva con nome…"))
            .Poi(VelPostaUi::Dispatcher(), [w, a](VelTask<bool> salva) {
              // The state is tested before Risultato, which would throw for a failed task. Only an
              // explicit yes leads to saving.
              if (w && !salva.Annullato() && !salva.Fallito() && salva.Risultato()) w->SalvaAllegato(a);
            });
      } catch (const std::exception& e) {
        w->Avvisa(a.Nome, e.what());
      }
    });
  };
  if (!VelAllegati::Pericoloso(a.Nome)) return apri();
  auto domanda = VelConferma::Mostra(
      window(), T("AllegatoPericolosoTitolo", "Allegato potenzialmente pericoloso"),
      formato::Componi(OTranslate::Cultura(),
                       T("AllegatoPericolosoTesto",
                         "Il file «{0}» è di tipo {1}: aprendolo si possono eseguire programmi sul computer. Aprilo "
                         "solo se aspettavi questo file da un mittente di cui ti fidi."),
                       {S(Mostrabile(a.Nome)), VelAllegati::Estensione(a.Nome)}),
      T("ApriComunque", "Apri comunque"));
  domanda.Poi(VelPostaUi::Dispatcher(), [apri](VelTask<bool> t) {
    if (!t.Annullato() && !t.Fallito() && t.Risultato()) apri();
  });
}

// ChiediFile, when set, replaces the system dialog and receives the starting folder but not the
// filter. Cancelling and an empty path both come back as nullopt.
std::optional<std::string> VelLettore::FileDaSalvare(VelCartelleDialoghi::Tipo tipo, const std::string& titolo,
                                                     const std::string& nome, const std::string& filtro) {
  std::optional<std::string> file;
  if (ChiediFile) {
    file = ChiediFile(titolo, nome, VelCartelleDialoghi::Inizio(tipo));
  } else {
    QString f =
        QFileDialog::getSaveFileName(window(), Q(titolo), Q(VelCartelleDialoghi::Proposta(tipo, nome)), Q(filtro));
    if (!f.isEmpty()) file = S(f);
  }
  if (!file || file->empty()) return std::nullopt;
  // Reached only with a chosen path, so cancelling leaves the remembered folder as it was.
  VelCartelleDialoghi::UsatoFile(tipo, *file);
  return file;
}

// The folder counterpart of FileDaSalvare: same replacement hook, same nullopt on cancel, and the
// choice is recorded only when there is one.
std::optional<std::string> VelLettore::CartellaDaScegliere(VelCartelleDialoghi::Tipo tipo, const std::string& titolo) {
  std::optional<std::string> cartella;
  const std::string inizio = VelCartelleDialoghi::Inizio(tipo);
  if (ChiediCartella) {
    cartella = ChiediCartella(titolo, inizio);
  } else {
    QString c = QFileDialog::getExistingDirectory(window(), Q(titolo), Q(inizio));
    if (!c.isEmpty()) cartella = S(c);
  }
  if (!cartella || cartella->empty()) return std::nullopt;
  VelCartelleDialoghi::UsataCartella(tipo, *cartella);
  return cartella;
}

void VelLettore::SalvaAllegato(const VelAllegato& a) {
  // Taken before the dialog, which runs its own event loop: the job below uses this message's id
  // even if the pane shows another one by the time a file is chosen.
  auto v = Corrente();
  if (!v || !parti_.FileMessaggi) return;
  const std::string titolo = T("SalvaConNome", "Salva con nome…");
  std::string suggerito = VelAllegati::NomeSicuro(a.Nome);
  auto file = FileDaSalvare(VelCartelleDialoghi::Tipo::Allegato, titolo, suggerito, "");
  if (!file) return;
  auto t = coda_.Run(
      VelPriorita::Utente,
      [messaggi = parti_.FileMessaggi, id = v->Id, a, f = *file] {
        OAtomicFile::ScriviByte(f, messaggi->DatiAllegato(id, a.Indice), true);
      },
      {}, "salvataggio di un allegato");
  t.Poi(VelPostaUi::Dispatcher(), [w = QPointer<VelLettore>(this), titolo](VelTask<void> esito) {
    if (!w) return;
    try {
      esito.Prendi();
    } catch (const std::exception& e) {
      w->Avvisa(titolo, formato::Componi(OTranslate::Cultura(),
                                         T("AllegatoNonSalvato", "L'allegato non si è potuto salvare: {0}"),
                                         {std::string(e.what())}));
    }
  });
}

// Passes the message id and the folder to one job instead of walking the chips, so attachments
// whose chips are not laid out yet do not have to be loaded first.
void VelLettore::SalvaTutti() {
  auto v = Corrente();
  if (!v || !parti_.FileMessaggi) return;
  const std::string titolo = T("ScaricaTuttiAllegati", "Scarica tutti gli allegati");
  auto cartella = CartellaDaScegliere(VelCartelleDialoghi::Tipo::Allegato, titolo);
  if (!cartella) return;
  auto t = coda_.Run(
      VelPriorita::Utente,
      [file = parti_.FileMessaggi, id = v->Id, c = *cartella] { return file->SalvaAllegati(id, c); }, {},
      "salvataggio degli allegati");
  const uint64_t generazione = generazione_;
  t.Poi(VelPostaUi::Dispatcher(),
        [w = QPointer<VelLettore>(this), titolo, c = *cartella, generazione](VelTask<std::vector<std::string>> esito) {
          if (!w) return;
          std::vector<std::string> scritti;
          try {
            scritti = esito.Prendi();
          } catch (const std::exception& e) {
            w->Avvisa(titolo, formato::Componi(OTranslate::Cultura(),
                                               T("AllegatiNonSalvati", "Gli allegati non si sono potuti salvare: {0}"),
                                               {std::string(e.what())}));
            return;
          }
          // The note belongs to the message on show, so it is skipped if the pane has moved on.
          // The folder is opened regardless, provided at least one file was written and a handler
          // is set.
          if (w->generazione_ == generazione)
            w->notaImmagini_->setText(Q(formato::Componi(
                OTranslate::Cultura(), T("AllegatiSalvati", "Allegati salvati: {0}"), {int64_t(scritti.size())})));
          if (!scritti.empty() && w->ApriCartella) w->ApriCartella(c);
        });
}

}  // namespace vel::ui
