// Layout time of table mails at 800 px: a 200-row statement, and tables nested ever deeper
// (the time should grow with the content, not with the square of the nesting), plus a page of
// MathML formulas.
#include <benchmark/benchmark.h>

#include <string>

#include "render/OCss.h"
#include "render/OHtmlLayout.h"
#include "render/OHtmlParser.h"

namespace {

// Fixed advances per character: the figures are the layout's own cost, not the font engine's
// (the other renderer benchmarks measure with the real fonts).
class MisuratoreFisso : public vel::IOMisuratore {
 public:
  double Larghezza(std::string_view t, const vel::OStile& s) override {
    size_t n = 0;
    for (unsigned char c : t) n += (c & 0xC0) != 0x80;
    return 0.55 * s.DimensioneFont * static_cast<double>(n);
  }
  double Ascendente(const vel::OStile& s) override { return 0.8 * s.DimensioneFont; }
  double AltezzaRigaNormale(const vel::OStile& s, std::string_view) override { return 1.15 * s.DimensioneFont; }
  vel::OMisuraImmagine Immagine(const std::string&) override { return {}; }
};

std::string Estratto(int righe) {
  std::string h =
      "<html><body bgcolor=#eeeeee><table width=100% cellspacing=0 cellpadding=0><tr><td align=center>"
      "<table width=640 cellspacing=0 cellpadding=6 bgcolor=#ffffff style='border-collapse:collapse' border=1>"
      "<thead><tr "
      "bgcolor=#1d3557><th>Data</th><th>Mittente</th><th>Descrizione</th><th>Importo</th></tr></thead><tbody>";
  for (int i = 0; i < righe; ++i) {
    h += i % 2 ? "<tr bgcolor=#f4f6f8>" : "<tr>";
    h += "<td>" + std::to_string(1 + i % 28) + "/12/2026</td>";
    h += "<td><a href='https://esempio.invalid/m/" + std::to_string(i) + "'>Fornitore numero " + std::to_string(i) +
         "</a></td>";
    h += "<td>Pagamento della fattura " + std::to_string(1000 + i) + " per servizi di manutenzione del mese</td>";
    h += "<td align=right><b>" + std::to_string(10 + i * 7) + ",00 &euro;</b></td></tr>";
  }
  h += "</tbody></table></td></tr></table></body></html>";
  return h;
}

std::string Annidate(int livelli) {
  std::string h = "<html><body>";
  for (int i = 0; i < livelli; ++i)
    h += "<table cellspacing=2 cellpadding=4 border=1><tr><td>livello " + std::to_string(i) +
         " con un po' di testo</td><td>";
  h += "fondo";
  for (int i = 0; i < livelli; ++i) h += "</td></tr><tr><td colspan=2>riga sotto</td></tr></table>";
  h += "</body></html>";
  return h;
}

std::string Formule(int n) {
  std::string h = "<html><body>";
  for (int i = 0; i < n; ++i)
    h += "<p>Formula " + std::to_string(i) +
         ": <math display=block><mi>x</mi><mo>=</mo><mfrac><mrow><mo>&#x2212;</mo><mi>b</mi><mo>&#xB1;</mo><msqrt>"
         "<msup><mi>b</mi><mn>2</mn></msup><mo>&#x2212;</mo><mn>4</mn><mi>a</mi><mi>c</mi></msqrt></mrow><mrow><mn>2"
         "</mn><mi>a</mi></mrow></mfrac></math> e <math><munderover><mo largeop=true movablelimits=true>&#x2211;</mo>"
         "<mrow><mi>k</mi><mo>=</mo><mn>1</mn></mrow><mi>n</mi></munderover><msup><mi>k</mi><mn>2</mn></msup></math></"
         "p>";
  h += "</body></html>";
  return h;
}

void Impagina(benchmark::State& st, const std::string& html) {
  MisuratoreFisso m;
  auto doc = vel::OHtmlParser::Analizza(html);
  auto base = std::make_shared<vel::OStile>();
  base->Display = vel::OTipoBox::Blocco;
  auto stili = vel::OCss::Calcola(doc, base, false);
  for (auto _ : st) {
    auto imp = vel::OHtmlLayout::Impagina(doc, stili, m, true, 800, 12);
    benchmark::DoNotOptimize(imp.Altezza);
  }
}

void Tabella200(benchmark::State& st) { Impagina(st, Estratto(200)); }
BENCHMARK(Tabella200)->Unit(benchmark::kMillisecond);

void TabellaRighe(benchmark::State& st) {
  Impagina(st, Estratto(static_cast<int>(st.range(0))));
  st.SetComplexityN(st.range(0));
}
BENCHMARK(TabellaRighe)->RangeMultiplier(4)->Range(25, 6400)->Unit(benchmark::kMillisecond)->Complexity();

void TabelleAnnidate(benchmark::State& st) {
  Impagina(st, Annidate(static_cast<int>(st.range(0))));
  st.SetComplexityN(st.range(0));
}
BENCHMARK(TabelleAnnidate)->DenseRange(4, 28, 8)->Unit(benchmark::kMicrosecond)->Complexity();

void FormuleMath(benchmark::State& st) { Impagina(st, Formule(50)); }
BENCHMARK(FormuleMath)->Unit(benchmark::kMillisecond);

}  // namespace
