#pragma once
// The secret store: one protected file per key in a folder ("segreti" of the configuration
// folder). Records keep only the key; the secret text never reaches a JSON file or the log.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

class IVelSegreti {
 public:
  virtual ~IVelSegreti() = default;
  // Replaces any previous secret under the key.
  virtual void Salva(std::string_view chiave, std::string_view testo) = 0;
  // None when there is no secret under the key or it cannot be opened here.
  virtual std::optional<std::string> Leggi(std::string_view chiave) = 0;
  virtual void Elimina(std::string_view chiave) = 0;
};

// Over the user's data protection (OProtezioneDati), with a fixed entropy.
class VelSegretiDpapi : public IVelSegreti {
 public:
  explicit VelSegretiDpapi(std::filesystem::path cartella) : cartella_(std::move(cartella)) {}
  void Salva(std::string_view chiave, std::string_view testo) override;
  std::optional<std::string> Leggi(std::string_view chiave) override;
  void Elimina(std::string_view chiave) override;
  const std::filesystem::path& Cartella() const { return cartella_; }

  static constexpr std::string_view kEntropia = "Velmaris/segreti/1";

 private:
  std::filesystem::path cartella_;
};

struct VelSegreti {
  static std::unique_ptr<IVelSegreti> PerSistema(const std::filesystem::path& cartella);
  // key + ".bin"; std::invalid_argument "chiave non valida: " + key for any character outside
  // A-Z, a-z, 0-9, "-" and "_" (and for the empty key).
  static std::string NomeFile(std::string_view chiave);
};

}  // namespace vel
