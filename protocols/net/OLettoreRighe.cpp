#include "protocols/net/OLettoreRighe.h"

#include <algorithm>
#include <cstring>

#include "protocols/net/ONetException.h"

namespace vel::net {

OLettoreRighe::OLettoreRighe(OConnessione& connessione, std::string protocollo, size_t dimensione)
    : c_(connessione), protocollo_(std::move(protocollo)), buf_(dimensione == 0 ? 1 : dimensione) {}

void OLettoreRighe::Riempi(const OLimite& limite, size_t attesi) {
  if (inizio_ == fine_) inizio_ = fine_ = 0;
  size_t n = c_.Leggi(buf_.data() + fine_, buf_.size() - fine_, limite, attesi);
  if (n == 0) throw ONetException(OGenereErrore::Chiusa, "connessione chiusa dall'altra parte");
  fine_ += n;
  if (DopoDati) DopoDati();
}

std::string OLettoreRighe::LeggiRiga(const OLimite& limite, size_t rigaMassima) {
  std::string acc;
  for (;;) {
    auto* p = buf_.data() + inizio_;
    auto* lf = static_cast<uint8_t*>(std::memchr(p, '\n', fine_ - inizio_));
    if (lf) {
      acc.append(reinterpret_cast<const char*>(p), static_cast<size_t>(lf - p));
      inizio_ = static_cast<size_t>(lf - buf_.data()) + 1;
      if (!acc.empty() && acc.back() == '\r') acc.pop_back();
      return acc;
    }
    acc.append(reinterpret_cast<const char*>(p), fine_ - inizio_);
    inizio_ = fine_ = 0;
    if (acc.size() > rigaMassima) {
      std::string nome = protocollo_.empty() ? "riga" : "riga " + protocollo_;
      throw ONetException(OGenereErrore::Protocollo, nome + " oltre " + std::to_string(rigaMassima) + " byte");
    }
    Riempi(limite);
  }
}

std::vector<uint8_t> OLettoreRighe::LeggiByte(size_t n, const OLimite& limite) {
  std::vector<uint8_t> out;
  if (n == 0) return out;
  constexpr size_t anticipo = size_t(16) << 20;
  out.reserve(std::min(n, anticipo));
  while (out.size() < n) {
    if (inizio_ == fine_) Riempi(limite, n - out.size());  // all of the rest is still to come
    size_t k = std::min(n - out.size(), fine_ - inizio_);
    if (out.capacity() < out.size() + k) out.reserve(std::min(n, std::max(out.capacity() * 2, out.size() + k)));
    out.insert(out.end(), buf_.begin() + static_cast<ptrdiff_t>(inizio_),
               buf_.begin() + static_cast<ptrdiff_t>(inizio_ + k));
    inizio_ += k;
  }
  return out;
}

void OLettoreRighe::AttendiDati(const OLimite& limite) {
  if (inizio_ < fine_) return;
  c_.AttendiLettura(limite);
}

}  // namespace vel::net
