#include "core/OErrore.h"

#include <system_error>

#include "core/OAnnullamento.h"

namespace vel {

OGenereErrore GenereDi(const std::exception& e) noexcept {
  if (dynamic_cast<const OperazioneAnnullata*>(&e)) return OGenereErrore::Annullato;
  if (auto* a = dynamic_cast<const OErrore*>(&e)) return a->Genere();
  if (dynamic_cast<const std::system_error*>(&e)) return OGenereErrore::IO;
  return OGenereErrore::Imprevisto;
}

OGenereErrore GenereDi(const std::exception_ptr& e) noexcept {
  if (!e) return OGenereErrore::Imprevisto;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return GenereDi(x);
  } catch (...) {
    return OGenereErrore::Imprevisto;
  }
}

}  // namespace vel
