/*
 * Implements access to the reader's values, their printed form, dictionary lookup and update, and
 * number conversion. A typed getter gives null when the variant holds another type, so callers
 * test the pointer. ToString tries the types in turn and calls itself for the contents of arrays
 * and dictionaries. Voci keeps dictionary entries in insertion order, while indice_ maps keys to
 * positions in it once there are many keys.
 */
#include "pdf/reader/OPdfLOggetto.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vel {

OPdfLArray* OPdfLOggetto::Array() const {
  auto* p = std::get_if<std::shared_ptr<OPdfLArray>>(&V);
  return p ? p->get() : nullptr;
}
OPdfLDiz* OPdfLOggetto::Diz() const {
  auto* p = std::get_if<std::shared_ptr<OPdfLDiz>>(&V);
  return p ? p->get() : nullptr;
}
OPdfLFlusso* OPdfLOggetto::Flusso() const {
  auto* p = std::get_if<std::shared_ptr<OPdfLFlusso>>(&V);
  return p ? p->get() : nullptr;
}
std::shared_ptr<OPdfLArray> OPdfLOggetto::ArrayCondiviso() const {
  auto* p = std::get_if<std::shared_ptr<OPdfLArray>>(&V);
  return p ? *p : nullptr;
}
std::shared_ptr<OPdfLDiz> OPdfLOggetto::DizCondiviso() const {
  auto* p = std::get_if<std::shared_ptr<OPdfLDiz>>(&V);
  return p ? *p : nullptr;
}
std::shared_ptr<OPdfLFlusso> OPdfLOggetto::FlussoCondiviso() const {
  auto* p = std::get_if<std::shared_ptr<OPdfLFlusso>>(&V);
  return p ? *p : nullptr;
}

std::string OPdfLOggetto::ToString() const {
  if (Nullo()) return "null";
  if (auto* b = Booleano()) return *b ? "true" : "false";
  if (auto* d = Numero()) {
    char buf[64];
    // The bound is tested before the cast because converting an infinite or too large double to
    // long long is undefined. 12.0 prints as 12, 0.5 as 0.5.
    if (std::isfinite(*d) && *d == std::trunc(*d) && std::fabs(*d) < 1e15)
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(*d));
    else std::snprintf(buf, sizeof buf, "%.10g", *d);
    return buf;
  }
  if (auto* s = Stringa()) return "(" + s->Dati + ")";
  if (auto* n = Nome()) return "/" + n->Nome;
  if (auto* p = Parola()) return p->Testo;
  if (auto* r = Rif()) return std::to_string(r->Numero) + " " + std::to_string(r->Generazione) + " R";
  if (auto* a = Array()) {
    std::string s = "[";
    for (size_t i = 0; i < a->size(); ++i) s += (i ? " " : "") + (*a)[i].ToString();
    return s + "]";
  }
  if (auto* d = Diz()) {
    std::string s = "<<";
    for (auto& [k, v] : d->Voci) s += "/" + k + " " + v.ToString() + " ";
    return s + ">>";
  }
  if (auto* f = Flusso()) return OPdfLOggetto(f->Diz).ToString() + " stream";
  return {};
}

const OPdfLOggetto* OPdfLDiz::Trova(std::string_view chiave) const {
  // An empty index means a linear search. Once it is filled, entries added to Voci directly are
  // not found, so additions must go through Imposta.
  if (!indice_.empty()) {
    auto it = indice_.find(std::string(chiave));
    return it == indice_.end() ? nullptr : &Voci[it->second].second;
  }
  for (auto& [k, v] : Voci)
    if (k == chiave) return &v;
  return nullptr;
}
const OPdfLOggetto& OPdfLDiz::Valore(std::string_view chiave) const {
  static const OPdfLOggetto nullo;
  auto* p = Trova(chiave);
  return p ? *p : nullo;
}
void OPdfLDiz::Imposta(std::string chiave, OPdfLOggetto valore) {
  if (!indice_.empty()) {
    // Voci.size() is the slot that emplace_back fills next.
    auto [it, nuovo] = indice_.try_emplace(chiave, Voci.size());
    if (!nuovo) {
      Voci[it->second].second = std::move(valore);
      return;
    }
    Voci.emplace_back(std::move(chiave), std::move(valore));
    return;
  }
  for (auto& [k, v] : Voci)
    if (k == chiave) {
      v = std::move(valore);
      return;
    }
  Voci.emplace_back(std::move(chiave), std::move(valore));
  // The 17th distinct key builds the index; later calls take the branch above.
  if (Voci.size() > kSogliaIndice)
    for (size_t i = 0; i < Voci.size(); ++i) indice_.emplace(Voci[i].first, i);
}

namespace pdfl {
int64_t Tronca64(double d) {
  if (std::isnan(d)) return 0;
  // 9.2e18 lies just under 2^63, so the cast is defined; 9.3e18 gives 9200000000000000000, not the
  // int64_t maximum.
  constexpr double lim = 9.2e18;
  if (d >= lim) return static_cast<int64_t>(lim);
  if (d <= -lim) return -static_cast<int64_t>(lim);
  return static_cast<int64_t>(d);
}
int32_t Tronca(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}
}  // namespace pdfl

}  // namespace vel
