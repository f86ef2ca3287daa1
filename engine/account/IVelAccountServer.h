#pragma once
// What an account does against its server, one implementation per protocol (VelProtocolli makes
// them and picks the one of an account): the download, the check of the settings, the queued
// changes, drafts and folders on the server, and sending where the service sends by itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/VelAccount.h"

namespace vel {

class IVelAccountServer {
 public:
  // The drafts folder a draft is stored in: the archive's own (the server has none), and the
  // folder's name on the server when it has one.
  struct CartellaBozze {
    bool SoloLocale = false;
    std::optional<std::string> NomeServer;
  };
  // The server's side of a folder rename: none, or the reason; on success what follows the
  // archive's rename under the engine lock (the new key), and whether a cycle then shows it.
  struct Rinomina {
    std::optional<std::string> Problema;
    std::function<void(const std::string& nuova)> InLocale;
    bool Giro = false;
  };

  virtual ~IVelAccountServer() = default;

  // The account brought up to date; `cartella`: only that folder, where the server is read by folder.
  // Failures of the link, the server or the sign-in become the account's problem.
  virtual void SincronizzaAsync(const VelAccount& account, const std::string& segreto,
                                const std::optional<std::string>& cartella, std::stop_token token) = 0;
  // The settings tried on the server: none, or the sentence to show.
  virtual std::optional<std::string> VerificaAsync(const VelAccount& account, const std::string& segreto,
                                                   std::stop_token token) = 0;
  // The queued changes carried to the server outside a cycle; a server out of reach leaves them queued.
  virtual void MandaAzioniAsync(const VelAccount& account, const std::string& segreto, std::stop_token token) = 0;
  // A draft stored on the server: its uid there, 0 when it stays only local.
  virtual uint32_t BozzaAsync(const VelAccount& account, const std::string& segreto, std::string_view byte,
                              const CartellaBozze& bozze, std::stop_token token) = 0;
  // The copy of a sent message filed in the server's Sent folder `nomeServer`: its uid, 0 when none.
  virtual uint32_t CopiaInviataAsync(const VelAccount& account, const std::string& segreto,
                                     const std::string& nomeServer, const std::string& byte,
                                     const std::optional<std::string>& messageId, std::stop_token token) = 0;

  // The service sends by itself (no SMTP) and files the sent copy.
  virtual bool SpedisceDaSe() const = 0;
  // Failures come as the send path reads them: OSmtpException 554 or 535, else a network error.
  virtual void SpedisciAsync(const VelAccount& account, const std::string& segreto, const std::string& mittente,
                             const std::vector<std::string>& destinatari, std::string_view byte,
                             std::stop_token token) = 0;

  // ---- folders ----
  // False when the account's folders live only in the archive.
  virtual bool CartelleSulServer() const = 0;
  // Create under `padre`, rename, delete on the server; none, or the reason.
  virtual std::optional<std::string> CreaCartellaAsync(const VelAccount& account, const std::string& padre,
                                                       const std::string& nome, std::stop_token token) = 0;
  virtual Rinomina RinominaCartellaAsync(const VelAccount& account, const std::string& chiave, const std::string& nome,
                                         std::stop_token token) = 0;
  virtual std::optional<std::string> EliminaCartellaAsync(const VelAccount& account, const std::string& chiave,
                                                          std::stop_token token) = 0;

  // ---- what the protocol can do ----
  // A listener waits on the INBOX (IDLE) between cycles.
  virtual bool AscoltaIdle() const = 0;
  // The blind copies go in the message sent too: the service takes its recipients from it.
  virtual bool CcnNelMessaggio() const = 0;
  // The Microsoft sign-in asks for the permissions of Microsoft Graph.
  virtual bool AccessoGraph() const = 0;
  // Without a Trash on the server, the archive's own takes the deleted mail.
  virtual bool CestinoInLocale() const = 0;
  // The server named in the account's messages.
  virtual std::string Server(const VelAccount& account) const = 0;
  // The prefix of the account's uid and folder map files.
  virtual std::string PrefissoMappe() const = 0;
};

// Picks an account's back-end; the parts built before the back-ends reach them through this.
class IVelScegliServer {
 public:
  virtual ~IVelScegliServer() = default;
  // None for a protocol this program does not know.
  virtual IVelAccountServer* Di(const VelAccount& account) = 0;
};

}  // namespace vel
