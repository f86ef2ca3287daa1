#include "core/VelFili.h"

#include <vector>

namespace vel {

void VelFili::Parallelo(size_t fili, const std::function<void()>& lavora) {
  std::vector<Affiancato> aiuti;
  if (fili > 1) aiuti.reserve(fili - 1);
  for (size_t i = 1; i < fili; ++i) {
    try {
      aiuti.emplace_back([&lavora] { lavora(); });
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  std::exception_ptr primo;
  try {
    lavora();
  } catch (...) {
    primo = std::current_exception();
  }
  for (auto& a : aiuti) {
    try {
      a.Attendi();
    } catch (...) {
      if (!primo) primo = std::current_exception();
    }
  }
  if (primo) std::rethrow_exception(primo);
}

}  // namespace vel
