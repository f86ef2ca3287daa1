#pragma once
// An append-only log file: frames one after another behind an optional header, read back in order,
// a damaged tail (torn write, changed bit, cut-short file) cut back to the last sound frame, and a
// chosen policy for forcing appends to the disk. Never trusts a length read from the file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/OFd.h"

namespace vel {

// FNV-1a 32-bit: the check of every checked frame, and of the snapshots beside the logs.
inline uint32_t Fnv1a(const void* dati, size_t n, uint32_t h = 0x811C9DC5u) {
  const auto* p = static_cast<const unsigned char*>(dati);
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

// CRC-32C (Castagnoli), with the processor's instruction where it has one: a quick check of long
// runs of bytes. `crc` is the value of the bytes before, to go on with.
uint32_t Crc32c(const void* dati, size_t n, uint32_t crc = 0);

// How the frames of one log file are laid out; a file keeps the layout it was written with.
struct OFormatoLog {
  enum class Cornice : uint8_t {
    // int32 little-endian length, body, FNV-1a of the body (uint32 little-endian).
    Controllata,
    // 7-bit variable-length length (at most five bytes, at most 2^31 - 1), body; no check.
    Varint,
    // Body and '\n' (a '\r' before it is part of the line end); no check. A body never holds '\n'.
    Riga,
  };
  Cornice Tipo = Cornice::Controllata;
  // Bytes at the start of the file, written when the log is made; "" for none.
  std::string Intestazione;
  // Controllata: how many leading body bytes the length field leaves out.
  uint32_t NonContati = 0;
  // A frame with a shorter body is damage.
  size_t CorpoMinimo = 0;

  // Appends the frame of `corpo` to `out`. Throws std::invalid_argument for a body the layout
  // cannot hold (too short, too long, a '\n' in a line).
  void Incornicia(std::string& out, std::string_view corpo) const;
  // The frame at `pos` of `dati`: its body and the position after it; none when the frame is cut
  // short or damaged.
  std::optional<std::pair<std::string_view, size_t>> Fotogramma(std::string_view dati, size_t pos) const;
};

class OAppendLog {
 public:
  enum class Sincronia : uint8_t {
    Nessuna,          // appends reach the disk when the system writes them, or at Sincronizza()
    OgniAccodamento,  // every append is forced to the disk before it returns
  };
  using Lettore = std::function<bool(int64_t pos, std::string_view corpo)>;

  // Opens or makes the file (and its folder) and writes the header into an empty file or over a
  // header cut short. Throws std::system_error when the file cannot be opened, and
  // std::runtime_error for a file that is not this log (see Riconosciuto), which is left untouched.
  OAppendLog(std::filesystem::path percorso, OFormatoLog formato, Sincronia sincronia = Sincronia::Nessuna);
  ~OAppendLog();
  OAppendLog(const OAppendLog&) = delete;
  OAppendLog& operator=(const OAppendLog&) = delete;

  // Whether the file is absent, empty, or starts with the header (or with part of it, and nothing
  // more: a header torn while the log was being made).
  static bool Riconosciuto(const std::filesystem::path& percorso, const OFormatoLog& formato);
  // Passes each frame from `da` (the header's end when before it) to `f` in order, and stops at the
  // first frame that is damaged or that `f` refuses (returns false): the file is cut back there, so
  // that the next append follows the last sound frame. Returns the number of bytes cut. Read a log
  // back before appending to it.
  int64_t Rileggi(int64_t da, const Lettore& f = nullptr);
  // Passes the sound frames of a file to `f` without changing it; returns where they end (0 when
  // the file is absent or not this log).
  static int64_t Leggi(const std::filesystem::path& percorso, const OFormatoLog& formato, const Lettore& f);
  // The body of the frame at `pos`; none when there is no sound frame there.
  std::optional<std::string> LeggiA(int64_t pos) const;
  // The file's bytes from `da` up to `a`, cut to what the log holds (many frames in one read).
  std::string Intervallo(int64_t da, int64_t a) const;

  // Appends one frame; returns its position. On a failed write the file is cut back to where it
  // was, and the failure (std::system_error) reaches the caller.
  int64_t Accoda(std::string_view corpo);
  // Appends frames made with Formato().Incornicia, in one write; returns the first one's position.
  int64_t AccodaIncorniciati(std::string_view fotogrammi);
  // Cuts the log back to its header.
  void Svuota();
  // Forces what was appended to the disk.
  void Sincronizza();
  void Chiudi();
  bool Aperto() const { return fd_.Valido(); }

  int64_t Lunghezza() const { return lunghezza_; }
  // How much of the file is taken to be on the disk: what was there at opening, then what was forced.
  int64_t Sincronizzato() const { return sincronizzato_; }
  int64_t Inizio() const { return int64_t(formato_.Intestazione.size()); }
  const OFormatoLog& Formato() const { return formato_; }
  const std::filesystem::path& Percorso() const { return percorso_; }

 private:
  void Scrivi(std::string_view byte, int64_t pos);
  void ControllaAperto() const;
  std::filesystem::path percorso_;
  OFormatoLog formato_;
  Sincronia sincronia_;
  OFd fd_;
  int64_t lunghezza_ = 0;
  int64_t sincronizzato_ = 0;
  // The bytes being read back by Rileggi, so that LeggiA meanwhile needs no read of its own.
  std::string_view inLettura_;
  int64_t baseLettura_ = 0;
};

}  // namespace vel
