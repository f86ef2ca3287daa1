/*
 * Splits a stream into messages in three layers: Riempi loads a block, Riga cuts one line out of
 * the blocks, and Prossimo gathers lines until the next "From " line. That line ends one message
 * and opens the next, so its offset is carried over in prossimoDa_ to the following call. Offsets
 * are absolute in the stream, which lets a later reader start from a saved Posizione.
 */
#include "mailstore/formati/OMboxReader.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/OAnnullamento.h"

namespace vel {

namespace {
bool InizioDa(const std::string& r) { return r.compare(0, 5, "From ") == 0; }

// ">From ", ">>From ", ...: a quoted From line.
bool Citata(const std::string& r) {
  size_t i = 0;
  while (i < r.size() && r[i] == '>') ++i;
  return i > 0 && r.compare(i, 5, "From ") == 0;
}
}  // namespace

std::string OMboxMessaggio::Testo() const {
  return "OMboxMessaggio { Posizione = " + std::to_string(Posizione) + ", Dati = " + std::to_string(Dati.size()) +
         " byte }";
}

OMboxReader::OMboxReader(std::unique_ptr<std::istream> stream, int64_t inizio, int64_t limite)
    : in_(std::move(stream)), buf_(kBuffer), limite_(limite) {
  // If the seek fails, the error state is cleared and reading starts where the stream stands, with
  // offsets counted from 0.
  if (inizio > 0) {
    in_->clear();
    in_->seekg(inizio, std::ios::beg);
    if (*in_) {
      letti_ = posBuf_ = inizio;
    } else {
      in_->clear();
    }
  }
}

bool OMboxReader::Riempi() {
  if (fine_) return false;
  // Moves past the previous block before its length is overwritten; on the first call that length
  // is 0.
  posBuf_ += std::streamoff(fineBuf_);
  in_->read(buf_.data(), std::streamsize(buf_.size()));
  auto n = in_->gcount();
  // A short last block also sets the fail bit, so only bad() counts as an error; the next read
  // then yields 0 bytes and ends the input.
  if (in_->bad()) throw std::system_error(EIO, std::generic_category(), "lettura del file mbox non riuscita");
  inizioBuf_ = 0;
  fineBuf_ = size_t(n);
  letti_ += n;
  if (n == 0) {
    fine_ = true;
    return false;
  }
  return true;
}

bool OMboxReader::Riga(std::string& riga, int64_t& posizione) {
  riga.clear();
  if (inizioBuf_ >= fineBuf_ && !Riempi()) return false;
  posizione = posBuf_ + int64_t(inizioBuf_);
  bool qualcosa = false;
  for (;;) {
    if (inizioBuf_ >= fineBuf_ && !Riempi()) break;
    const char* start = buf_.data() + inizioBuf_;
    size_t disponibili = fineBuf_ - inizioBuf_;
    const void* lf = std::memchr(start, '\n', disponibili);
    size_t n = lf ? size_t(static_cast<const char*>(lf) - start) : disponibili;
    qualcosa = true;
    // An overlong line is cut: only what fits under the limit is kept.
    if (int64_t(riga.size()) < limite_) riga.append(start, n);
    inizioBuf_ += n;
    if (lf) {
      ++inizioBuf_;
      if (!riga.empty() && riga.back() == '\r') riga.pop_back();
      return true;
    }
  }
  if (!riga.empty() && riga.back() == '\r') riga.pop_back();
  // A last line without LF is still returned, unless nothing is left of it.
  return qualcosa && !riga.empty();
}

std::optional<OMboxMessaggio> OMboxReader::Prossimo(std::stop_token token) {
  std::string riga;
  int64_t pos = 0;
  if (!iniziato_) {
    iniziato_ = true;
    while (Riga(riga, pos)) {
      if (InizioDa(riga)) {
        prossimoDa_ = pos;
        break;
      }
    }
  }
  while (prossimoDa_) {
    LanciaSeAnnullato(token);
    OMboxMessaggio m;
    m.Posizione = *prossimoDa_;
    prossimoDa_.reset();
    bool troppo = false;
    bool precedenteVuota = false;
    bool haByte = false;
    while (Riga(riga, pos)) {
      // A "From " line separates only after an empty line or directly after another separator;
      // elsewhere it is body text.
      if (InizioDa(riga) && (precedenteVuota || !haByte)) {
        prossimoDa_ = pos;
        break;
      }
      precedenteVuota = riga.empty();
      haByte = true;
      // The rest of an oversized message is still read, to find where the next one starts.
      if (troppo) continue;
      if (Citata(riga)) riga.erase(0, 1);
      m.Dati += riga;
      m.Dati += "\r\n";
      if (int64_t(m.Dati.size()) > limite_) {
        troppo = true;
        std::string().swap(m.Dati);
      }
    }
    if (troppo) {
      ++saltati_;
      continue;
    }
    const std::string& d = m.Dati;
    // Drops the blank line before the separator: "a\r\n\r\n" becomes "a\r\n".
    if (d.size() > 3 && d[d.size() - 1] == '\n' && d[d.size() - 3] == '\n') m.Dati.resize(d.size() - 2);
    if (m.Dati.empty()) continue;
    return m;
  }
  return std::nullopt;
}

std::vector<OMboxMessaggio> OMboxReader::Messaggi(std::stop_token token) {
  std::vector<OMboxMessaggio> out;
  while (auto m = Prossimo(token)) out.push_back(std::move(*m));
  return out;
}

}  // namespace vel
