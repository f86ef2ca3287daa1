#pragma once
// Helpers of the reader's tests: running the independent tools that
// make and check real PDFs, and a word-overlap score between two texts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/TestUtil.h"

namespace vel::provapdf {

inline std::string Leggi(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void Scrivi(const std::filesystem::path& p, const std::string& s) {
  std::ofstream f(p, std::ios::binary);
  f << s;
}

inline bool Esegui(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

inline bool Ha(const std::string& prog) { return Esegui("command -v " + prog); }

// A PostScript program of `pagine` pages of plain Helvetica/Times text lines.
inline std::string PostScript(int pagine, int righe) {
  std::string s = "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
  const char* parole[] = {"alpha", "bravo",  "charlie", "delta", "echo", "foxtrot",  "golf",  "hotel",
                          "india", "juliet", "kilo",    "lima",  "mike", "november", "oscar", "papa"};
  for (int p = 0; p < pagine; ++p) {
    s += "/Helvetica findfont 11 scalefont setfont\n";
    for (int r = 0; r < righe; ++r) {
      if (r == righe / 2) s += "/Times-Roman findfont 12 scalefont setfont\n";
      std::string riga;
      for (int w = 0; w < 9; ++w) riga += std::string(parole[(p * 7 + r * 3 + w * 5) % 16]) + (w < 8 ? " " : "");
      s += "50 " + std::to_string(780 - r * 16) + " moveto (" + riga + " " + std::to_string(p + 1) + "-" +
           std::to_string(r) + ") show\n";
    }
    s += "0.2 0.4 0.8 setrgbcolor 50 40 200 20 rectfill 0 setgray\n";
    s += "showpage\n";
  }
  return s;
}

// Fraction of the words of `atteso` (as a multiset) found in `ottenuto`.
inline double Sovrapposizione(const std::string& atteso, const std::string& ottenuto) {
  auto parole = [](const std::string& t) {
    std::map<std::string, int> m;
    std::istringstream is(t);
    std::string w;
    while (is >> w) ++m[w];
    return m;
  };
  auto a = parole(atteso), b = parole(ottenuto);
  int tot = 0, comuni = 0;
  for (auto& [w, n] : a) {
    tot += n;
    auto it = b.find(w);
    if (it != b.end()) comuni += std::min(n, it->second);
  }
  return tot == 0 ? 1.0 : static_cast<double>(comuni) / tot;
}

}  // namespace vel::provapdf

namespace vel::provapdf {
// A PDF of the given object bodies (object i + 1 is corpi[i]) with a correct classic xref.
inline std::string Costruisci(const std::vector<std::string>& corpi, const std::string& trailerExtra = "") {
  std::string s = "%PDF-1.4\n";
  std::vector<size_t> off;
  for (size_t i = 0; i < corpi.size(); ++i) {
    off.push_back(s.size());
    s += std::to_string(i + 1) + " 0 obj\n" + corpi[i] + "\nendobj\n";
  }
  size_t x = s.size();
  s += "xref\n0 " + std::to_string(corpi.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : off) {
    char b[32];
    std::snprintf(b, sizeof b, "%010zu 00000 n \n", o);
    s += b;
  }
  s += "trailer\n<< /Size " + std::to_string(corpi.size() + 1) + " /Root 1 0 R " + trailerExtra + ">>\nstartxref\n" +
       std::to_string(x) + "\n%%EOF\n";
  return s;
}
inline std::string Flusso(const std::string& diz, const std::string& dati) {
  return "<< " + diz + " /Length " + std::to_string(dati.size()) + " >>\nstream\n" + dati + "\nendstream";
}
// One page whose content is `contenuto` and whose resources are `risorse`; extra objects from 5 on;
// the page's box (and whatever else its dictionary is to hold) in `pagina`.
inline std::string Pagina(const std::string& contenuto, const std::string& risorse = "",
                          const std::vector<std::string>& altri = {},
                          const std::string& pagina = "/MediaBox [0 0 612 792]") {
  std::vector<std::string> c = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R " + pagina + " /Resources << " + risorse + " >> /Contents 4 0 R >>",
      Flusso("", contenuto)};
  c.insert(c.end(), altri.begin(), altri.end());
  return Costruisci(c);
}
}  // namespace vel::provapdf

namespace vel::provapdf {
// A document of headings, serif, sans, bold and italic text in three scripts, converted to PDF
// by LibreOffice (with a private profile, so that parallel tests do not share one).
inline std::filesystem::path LibreOffice(const std::filesystem::path& dir) {
  Scrivi(dir / "doc.html",
         "<html><body><h1>Velmaris heading</h1><p style=\"font-family:'Liberation Serif'\">Serif paragraph with "
         "<b>bold words</b> and <i>italic words</i>, numbers 12345.</p><p style=\"font-family:'Liberation Sans'\">"
         "Sans paragraph: \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac, \u041a\u0438\u0440\u0438\u043b\u043b"
         "\u0438\u0446\u0430, \u00e0\u00e9\u00ee\u00f5\u00fc.</p><ul><li>First item</li><li>Second item</li></ul>"
         "</body></html>");
  std::string cmd = "HOME=" + dir.string() + " soffice --headless -env:UserInstallation=file://" +
                    (dir / "profilo").string() + " --convert-to pdf:writer_pdf_Export --outdir " + dir.string() + " " +
                    (dir / "doc.html").string();
  if (!Esegui(cmd)) return {};
  return dir / "doc.pdf";
}
}  // namespace vel::provapdf
