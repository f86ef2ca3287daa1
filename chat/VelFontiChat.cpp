#include "chat/VelFontiChat.h"

namespace vel {

void VelFontiChat::Registra(std::shared_ptr<IVelFonteChat> fonte) {
  if (!fonte) return;
  {
    std::lock_guard lk(m_);
    fonti_.push_back(std::move(fonte));
  }
  registrata_.Solleva();
}

std::vector<std::shared_ptr<IVelFonteChat>> VelFontiChat::Elenco() const {
  std::lock_guard lk(m_);
  return fonti_;
}

std::shared_ptr<IVelFonteChat> VelFontiChat::FonteDi(std::string_view chiave) const {
  std::lock_guard lk(m_);
  for (const auto& f : fonti_)
    if (chiave.starts_with(f->Prefisso())) return f;
  return nullptr;
}

void VelFontiChat::Chiudi() {
  std::vector<std::shared_ptr<IVelFonteChat>> fonti;
  {
    std::lock_guard lk(m_);
    fonti.swap(fonti_);
  }
  for (auto& f : fonti) f.reset();
}

}  // namespace vel
