/*
 * Makes synthetic mail archives, keeps them on disk between runs, and takes measurements on them
 * in child processes. Casuale streams keyed by seed and message number drive Generatore, which
 * draws its words from the shared Lessico and builds a complete MIME message on request. Archivio
 * returns a finished folder, or forks a child that generates batches with Genera and stores them
 * through SalvaLotto; CopiaFresca then gives runs that write a copy of their own. For the figures,
 * Figlio starts the program again, Principale sends that process to its child function, and lines
 * printed with Riporta return through the pipe to Tutto. Percentile and Cifra turn the collected
 * numbers into printed results.
 */
#pragma once
// An archive that looks like a real mailbox, for the benchmarks that measure the archive at scale:
// messages from about 2 KB to a long tail with attachments, plain and HTML bodies, encoded headers,
// threads, dates spread over ten years and not in id order. Every message is made from (seed,
// number) alone, so an archive is the same on every machine and built once per size and seed into
// VELMARIS_BENCH_ARCHIVI (or "archivi" beside the program), grown by batch saves as a first
// synchronisation grows it.
// Figures are taken in fresh processes: the program runs itself again in a child mode (Figlio),
// the child's results come back as "key=value" lines on its standard output.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/comune/Codifiche.h"
#include "bench/comune/MemoriaPicco.h"
#include "core/OAtomicFile.h"
#include "core/OBase64.h"
#include "mailstore/archive/OMailStore.h"

namespace vel::bench::reale {

namespace fs = std::filesystem;

// The store's account and the sender of sent mail. Intestazioni also writes this address literally
// in its Received lines, so a change here must be made there too.
inline constexpr const char* kAccount = "io@prova.test";
// The corpus's seed: 42, or VELMARIS_BENCH_SEME.
inline uint64_t Seme() {
  const char* v = getenv("VELMARIS_BENCH_SEME");
  // An empty variable counts as unset; text that does not start with a number is read as 0, which
  // is then the seed.
  return v && *v ? std::strtoull(v, nullptr, 10) : 42;
}
// Messages made for receiving come from numbers far past any archive's own.
inline constexpr int kPrimoDaRicevere = 50'000'000;

// A small generator whose whole sequence is fixed by (seme, flusso). Giving each purpose its own
// flusso lets one property of a message be worked out again without replaying the draws made for
// the others.
class Casuale {
 public:
  // The stream number is mixed before it meets the seed, so neighbouring streams, such as those of
  // one message, start from unrelated states.
  explicit Casuale(uint64_t seme, uint64_t flusso = 0)
      : s_(Mescola(seme * 0x9E3779B97F4A7C15ULL ^ Mescola(flusso + 1))) {}
  // The SplitMix64 step: each operation on the 64 bits can be undone, so different inputs give
  // different outputs.
  static uint64_t Mescola(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
  }
  // A xorshift step that changes the state in place, so what a caller gets depends on how many
  // draws came before it.
  uint64_t Prossimo() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  // A number from 0 to n - 1. n must not be 0, since it is the divisor.
  uint32_t Numero(uint32_t n) { return uint32_t((Prossimo() >> 11) % n); }
  // Uses 53 bits, as many as a double holds exactly, so the result can be 0 but stays below 1.
  double Uniforme() { return double(Prossimo() >> 11) / double(1ULL << 53); }
  // Log-normal around `mediana`, cut to [minimo, massimo].
  size_t LogNormale(double mediana, double sigma, size_t minimo, size_t massimo) {
    // Box-Muller turns two uniform draws into one normal value. The floor on u1 keeps log away
    // from 0 and holds z to about 7.4: with median 30000 and sigma 1 the largest size before the
    // cut is near 50 million, well within size_t.
    const double u1 = std::max(Uniforme(), 1e-12), u2 = Uniforme();
    const double z = std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    return std::clamp(size_t(mediana * std::exp(sigma * z)), minimo, massimo);
  }

 private:
  uint64_t s_;
};

// Words ranked by frequency (Zipf): real words first, then made-up ones for the long tail.
class Lessico {
 public:
  // Built on first use and only read afterwards, so the threads of Genera can share it without a
  // lock.
  static const Lessico& Uno() {
    static const Lessico l;
    return l;
  }
  const std::string& Parola(Casuale& r) const {
    // cdf_[k] is the share of all draws that goes to ranks 0 to k, so the first entry not below u
    // is the word. Rank 0 holds about 9%, hence u = 0.05 picks it. The min covers a last sum that
    // rounding leaves just under 1.
    const double u = r.Uniforme();
    size_t k = size_t(std::lower_bound(cdf_.begin(), cdf_.end(), u) - cdf_.begin());
    return parole_[std::min(k, parole_.size() - 1)];
  }
  const std::string& DiRango(size_t k) const { return parole_[k % parole_.size()]; }
  size_t Quante() const { return parole_.size(); }

 private:
  Lessico() {
    // The position in this list is the word's rank. Adding, removing or moving a word changes the
    // text of the generated messages and what the queries by rank look for.
    static constexpr std::string_view vere[] = {
        "progetto",   "riunione",    "grazie",    "domani",     "meeting",   "report",    "ordine",     "fattura",
        "please",     "review",      "contratto", "consegna",   "budget",    "allegato",  "versione",   "cliente",
        "offerta",    "lunedì",      "venerdì",   "settimana",  "schedule",  "update",    "team",       "proposta",
        "documento",  "sistema",     "prezzo",    "servizio",   "richiesta", "risposta",  "città",      "perché",
        "attività",   "progress",    "deadline",  "invoice",    "customer",  "account",   "accesso",    "password",
        "server",     "problema",    "soluzione", "release",    "modifica",  "verifica",  "incontro",   "agenda",
        "ufficio",    "telefono",    "indirizzo", "spedizione", "pagamento", "bonifico",  "scadenza",   "preventivo",
        "magazzino",  "fornitore",   "équipe",    "déjà",       "Straße",    "naïve",     "società",    "qualità",
        "università", "sicurezza",   "rete",      "database",   "backup",    "calendar",  "holiday",    "travel",
        "hotel",      "volo",        "treno",     "biglietto",  "conferma",  "annullato", "ritardo",    "approval",
        "feedback",   "design",      "marketing", "vendite",    "acquisti",  "bilancio",  "revisione",  "analisi",
        "risultati",  "obiettivi",   "strategia", "formazione", "corso",     "evento",    "newsletter", "promozione",
        "sconto",     "abbonamento", "rinnovo",   "licenza",    "supporto",  "ticket",    "priorità",   "urgente",
        "importante", "nota",        "bozza",     "finale"};
    for (auto v : vere) parole_.emplace_back(v);
    static constexpr std::string_view sillabe[] = {"ra", "mo", "ti", "ve", "lu", "ca", "se",  "no",
                                                   "pa", "di", "fe", "go", "be", "zu", "qui", "str"};
    // A fixed seed, not the corpus's own, so archives of every seed share one vocabulary and Query
    // can name words by rank without knowing the seed.
    Casuale r(1);
    while (parole_.size() < 30000) {
      std::string w;
      for (uint32_t j = 0, k = 2 + r.Numero(3); j < k; ++j) w += sillabe[r.Numero(16)];
      // The suffix comes from the word's position: the first made-up word follows 108 real ones
      // and ends in 108 % 97 = 11.
      w += std::to_string(parole_.size() % 97);
      parole_.push_back(std::move(w));
    }
    // The sum of 1/rank must be known first, because each share added to cdf_ is divided by it to
    // make the total 1.
    double somma = 0;
    for (size_t i = 0; i < parole_.size(); ++i) somma += 1.0 / double(i + 1);
    double acc = 0;
    for (size_t i = 0; i < parole_.size(); ++i) cdf_.push_back(acc += 1.0 / double(i + 1) / somma);
  }
  std::vector<std::string> parole_;
  std::vector<double> cdf_;
};

inline constexpr std::string_view kNomi[] = {"Mario",  "Anna",   "Luca",   "Giulia", "Marco",  "Sara",   "Paolo",
                                             "Chiara", "Andrea", "Elena",  "José",   "Chloé",  "Jürgen", "Zoë",
                                             "Ivan",   "Sophie", "Daniel", "Laura",  "Nicolò", "Fabio"};
inline constexpr std::string_view kCognomi[] = {
    "Rossi",   "Bianchi", "Ferrari", "Russo",   "Esposito", "Romano",  "Colombo", "Ricci",    "Marino",  "Greco",
    "Bruno",   "Gallo",   "Conti",   "Costa",   "Giordano", "Mancini", "Rizzo",   "Lombardi", "Moretti", "Barbieri",
    "Fontana", "Santoro", "Mariani", "Rinaldi", "Caruso",   "Ferrara", "Galli",   "Martini",  "Leone",   "Longo",
    "García",  "Müller",  "Dubois",  "Smith",   "Nowak",    "Petrov",  "Jensen",  "Silva",    "Novák",   "Brown"};
inline constexpr std::string_view kDomini[] = {"example.org",      "example.net",     "posta.example.it",
                                               "mail.example.com", "azienda.example", "studio.example.it"};
// 20 first names by 40 surnames, 800 correspondents.
inline constexpr size_t kPersone = std::size(kNomi) * std::size(kCognomi);

// The correspondent of rank k: "Nome Cognome" and address nome.cognome@dominio.
struct Persona {
  std::string nome, indirizzo, cognome;
};
// Lowercases ASCII and puts one x for each two-byte letter, skipping its second byte: "José"
// becomes "josx". Longer UTF-8 sequences vanish altogether.
inline std::string Ascii(std::string_view s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) r += char(std::tolower(c));
    else if ((c & 0xE0) == 0xC0) r += 'x', ++i;  // a two-byte letter
  }
  return r;
}
inline Persona PersonaDiRango(size_t k) {
  const auto n = kNomi[k % std::size(kNomi)];
  // Adding k moves the surname along with the first name; with k / 20 alone the first twenty
  // people would all be Rossi. Rank 0 is Mario Rossi and rank 20 Mario Santoro. The surname moves
  // by 21 for each twenty ranks, and 21 shares no factor with 40, so the 800 pairs are all
  // different.
  const auto c = kCognomi[(k / std::size(kNomi) + k) % std::size(kCognomi)];
  return {std::string(n) + " " + std::string(c),
          Ascii(n) + "." + Ascii(c) + "@" + std::string(kDomini[k % std::size(kDomini)]), Ascii(c)};
}

inline bool SoloAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
// In Q encoding a bare underscore stands for a space, so a real underscore has to be escaped like
// other punctuation: "città_0" becomes "citt=C3=A0=5F0".
inline std::string ParolaQ(std::string_view s) {  // RFC 2047 Q
  static constexpr char h[] = "0123456789ABCDEF";
  std::string r = "=?utf-8?Q?";
  for (unsigned char c : s) {
    if (c == ' ') r += '_';
    else if (std::isalnum(c) && c < 0x80) r += char(c);
    else r += std::string{'=', h[c >> 4], h[c & 15]};
  }
  return r + "?=";
}
// The encodings of the benchmarks' other corpus.
inline std::string Qp(std::string_view t) { return codifica::Qp(t); }
inline std::string Base64Righe(std::string_view b) { return codifica::Base64(b, 76); }
inline std::string Latino1(std::string_view s) { return codifica::Latino1(s); }

// The folder each batch of the archive went to, and the messages' flags.
inline constexpr int kLotto = 500;
// One draw decides for a whole batch, because SalvaLotto saves a batch into a single folder:
// messages 500 to 999 stay together. About 60% of batches go to INBOX, 20% to Archivio and 10% to
// each of the others. The stream numbers start at seven billion, far above those used for an
// archive's messages. A different kLotto would move messages to other folders.
inline std::vector<std::string> CartellaDi(int i, uint64_t seme) {
  const uint32_t c = Casuale(seme, 7'000'000'000ULL + uint64_t(i / kLotto)).Numero(20);
  if (c < 12) return {"INBOX"};
  if (c < 16) return {"Archivio"};
  if (c < 18) return {"Inviata"};
  return {"Lavoro"};
}

// Holds no state that changes, so threads may call one instance at once. Message i owns four
// streams: i * 4 for its content, + 1 for the date, + 2 for the parent and + 3 for the subject.
// That is how a reply learns its ancestors' ids and subject without generating them.
class Generatore {
 public:
  explicit Generatore(uint64_t seme = Seme()) : seme_(seme), l_(Lessico::Uno()) {}

  // Unix seconds of message i: ten years from 2015, more of them recent, in no order of i.
  int64_t Data(int i) const {
    // An exponent below 1 pushes draws towards the end of the range: u = 0.5 becomes about 0.616,
    // which is late February 2021 rather than the midpoint at the start of 2020.
    Casuale r(seme_, uint64_t(i) * 4 + 1);
    const int64_t inizio = 1420070400, fine = 1735689600;  // 2015-01-01, 2025-01-01
    return inizio + int64_t(double(fine - inizio) * std::pow(r.Uniforme(), 0.7));
  }
  std::string MessageId(int i) const {
    char b[96];
    // The number appears in clear beside its hash, so ids within a corpus cannot repeat even if
    // the hash part were cut.
    snprintf(b, sizeof b, "<%016llx.%d@%s>", static_cast<unsigned long long>(Casuale::Mescola(seme_ ^ uint64_t(i))), i,
             std::string(kDomini[uint64_t(i) % std::size(kDomini)]).c_str());
    return b;
  }
  // The message i answers, or -1.
  int Genitore(int i) const {
    Casuale r(seme_, uint64_t(i) * 4 + 2);
    // Message 0 and the messages made for receiving start threads of their own; of the rest, about
    // 45% are replies.
    if (i == 0 || i >= kPrimoDaRicevere || r.Numero(100) >= 45) return -1;
    // The parent is one of the 300 messages before i, cut at 0: for i = 1000 it lies between 700
    // and 999. It is strictly lower than i, and the loops that climb a thread end only because of
    // that.
    return std::max(0, i - 1 - int(r.Numero(300)));
  }
  std::string OggettoRadice(int i) const {
    Casuale r(seme_, uint64_t(i) * 4 + 3);
    std::string s = Frase(r, 3 + r.Numero(6));
    s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
  }

  std::string Messaggio(int i) const {
    // Headers, body and attachments all draw from this one stream, so adding, dropping or moving a
    // draw changes everything that follows it in the message.
    Casuale r(seme_, uint64_t(i) * 4);
    // Must agree with the folder Archivio saves the batch into, which is why both ask CartellaDi
    // with the same seed; otherwise mail in Inviata would carry the headers of received mail.
    const bool inviata = i < kPrimoDaRicevere && CartellaDi(i, seme_)[0] == "Inviata";
    std::string h = Intestazioni(r, i, inviata);
    const std::string testo = Testo(r, r.LogNormale(900, 0.9, 250, 60000)) + Citazione(r, i);
    // 0 to 49 is plain text, 50 to 90 text with an HTML alternative, 91 to 99 the same with
    // attachments.
    const uint32_t forma = r.Numero(100);
    const std::string b = "----=_Part_" + std::to_string(i) + "_" + std::to_string(r.Numero(1u << 30));
    std::string corpo;
    if (forma < 50) {  // plain text
      // Three in five plain messages are UTF-8 in quoted-printable, one in five is raw 8-bit and
      // one in five Latin-1.
      const uint32_t cs = r.Numero(5);
      if (cs < 3)
        return h + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
               Qp(testo);
      if (cs == 3)
        return h +
               "Content-Type: text/plain; charset=\"UTF-8\"; format=flowed\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
               testo;
      // The text is converted before it is escaped, so the escapes are of Latin-1 bytes. The words
      // and names in the tables above all fit that charset; one that did not could not be written
      // here faithfully.
      return h + "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
             Qp(Latino1(testo));
    }
    // Starts with its own Content-Type line, so the same block can follow the message headers
    // directly or stand as the first part of a multipart/mixed body.
    std::string alt =
        "Content-Type: multipart/alternative; boundary=\"" + b + "A\"\r\n\r\n--" + b +
        "A\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
        Qp(testo) + "\r\n--" + b + "A\r\n";
    const std::string html = Html(testo);
    alt +=
        r.Numero(2)
            ? "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Righe(html)
            : "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                  Qp(html) + "\r\n";
    alt += "--" + b + "A--\r\n";
    if (forma < 91) return h + alt;
    std::string m = h + "Content-Type: multipart/mixed;\r\n boundary=\"" + b +
                    "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n--" + b + "\r\n" + alt;
    // One attachment, plus a second with chance 1/3 and another with chance 1/6, so from one to
    // three. The index k in the file name keeps names distinct within a message.
    for (uint32_t k = 0, n = 1 + (r.Numero(3) == 0) + (r.Numero(6) == 0); k < n; ++k) {
      static constexpr std::string_view tipi[] = {
          "application/pdf", "image/jpeg", "image/png",
          "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "application/zip"};
      static constexpr std::string_view est[] = {"pdf", "jpg", "png", "docx", "zip"};
      const uint32_t t = r.Numero(5);
      const std::string nome = l_.Parola(r) + "_" + std::to_string(k) + "." + std::string(est[t]);
      m += "\r\n--" + b + "\r\nContent-Type: " + std::string(tipi[t]) + ";\r\n name=\"" +
           (SoloAscii(nome) ? nome : ParolaQ(nome)) +
           "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n filename=\"" +
           (SoloAscii(nome) ? nome : ParolaQ(nome)) + "\"\r\n\r\n" +
           Base64Righe(Binario(r, r.LogNormale(30000, 1.0, 2000, 3'000'000)));
    }
    return m + "\r\n--" + b + "--\r\n";
  }

 private:
  // Callers uppercase the first byte of the result, so they must ask for at least one word.
  std::string Frase(Casuale& r, uint32_t parole) const {
    std::string s;
    for (uint32_t k = 0; k < parole; ++k) (k ? s += ' ' : s) += l_.Parola(r);
    return s;
  }
  // Stops at the end of the sentence that reaches `byte`, so the text is that long or a little
  // longer; the extra 200 reserved bytes leave room for this last sentence.
  std::string Testo(Casuale& r, size_t byte) const {
    std::string s;
    s.reserve(byte + 200);
    while (s.size() < byte) {
      std::string f = Frase(r, 6 + r.Numero(13));
      f[0] = char(std::toupper(static_cast<unsigned char>(f[0])));
      s += f;
      s += r.Numero(4) == 0 ? ".\r\n\r\n" : ".\r\n";
    }
    return s;
  }
  // A reply quotes some of what it answers.
  std::string Citazione(Casuale& r, int i) const {
    // The quoted lines are fresh words from this message's own stream, and the name comes from the
    // parent's number, so the parent need not be generated. A message that starts a thread leaves
    // here without a draw.
    const int g = Genitore(i);
    if (g < 0) return "";
    std::string q = "\r\nIl giorno " + std::to_string(1 + r.Numero(28)) + "/" + std::to_string(1 + r.Numero(12)) +
                    ", " + PersonaDiRango(size_t(g) % kPersone).nome + " ha scritto:\r\n";
    for (uint32_t k = 0, n = 2 + r.Numero(12); k < n; ++k) q += "> " + Frase(r, 8 + r.Numero(6)) + "\r\n";
    return q;
  }
  static std::string Html(const std::string& t) {
    std::string h =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>p{margin:0 0 8px 0;font-family:Arial}"
        "</style></head><body><div style=\"font-family:Arial,sans-serif;font-size:14px;color:#222\">\r\n";
    // Each line that is not empty becomes a paragraph. The text goes in unescaped, which holds as
    // long as the word and name tables contain no "<" or "&".
    size_t p = 0;
    while (p < t.size()) {
      size_t f = t.find("\r\n", p);
      if (f == std::string::npos) f = t.size();
      if (f > p) h += "<p style=\"margin:0\">" + t.substr(p, f - p) + "</p>\r\n";
      p = f + 2;
    }
    return h + "</div></body></html>\r\n";
  }
  static std::string Binario(Casuale& r, size_t n) {
    std::string s(n, '\0');
    // Eight bytes a draw, with the last copy shortened: 13 bytes take two draws and use five bytes
    // of the second. Random bytes barely compress, so attachments keep their weight.
    for (size_t i = 0; i < n; i += 8) {
      const uint64_t v = r.Prossimo();
      std::memcpy(s.data() + i, &v, std::min<size_t>(8, n - i));
    }
    return s;
  }
  static std::string Indirizzo(const Persona& p) {
    return (SoloAscii(p.nome) ? "\"" + p.nome + "\"" : ParolaQ(p.nome)) + " <" + p.indirizzo + ">";
  }
  // Correspondents by rank, few of them writing most of the mail.
  Persona Qualcuno(Casuale& r) const {
    // 800 to the power u, less one, spreads ranks logarithmically: u = 0.5 gives rank 27, so about
    // half of the draws fall on the first 28 people and a tenth on rank 0.
    const double u = r.Uniforme();
    return PersonaDiRango(size_t(std::pow(double(kPersone), u)) - 1);
  }
  static std::string DataRfc(int64_t t, int fuso) {
    static constexpr const char* giorni[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* mesi[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t locale = time_t(t + fuso * 36);
    struct tm m {};
    // gmtime_r fills a local struct; plain gmtime shares one buffer, which the threads of Genera
    // would overwrite for each other.
    gmtime_r(&locale, &m);
    char b[64];
    // Day and month names come from the tables above, not from strftime, so the process's locale
    // cannot alter the header.
    snprintf(b, sizeof b, "%s, %d %s %d %02d:%02d:%02d %c%04d", giorni[m.tm_wday], m.tm_mday, mesi[m.tm_mon],
             m.tm_year + 1900, m.tm_hour, m.tm_min, m.tm_sec, fuso < 0 ? '-' : '+', std::abs(fuso));
    return b;
  }
  std::string Intestazioni(Casuale& r, int i, bool inviata) const {
    static constexpr int fusi[] = {100, 200, 0, -500, -800, 530, 100, 100};
    const int64_t t = Data(i);
    const int fuso = fusi[r.Numero(8)];
    std::string h;
    if (!inviata)
      for (uint32_t k = 0, n = 1 + r.Numero(4); k < n; ++k)
        h += "Received: from mx" + std::to_string(k) + ".example.net (mx" + std::to_string(k) +
             ".example.net [192.0.2." + std::to_string(1 + r.Numero(250)) +
             "])\r\n\tby posta.prova.test with ESMTPS id " + std::to_string(r.Numero(1u << 30)) +
             "\r\n\tfor <io@prova.test>; " + DataRfc(t + 5 * k, 100) + "\r\n";
    if (!inviata && r.Numero(5) < 3) {
      h += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.org; "
           "s=sel1;\r\n\th=from:to:subject:date:message-id; bh=" +
           base64::Codifica(Binario(r, 32)) + ";\r\n\tb=";
      const std::string firma = base64::Codifica(Binario(r, 256));
      for (size_t p = 0; p < firma.size(); p += 70) h += (p ? "\r\n\t " : "") + firma.substr(p, 70);
      h += "\r\n";
    }
    // The same draw is the sender of a received message and the recipient of a sent one.
    const Persona da = Qualcuno(r);
    const Persona io{"Io Prova", kAccount, "prova"};
    h += "From: " + Indirizzo(inviata ? io : da) + "\r\n";
    h += "To: " + Indirizzo(inviata ? da : io);
    for (uint32_t k = 0, n = r.Numero(6) == 0 ? 1 + r.Numero(8) : 0; k < n; ++k) h += ",\r\n " + Indirizzo(Qualcuno(r));
    h += "\r\n";
    if (r.Numero(4) == 0) h += "Cc: " + Indirizzo(Qualcuno(r)) + "\r\n";
    const int g = Genitore(i);
    // Climbs to the message that started the thread, so all replies share its subject and carry
    // one prefix however deep they are.
    int radice = i;
    while (Genitore(radice) >= 0) radice = Genitore(radice);
    const std::string oggetto = (g >= 0 ? (r.Numero(3) ? "Re: " : "R: ") : "") + OggettoRadice(radice);
    // A plain ASCII subject is left bare six times in ten, otherwise Q or Base64 encoded two times
    // each. One with accents is not left bare: the draws below 6 fall through to Q as well.
    const uint32_t enc = r.Numero(10);
    h += "Subject: " +
         (SoloAscii(oggetto) && enc < 6 ? oggetto
          : enc < 8                     ? ParolaQ(oggetto)
                                        : "=?UTF-8?B?" + base64::Codifica(oggetto) + "?=") +
         "\r\n";
    h += "Date: " + DataRfc(t, fuso) + "\r\nMessage-ID: " + MessageId(i) + "\r\n";
    if (g >= 0) {
      h += "In-Reply-To: " + MessageId(g) + "\r\nReferences:";
      // Collects up to ten ancestors from the parent upwards, then writes them in reverse, since
      // References lists the oldest first and the parent last. In a longer thread the earliest
      // ones drop out.
      std::vector<int> catena;
      for (int a = g; a >= 0 && catena.size() < 10; a = Genitore(a)) catena.push_back(a);
      for (auto it = catena.rbegin(); it != catena.rend(); ++it) h += "\r\n " + MessageId(*it);
      h += "\r\n";
    }
    if (r.Numero(8) == 0)
      h += "List-Id: <lista" + std::to_string(r.Numero(20)) +
           ".example.org>\r\nList-Unsubscribe: <mailto:esci@example.org>\r\n";
    h += "MIME-Version: 1.0\r\n";
    if (r.Numero(3) == 0)
      h += "X-Mailer: Posta " + std::to_string(r.Numero(20)) + "." + std::to_string(r.Numero(10)) + "\r\n";
    return h;
  }

  uint64_t seme_;
  const Lessico& l_;
};

// --- queries ---------------------------------------------------------------------------------

// The seven queries of the figures, each the k-th of its kind.
inline constexpr int kTipi = 7;
inline constexpr const char* kNomiTipi[kTipi] = {
    "common word",   "rare word", "from:", "month range", "prefix", "phrase of two common words, first 200",
    "word AND month"};
inline std::string Mese(size_t k) {
  // Months of the ten years, the later ones (fuller) as often as the earlier.
  const int m = int((k * 37) % 120), anno = 2015 + m / 12, mese = 1 + m % 12;
  static constexpr int giorni[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Division by 4 is enough for the years 2015 to 2024.
  const int ultimo = giorni[mese - 1] + (mese == 2 && anno % 4 == 0);
  char b[64];
  snprintf(b, sizeof b, "dopo:%04d-%02d-01 prima:%04d-%02d-%02d", anno, mese, anno, mese, ultimo);
  return b;
}
inline std::string Query(int tipo, size_t k) {
  const auto& l = Lessico::Uno();
  switch (tipo) {
    case 0: return l.DiRango(k % 10);
    // Ranks 8000 to 29999, the far tail of the vocabulary. The range relies on Lessico holding
    // 30,000 words; the prime step visits all 22,000 before one returns.
    case 1: return l.DiRango(8000 + (k * 7919) % 22000);
    // Uses the surname as the address spells it, so rank 29 asks for "garcxa", not "García".
    case 2: return "da:" + PersonaDiRango(k % 30).cognome;
    case 3: return Mese(k);
    // Ranks from 200 on are made-up ASCII words of more than three bytes, so cutting at three
    // cannot split an accented letter.
    case 4: return l.DiRango(200 + (k * 131) % 3000).substr(0, 3) + "*";
    // The second word moves one rank further every ten k: k = 0 joins ranks 0 and 1, k = 10 ranks
    // 0 and 2.
    case 5: return "\"" + l.DiRango(k % 10) + " " + l.DiRango((k + 1 + k / 10) % 10) + "\"";
    default: return l.DiRango(k % 10) + " " + Mese(k);
  }
}
inline int32_t Limite(int tipo) { return tipo == 5 ? 200 : 50'000; }  // the engine's lists ask 50,000

// A query as the engine's lists run it: the store's search, which applies the query's filters.
inline size_t Esegui(OMailStore& s, const std::string& testo, int32_t limite) {
  // The query is parsed inside, so a time taken around this call includes the parsing.
  return s.Cerca(OMailQuery::Analizza(testo), limite).size();
}

// --- the archive on disk ----------------------------------------------------------------------

inline std::string CartellaArchivi() {
  if (const char* c = getenv("VELMARIS_BENCH_ARCHIVI")) return c;
  std::error_code ec;
  // Found from the executable, so the archives stay in one place whatever the working directory;
  // when the link cannot be read, the system's temporary folder is used.
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::temp_directory_path() : exe.parent_path()).string() + "/archivi";
}
// The sizes to measure: 1,000,000 only with VELMARIS_BENCH_1M=1 (its first build takes a while).
inline bool ConMilione() {
  const char* v = getenv("VELMARIS_BENCH_1M");
  return v && *v && std::string_view(v) != "0";
}
inline double Ms(std::chrono::steady_clock::time_point da) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - da).count();
}
inline double MiBResidenti() { return double(KibDiStato("VmRSS")) / 1024.0; }

// Messages [da, a) of the generator as batches to save.
inline std::vector<std::string> Genera(const Generatore& g, int da, int a) {
  // Sized up front so that each thread writes only its own slots and no lock is needed. With da =
  // 500, thread 1 makes 501, 505, 509 and so on, and the result is still in number order. a must
  // not be less than da.
  std::vector<std::string> v(size_t(a - da));
  const int fili = 4;
  std::vector<std::thread> t;
  for (int f = 0; f < fili; ++f)
    t.emplace_back([&, f] {
      for (int i = da + f; i < a; i += fili) v[size_t(i - da)] = g.Messaggio(i);
    });
  for (auto& x : t) x.join();
  return v;
}
inline std::vector<OMailRecord> SalvaLotto(OMailStore& s, const std::vector<std::string>& testi, int primo,
                                           uint32_t uid0, const std::vector<std::string>& cartella, OMailFlags flag) {
  // With uid0 = 1, message i gets UID i + 1. The count runs across folders, so UIDs are unique in
  // the archive but have gaps within a folder.
  std::vector<OMailStore::DaSalvare> lotto;
  lotto.reserve(testi.size());
  for (size_t k = 0; k < testi.size(); ++k)
    lotto.push_back({testi[k], uid0 + uint32_t(primo) + uint32_t(k), flag, std::nullopt});
  return s.SalvaLotto(kAccount, cartella, lotto);
}

// The archive of n messages and seed `seme` (its folder holds "archivio" and the mark "completo"),
// built when missing or left unfinished, in a child so that this process's memory stays that of
// one that did not write it.
inline fs::path Archivio(int n, uint64_t seme = Seme()) {
  // The name holds only size and seed. After a change to what Generatore makes, folders already
  // built still match and are reused, unless the "v1" is changed or they are deleted.
  const fs::path p = fs::path(CartellaArchivi()) / ("reale-v1-" + std::to_string(n) + "-" + std::to_string(seme));
  if (fs::exists(p / "completo")) return p;
  fprintf(stderr, "costruzione dell'archivio di %d messaggi in %s...\n", n, p.c_str());
  const auto t0 = std::chrono::steady_clock::now();
  // Best called while the process has a single thread: the child goes on to run ordinary code, and
  // a lock held by another thread at the fork would stay locked there.
  const pid_t pid = fork();
  if (pid != 0) {
    int stato = 0;
    if (pid > 0) waitpid(pid, &stato, 0);
    // The mark is checked as well as the exit status, and a failure ends the whole program, so
    // callers only ever receive a finished archive.
    if (pid < 0 || !WIFEXITED(stato) || WEXITSTATUS(stato) != 0 || !fs::exists(p / "completo")) {
      fprintf(stderr, "archivio di %d messaggi non costruito\n", n);
      std::exit(1);
    }
    fprintf(stderr, "archivio di %d messaggi pronto in %.1f s\n", n, Ms(t0) / 1000);
    return p;
  }
  std::error_code ec;
  // Clears what an interrupted build left, so that its messages are not mixed with the new ones.
  fs::remove_all(p, ec);
  fs::create_directories(p);
  {
    const Generatore g(seme);
    OMailStore s((p / "archivio").string());
    // The next batch is generated while the current one is saved, so at most two batches are held
    // in memory.
    auto prossimo = std::async(std::launch::async, [&] { return Genera(g, 0, std::min(n, kLotto)); });
    for (int i = 0; i < n; i += kLotto) {
      auto testi = prossimo.get();
      // The task below copies this value, because the variable ends with this turn of the loop
      // while the task may still be running. For n = 1200 the batches start at 0, 500 and 1000,
      // and the last holds 200 messages.
      const int dopo = i + kLotto;
      if (dopo < n)
        prossimo = std::async(std::launch::async, [&, dopo] { return Genera(g, dopo, std::min(n, dopo + kLotto)); });
      // The last 200 unread, as new mail is.
      SalvaLotto(s, testi, i, 1, CartellaDi(i, seme), i + kLotto >= n - 200 ? OMailFlags::Nessuno : OMailFlags::Letto);
      if ((i / kLotto) % 20 == 19) s.Indice().Salva();  // a receive cycle's end, every 10,000
    }
    s.Indice().Salva();
  }
  // Written only after the block above has destroyed the store, so the mark cannot stand beside an
  // archive that is still open.
  OAtomicFile::ScriviTesto((p / "completo").string(), "1", true);
  // Leaves without running exit handlers or flushing stdio buffers inherited from the parent,
  // whose pending output would otherwise appear twice.
  _exit(0);
}

// A copy of the archive for a run that writes: the control folder (table, index, logs) copied,
// the message files linked (they are never written in place: a save creates, a change renames).
inline fs::path CopiaFresca(const fs::path& archivio, const std::string& nome) {
  // Source and copy both lie under CartellaArchivi, since hard links work only within one file
  // system. Deleting a copy removes its links, not the archive's messages.
  const fs::path da = archivio / "archivio";
  const fs::path a = fs::path(CartellaArchivi()) / "lavoro" / nome;
  std::error_code ec;
  fs::remove_all(a, ec);
  fs::create_directories(a);
  for (auto it = fs::recursive_directory_iterator(da); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path rel = fs::relative(it->path(), da);
    // Decided by the first component of the relative path. A file that is modified in place must
    // live under .omail, or the change would show through the link in the original archive.
    const bool controllo = *rel.begin() == ".omail";
    if (it->is_directory()) fs::create_directories(a / rel);
    else if (controllo) fs::copy_file(it->path(), a / rel);
    else fs::create_hard_link(it->path(), a / rel);
  }
  return a;
}
inline void Rimuovi(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}
// Adds up file lengths, so a hard-linked message counts in full in each copy. A missing folder
// gives 0.
inline int64_t Byte(const fs::path& p) {
  int64_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) n += int64_t(it->file_size(ec));
  return n;
}
// The wall-clock time (ns) a file was last replaced or written; 0 when missing.
inline int64_t Mtime(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}
// The same clock as file times, so it can be compared with Mtime. Those stamps may advance in
// coarser kernel ticks, so a file written just after this call can show a slightly earlier time.
inline int64_t OraNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// --- fresh processes ------------------------------------------------------------------------

// This program again, in child mode `modo` (the environment's VELBENCH_FIGLIO), with parameters
// as VELBENCH_<name>; its standard output read by lines.
class Figlio {
 public:
  Figlio(const std::string& modo, const std::map<std::string, std::string>& param) {
    // The child's environment made before the fork: after it, only calls safe in a forked child.
    std::vector<std::string> ambiente{"VELBENCH_FIGLIO=" + modo};
    for (const auto& [k, v] : param) ambiente.push_back("VELBENCH_" + k + "=" + v);
    // Drops this process's own VELBENCH_ settings, so a child sees only the parameters given here.
    // VELMARIS_BENCH_ names do not match the prefix and pass through, keeping the same seed and
    // archive folder.
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("VELBENCH_", 0) != 0) ambiente.emplace_back(*e);
    std::vector<char*> envp;
    // Pointers are taken once `ambiente` is complete; growing it later could move the strings they
    // point into.
    for (auto& a : ambiente) envp.push_back(a.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>("figlio"), nullptr};
    int fd[2];
    if (pipe(fd) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      // Only standard output goes into the pipe; messages on standard error still reach the
      // parent's terminal.
      dup2(fd[1], 1);
      close(fd[0]);
      close(fd[1]);
      execve("/proc/self/exe", argv, envp.data());
      // Reached only when execve fails; the non-zero status makes Tutto report the failure.
      _exit(127);
    }
    // The parent must give up its writing end, or its reads would not see the end of the output
    // after the child exits.
    close(fd[1]);
    f_ = fdopen(fd[0], "r");
  }
  ~Figlio() {
    if (pid_ > 0) Attendi();
  }
  // Returns true for a blank line and for a last line without a newline; false means the output
  // has ended.
  bool Riga(std::string& r) {
    r.clear();
    int c;
    while ((c = fgetc(f_)) != EOF && c != '\n') r += char(c);
    return c != EOF || !r.empty();
  }
  // Call it before Attendi, which sets pid_ to -1, a value kill takes to mean every process it may
  // signal. The child still has to be collected afterwards.
  void Uccidi() { kill(pid_, SIGKILL); }
  int Attendi() {
    // Closing the pipe before waiting matters: a child still writing then gets SIGPIPE, where it
    // could otherwise block on a full pipe and the wait would not end.
    if (f_) fclose(f_), f_ = nullptr;
    int stato = 0;
    if (pid_ > 0) waitpid(pid_, &stato, 0);
    // Makes a second call, such as the destructor's after Tutto, return 0 without waiting again.
    pid_ = -1;
    return stato;
  }
  // Every "key=value" line to its end; times as "t <kind> <ms>" lines into `tempi`.
  std::map<std::string, double> Tutto(std::vector<std::vector<double>>* tempi = nullptr) {
    std::map<std::string, double> v;
    std::string r;
    while (Riga(r)) {
      if (tempi && r.rfind("t ", 0) == 0) {
        int tipo = 0;
        double ms = 0;
        // With seven slots, "t 2 1.5" adds 1.5 to tempi[2], while a kind of 9 or a malformed line
        // is dropped.
        if (sscanf(r.c_str(), "t %d %lf", &tipo, &ms) == 2 && tipo >= 0 && size_t(tipo) < tempi->size())
          (*tempi)[size_t(tipo)].push_back(ms);
      } else if (auto u = r.find('='); u != std::string::npos) {
        v[r.substr(0, u)] = std::atof(r.c_str() + u + 1);
      }
    }
    const int stato = Attendi();
    // The key exists only after a non-zero exit or a death by signal, Uccidi included; values read
    // before that are kept beside it.
    if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0) v["guasto"] = 1;
    return v;
  }

 private:
  pid_t pid_ = -1;
  FILE* f_ = nullptr;
};

inline std::string Parametro(const char* nome) {
  const char* v = getenv(("VELBENCH_" + std::string(nome)).c_str());
  return v ? v : "";
}
inline void Riporta(const char* chiave, double valore) {
  printf("%s=%.6f\n", chiave, valore);
  // Output to a pipe is held back in a buffer; flushing lets the parent read the line at once and
  // keeps it if the child is killed.
  fflush(stdout);
}

// --- figures --------------------------------------------------------------------------------

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}
inline double Mediana(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

// One figure beside its goal: "met" when `valore` is below `obiettivo` (above it for `almeno`).
inline void Cifra(const std::string& nome, double valore, const char* unita, double obiettivo, const std::string& goal,
                  bool almeno = false) {
  // A value equal to the goal misses a "below" goal but meets an `almeno` one. A NaN goal prints
  // no verdict.
  const bool ok = !std::isnan(valore) && (almeno ? valore >= obiettivo : valore < obiettivo);
  printf("  %-64s %10.2f %-7s goal %-38s %s\n", nome.c_str(), valore, unita, goal.c_str(),
         std::isnan(obiettivo) ? ""
         : ok                  ? "met"
                               : "MISSED");
  fflush(stdout);
}
inline void Informa(const std::string& nome, double valore, const char* unita) {
  printf("  %-64s %10.2f %-7s\n", nome.c_str(), valore, unita);
  fflush(stdout);
}

// The main of a benchmark program whose figures come from children of itself.
inline int Principale(int argc, char** argv, int (*figlio)(const std::string&)) {
  // Checked before the benchmark library starts, so a child runs its one mode and registers no
  // benchmarks run.
  if (const char* m = getenv("VELBENCH_FIGLIO")) {
    const std::string modo = m;
    // Removed so that processes the child itself starts do not fall into the same mode; the other
    // VELBENCH_ values stay for Parametro.
    unsetenv("VELBENCH_FIGLIO");
    return figlio(modo);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace vel::bench::reale
