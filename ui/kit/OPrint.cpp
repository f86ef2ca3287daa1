#include "ui/kit/OPrint.h"

#include <charconv>

#include "core/OTesto.h"
#include "core/VelWorker.h"
#include "ui/kit/OLogKit.h"

namespace vel::ui {

namespace {
std::optional<int32_t> Numero(std::string_view s) {
  s = testo::Trim(s);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int32_t n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return n;
}
}  // namespace

std::vector<OPrinter> OPrint::Printers() {
  try {
    return OPrintQt::Printers();
  } catch (const std::exception& e) {
    zefra::OLog::Error("OPrint: printers not read", &e);
    return {};
  }
}

std::optional<std::vector<int32_t>> OPrint::ParsePages(const std::optional<std::string>& testo, int32_t count) {
  std::vector<int32_t> out;
  if (!testo || testo::Trim(*testo).empty()) {
    for (int32_t i = 1; i <= count; ++i) out.push_back(i);
    return out;
  }
  std::string_view t = *testo;
  size_t inizio = 0;
  while (true) {
    size_t virgola = t.find(',', inizio);
    std::string_view parte =
        testo::Trim(t.substr(inizio, virgola == std::string_view::npos ? t.npos : virgola - inizio));
    if (parte.empty()) return std::nullopt;
    size_t trattino = parte.find('-');
    auto primo = Numero(trattino == parte.npos ? parte : parte.substr(0, trattino));
    auto ultimo = trattino == parte.npos ? primo : Numero(parte.substr(trattino + 1));
    if (!primo || !ultimo || *primo < 1 || *primo > *ultimo || *ultimo > count) return std::nullopt;
    // A range is bounded by the page count, so the list stays small.
    for (int32_t i = *primo; i <= *ultimo; ++i) out.push_back(i);
    if (virgola == std::string_view::npos) break;
    inizio = virgola + 1;
  }
  return out;
}

VelTask<OPrintResult> OPrint::PrintAsync(VelWorker& coda, OPrintJob job, OPrintSettings settings) {
  return coda.Run(
      VelPriorita::Utente,
      [job = std::move(job), settings = std::move(settings)] {
        if (testo::Trim(settings.Printer).empty()) return OPrintResult::Failed("No printer chosen.");
        try {
          return OPrintQt::Print(job, settings);
        } catch (const std::exception& e) {
          zefra::OLog::Error("OPrint: print failed", &e);
          return OPrintResult::Failed(e.what());
        }
      },
      {}, "stampa");
}

}  // namespace vel::ui
