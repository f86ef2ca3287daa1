#pragma once
// The one event type: Iscrivi hands back a VelIscrizione that unsubscribes when it goes;
// Solleva runs the handlers on the raising thread, over the list as it was when the raise began
// (subscribing or leaving from a handler never disturbs a raise under way). Once Annulla has
// returned, its handler is not running and never runs again, unless Annulla was called from
// inside that very handler. A handler that throws ends the raise and the exception reaches the
// raiser (SollevaTutti hands it to a callback instead and goes on). Copying an owner copies no
// subscribers: a copied event starts empty.
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vel {

namespace detail {
struct VoceEvento {
  std::recursive_mutex m;  // held while the handler runs; recursive so it may leave from inside
  bool attiva = true;
};
}  // namespace detail

class VelIscrizione {
 public:
  VelIscrizione() = default;
  VelIscrizione(std::shared_ptr<detail::VoceEvento> voce, std::function<void()> rimuovi)
      : voce_(std::move(voce)), rimuovi_(std::move(rimuovi)) {}
  VelIscrizione(VelIscrizione&& o) noexcept : voce_(std::move(o.voce_)), rimuovi_(std::move(o.rimuovi_)) {}
  VelIscrizione& operator=(VelIscrizione&& o) noexcept {
    if (this != &o) {
      Annulla();
      voce_ = std::move(o.voce_);
      rimuovi_ = std::move(o.rimuovi_);
    }
    return *this;
  }
  VelIscrizione(const VelIscrizione&) = delete;
  VelIscrizione& operator=(const VelIscrizione&) = delete;
  ~VelIscrizione() { Annulla(); }

  bool Attiva() const { return voce_ != nullptr; }
  void Annulla() noexcept {
    if (!voce_) return;
    {
      std::lock_guard lk(voce_->m);
      voce_->attiva = false;
    }
    if (rimuovi_) rimuovi_();
    voce_.reset();
    rimuovi_ = nullptr;
  }

 private:
  std::shared_ptr<detail::VoceEvento> voce_;
  std::function<void()> rimuovi_;
};

template <typename... A>
class VelEvento {
 public:
  using Gestore = std::function<void(const A&...)>;

  VelEvento() = default;
  VelEvento(const VelEvento&) : VelEvento() {}
  VelEvento& operator=(const VelEvento&) { return *this; }

  // Safe from any thread. An empty handler gives an inactive subscription.
  [[nodiscard]] VelIscrizione Iscrivi(Gestore g) const {
    if (!g) return {};
    auto v = std::make_shared<Voce>();
    v->g = std::move(g);
    {
      std::lock_guard lk(s_->m);
      auto nuova = std::make_shared<Lista>(*s_->lista);
      nuova->push_back(v);
      s_->lista = std::move(nuova);
    }
    std::weak_ptr<Stato> debole = s_;
    detail::VoceEvento* chiave = v.get();
    return VelIscrizione(std::move(v), [debole, chiave] {
      auto s = debole.lock();
      if (!s) return;
      std::lock_guard lk(s->m);
      auto nuova = std::make_shared<Lista>(*s->lista);
      std::erase_if(*nuova, [&](const std::shared_ptr<Voce>& x) { return x.get() == chiave; });
      s->lista = std::move(nuova);
    });
  }

  void Solleva(const A&... a) const {
    const auto lista = Istantanea();  // held for the whole raise
    for (const auto& v : *lista) {
      std::lock_guard lk(v->m);
      if (v->attiva) v->g(a...);
    }
  }
  // Every handler runs: one that throws is handed to `suErrore` and the raise goes on. For
  // raisers, such as a listener thread, that no failure of a subscriber may stop.
  void SollevaTutti(const std::function<void(std::exception_ptr)>& suErrore, const A&... a) const {
    const auto lista = Istantanea();
    for (const auto& v : *lista) {
      try {
        std::lock_guard lk(v->m);
        if (v->attiva) v->g(a...);
      } catch (...) {
        suErrore(std::current_exception());
      }
    }
  }

  size_t Iscritti() const {
    std::lock_guard lk(s_->m);
    return s_->lista->size();
  }

 private:
  struct Voce : detail::VoceEvento {
    Gestore g;
  };
  using Lista = std::vector<std::shared_ptr<Voce>>;
  struct Stato {
    std::mutex m;
    std::shared_ptr<const Lista> lista = std::make_shared<const Lista>();
  };
  std::shared_ptr<const Lista> Istantanea() const {
    std::lock_guard lk(s_->m);
    return s_->lista;
  }
  std::shared_ptr<Stato> s_ = std::make_shared<Stato>();
};

}  // namespace vel
