/*
 * Turns a UTF-8 mail body into a plain-text document and shows it read-only. Documento decodes the
 * body in slices, sends them through one Taglio that evens out line ends and cuts over-long lines,
 * and marks each block that continues a line with user state 1. Imposta puts the finished document
 * in the view and keeps a share of it; copying reads the marks, so a cut line leaves as one.
 * Documento may run on a worker thread, the view's own methods belong to the UI thread.
 */
#include "ui/main/TestoLungo.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <algorithm>

namespace vel::ui {

namespace {

bool Controllo(char16_t c) { return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F); }

// Deleted by the UI thread's event loop, whichever thread lets the document go.
std::shared_ptr<QTextDocument> Condiviso(QTextDocument* d) {
  // This holds because Documento moves the document to the UI thread before wrapping it:
  // deleteLater runs in the thread an object belongs to.
  return std::shared_ptr<QTextDocument>(d, [](QTextDocument* x) { x->deleteLater(); });
}

// Turns decoded text into the text shown, a piece at a time (a CR LF may span two pieces).
class Taglio {
 public:
  Taglio(int massimo, std::vector<int>* continua) : massimo_(massimo), continua_(continua) {}
  void Aggiungi(QStringView s, QString& o) {
    o.reserve(o.size() + s.size() + (massimo_ > 0 ? s.size() / massimo_ + 1 : 0));
    for (QChar q : s) {
      const char16_t c = q.unicode();
      // A CR has already made the break, so an LF right after it is dropped. The flag outlives the
      // call, so a pair split between two slices still counts once, while CR CR makes two breaks.
      if (cr_) {
        cr_ = false;
        if (c == u'\n') continue;
      }
      if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) {
        cr_ = c == u'\r';
        Nuovo(o);
        continue;
      }
      const bool bianco = prima_ == u' ' || prima_ == u'\t';
      // With 4096 and 256 a line is cut after the first blank from unit 4096 on, or at 4352 when
      // none comes: 5000 letters without a blank give blocks of 4352 and 648. A block never starts
      // on a low surrogate, which would split its pair.
      if (massimo_ > 0 && lunga_ >= massimo_ && (bianco || lunga_ >= massimo_ + TestoLungo::kOltreBlocco) &&
          !QChar::isLowSurrogate(c)) {
        Nuovo(o);
        if (continua_) continua_->push_back(blocco_);
      }
      prima_ = Controllo(c) ? char16_t(QChar::ReplacementCharacter) : c;
      o += QChar(prima_);
      ++lunga_;
    }
  }

 private:
  void Nuovo(QString& o) {
    o += u'\n';
    ++blocco_;
    lunga_ = 0;
    prima_ = 0;
  }
  const int massimo_;
  std::vector<int>* continua_;
  int blocco_ = 0;
  int lunga_ = 0;
  char16_t prima_ = 0;
  bool cr_ = false;
};

}  // namespace

QString TestoLungo::Mostrabile(std::string_view utf8, int massimo, std::vector<int>* continua) {
  QString o;
  Taglio(massimo, continua).Aggiungi(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), o);
  return o;
}

std::shared_ptr<QTextDocument> TestoLungo::Documento(std::string_view utf8, const QFont& font,
                                                     std::stop_token arresto) {
  auto* d = new QTextDocument;
  d->setUndoRedoEnabled(false);
  d->setDocumentLayout(new QPlainTextDocumentLayout(d));
  d->setDefaultFont(font);
  d->setDocumentMargin(0);
  QTextOption opzione = d->defaultTextOption();
  opzione.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  d->setDefaultTextOption(opzione);
  // A slice at a time, so that the whole text is never held twice besides the document's own.
  std::vector<int> continua;
  Taglio taglio(kMassimoBlocco, &continua);
  QTextCursor cursore(d);
  QString pezzo;
  constexpr size_t kFetta = size_t(1) << 20;
  for (size_t da = 0; da < utf8.size();) {
    if (arresto.stop_requested()) {
      delete d;
      return nullptr;
    }
    size_t fine = std::min(utf8.size(), da + kFetta);
    // Never inside a UTF-8 sequence: the next slice starts on a lead byte.
    for (size_t k = fine; fine < utf8.size() && k > da && k + 4 > fine; --k)
      if ((uint8_t(utf8[k]) & 0xC0) != 0x80) {
        // The cut moves back three bytes at most; if none of the four bytes tested starts a
        // sequence, it stays where it was.
        fine = k;
        break;
      }
    pezzo.clear();
    taglio.Aggiungi(QString::fromUtf8(utf8.data() + da, qsizetype(fine - da)), pezzo);
    cursore.insertText(pezzo);
    da = fine;
  }
  // Taglio's block numbers fit the document's because both count from 0 and the document started
  // empty.
  for (int b : continua) d->findBlockByNumber(b).setUserState(1);
  // moveToThread has to be called from the thread that owns the document, so the worker hands it
  // over itself; from here on it is released with deleteLater, not delete.
  if (QThread::currentThread() != qApp->thread()) d->moveToThread(qApp->thread());
  if (arresto.stop_requested()) {
    d->deleteLater();
    return nullptr;
  }
  return Condiviso(d);
}

TestoLungo::TestoLungo(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setFrameShape(QFrame::NoFrame);
  setUndoRedoEnabled(false);
  viewport()->setAutoFillBackground(false);
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::transparent);
  setPalette(p);
  Imposta(nullptr);
}

TestoLungo::~TestoLungo() {
  // The document goes after the view that shows it.
  setDocument(nullptr);
}

void TestoLungo::Imposta(std::shared_ptr<QTextDocument> documento) {
  if (!documento) documento = Documento(std::string_view(), font());
  setDocument(documento.get());
  documento_ = std::move(documento);
  moveCursor(QTextCursor::Start);
}

void TestoLungo::Segui(QWidget* area) {
  if (area_) area_->removeEventFilter(this);
  area_ = area;
  area_->installEventFilter(this);
  setFixedHeight(std::max(1, area_->height()));
}

bool TestoLungo::eventFilter(QObject* o, QEvent* e) {
  if (o == area_ && e->type() == QEvent::Resize) setFixedHeight(std::max(1, area_->height()));
  return QPlainTextEdit::eventFilter(o, e);
}

QMimeData* TestoLungo::createMimeDataFromSelection() const {
  const QTextCursor c = textCursor();
  if (!c.hasSelection()) return QPlainTextEdit::createMimeDataFromSelection();
  const int da = c.selectionStart(), a = c.selectionEnd();
  QString s;
  // length() counts the block separator, hence the minus one below. Selecting 3 to 12 over blocks
  // at 0 and 8 takes units 3 to 6 of the first, a line feed, then four units of the second; with
  // state 1 on the second the line feed is left out.
  for (QTextBlock b = document()->findBlock(da); b.isValid() && b.position() <= a; b = b.next()) {
    if (b.position() > da && b.userState() != 1) s += u'\n';
    const int inizio = std::max(da, b.position()) - b.position();
    const int fine = std::min(a, b.position() + b.length() - 1) - b.position();
    s += b.text().mid(inizio, std::max(0, fine - inizio));
  }
  auto* m = new QMimeData;
  m->setText(s);
  return m;
}

}  // namespace vel::ui
