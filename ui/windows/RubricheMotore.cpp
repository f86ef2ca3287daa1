/*
 * Adapts the engine's linked address books to the interface the windows call. Each call takes a
 * temporary strong hold on the engine, forwards its arguments and releases it; if the engine is
 * already gone, the call does nothing and returns an empty result.
 */
#include "ui/windows/RubricheMotore.h"

#include "engine/contatti/VelRubricheCollegate.h"

namespace vel::ui {

namespace {

class Motore final : public CollegaRubricaWindow::Motore {
 public:
  // A weak hold: the window never keeps an engine alive past its owner.
  explicit Motore(const std::shared_ptr<VelRubricheCollegate>& rubriche) : rubriche_(rubriche) {}
  std::optional<std::string> CollegaRubricaOAuthAsync(bool google, const std::string& indirizzo,
                                                      std::stop_token token) override {
    // The local hold keeps the engine alive until the call returns, even if its owner lets go
    // meanwhile.
    auto p = rubriche_.lock();
    if (!p) return std::nullopt;
    return p->CollegaRubricaOAuthAsync(google, indirizzo, token);
  }
  std::optional<std::string> CollegaCardDavAsync(const std::string& server, const std::string& utente,
                                                 const std::string& password, std::stop_token token) override {
    auto p = rubriche_.lock();
    if (!p) return std::nullopt;
    return p->CollegaCardDavAsync(server, utente, password, token);
  }
  // Copies each book into the window's own type, so the list stays valid after the engine goes. A
  // missing id or name becomes an empty string.
  std::vector<Rubrica> RubricheCollegate() override {
    std::vector<Rubrica> out;
    auto p = rubriche_.lock();
    if (!p) return out;
    for (const auto& r : p->Rubriche()) {
      Rubrica x;
      x.Id = r.Id.value_or("");
      x.Nome = r.Nome.value_or("");
      x.Contatti = r.Contatti;
      // Stays unset when the engine has no last synchronisation to give.
      if (r.UltimaSincronizzazione) x.UltimaSincronizzazione = r.UltimaSincronizzazione->Utc();
      x.Problema = r.Problema;
      out.push_back(std::move(x));
    }
    return out;
  }
  void SincronizzaRubricheAsync(bool attendi, std::stop_token token) override {
    if (auto p = rubriche_.lock()) p->SincronizzaRubricheAsync(attendi, token);
  }
  void ScollegaRubrica(const std::string& id) override {
    if (auto p = rubriche_.lock()) p->ScollegaRubrica(id);
  }

 private:
  std::weak_ptr<VelRubricheCollegate> rubriche_;
};

}  // namespace

std::shared_ptr<CollegaRubricaWindow::Motore> RubricheMotore(std::shared_ptr<VelRubricheCollegate> rubriche) {
  // No engine gives a null pointer, not an adapter that answers nothing, so callers can tell the
  // two apart.
  if (!rubriche) return nullptr;
  return std::make_shared<Motore>(rubriche);
}

}  // namespace vel::ui
