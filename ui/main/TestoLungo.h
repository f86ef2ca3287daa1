#pragma once
// A plain-text body too long for a label: read-only, laid out only where it is on screen. The
// document is prepared off the UI thread; lines longer than a block are cut into several for
// display (a single paragraph is always laid out whole) and copied back as one line.
#include <QPlainTextEdit>
#include <QPointer>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

namespace vel::ui {

class TestoLungo : public QPlainTextEdit {
 public:
  // Display blocks hold about this many UTF-16 units, cut after a blank where one comes soon.
  static constexpr int kMassimoBlocco = 4096;
  static constexpr int kOltreBlocco = 256;

  // The text as shown: line ends as paragraphs (CR LF, CR, LF, U+2028, U+2029), control
  // characters (other than tab) as U+FFFD; with `massimo` above zero, lines cut into blocks of
  // that size. `continua` gets the numbers of the blocks that continue the line before.
  static QString Mostrabile(std::string_view utf8, int massimo = 0, std::vector<int>* continua = nullptr);
  // The document of a body, for any thread; null when stopped. It belongs to the UI thread.
  static std::shared_ptr<QTextDocument> Documento(std::string_view utf8, const QFont& font,
                                                  std::stop_token arresto = {});

  explicit TestoLungo(QWidget* parent = nullptr);
  ~TestoLungo() override;
  // Shows a document made by Documento (null: nothing).
  void Imposta(std::shared_ptr<QTextDocument> documento);
  // Keeps the view as tall as `area` (the viewport of the scroll area it sits in), so that the
  // view scrolls the text rather than growing with it.
  void Segui(QWidget* area);
  void Margini(const QMargins& m) { setViewportMargins(m); }

 protected:
  QMimeData* createMimeDataFromSelection() const override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  std::shared_ptr<QTextDocument> documento_;
  QPointer<QWidget> area_;
};

}  // namespace vel::ui
