#pragma once
// The measurer over Qt: fonts chosen from computed styles, measured and drawn against one fixed
// 96-dpi reference device with unhinted fonts, so that painted glyphs land where they were
// measured whatever the target. Images come from data URLs or from the host callback only,
// decoded within fixed bounds. Used by one thread at a time (a layout job, then the view that
// paints); caches are bounded by total size.
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/IOMisuratore.h"

namespace vel {

class OMisuratoreQt : public IOMisuratore {
 public:
  using Caricatore = std::function<std::optional<std::vector<uint8_t>>(const std::string&)>;

  static constexpr size_t kVociLarghezzeMassime = 200000;
  static constexpr size_t kByteLarghezzeMassimi = 16u << 20;
  static constexpr int kLatoImmagineMassimo = 10000;
  static constexpr int64_t kByteImmagineMassimi = 64ll << 20;
  static constexpr int64_t kByteImmaginiTotali = 256ll << 20;
  static constexpr size_t kLunghezzaDataMassima = 16u << 20;
  static constexpr size_t kByteTracciatiMassimi = 32u << 20;
  static constexpr size_t kBlocchiCondivisiMassimi = 50000;

  // Host callback for "cid:" sources and, when remote images are allowed, remote addresses.
  // It must answer from memory and from any thread: it is called while measuring (on the job
  // queue) and painting.
  Caricatore CaricaImmagine;
  bool RemotePermesse = false;

  double Larghezza(std::string_view testo, const OStile& stile) override;
  double Ascendente(const OStile& stile) override;
  double AltezzaRigaNormale(const OStile& stile, std::string_view testo) override;
  std::pair<double, double> AreaTesto(const OStile& stile, std::string_view testo) override;
  OMisuraImmagine Immagine(const std::string& sorgente) override;

  QFont Carattere(const OStile& stile) const;
  // Text is shaped at this many times its size and scaled back: Qt rounds every glyph's advance
  // to 1/64 px at the size it lays out, which makes small text about 0.15 % narrower than the
  // face's own advances.
  static constexpr double kIngrandimento = 16;
  QFont Ingrandito(const OStile& stile) const;
  // The glyphs of a run, positioned for the reference device, origin at the run's top left.
  const QList<QGlyphRun>& Glifi(std::string_view testo, const OStile& stile);
  const QImage* Bitmap(const std::string& sorgente);
  // Takes the pictures `altro` has decoded (and those it refused), shared read-only and counted
  // against this one's limit: measurers painting one layout on several threads decode each once.
  // `altro` must not change meanwhile.
  void ImmaginiDa(const OMisuratoreQt& altro);
  void Svuota();
  size_t VociLarghezze() const { return larghezze_.size(); }
  size_t VociImmagini() const { return immagini_.size(); }

  // Loads on the calling thread the fonts of one step of what most mail is measured and drawn
  // with (Qt keeps fonts per thread, and the first text of a script pays for opening its
  // fallback font); steps 0 to PassiPreparazione - 1 cover every family, weight and script.
  static constexpr size_t kPassiPreparazione = 81;
  static void Prepara(size_t passo);
  // Text as Qt gets it: explicit bidi controls dropped and the run forced left to right.
  static QString PerQt(std::string_view testo);
  static const QPaintDevice& Riferimento();

 private:
  struct Metriche {
    double Ascendente = 0;
    double Sopra = 0, Sotto = 0;  // of a normal line in the primary face, around the baseline
    double Spazio = 0;            // the line gap in Sopra and Sotto
    // The same with the faces that the glyphs of each block of 256 code points come from.
    std::unordered_map<char32_t, std::pair<double, double>> Blocchi;
  };
  Metriche& MetricheDi(const OStile& stile);
  // Above and below the baseline in a normal line of `testo`.
  std::pair<double, double> VerticaliRiga(const OStile& stile, std::string_view testo);
  std::pair<double, double> VerticaliBlocco(const OStile& stile, char32_t c, std::pair<double, double> primaria);

  std::unordered_map<std::string, double> larghezze_;
  size_t byteLarghezze_ = 0;
  std::unordered_map<std::string, Metriche> metriche_;
  std::unordered_map<std::string, std::shared_ptr<QImage>> immagini_;
  int64_t byteImmagini_ = 0;
  std::unordered_map<std::string, QList<QGlyphRun>> tracciati_;
  size_t byteTracciati_ = 0;
  QList<QGlyphRun> ultimo_;
};

}  // namespace vel
