// The HTML parser and everything after it on hostile input: parse, style, lay out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "render/OCss.h"
#include "render/OHtmlLayout.h"
#include "render/OHtmlParser.h"

namespace {
// Measures without fonts, so that a run depends on the input alone. Widths count bytes, not
// characters: "abcd" at size 14 is 28 wide.
class Misuratore : public vel::IOMisuratore {
 public:
  double Larghezza(std::string_view t, const vel::OStile& s) override {
    return double(t.size()) * s.DimensioneFont * 0.5;
  }
  double Ascendente(const vel::OStile& s) override { return s.DimensioneFont * 0.8; }
  double AltezzaRigaNormale(const vel::OStile& s, std::string_view) override { return s.DimensioneFont * 1.15; }
  vel::OMisuraImmagine Immagine(const std::string& s) override {
    // The length of the source decides, so both kinds of result occur: "abc" gives 3 by 20, "ab"
    // the default. An empty source also takes the first branch, with width 0.
    return s.size() % 3 == 0 ? vel::OMisuraImmagine{true, double(s.size()), 20} : vel::OMisuraImmagine{};
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  auto doc = vel::OHtmlParser::Analizza(html);
  (void)vel::OHtmlParser::ImmaginiRemote(doc);
  (void)doc.Radice->TestoCompleto();
  auto base = std::make_shared<vel::OStile>();
  base->Display = vel::OTipoBox::Blocco;
  // The input's length also sets the page: 1500 bytes give width 200, height 600 and true for the
  // flag. Shortening an input therefore changes the layout conditions as well.
  const double larghezza = 100 + double(size % 700);
  auto stili = vel::OCss::Calcola(doc, base, size % 2 == 0, vel::OVista{larghezza, double(size % 900)});
  Misuratore m;
  (void)vel::OHtmlLayout::Impagina(doc, stili, m, true, larghezza, 12);
  return 0;
}
