#include "security/openpgp/OSegreto.h"

#include <openssl/crypto.h>

namespace vel {

OSegreto::OSegreto(OSegreto&& o) noexcept : dati_(o.dati_) { o.Pulisci(); }

OSegreto& OSegreto::operator=(OSegreto&& o) noexcept {
  if (this != &o) {
    Pulisci();
    dati_ = o.dati_;
    o.Pulisci();
  }
  return *this;
}

void OSegreto::Pulisci() noexcept {
  if (!dati_.empty()) OPENSSL_cleanse(dati_.data(), dati_.size());
  dati_.clear();
}

}  // namespace vel
