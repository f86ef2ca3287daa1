#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vel::prova {

// A private folder per test, removed at the end.
struct Cartella {
  std::string p;
  Cartella() {
    std::string t = (std::filesystem::temp_directory_path() / "velarch-XXXXXX").string();
    p = ::mkdtemp(t.data());
  }
  ~Cartella() {
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
  }
  std::string operator/(const std::string& n) const { return p + "/" + n; }
};

inline std::string Leggi(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void Scrivi(const std::string& p, const std::string& d) {
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << d;
}

inline std::string Hex(const std::string& b) {
  static const char* h = "0123456789abcdef";
  std::string r;
  for (unsigned char c : b) {
    if (!r.empty()) r += ' ';
    r += h[c >> 4];
    r += h[c & 15];
  }
  return r;
}

inline std::string Messaggio(const std::string& da, const std::string& a, const std::string& oggetto,
                             const std::string& corpo, const std::string& allegato = "") {
  std::string m = "From: " + da + "\r\nTo: " + a + "\r\nSubject: " + oggetto +
                  "\r\nDate: Fri, 01 Mar 2024 10:00:00 +0100\r\nMessage-ID: <" + std::to_string(std::hash<std::string>()(oggetto + corpo)) +
                  "@prova>\r\n";
  if (allegato.empty()) return m + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + corpo + "\r\n";
  return m + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\n" +
         corpo + "\r\n--b1\r\nContent-Type: application/pdf; name=\"" + allegato +
         "\"\r\nContent-Disposition: attachment; filename=\"" + allegato + "\"\r\n\r\nJVBERi0=\r\n--b1--\r\n";
}

}  // namespace vel::prova
