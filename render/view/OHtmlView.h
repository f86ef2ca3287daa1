#pragma once
// The one public entry of the renderer: a widget that shows an HTML text. It parses, styles,
// lays out for its width and paints; it handles selection, links and copying. It never fetches
// anything: images come from data URLs or from the host callback, which answers from memory.
// A new text is parsed and laid out on the job queue, never on the UI thread; the view shows
// it when the job's result comes back.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/VelEvento.h"
#include "core/VelWorker.h"
#include "render/OCss.h"
#include "render/OHtmlImpaginato.h"
#include "render/OHtmlNodo.h"
#include "render/OHtmlSelezione.h"
#include "render/view/OMisuratoreQt.h"

namespace vel {

class OHtmlView : public QWidget {
 public:
  using Misuratore = OMisuratoreQt;

  // `coda` runs the parsing and layout jobs; it must outlive the view.
  explicit OHtmlView(VelWorker& coda, QWidget* parent = nullptr);
  ~OHtmlView() override;

  const std::optional<std::string>& Html() const { return html_; }
  // Drops the document shown and starts parsing and laying out the new text on the job queue.
  void SetHtml(std::optional<std::string> html);
  // Raised on the UI thread when the text of the latest SetHtml or Ricarica is laid out and shown.
  VelEvento<> Pronta;

  // Raised with the link target and the anchor's whole visible text.
  VelEvento<std::string, std::string> LinkCliccato;  // href, text
  // The callback is called from the job queue's threads while a text is laid out (and on the UI
  // thread while painting): it must answer from memory and be safe to call from any thread.
  void SetCaricaImmagine(Misuratore::Caricatore c) { misuratore_.CaricaImmagine = std::move(c); }
  bool RemotePermesse() const { return misuratore_.RemotePermesse; }
  void SetRemotePermesse(bool v) { misuratore_.RemotePermesse = v; }
  std::vector<std::string> SorgentiRemote() const;

  bool HaSelezione() const;
  std::string TestoSelezionato() const;
  void SelezionaTutto();
  std::future<void> CopiaAsync();
  // Lays the document out again on the job queue with emptied caches; the current layout stays
  // on screen until the new one is back.
  void Ricarica();

  // Layout for an offered size (an infinite width is taken as 800); returns the desired size, or
  // none while a new text is still on the job queue. Another width than the job's is laid out
  // again on the calling thread.
  QSizeF Misura(QSizeF disponibile);
  void Impagina(double larghezza);
  const OHtmlImpaginato* Impaginato() const { return impaginato_.get(); }
  const OPezziTesto& Pezzi() const { return pezzi_; }
  const OLinkArea* LinkIn(double x, double y) const;
  Misuratore& MisuratoreVista() { return misuratore_; }
  std::optional<OPuntoTesto> SelezioneInizio, SelezioneFine;

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  struct Caricamento;

  void Premi(QMouseEvent* e, int clic);
  // Starts the job that lays the document out (parsing the text first when asked).
  void Carica(bool analizza);
  void Applica(const Caricamento& c);
  // The viewport of a layout this wide: vw and vh are of it.
  OVista Vista(double larghezza) const;
  static bool Uguali(const OVista& a, const OVista& b);

  VelWorker& coda_;
  std::stop_source arresto_;
  uint64_t generazione_ = 0;
  std::optional<std::string> html_;
  std::shared_ptr<const OHtmlDocumento> documento_;
  std::shared_ptr<const OMappaStili> stili_;
  std::shared_ptr<const OHtmlImpaginato> impaginato_;
  OPezziTesto pezzi_;
  mutable Misuratore misuratore_;
  double ultimaLarghezza_ = -1;
  // The viewport the styles were computed for, and whether they depend on it.
  OVista vistaStili_;
  bool usaVista_ = false;
  const OLinkArea* linkSotto_ = nullptr;
  bool trascinando_ = false;
  bool premutoSuLink_ = false;
  QPointF puntoPremuto_;
};

}  // namespace vel
