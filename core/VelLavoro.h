#pragma once
// A move-only `void()` callable: work handed from one thread to another (jobs, posted callbacks,
// continuations) may own what it captures (a promise, a buffer, a socket), which std::function,
// needing copies, cannot hold.
#include <memory>
#include <type_traits>
#include <utility>

namespace vel {

class VelLavoro {
 public:
  VelLavoro() = default;
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, VelLavoro> &&
                                                    std::is_invocable_v<std::decay_t<F>&>>>
  VelLavoro(F&& f)
      : p_(std::make_unique<Modello<std::decay_t<F>>>(std::forward<F>(f))) {}  // NOLINT: implicit on purpose
  VelLavoro(VelLavoro&&) noexcept = default;
  VelLavoro& operator=(VelLavoro&&) noexcept = default;
  VelLavoro(const VelLavoro&) = delete;
  VelLavoro& operator=(const VelLavoro&) = delete;

  explicit operator bool() const { return p_ != nullptr; }
  void operator()() { p_->Chiama(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void Chiama() = 0;
  };
  template <typename F>
  struct Modello final : Base {
    explicit Modello(F&& f) : f(std::move(f)) {}
    explicit Modello(const F& f) : f(f) {}
    void Chiama() override { f(); }
    F f;
  };
  std::unique_ptr<Base> p_;
};

}  // namespace vel
