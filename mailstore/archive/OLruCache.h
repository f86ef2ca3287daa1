/*
 * Keeps the values in a list from most to least recently used, with a map from key to list node,
 * so neither a lookup nor an eviction scans. TryGet moves what it finds to the front, Aggiungi
 * evicts from the back, and one mutex guards list, map and total together.
 */
#pragma once
// A thread-safe cache of the most recently used values up to a total weight.
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>

#include "mailstore/archive/OArchivioErrore.h"

namespace vel {

template <typename K, typename V, typename Hash = std::hash<K>, typename Eq = std::equal_to<K>>
class OLruCache {
 public:
  using Peso = std::function<int64_t(const V&)>;
  static int64_t PesoUno(const V&) { return 1; }

  explicit OLruCache(int64_t capacita, Peso peso = nullptr, Hash h = Hash(), Eq eq = Eq())
      : capacita_(capacita), peso_(peso ? std::move(peso) : Peso(&PesoUno)), mappa_(16, h, eq) {
    if (capacita <= 0) throw std::out_of_range("capacita");
  }

  bool TryGet(const K& k, V& out) {
    std::lock_guard g(m_);
    auto it = mappa_.find(k);
    if (it == mappa_.end()) {
      out = V{};
      return false;
    }
    // Relinks the node without copying it, so the iterator held in the map stays valid.
    lista_.splice(lista_.begin(), lista_, it->second);
    out = it->second->valore;
    return true;
  }

  bool Contiene(const K& k) const {
    std::lock_guard g(m_);
    return mappa_.count(k) > 0;
  }

  bool Aggiungi(const K& k, V v) {
    int64_t w = peso_(v);
    std::lock_guard g(m_);
    auto it = mappa_.find(k);
    if (it != mappa_.end()) {
      totale_ -= it->second->peso;
      lista_.erase(it->second);
      mappa_.erase(it);
    }
    if (w < 0) w = 0;
    // The entry under the same key is already gone here, so a refused value leaves no stale one
    // behind.
    if (w > capacita_) return false;
    lista_.push_front(Voce{k, std::move(v), w});
    mappa_.emplace(k, lista_.begin());
    totale_ += w;
    // With capacity 10 and weights 4 (oldest) and 5, adding 3 gives 12: the 4 goes, 8 remains. The
    // new entry fits alone, so it is never evicted here.
    while (totale_ > capacita_) {
      auto& ultima = lista_.back();
      totale_ -= ultima.peso;
      mappa_.erase(ultima.chiave);
      lista_.pop_back();
    }
    return true;
  }

  void Svuota() {
    std::lock_guard g(m_);
    mappa_.clear();
    lista_.clear();
    totale_ = 0;
  }

  int64_t Totale() const {
    std::lock_guard g(m_);
    return totale_;
  }

 private:
  struct Voce {
    K chiave;
    V valore;
    int64_t peso;
  };
  int64_t capacita_;
  Peso peso_;
  mutable std::mutex m_;
  std::list<Voce> lista_;
  std::unordered_map<K, typename std::list<Voce>::iterator, Hash, Eq> mappa_;
  int64_t totale_ = 0;
};

}  // namespace vel
