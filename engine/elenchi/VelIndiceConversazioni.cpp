#include "engine/elenchi/VelIndiceConversazioni.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "engine/elenchi/VelConversazioni.h"
#include "mailstore/archive/OMailTable.h"

namespace vel {

namespace {

// Beyond this many entries since the last merge, the new ones join the sorted whole.
constexpr size_t kMassimoNuove = 16384;
// Records read from the table at a time while building: its lock is held only for their copy.
constexpr size_t kBlocco = 65536;

uint32_t Hash(std::string_view s) {
  uint64_t h = std::hash<std::string_view>()(s);
  return uint32_t(h ^ (h >> 32));
}

uint64_t Voce(uint32_t hash, int32_t id) { return (uint64_t(hash) << 32) | uint32_t(id); }

}  // namespace

void VelIndiceConversazioni::Chiavi::Metti(uint64_t v) {
  if (std::binary_search(Tutte.begin(), Tutte.end(), v)) return;
  auto it = std::lower_bound(Nuove.begin(), Nuove.end(), v);
  if (it != Nuove.end() && *it == v) return;
  Nuove.insert(it, v);
}

void VelIndiceConversazioni::Chiavi::Unisci() {
  if (Nuove.empty()) return;
  std::vector<uint64_t> tutte;
  tutte.reserve(Tutte.size() + Nuove.size());
  std::merge(Tutte.begin(), Tutte.end(), Nuove.begin(), Nuove.end(), std::back_inserter(tutte));
  Tutte = std::move(tutte);
  Nuove.clear();
}

void VelIndiceConversazioni::Chiavi::Raccogli(uint32_t hash, std::vector<int32_t>& out) const {
  for (const auto* l : {&Tutte, &Nuove})
    for (auto it = std::lower_bound(l->begin(), l->end(), uint64_t(hash) << 32);
         it != l->end() && uint32_t(*it >> 32) == hash; ++it)
      out.push_back(int32_t(uint32_t(*it)));
}

void VelIndiceConversazioni::Aggiungi(int32_t id, const std::string& oggetto, const std::string& messageId) {
  std::string base = VelConversazioni::OggettoBase(oggetto);
  if (!base.empty()) oggetti_.Metti(Voce(Hash(base), id));
  if (!messageId.empty()) messaggi_.Metti(Voce(Hash(messageId), id));
}

void VelIndiceConversazioni::Costruisci() {
  oggetti_ = {};
  messaggi_ = {};
  // The version first: whatever changes during the walk is read again by the next update.
  versione_ = tabella_.Versione();
  std::vector<int32_t> ids;
  tabella_.PerOgniFissi([&](const OMailFissi& r) { ids.push_back(r.Id); });
  std::sort(ids.begin(), ids.end());
  oggetti_.Tutte.reserve(ids.size());
  messaggi_.Tutte.reserve(ids.size());
  struct Testi {
    int32_t Id;
    std::string Oggetto;
    uint32_t MessageId;
    bool ConMessageId;
  };
  std::vector<Testi> blocco;
  for (size_t i = 0; i < ids.size(); i += kBlocco) {
    const int32_t da = ids[i], a = ids[std::min(ids.size(), i + kBlocco) - 1];
    blocco.clear();
    // A walk that picks from the fixed fields reads only the texts of the records it takes, and
    // gives back the pages of the table's file it read.
    tabella_.PerOgni([&](const OMailFissi& r) { return r.Id >= da && r.Id <= a; },
                     [&](const OMailRecord& r) {
                       blocco.push_back({r.Id, r.Oggetto, Hash(r.MessageId), !r.MessageId.empty()});
                     });
    // Normalising the subjects is most of the cost: outside the table's lock.
    for (const auto& t : blocco) {
      std::string base = VelConversazioni::OggettoBase(t.Oggetto);
      if (!base.empty()) oggetti_.Tutte.push_back(Voce(Hash(base), t.Id));
      if (t.ConMessageId) messaggi_.Tutte.push_back(Voce(t.MessageId, t.Id));
    }
  }
  for (auto* c : {&oggetti_, &messaggi_}) {
    std::sort(c->Tutte.begin(), c->Tutte.end());
    c->Tutte.erase(std::unique(c->Tutte.begin(), c->Tutte.end()), c->Tutte.end());
    c->Tutte.shrink_to_fit();
  }
  pronto_ = true;
}

void VelIndiceConversazioni::Aggiorna() {
  if (!pronto_) return Costruisci();
  const uint64_t ora = tabella_.Versione();
  if (ora == versione_) return;
  auto cambiati = tabella_.CambiatiDopo(versione_);
  if (!cambiati) return Costruisci();
  versione_ = ora;
  std::sort(cambiati->begin(), cambiati->end());
  cambiati->erase(std::unique(cambiati->begin(), cambiati->end()), cambiati->end());
  // Removed records keep their entries: the caller's check leaves them out.
  tabella_.ConOgni(*cambiati, [&](const OMailRecord& r) { Aggiungi(r.Id, r.Oggetto, r.MessageId); });
  for (auto* c : {&oggetti_, &messaggi_})
    if (c->Nuove.size() > kMassimoNuove) c->Unisci();
}

std::vector<int32_t> VelIndiceConversazioni::Candidati(const std::string& base,
                                                       const std::unordered_set<std::string>& messageId) {
  std::lock_guard g(m_);
  Aggiorna();
  std::vector<int32_t> out;
  if (!base.empty()) oggetti_.Raccogli(Hash(base), out);
  for (const auto& m : messageId)
    if (!m.empty()) messaggi_.Raccogli(Hash(m), out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

size_t VelIndiceConversazioni::Voci() {
  std::lock_guard g(m_);
  return oggetti_.Tutte.size() + oggetti_.Nuove.size() + messaggi_.Tutte.size() + messaggi_.Nuove.size();
}

size_t VelIndiceConversazioni::Byte() {
  std::lock_guard g(m_);
  return sizeof(uint64_t) * (oggetti_.Tutte.capacity() + oggetti_.Nuove.capacity() + messaggi_.Tutte.capacity() +
                             messaggi_.Nuove.capacity());
}

}  // namespace vel
