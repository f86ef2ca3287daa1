#pragma once
// The one public entry of the renderer: a widget that shows an HTML text. It parses, styles,
// lays out for its width and paints; it handles selection, links and copying. It never fetches
// anything: images come from data URLs or from the host callback, which answers from memory.
#include <QWidget>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/OCss.h"
#include "render/OHtmlImpaginato.h"
#include "render/OHtmlNodo.h"
#include "render/OHtmlSelezione.h"
#include "render/view/OMisuratoreQt.h"

namespace vel {

class OHtmlView : public QWidget {
 public:
  using Misuratore = OMisuratoreQt;

  explicit OHtmlView(QWidget* parent = nullptr);

  const std::optional<std::string>& Html() const { return html_; }
  void SetHtml(std::optional<std::string> html);

  // Raised with the link target and the anchor's whole visible text.
  std::function<void(const std::string& href, const std::string& testo)> LinkCliccato;
  void SetCaricaImmagine(Misuratore::Caricatore c) { misuratore_.CaricaImmagine = std::move(c); }
  bool RemotePermesse() const { return misuratore_.RemotePermesse; }
  void SetRemotePermesse(bool v) { misuratore_.RemotePermesse = v; }
  std::vector<std::string> SorgentiRemote() const;

  bool HaSelezione() const;
  std::string TestoSelezionato() const;
  void SelezionaTutto();
  std::future<void> CopiaAsync();
  void Ricarica();

  // Layout for an offered size (an infinite width is taken as 800); returns the desired size.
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
  void Premi(QMouseEvent* e, int clic);

  std::optional<std::string> html_;
  std::unique_ptr<OHtmlDocumento> documento_;
  std::unique_ptr<OMappaStili> stili_;
  std::unique_ptr<OHtmlImpaginato> impaginato_;
  OPezziTesto pezzi_;
  mutable Misuratore misuratore_;
  double ultimaLarghezza_ = -1;
  const OLinkArea* linkSotto_ = nullptr;
  bool trascinando_ = false;
  bool premutoSuLink_ = false;
  QPointF puntoPremuto_;
};

}  // namespace vel
