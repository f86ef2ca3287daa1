#include "ui/windows/RubricheMotore.h"

#include "engine/VelPosta.h"

namespace vel::ui {

namespace {

class Motore final : public CollegaRubricaWindow::Motore {
 public:
  explicit Motore(std::shared_ptr<VelPosta> posta) : posta_(std::move(posta)) {}
  std::optional<std::string> CollegaRubricaOAuthAsync(bool google, const std::string& indirizzo,
                                                      std::stop_token token) override {
    return posta_->CollegaRubricaOAuthAsync(google, indirizzo, token);
  }
  std::optional<std::string> CollegaCardDavAsync(const std::string& server, const std::string& utente,
                                                 const std::string& password, std::stop_token token) override {
    return posta_->CollegaCardDavAsync(server, utente, password, token);
  }
  std::vector<Rubrica> RubricheCollegate() override {
    std::vector<Rubrica> out;
    for (const auto& r : posta_->Rubriche()) {
      Rubrica x;
      x.Id = r.Id.value_or("");
      x.Nome = r.Nome.value_or("");
      x.Contatti = r.Contatti;
      if (r.UltimaSincronizzazione) x.UltimaSincronizzazione = r.UltimaSincronizzazione->Utc();
      x.Problema = r.Problema;
      out.push_back(std::move(x));
    }
    return out;
  }
  void SincronizzaRubricheAsync(bool attendi, std::stop_token token) override {
    posta_->SincronizzaRubricheAsync(attendi, token);
  }
  void ScollegaRubrica(const std::string& id) override { posta_->ScollegaRubrica(id); }

 private:
  std::shared_ptr<VelPosta> posta_;
};

}  // namespace

std::shared_ptr<CollegaRubricaWindow::Motore> RubricheMotore(std::shared_ptr<VelPosta> posta) {
  if (!posta) return nullptr;
  return std::make_shared<Motore>(std::move(posta));
}

}  // namespace vel::ui
