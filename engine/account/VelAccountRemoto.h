#pragma once
// What the JMAP and Graph back-ends share: the queued changes and the folder operations carried
// out by the service's executor of queued changes, and a service that sends by itself and files
// the sent copy.
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/records/VelAccount.h"
#include "engine/account/IVelAccountServer.h"
#include "engine/account/VelAzioniRemote.h"

namespace vel {

class VelAccountRemoto : public IVelAccountServer {
 public:
  explicit VelAccountRemoto(VelAzioniRemote& azioni) : azioni_(azioni) {}

  // The executor of queued changes, signed in to the account.
  virtual std::unique_ptr<VelAzioniRemote::IPostaRemota> RemotaAsync(const VelAccount& account,
                                                                     const std::string& segreto,
                                                                     std::stop_token token) = 0;

  void MandaAzioniAsync(const VelAccount& account, const std::string& segreto, std::stop_token token) override;
  // The service files the sent copy itself.
  uint32_t CopiaInviataAsync(const VelAccount&, const std::string&, const std::string&, const std::string&,
                             const std::optional<std::string>&, std::stop_token) override {
    return 0;
  }
  bool SpedisceDaSe() const override { return true; }
  bool CartelleSulServer() const override { return true; }
  std::optional<std::string> CreaCartellaAsync(const VelAccount& account, const std::string& padre,
                                               const std::string& nome, std::stop_token token) override;
  Rinomina RinominaCartellaAsync(const VelAccount& account, const std::string& chiave, const std::string& nome,
                                 std::stop_token token) override;
  std::optional<std::string> EliminaCartellaAsync(const VelAccount& account, const std::string& chiave,
                                                  std::stop_token token) override;
  bool AscoltaIdle() const override { return false; }
  bool CestinoInLocale() const override { return false; }

 protected:
  VelAzioniRemote& azioni_;

 private:
  VelAzioniRemote::FaiRemota Fai(const VelAccount& account);
};

}  // namespace vel
