/*
 * Chooses a manual by the language declared inside each HTML file, not by its name, and formats
 * doubles without using the locale. Percorso walks the folders in order and asks LinguaDi about
 * each candidate.
 */
#include "core/VelManuale.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <system_error>

namespace vel {

namespace fs = std::filesystem;

std::vector<fs::path> VelManuale::Cartelle() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // With no folders to search, Percorso returns nothing.
  if (ec) return {};
  fs::path cartella = exe.parent_path();
  return {cartella, cartella / ".." / "Resources" / "manuale"};
}

std::optional<fs::path> VelManuale::Percorso(const std::string& lingua) { return Percorso(lingua, Cartelle()); }

std::optional<fs::path> VelManuale::Percorso(const std::string& lingua, const std::vector<fs::path>& cartelle) {
  // Kept across folders, so an exact match in a later folder still beats an English file found
  // earlier.
  std::optional<fs::path> inglese;
  for (const auto& c : cartelle) {
    std::error_code ec;
    if (!fs::is_directory(c, ec)) continue;
    std::vector<fs::path> file;
    // Through ec, a failed open or step ends the listing instead of throwing.
    for (fs::directory_iterator it(c, ec), fine; !ec && it != fine; it.increment(ec)) {
      if (it->path().extension() == ".html" && it->is_regular_file(ec)) file.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the choice repeatable when two files declare
    // the same language.
    std::sort(file.begin(), file.end());
    for (const auto& f : file) {
      auto l = LinguaDi(f);
      if (!l) continue;
      // The match is exact: "en-US" does not satisfy "en".
      if (*l == lingua) return f;
      if (*l == "en" && !inglese) inglese = f;
    }
  }
  return inglese;
}

std::optional<std::string> VelManuale::LinguaDi(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::array<char, 1024> buf{};
  in.read(buf.data(), buf.size());
  // A file shorter than the buffer is viewed only up to the bytes really read.
  std::string_view testo(buf.data(), static_cast<size_t>(in.gcount()));
  constexpr std::string_view apertura = "<html lang=\"";
  for (size_t pos = testo.find(apertura); pos != std::string_view::npos; pos = testo.find(apertura, pos + 1)) {
    size_t i = pos + apertura.size(), j = i;
    auto ammesso = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; };
    while (j < testo.size() && ammesso(testo[j])) ++j;
    // Needs at least one letter or dash and the closing quote, so a code cut by the end of the
    // buffer is refused and the search goes on.
    if (j > i && j < testo.size() && testo[j] == '"') return std::string(testo.substr(i, j - i));
  }
  return std::nullopt;
}

std::string OTools::Double_to_string(double v) {
  if (std::isinf(v)) return "Inf";
  if (std::isnan(v)) return "NaN";
  if (v == std::numeric_limits<double>::max()) return "MaxValue";
  if (v == -std::numeric_limits<double>::max()) return "MinValue";
  // Shortest round-trip digits, laid out as the general format does: fixed while the exponent is
  // within -4..14, else d.dddE+XX.
  std::array<char, 64> buf{};
  // Without a precision, to_chars gives the shortest digits that read back: 150 becomes "1.5e+02",
  // split below into digits "15" and exponent 2.
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  std::string sci(buf.data(), r.ptr);
  bool negativo = sci[0] == '-';
  if (negativo) sci.erase(0, 1);
  size_t e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  int esponente = std::stoi(sci.substr(e + 1));
  std::string cifre;
  for (char c : mantissa)
    if (c != '.') cifre += c;
  while (cifre.size() > 1 && cifre.back() == '0') cifre.pop_back();
  std::string out;
  if (esponente > -5 && esponente < 15) {
    if (esponente < 0) {
      // 0.00015 has digits "15" and exponent -4: three zeros after the point, then the digits.
      out = "0." + std::string(size_t(-esponente - 1), '0') + cifre;
    } else if (size_t(esponente) + 1 >= cifre.size()) {
      // 1500 has digits "15" and exponent 3, so two zeros fill the four places.
      out = cifre + std::string(size_t(esponente) + 1 - cifre.size(), '0');
    } else {
      // 12.5 has digits "125" and exponent 1, so the point goes after two digits.
      out = cifre.substr(0, size_t(esponente) + 1) + "." + cifre.substr(size_t(esponente) + 1);
    }
  } else {
    out = cifre.substr(0, 1);
    if (cifre.size() > 1) out += "." + cifre.substr(1);
    char exp[16];
    // The exponent has at least two digits: 0.00001 gives "1E-05".
    std::snprintf(exp, sizeof exp, "E%c%02d", esponente < 0 ? '-' : '+', std::abs(esponente));
    out += exp;
  }
  // The sign comes from the text, so negative zero gives "-0".
  return negativo ? "-" + out : out;
}

}  // namespace vel
