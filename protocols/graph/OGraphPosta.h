#pragma once
// The mail operations on a Microsoft Graph mailbox: address, folder tree, change feed, raw
// messages, marking, moving, deleting, drafts and sending from MIME. No state of its own: the
// caller keeps the delta links. Every id given out and accepted is an immutable id.
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/graph/OGraphCartella.h"
#include "protocols/graph/OGraphDeltaPosta.h"
#include "protocols/graph/OGraphHttp.h"
#include "protocols/graph/OGraphMessaggio.h"

namespace vel {

class OGraphPosta {
 public:
  explicit OGraphPosta(const net::OClienteHttp& http) : http_(http) {}

  std::string Base = "https://graph.microsoft.com/v1.0";
  OGraphHttp::FornitoreToken Token;
  OGraphHttp::Pausa Pausa;  // the wait before a retry; none: a real one

  // The user's address: "mail", else "userPrincipalName", else empty.
  std::string IndirizzoAsync(std::stop_token token = {}) const;
  // The whole tree, top level first, then children breadth first; each folder once.
  std::vector<OGraphCartella> CartelleAsync(std::stop_token token = {}) const;
  OGraphCartella CreaCartellaAsync(const std::optional<std::string>& idPadre, const std::string& nome,
                                   std::stop_token token = {}) const;
  void RinominaCartellaAsync(const std::string& id, const std::string& nome, std::stop_token token = {}) const;
  void EliminaCartellaAsync(const std::string& id, std::stop_token token = {}) const;
  // From the stored delta link, or from the start without one.
  OGraphDeltaPosta DeltaAsync(const std::string& idCartella, const std::optional<std::string>& link,
                              std::stop_token token = {}) const;
  std::string MimeAsync(const std::string& id, std::stop_token token = {}) const;
  void SegnaAsync(const std::string& id, std::optional<bool> letto, std::optional<bool> contrassegnato,
                  std::stop_token token = {}) const;
  void CategorieAsync(const std::string& id, const std::vector<std::string>& categorie,
                      std::stop_token token = {}) const;
  // The message's id after the move.
  std::string SpostaAsync(const std::string& id, const std::string& idCartella, std::stop_token token = {}) const;
  // Permanent deletion; a message already gone counts as deleted.
  void EliminaAsync(const std::string& id, std::stop_token token = {}) const;
  std::string CreaBozzaAsync(std::string_view mime, std::stop_token token = {}) const;
  // Refused with 413 before sending above 3,145,728 bytes of MIME.
  void InviaAsync(std::string_view mime, std::stop_token token = {}) const;

  static bool Letto(const OGraphHttp::Json_t& elemento);
  static bool Contrassegnato(const OGraphHttp::Json_t& elemento);

  static constexpr size_t kMassimoBase64 = 4194304;

 private:
  OGraphHttp Http() const { return OGraphHttp(http_, Base, Token, Pausa); }

  const net::OClienteHttp& http_;
};

}  // namespace vel
