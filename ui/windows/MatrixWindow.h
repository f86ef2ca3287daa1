#pragma once
// The Matrix accounts window: the shared chat account window with the Matrix fields (user id,
// password, homeserver) over the Matrix engine, which keeps a session token, never the password.
#include <memory>

#include "chat/matrix/VelMatrix.h"
#include "ui/windows/ChatAccountWindow.h"

namespace vel::ui {

class MatrixWindow : public ChatAccountWindow {
 public:
  MatrixWindow(std::shared_ptr<VelMatrix> matrix, VelWorker& worker, QWidget* proprietario = nullptr);
  static MatrixWindow* Apri(QWidget* proprietario, std::shared_ptr<VelMatrix> matrix, VelWorker& worker);
  // A room is "#alias:server" or "!id:server".
  static bool StanzaValida(const std::string& testo);

  QLineEdit* Utente() const { return utente_; }
  QLineEdit* Server() const { return server_; }

 protected:
  std::vector<std::pair<std::string, std::string>> Account() const override;
  bool MostraCampi(int indice) override;
  VelStatoIrc StatoDi(const std::string& id) const override;
  std::optional<std::vector<Unito>> UnitiDi(const std::string& id) const override;
  Salvataggio Prepara(const std::optional<std::string>& id, const std::optional<std::string>& password) const override;
  std::string NomeDi(const std::string& id) const override;
  Compito Togli(const std::string& id) const override;
  std::optional<std::string> Controlla(const std::string& testo, bool persona) const override;
  Compito Entra(const std::string& id, const std::string& testo, bool persona) const override;
  Compito Esci(const std::string& id, const std::string& valore) const override;

 private:
  std::optional<VelAccountMatrix> Trova(const std::string& id) const;
  std::shared_ptr<VelMatrix> matrix_;
  mutable std::vector<VelAccountMatrix> account_;  // the snapshot the account list shows
  QLineEdit* utente_ = nullptr;
  QLineEdit* server_ = nullptr;
};

}  // namespace vel::ui
