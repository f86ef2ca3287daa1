#pragma once
// The Teams chat engine: the work or school accounts of "teams.json", signed in through the
// browser; each active account polled every 15 s (sooner when woken), new messages filed in the
// history, the chats offered to the chat view under "teams|". Refresh tokens live in the secret
// store only, access tokens in memory only; what each chat has shown lies in "<Id>.stato".
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "chat/IVelFonteChat.h"
#include "chat/VelChiaveChat.h"
#include "chat/VelCronologiaChat.h"
#include "chat/VelStatoIrc.h"
#include "chat/teams/OGraphTeams.h"
#include "core/records/VelServerIrc.h"
#include "platform/VelSegreti.h"
#include "protocols/oauth2/OOAuth2Fornitore.h"

namespace vel {

class VelTeams : public IVelFonteChat {
 public:
  // What the engine remembers of one chat.
  struct StatoChat {
    std::string Nome;
    bool Gruppo = false;
    ODataOra Ultimo{0, ODataOraTipo::Utc};     // the newest message filed
    std::optional<ODataOraOffset> Aggiornata;  // the chat's change time at the last read; memory only
  };
  using Stati = std::map<std::string, StatoChat>;

  static constexpr int kChatPerGiro = 50;
  static constexpr int kMessaggiPerChat = 20;
  static constexpr std::chrono::minutes kMarginaToken{5};

  // `fornitore`: the Microsoft registration (none: signing in is not offered); the engine asks it
  // for the chat scopes.
  VelTeams(std::filesystem::path cartella, std::shared_ptr<IVelSegreti> segreti,
           std::optional<oauth2::OOAuth2Fornitore> fornitore);
  ~VelTeams() override;

  // All Teams traffic of the program (Graph and the token endpoint): 60 s per request.
  net::OClienteHttp Http;
  std::string BaseGraph = "https://graph.microsoft.com/v1.0";
  OGraphHttp::Pausa Pausa;                                  // Graph's retry waits; none: real
  std::function<bool(const std::string& url)> ApriBrowser;  // none: the system browser
  // The wait after a good poll; after failures it doubles up to the longest.
  std::chrono::milliseconds Intervallo{15000};
  std::chrono::milliseconds IntervalloMassimo{300000};

  const std::optional<oauth2::OOAuth2Fornitore>& Fornitore() const { return fornitore_; }
  std::vector<VelAccountTeams> Account() const;
  std::optional<VelAccountTeams> DaId(const std::string& id) const;
  VelStatoIrc Stato(const std::string& id) const;
  void AvviaTutti();
  void Avvia(const VelAccountTeams& a);
  void Ferma(const std::string& id);
  // Stops every loop and waits for them.
  void Dispose();

  // None on success, else the sentence to show.
  std::optional<std::string> AccediAsync(const std::string& indirizzo, std::stop_token token);
  void TogliAccount(const std::string& id);
  std::optional<std::string> ScriviAPersonaAsync(const std::string& id, const std::string& indirizzo,
                                                 std::stop_token token);
  std::optional<std::string> ScriviAsync(const std::string& id, const std::string& chat, const std::string& testo,
                                         std::stop_token token);
  // Makes the account's loop poll now; one pending wake-up at most.
  void Sveglia(const std::string& id);
  // One poll of the account's chats.
  void ControllaAsync(const VelAccountTeams& a, std::stop_token token);
  // A current access token: the cached one, else one refresh per account at a time.
  std::string TokenAsync(const VelAccountTeams& a, std::stop_token token);
  OGraphTeams Graph(const VelAccountTeams& a);
  std::string Spiega(const std::exception& e) const;
  static std::string Nome(const OTeamsChat& chat, const VelAccountTeams& a);
  // The wait after a poll: the interval after a good one and after the first failure in a row,
  // then doubling up to the longest.
  static std::chrono::milliseconds ProssimaAttesa(int falliti, std::chrono::milliseconds intervallo,
                                                  std::chrono::milliseconds massimo);

  std::filesystem::path FileStato(const std::string& id) const { return cartella_ / (id + ".stato"); }
  // A copy of the account's chat table (read from its file on first use).
  Stati StatiDi(const std::string& id);
  static std::optional<VelChiaveChat> DaChiave(std::string_view chiave) {
    return VelChiaveChat::Dividi("teams|", chiave);
  }

  const std::string& Prefisso() const override { return prefisso_; }
  std::vector<VelChat> ComeChat() const override;
  std::vector<VelMessaggioChat> Messaggi(std::string_view chiave) const override;
  void SegnaLetta(std::string_view chiave) override;
  std::optional<std::string> ScriviAsync(std::string_view chiave, std::string_view testo,
                                         std::stop_token token) override;
  VelCronologiaChat& Cronologia() { return cronologia_; }

 private:
  struct Token {
    std::string Accesso;
    ODataOraOffset Scadenza;
  };
  struct Collegamento {
    std::stop_source stop;
    bool sveglia = false;  // under the engine lock
    std::condition_variable_any cv;
    VelStatoIrc stato;  // under the engine lock
    std::jthread filo;
  };

  void Giro(std::shared_ptr<Collegamento> c, VelAccountTeams a);
  Stati& Tabella(const std::string& id);   // under m_
  void SalvaStati(const std::string& id);  // takes m_
  void Scrivi();                           // under m_
  void Avvisa() const;
  // Forgets what the engine holds of an account but its history: loop, tokens, chat table, files.
  void Dimentica(const std::string& id);
  static void Ferma(std::vector<std::shared_ptr<Collegamento>> collegamenti);

  const std::string prefisso_ = "teams|";
  std::filesystem::path cartella_;
  std::shared_ptr<IVelSegreti> segreti_;
  std::optional<oauth2::OOAuth2Fornitore> fornitore_;
  VelCronologiaChat cronologia_;
  mutable std::mutex m_;
  std::vector<VelAccountTeams> account_;
  std::map<std::string, std::shared_ptr<Collegamento>> collegamenti_;
  std::map<std::string, Token> token_;
  std::map<std::string, std::shared_ptr<std::mutex>> rinnovi_;  // one refresh per account at a time
  std::set<std::string> rifiutati_;                             // accounts whose refresh the endpoint refused
  std::map<std::string, Stati> stati_;
};

}  // namespace vel
