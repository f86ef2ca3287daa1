#pragma once
// The chat engines of the run, in registration order. Engines may start after a view that reads
// them was built, so registering raises an event. Safe from any thread.
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "chat/IVelFonteChat.h"
#include "core/VelEvento.h"

namespace vel {

class VelFontiChat {
 public:
  void Registra(std::shared_ptr<IVelFonteChat> fonte);
  // A snapshot, in registration order.
  std::vector<std::shared_ptr<IVelFonteChat>> Elenco() const;
  // The first source whose prefix begins the key; none for a key of the mail chat.
  std::shared_ptr<IVelFonteChat> FonteDi(std::string_view chiave) const;
  // Drops the sources one by one, in registration order.
  void Chiudi();
  // Raised after a source joined, on the registering thread.
  const VelEvento<>& Registrata() const { return registrata_; }

 private:
  mutable std::mutex m_;
  std::vector<std::shared_ptr<IVelFonteChat>> fonti_;
  VelEvento<> registrata_;
};

}  // namespace vel
