// The CSS engine on hostile sheets and declarations: rules, selectors, values, application.
#include <cstddef>
#include <cstdint>
#include <string>

#include "render/OCss.h"
#include "render/OHtmlParser.h"

// The same bytes serve as a sheet, as declarations and as single values. The page is fixed, so
// that selectors have an id, classes and nested elements to match.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string css(reinterpret_cast<const char*>(data), size);
  auto regole = vel::OCss::Foglio({css}, true);
  auto doc = vel::OHtmlParser::Analizza(
      "<html><body><div id=a class='x y'><p class=x>t<b>u</b></p><ul><li>1<li>2</ul><img src=i></div></body></html>");
  doc.Fogli.push_back(css);
  auto base = std::make_shared<vel::OStile>();
  (void)vel::OCss::Calcola(doc, base, false);
  vel::OStile s, padre;
  // Applied before the call to Variabile, which reads s.Variabili: in a new style that pointer is
  // null.
  vel::OCss::Applica(vel::OCss::Dichiarazioni(css), s, padre);
  (void)vel::OCss::Ombra(css, 14);
  (void)vel::OCss::ColoreConAlfa(css);
  (void)vel::OCss::Variabile(css, s.Variabili.get(), 0);
  (void)regole;
  return 0;
}
