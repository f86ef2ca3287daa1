#include "calendar/ical/OICalComponente.h"

#include <algorithm>

#include "calendar/ical/OICal.h"

namespace vel {

const OICalProprieta* OICalComponente::Prima(std::string_view nome) const {
  for (auto& p : Proprieta)
    if (testo::UgualeIgnoraCase(p.Nome, nome)) return &p;
  return nullptr;
}

OICalProprieta* OICalComponente::Prima(std::string_view nome) {
  return const_cast<OICalProprieta*>(std::as_const(*this).Prima(nome));
}

void OICalComponente::TogliProprieta(std::string_view nome) {
  std::erase_if(Proprieta, [&](const OICalProprieta& p) { return testo::UgualeIgnoraCase(p.Nome, nome); });
}

OICalProprieta& OICalComponente::ImpostaTesto(std::string_view nome, std::string_view testo) {
  return Imposta(nome, OICal::ConEscape(testo));
}

OICalProprieta& OICalComponente::Imposta(
    std::string_view nome, std::string_view valore,
    std::initializer_list<std::pair<std::string_view, std::string_view>> parametri) {
  TogliProprieta(nome);
  auto& p = Proprieta.emplace_back(testo::Maiuscolo(nome), std::string(valore));
  for (auto& [n, v] : parametri) p.Parametri.Imposta(n, std::string(v));
  return p;
}

}  // namespace vel
