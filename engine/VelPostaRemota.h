#pragma once
// The server side of queued changes and folder operations on JMAP and Graph accounts: one
// interface, one executor per service, each holding only the account's client.
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/VelPosta.h"

namespace vel {

class VelPosta::IPostaRemota {
 public:
  virtual ~IPostaRemota() = default;
  virtual std::string Nome() const = 0;
  // Only the bits of `maschera` the service knows are sent.
  virtual void SegnaAsync(const std::string& id, OMailFlags maschera, bool imposta, std::stop_token token) = 0;
  // The message's id after the move.
  virtual std::string SpostaAsync(const std::string& id, const std::string& cartella, std::stop_token token) = 0;
  virtual void EliminaAsync(const std::string& id, std::stop_token token) = 0;
  // `attuali`: the message's labels in the archive now.
  virtual void EtichettaAsync(const std::string& id, const std::string& etichetta, bool aggiungi,
                              const std::vector<std::string>& attuali, std::stop_token token) = 0;
  virtual std::string CreaCartellaAsync(const std::optional<std::string>& padre, const std::string& nome,
                                        std::stop_token token) = 0;
  virtual void RinominaCartellaAsync(const std::string& id, const std::string& nome, std::stop_token token) = 0;
  virtual void EliminaCartellaAsync(const std::string& id, std::stop_token token) = 0;
  // The failure is the server's refusal of this very action: it cannot succeed and is dropped.
  virtual bool Scartata(const std::exception_ptr& errore) const = 0;
};

class VelPosta::GraphRemota : public IPostaRemota {
 public:
  explicit GraphRemota(OGraphPosta client) : client_(std::move(client)) {}
  std::string Nome() const override { return "Graph"; }
  void SegnaAsync(const std::string& id, OMailFlags maschera, bool imposta, std::stop_token token) override;
  std::string SpostaAsync(const std::string& id, const std::string& cartella, std::stop_token token) override;
  void EliminaAsync(const std::string& id, std::stop_token token) override;
  void EtichettaAsync(const std::string& id, const std::string& etichetta, bool aggiungi,
                      const std::vector<std::string>& attuali, std::stop_token token) override;
  std::string CreaCartellaAsync(const std::optional<std::string>& padre, const std::string& nome,
                                std::stop_token token) override;
  void RinominaCartellaAsync(const std::string& id, const std::string& nome, std::stop_token token) override;
  void EliminaCartellaAsync(const std::string& id, std::stop_token token) override;
  bool Scartata(const std::exception_ptr& errore) const override;

 private:
  OGraphPosta client_;
};

class VelPosta::JmapRemota : public IPostaRemota {
 public:
  explicit JmapRemota(std::unique_ptr<SessioneJmap> sessione) : sessione_(std::move(sessione)) {}
  OJmapClient& Client() { return sessione_->Client; }
  std::string Nome() const override { return "JMAP"; }
  void SegnaAsync(const std::string& id, OMailFlags maschera, bool imposta, std::stop_token token) override;
  std::string SpostaAsync(const std::string& id, const std::string& cartella, std::stop_token token) override;
  void EliminaAsync(const std::string& id, std::stop_token token) override;
  void EtichettaAsync(const std::string& id, const std::string& etichetta, bool aggiungi,
                      const std::vector<std::string>& attuali, std::stop_token token) override;
  std::string CreaCartellaAsync(const std::optional<std::string>& padre, const std::string& nome,
                                std::stop_token token) override;
  void RinominaCartellaAsync(const std::string& id, const std::string& nome, std::stop_token token) override;
  void EliminaCartellaAsync(const std::string& id, std::stop_token token) override;
  bool Scartata(const std::exception_ptr& errore) const override;

 private:
  std::unique_ptr<SessioneJmap> sessione_;
};

}  // namespace vel
