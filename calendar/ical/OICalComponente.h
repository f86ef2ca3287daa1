#pragma once
// One iCalendar component with its properties and child components in text order. Unknown content
// stays here and is written back unchanged. References into the lists stay valid until the list
// they live in grows or shrinks.
#include <initializer_list>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/ical/OICalProprieta.h"
#include "core/OTesto.h"

namespace vel {

struct OICalComponente {
  std::string Nome;  // upper case as read
  std::vector<OICalProprieta> Proprieta;
  std::vector<OICalComponente> Figli;

  OICalComponente() = default;
  explicit OICalComponente(std::string nome) : Nome(std::move(nome)) {}

  // Every name comparison below ignores case.
  const OICalProprieta* Prima(std::string_view nome) const;
  OICalProprieta* Prima(std::string_view nome);

  // Lazy sequences; the component must not change while one is walked.
  auto Tutte(std::string_view nome) const { return Proprieta | std::views::filter(ConNome<OICalProprieta>(nome)); }
  auto Tutte(std::string_view nome) { return Proprieta | std::views::filter(ConNome<OICalProprieta>(nome)); }
  auto FigliDi(std::string_view nome) const { return Figli | std::views::filter(ConNome<OICalComponente>(nome)); }
  auto FigliDi(std::string_view nome) { return Figli | std::views::filter(ConNome<OICalComponente>(nome)); }

  void TogliProprieta(std::string_view nome);
  // Both remove every property of that name and append one, named in upper case: so a rewritten
  // property moves to the end. The reference is valid until the property list changes.
  OICalProprieta& ImpostaTesto(std::string_view nome, std::string_view testo);  // value escaped
  OICalProprieta& Imposta(std::string_view nome, std::string_view valore,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> parametri = {});

  friend bool operator==(const OICalComponente&, const OICalComponente&) = default;

 private:
  template <class T>
  struct ConNome {
    std::string nome;
    explicit ConNome(std::string_view n) : nome(n) {}
    bool operator()(const T& x) const { return testo::UgualeIgnoraCase(x.Nome, nome); }
  };
};

}  // namespace vel
