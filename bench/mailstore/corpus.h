#pragma once
// A reusable corpus of Internet messages for benchmarks: read from the folder named by
// VELMARIS_BENCH_CORPUS (every .eml file below it) or generated here, deterministically, with the
// mix of shapes real mailboxes hold: plain text, HTML with a text alternative, multipart with
// attachments and inline images, non-UTF-8 charsets, encoded words, folded headers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/OBase64.h"
#include "core/OFile.h"

namespace vel::benchcorpus {

struct Corpus {
  std::vector<std::string> Messaggi;
  size_t Byte = 0;
};

class Generatore {
 public:
  explicit Generatore(uint64_t seme) : stato_(seme * 6364136223846793005ULL + 1442695040888963407ULL) {}

  uint32_t Numero(uint32_t n) {  // 0 .. n-1
    stato_ ^= stato_ << 13;
    stato_ ^= stato_ >> 7;
    stato_ ^= stato_ << 17;
    return uint32_t((stato_ >> 11) % n);
  }

  std::string Parola() {
    static constexpr std::string_view parole[] = {
        "riunione", "progetto", "fattura", "lunedì", "consegna", "ordine",   "domani", "grazie",
        "allegato", "report",   "meeting", "budget", "schedule", "please",   "review", "città",
        "perché",   "déjà",     "naïve",   "Straße", "équipe",   "the",      "and",    "della",
        "per",      "con",      "una",     "nel",    "versione", "contratto"};
    return std::string(parole[Numero(sizeof parole / sizeof parole[0])]);
  }

  std::string Frase(int parole) {
    std::string s;
    for (int i = 0; i < parole; ++i) {
      if (i) s += ' ';
      s += Parola();
    }
    return s;
  }

  std::string Testo(size_t byte) {
    std::string s;
    while (s.size() < byte) {
      s += Frase(6 + int(Numero(8)));
      s += Numero(4) == 0 ? ".\r\n\r\n" : ".\r\n";
    }
    return s;
  }

  std::string Indirizzo() {
    static constexpr std::string_view nomi[] = {"Mario Rossi", "Anna Bianchi", "José García",     "Иван Петров",
                                                "Luca Verdi",  "Chloé Martin", "\"Rossi, Sara\"", "Ufficio Acquisti"};
    static constexpr std::string_view domini[] = {"example.org", "example.net", "posta.example.it", "mail.example.com"};
    const auto n = nomi[Numero(8)];
    std::string locale = "utente" + std::to_string(Numero(1000));
    std::string dom(domini[Numero(4)]);
    bool ascii = true;
    for (unsigned char c : n) ascii = ascii && c < 0x80;
    std::string nome = ascii ? std::string(n) : "=?utf-8?B?" + Base64(n) + "?=";
    return nome + " <" + locale + "@" + dom + ">";
  }

  static std::string Base64(std::string_view b, size_t riga = 0) {
    const std::string t = base64::Codifica(b);
    if (!riga) return t;
    std::string r;
    for (size_t i = 0; i < t.size(); i += riga) r += t.substr(i, riga) + "\r\n";
    return r;
  }

  static std::string Qp(std::string_view t) {
    static constexpr char h[] = "0123456789ABCDEF";
    std::string r;
    size_t col = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(t[i]);
      if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
        r += "\r\n";
        col = 0;
        ++i;
        continue;
      }
      std::string p = (c >= 33 && c <= 126 && c != '=') || c == ' ' ? std::string(1, char(c))
                                                                    : std::string{'=', h[c >> 4], h[c & 15]};
      if (col + p.size() > 75) {
        r += "=\r\n";
        col = 0;
      }
      r += p;
      col += p.size();
    }
    return r;
  }

  // UTF-8 text to Latin-1 bytes (characters outside it become "?").
  static std::string Latino1(std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        r += char(c);
      } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
        unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
        r += cp < 0x100 ? char(cp) : '?';
        ++i;
      } else {
        while (i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) ++i;
        r += '?';
      }
    }
    return r;
  }

  std::string Binario(size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = char(Numero(256));
    return s;
  }

  std::string Intestazioni(int i, std::string_view tipo) {
    static constexpr std::string_view giorni[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::string_view mesi[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string h;
    for (uint32_t k = 0, n = 1 + Numero(4); k < n; ++k)
      h += "Received: from mx" + std::to_string(k) + ".example.net (mx.example.net [192.0.2." + std::to_string(k + 1) +
           "])\r\n\tby posta.example.org with ESMTPS id " + std::to_string(Numero(1u << 30)) +
           "\r\n\tfor <x@example.org>; " + std::string(giorni[Numero(7)]) + ", " + std::to_string(1 + Numero(28)) +
           " " + std::string(mesi[Numero(12)]) + " 2024 10:00:00 +0100\r\n";
    h += "From: " + Indirizzo() + "\r\n";
    h += "To: " + Indirizzo();
    for (uint32_t k = 0, n = Numero(4); k < n; ++k) h += ",\r\n " + Indirizzo();
    h += "\r\n";
    if (Numero(3) == 0) h += "Cc: " + Indirizzo() + "\r\n";
    const std::string oggetto = Frase(3 + int(Numero(6)));
    h += Numero(2) ? "Subject: =?utf-8?B?" + Base64(oggetto) + "?=\r\n" : "Subject: " + Latino1(oggetto) + "\r\n";
    h += "Date: " + std::string(giorni[Numero(7)]) + ", " + std::to_string(1 + Numero(28)) + " " +
         std::string(mesi[Numero(12)]) + " 20" + std::to_string(10 + Numero(15)) + " " + std::to_string(Numero(24)) +
         ":" + std::to_string(10 + Numero(50)) + ":" + std::to_string(10 + Numero(50)) +
         (Numero(2) ? " +0100" : " -0500 (EST)") + "\r\n";
    h += "Message-ID: <" + std::to_string(i) + "." + std::to_string(Numero(1u << 30)) + "@example.org>\r\n";
    if (Numero(2))
      h += "In-Reply-To: <p" + std::to_string(i) + "@example.org>\r\nReferences: <a" + std::to_string(i) +
           "@example.org>\r\n <p" + std::to_string(i) + "@example.org>\r\n";
    h += "MIME-Version: 1.0\r\n";
    h += std::string(tipo);
    return h;
  }

  std::string Messaggio(int i) {
    const uint32_t forma = Numero(10);
    const std::string b = "----=_Part_" + std::to_string(i) + "_" + std::to_string(Numero(1u << 30));
    if (forma < 3) {  // plain text: UTF-8 quoted-printable, Latin-1, KOI8-R or ISO-2022-JP
      if (forma == 1 && Numero(2)) {
        static constexpr std::string_view koi8[] = {
            "\xF0\xD2\xC9\xD7\xC5\xD4\x2C\x20\xCB\xC1\xCB\x20\xC4\xC5\xCC\xC1\x3F\x20",
            "\xF3\xCF\xD7\xC5\xDD\xC1\xCE\xC9\xC5\x20\xD0\xC5\xD2\xC5\xCE\xC5\xD3\xC5\xCE\xCF\x20\xCE\xC1\x20\xD0\xCF"
            "\xCE\xC5\xC4\xC5\xCC\xD8\xCE\xC9\xCB\x2E\x20",
            "\xF3\xD0\xC1\xD3\xC9\xC2\xCF\x20\xDA\xC1\x20\xD7\xC1\xDB\xC5\x20\xD0\xC9\xD3\xD8\xCD\xCF\x2E\x20",
            "\xF3\xDE\xA3\xD4\x20\xD7\xCF\x20\xD7\xCC\xCF\xD6\xC5\xCE\xC9\xC9\x2E\x20"};
        static constexpr std::string_view jis[] = {
            "\x1B\x24\x42\x4C\x40\x46\x7C\x24\x4E\x32\x71\x35\x44\x24\x4F\x3D\x3D\x3B\x7E\x24\x2B\x24\x69\x24\x47"
            "\x24\x39\x21\x23\x1B\x28\x42",
            "\x1B\x24\x42\x3B\x71\x4E\x41\x24\x72\x45\x3A\x49\x55\x24\x37\x24\x5E\x24\x39\x21\x23\x1B\x28\x42"};
        const bool russo = Numero(2);
        std::string corpo;
        const size_t quanto = 1500 + Numero(5000);
        while (corpo.size() < quanto) {
          corpo += russo ? koi8[Numero(4)] : jis[Numero(2)];
          if (Numero(5) == 0) corpo += "\r\n";
        }
        return Intestazioni(
                   i,
                   russo ? "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                         : "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n") +
               corpo + "\r\n";
      }
      const std::string t = Testo(1500 + Numero(6000));
      if (forma == 2)
        return Intestazioni(i,
                            "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n") +
               Latino1(t);
      return Intestazioni(
                 i, "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n") +
             Qp(t);
    }
    const std::string t = Testo(1000 + Numero(4000));
    std::string html = "<html><head><style>p{margin:0}</style></head><body>";
    for (size_t p = 0; p < t.size(); p += 200) html += "<p>" + t.substr(p, 200) + "&nbsp;&egrave;</p>\r\n";
    html += "</body></html>\r\n";
    const std::string alt =
        "Content-Type: multipart/alternative; boundary=\"" + b + "A\"\r\n\r\n--" + b +
        "A\r\nContent-Type: text/plain; charset=windows-1252\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
        Qp(Latino1(t)) + "\r\n--" + b +
        "A\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(html, 76) +
        "--" + b + "A--\r\n";
    if (forma < 6) return Intestazioni(i, "") + alt;
    std::string m = Intestazioni(i, "Content-Type: multipart/mixed;\r\n boundary=\"" + b + "\"\r\n\r\n") +
                    "This is a multi-part message in MIME format.\r\n--" + b + "\r\n" + alt;
    for (uint32_t k = 0, n = 1 + Numero(2); k < n; ++k) {
      const bool immagine = Numero(2);
      m += "\r\n--" + b + "\r\nContent-Type: " + (immagine ? "image/jpeg" : "application/pdf") + ";\r\n name=\"file" +
           std::to_string(k) + (immagine ? ".jpg\"" : ".pdf\"") +
           "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n filename*=utf-8''citt%C3%A0" +
           std::to_string(k) + (immagine ? ".jpg" : ".pdf") + "\r\n\r\n" + Base64(Binario(8000 + Numero(60000)), 76);
    }
    if (forma == 9) {
      m += "\r\n--" + b + "\r\nContent-Type: message/rfc822\r\n\r\nFrom: a@example.org\r\nSubject: inoltro\r\n\r\n" +
           Testo(800);
    }
    m += "\r\n--" + b + "--\r\n";
    return m;
  }

 private:
  uint64_t stato_;
};

inline Corpus Genera(size_t n = 10000, uint64_t seme = 42) {
  Corpus c;
  Generatore g(seme);
  c.Messaggi.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Exactly sized: a message grown by appends keeps spare capacity that would count as memory.
    std::string m = g.Messaggio(int(i));
    c.Messaggi.emplace_back(m.data(), m.size());
    c.Byte += c.Messaggi.back().size();
  }
  return c;
}

// The folder of VELMARIS_BENCH_CORPUS when set, else a generated corpus of `n` messages.
inline Corpus Carica(size_t n = 10000) {
  if (const char* dir = std::getenv("VELMARIS_BENCH_CORPUS"); dir && *dir) {
    Corpus c;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file() || e.path().extension() != ".eml") continue;
      c.Messaggi.push_back(OFile::Leggi(e.path()));
      c.Byte += c.Messaggi.back().size();
    }
    if (!c.Messaggi.empty()) return c;
  }
  return Genera(n);
}

// The messages of Carica(n) a batch at a time, so that a run over 100,000 messages (3.7 GB of
// generated mail) holds only one batch: the memory measured is then the work's, not the corpus's.
class Lotti {
 public:
  explicit Lotti(size_t n, uint64_t seme = 42) : g_(seme), n_(n) {
    if (const char* dir = std::getenv("VELMARIS_BENCH_CORPUS"); dir && *dir) {
      esterno_ = Carica(n).Messaggi;
      n_ = std::min(n_, esterno_.size());
    }
  }
  // The next batch of at most `quanti` messages in `lotto`; false when none is left.
  bool Prossimo(std::vector<std::string>& lotto, size_t quanti = 1000) {
    lotto.clear();
    for (; fatti_ < n_ && lotto.size() < quanti; ++fatti_) {
      if (!esterno_.empty()) {
        lotto.push_back(esterno_[fatti_]);
        continue;
      }
      std::string m = g_.Messaggio(int(fatti_));
      lotto.emplace_back(m.data(), m.size());
    }
    return !lotto.empty();
  }
  size_t Totale() const { return n_; }

 private:
  Generatore g_;
  size_t n_, fatti_ = 0;
  std::vector<std::string> esterno_;
};

// "met" or "MISSED" beside the reference a figure is held to, for a benchmark's label.
inline std::string Esito(std::string_view riferimento, double valore, double obiettivo, std::string_view unita) {
  char b[64];
  snprintf(b, sizeof b, "%.0f", obiettivo);
  return std::string(riferimento) + "; goal >= " + b + " " + std::string(unita) + ": " +
         (valore >= obiettivo ? "met" : "MISSED");
}

}  // namespace vel::benchcorpus
