#pragma once
// Reads an mbox file message by message, strictly forward in 1 MiB blocks, from a saved position
// if asked. Oversized messages are skipped and counted, never held whole in memory.
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vel {

struct OMboxMessaggio {
  int64_t Posizione = 0;  // offset of the message's "From " line
  std::string Dati;       // the lines after it, each ended by CR LF
  friend bool operator==(const OMboxMessaggio&, const OMboxMessaggio&) = default;
  std::string Testo() const;
};

class OMboxReader {
 public:
  static constexpr int64_t kLimitePredefinito = 209'715'200;  // 200 MiB
  static constexpr size_t kBuffer = 1'048'576;

  // The reader owns the stream. A start position above 0 on a seekable stream is sought to.
  explicit OMboxReader(std::unique_ptr<std::istream> stream, int64_t inizio = 0, int64_t limite = kLimitePredefinito);

  // The next message, or none at the end. Throws OperazioneAnnullata at a message start when the
  // token is stopped; a read failure of the stream reaches the caller.
  std::optional<OMboxMessaggio> Prossimo(std::stop_token token = {});
  // All remaining messages (for small files and tests).
  std::vector<OMboxMessaggio> Messaggi(std::stop_token token = {});

  int64_t PosizioneLettura() const { return letti_; }
  int64_t Saltati() const { return saltati_; }

 private:
  bool Riga(std::string& riga, int64_t& posizione);
  bool Riempi();

  std::unique_ptr<std::istream> in_;
  std::vector<char> buf_;
  size_t inizioBuf_ = 0, fineBuf_ = 0;
  int64_t letti_ = 0;   // consumed from the stream (absolute)
  int64_t posBuf_ = 0;  // absolute offset of buf_[0]
  int64_t limite_;
  int64_t saltati_ = 0;
  bool fine_ = false;
  bool iniziato_ = false;
  // The "From " line that starts the next message, once read.
  std::optional<int64_t> prossimoDa_;
};

}  // namespace vel
