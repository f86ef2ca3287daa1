/*
 * Builds test payloads and messages in memory, with std::string serving as a byte buffer
 * throughout. The picture and PDF builders return raw file bytes, a Parte pairs such bytes with a
 * file name and a MIME type, and ConAllegati writes the parts, encoded in base64, after an HTML
 * body. No state is kept between calls.
 */
#pragma once
// Messages with attachments for the reader's tests and the gallery: small pictures, a one-page
// PDF, and a multipart message carrying them.
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <cstdio>
#include <string>
#include <vector>

#include "core/OBase64.h"

namespace vel::prova {

inline std::string Codificata(const QImage& img, const char* formato) {
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, formato);
  return b.toStdString();
}

inline std::string Png(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(40, 120, 200));
  return Codificata(img, "PNG");
}

inline std::string Jpeg(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(200, 60, 60));
  return Codificata(img, "JPEG");
}

// A one-page PDF with a filled square.
inline std::string PdfPiccolo() {
  std::vector<std::string> oggetti = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>",
      "<< /Length 34 >>\nstream\n0 0 1 rg 20 20 160 160 re f\n\nendstream"};
  std::string s = "%PDF-1.4\n";
  std::vector<size_t> pos;
  for (size_t i = 0; i < oggetti.size(); ++i) {
    // The offset is taken before the object is appended, because the xref table must say where it
    // starts: the first is 9, the length of the header line.
    pos.push_back(s.size());
    s += std::to_string(i + 1) + " 0 obj\n" + oggetti[i] + "\nendobj\n";
  }
  size_t xref = s.size();
  s += "xref\n0 " + std::to_string(oggetti.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t p : pos) {
    // An entry is 20 bytes (ten digits, space, five digits, space, n, space, newline), so with the
    // closing null it fits in 24.
    char r[24];
    std::snprintf(r, sizeof r, "%010zu 00000 n \n", p);
    s += r;
  }
  s += "trailer\n<< /Size " + std::to_string(oggetti.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
       std::to_string(xref) + "\n%%EOF\n";
  return s;
}

struct Parte {
  std::string Nome, Tipo, Byte;
};

// The arguments are inserted unescaped: a subject or name must hold no line break or quote, and
// the HTML no line starting with --XX, which would end its part.
inline std::string ConAllegati(const std::string& oggetto, const std::vector<Parte>& parti,
                               const std::string& html = "<p>Ciao</p>") {
  std::string m = "From: Anna Rossi <anna@prova.test>\r\nTo: bruno@prova.test\r\nSubject: " + oggetto +
                  "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <" + oggetto +
                  "@prova.test>\r\n"
                  "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
                  "--XX\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                  html + "\r\n";
  for (const auto& p : parti) {
    m += "--XX\r\nContent-Type: " + p.Tipo + "\r\nContent-Disposition: attachment; filename=\"" + p.Nome +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    std::string b = base64::Codifica(p.Byte);
    // 100 encoded characters give lines of 76 and 24; an empty payload gives no line.
    for (size_t i = 0; i < b.size(); i += 76) m += b.substr(i, 76) + "\r\n";
  }
  return m + "--XX--\r\n";
}

}  // namespace vel::prova
