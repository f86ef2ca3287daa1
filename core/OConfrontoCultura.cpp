#include "core/OConfrontoCultura.h"

#include <unicode/coll.h>

#include <string>

#include "core/OTesto.h"
#include "core/OTranslate.h"

namespace vel {

OConfrontoCultura::OConfrontoCultura() : OConfrontoCultura(OTranslate::Cultura().Nome) {}

OConfrontoCultura::OConfrontoCultura(std::string_view cultura) {
  UErrorCode st = U_ZERO_ERROR;
  icu::Locale loc = cultura.empty()
                        ? icu::Locale::getRoot()
                        : icu::Locale::forLanguageTag(icu::StringPiece(cultura.data(), int32_t(cultura.size())), st);
  if (U_FAILURE(st)) loc = icu::Locale::getRoot();
  st = U_ZERO_ERROR;
  std::shared_ptr<icu::Collator> c(icu::Collator::createInstance(loc, st));
  if (U_FAILURE(st) || !c) return;
  c->setStrength(icu::Collator::SECONDARY);  // case is a tertiary difference
  collatore_ = c;
}

int OConfrontoCultura::Confronta(std::string_view a, std::string_view b) const {
  if (auto* c = static_cast<icu::Collator*>(collatore_.get())) {
    UErrorCode st = U_ZERO_ERROR;
    UCollationResult r = c->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                                        icu::StringPiece(b.data(), int32_t(b.size())), st);
    if (U_SUCCESS(st)) return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
  }
  std::string x = testo::Minuscolo(a), y = testo::Minuscolo(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

std::string OConfrontoCultura::Chiave(std::string_view t) const {
  if (auto* c = static_cast<icu::Collator*>(collatore_.get())) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), int32_t(t.size())));
    std::string k(64, '\0');
    int32_t n = c->getSortKey(u, reinterpret_cast<uint8_t*>(k.data()), int32_t(k.size()));
    if (n > int32_t(k.size())) {
      k.resize(size_t(n));
      n = c->getSortKey(u, reinterpret_cast<uint8_t*>(k.data()), int32_t(k.size()));
    }
    if (n > 0) {
      k.resize(size_t(n));
      return k;
    }
  }
  return testo::Minuscolo(t);
}

}  // namespace vel
