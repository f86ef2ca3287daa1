#include "calendar/ical/OICalProprieta.h"

#include <algorithm>

#include "core/OTesto.h"

namespace vel {

namespace {
constexpr size_t kSogliaIndice = 8;
}

size_t OICalParametri::Posizione(std::string_view nome) const {
  if (!indice_.empty()) {
    auto it = indice_.find(testo::Minuscolo(nome));
    return it == indice_.end() ? std::string::npos : it->second;
  }
  for (size_t i = 0; i < voci_.size(); ++i)
    if (testo::UgualeIgnoraCase(voci_[i].first, nome)) return i;
  return std::string::npos;
}

void OICalParametri::Indicizza() {
  indice_.clear();
  for (size_t i = 0; i < voci_.size(); ++i) indice_.emplace(testo::Minuscolo(voci_[i].first), i);
}

const std::string* OICalParametri::Trova(std::string_view nome) const {
  size_t i = Posizione(nome);
  return i == std::string::npos ? nullptr : &voci_[i].second;
}

void OICalParametri::Imposta(std::string_view nome, std::string valore) {
  size_t i = Posizione(nome);
  if (i != std::string::npos) {
    voci_[i].second = std::move(valore);
    return;
  }
  voci_.emplace_back(std::string(nome), std::move(valore));
  if (!indice_.empty()) indice_.emplace(testo::Minuscolo(nome), voci_.size() - 1);
  else if (voci_.size() > kSogliaIndice) Indicizza();
}

bool OICalParametri::Togli(std::string_view nome) {
  size_t i = Posizione(nome);
  if (i == std::string::npos) return false;
  voci_.erase(voci_.begin() + static_cast<std::ptrdiff_t>(i));
  if (voci_.size() > kSogliaIndice) Indicizza();
  else indice_.clear();
  return true;
}

bool operator==(const OICalParametri& a, const OICalParametri& b) {
  return std::equal(a.voci_.begin(), a.voci_.end(), b.voci_.begin(), b.voci_.end(), [](const auto& x, const auto& y) {
    return x.second == y.second && testo::UgualeIgnoraCase(x.first, y.first);
  });
}

}  // namespace vel
