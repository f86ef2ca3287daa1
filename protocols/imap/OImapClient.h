#pragma once
// One IMAP connection to one server. Commands run one at a time (a one-slot lock), each bounded
// by TempoLimite counted from the last data received and by the caller's stop_token. Nothing
// secret ever reaches the trace callback.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "core/OTesto.h"
#include "core/records/OImapSicurezza.h"
#include "protocols/imap/OImapException.h"
#include "protocols/imap/OImapLettore.h"
#include "protocols/imap/OImapRecord.h"
#include "protocols/imap/OImapRisposta.h"
#include "protocols/net/OConnessione.h"
#include "protocols/net/ONetException.h"
#include "protocols/net/OTraccia.h"

namespace vel {

enum class OImapFineIdle : int { Novita = 0, Scaduto = 1, Annullato = 2 };

namespace imap {
// The kind of a refusal (a command or sign-in not answered OK): for now when the response code
// says UNAVAILABLE or INUSE, Protocollo for BAD, else Accesso for a sign-in and Permanente.
OGenereErrore GenereRifiuto(OImapStato stato, const std::optional<std::string>& codice, bool accesso);
}  // namespace imap

class OImapClient {
 public:
  // Command parts besides texts (sent after one blank) and byte arrays (sent as literals).
  struct OImapMascherato {  // sends nothing; its Testo is traced in place of the whole command
    std::string Testo;
    bool operator==(const OImapMascherato&) const = default;
  };
  struct OImapDopoContinuazione {  // sent alone after the server's "+", never traced
    std::string Testo;
    bool operator==(const OImapDopoContinuazione&) const = default;
  };
  using Parte = std::variant<std::string, std::vector<uint8_t>, OImapMascherato, OImapDopoContinuazione>;

  struct OImapEsito {
    OImapStato Stato = OImapStato::Nessuno;  // Ok, No or Bad once the command has ended
    std::string Testo;
    std::optional<std::string> Codice;
    std::vector<OImapRisposta> Risposte;
  };

  using OCapacita = std::set<std::string, testo::MinoreIgnoraCase>;

  OImapClient();
  ~OImapClient();
  OImapClient(const OImapClient&) = delete;
  OImapClient& operator=(const OImapClient&) = delete;

  // Settings, set by the owner before connecting.
  std::chrono::milliseconds TempoLimite{60000};
  net::OConvalida ConvalidaCertificato;
  net::ORegistro Registro;

  // Connection and command engine.
  void ConnettiAsync(const std::string& host, uint16_t porta, OImapSicurezza sicurezza, std::stop_token token);
  void CapabilityAsync(std::stop_token token);
  void LeggiCapacita(const OImapRisposta& risposta);
  // Upgrades the open connection to TLS for `host` under the certificate rule (Convalida).
  void TlsAsync(const std::string& host, const net::OLimite& limite);
  OImapEsito InviaAsync(const std::vector<Parte>& parti, std::stop_token token);
  OImapEsito ComandoAsync(std::stop_token token, const std::vector<Parte>& parti);
  static OImapEsito Esito(const OImapRisposta& risposta, const std::string& tag);
  static Parte Quota(std::string_view testo);
  bool Convalida(const net::OCertificato& certificato, const std::vector<net::OCertificato>& catena,
                 unsigned errori) const;
  void Chiudi();
  void Dispose() { Chiudi(); }
  bool Connesso() const;

  const OCapacita& Capacita() const { return capacita_; }
  bool Gmail() const { return capacita_.count("X-GM-EXT-1") > 0; }
  bool CondStore() const { return capacita_.count("CONDSTORE") > 0 || capacita_.count("QRESYNC") > 0; }
  const std::set<std::string>& EventiIdle() const { return eventiIdle_; }
  static const OCapacita& ParoleDiSistema();

  // Sign-in and logout.
  void LoginAsync(const std::string& utente, const std::string& password, std::stop_token token);
  void AutenticaXOAuth2Async(const std::string& utente, const std::string& tokenAccesso, std::stop_token token);
  void DopoAutenticazione(const OImapEsito& esito, std::stop_token token);
  void LogoutAsync(std::stop_token token);

  // IDLE.
  OImapFineIdle IdleAsync(std::chrono::milliseconds durata, std::stop_token token);
  static std::optional<std::string> EventoIdle(const OImapRisposta& risposta);

  // Folders.
  std::vector<OImapCartella> ElencaAsync(std::stop_token token);
  OImapStatoCartella SelezionaAsync(const std::string& nome, bool solaLettura, std::stop_token token);
  std::map<std::string, OImapStatoCartella> StatoCartelleAsync(const std::vector<std::string>& nomi,
                                                               std::stop_token token);
  OImapEsito CreaCartellaAsync(const std::string& nome, std::stop_token token);
  OImapEsito RinominaCartellaAsync(const std::string& vecchio, const std::string& nuovo, std::stop_token token);
  OImapEsito EliminaCartellaAsync(const std::string& nome, std::stop_token token);
  const std::optional<OImapStatoCartella>& Selezionata() const { return selezionata_; }
  static OImapStatoCartella LeggiStatus(const std::string& nome, const std::vector<OImapToken>& elementi);
  static bool StessaCartella(std::string_view a, std::string_view b);
  static std::string QuotaAscii(std::string_view testo);

  // Messages of the open folder, by uid.
  std::vector<uint32_t> CercaUidAsync(const std::string& criteri, std::stop_token token);
  std::vector<OImapMessaggio> ScaricaAsync(const std::vector<uint32_t>& uid, bool interi, std::stop_token token);
  // ScaricaAsync of one uid set after another, with up to `inVolo` fetches sent ahead of their
  // answers so the server starts on the next set while this side reads and hands over the one
  // before. `consegna` gets each set's messages in the order asked, once its command has ended OK;
  // a refusal, or a `consegna` that throws, stops the sending and is raised once the answers still
  // due are read, so the connection stays in step.
  void ScaricaInFilaAsync(const std::vector<std::vector<uint32_t>>& insiemi, bool interi, size_t inVolo,
                          const std::function<void(size_t, std::vector<OImapMessaggio>&)>& consegna,
                          std::stop_token token);
  std::map<uint32_t, OImapStatoMessaggio> StatoMessaggiAsync(const std::string& insieme, uint64_t modSeq,
                                                             std::stop_token token);
  void ImpostaFlagAsync(const std::vector<uint32_t>& uid, OMailFlags flag, bool aggiungi, std::stop_token token);
  void ImpostaEtichettaAsync(const std::vector<uint32_t>& uid, const std::string& parola, bool aggiungi,
                             std::stop_token token);
  void ImpostaEtichettaGmailAsync(const std::vector<uint32_t>& uid, const std::string& etichetta, bool aggiungi,
                                  std::stop_token token);
  std::map<uint32_t, uint32_t> SpostaAsync(const std::vector<uint32_t>& uid, const std::string& destinazione,
                                           std::stop_token token);
  void CancellaDefinitivoAsync(const std::vector<uint32_t>& uid, std::stop_token token);
  uint32_t AggiungiMessaggioAsync(const std::string& cartella, const std::vector<uint8_t>& messaggio, OMailFlags flag,
                                  std::stop_token token);

  static std::string InsiemeUid(const std::vector<uint32_t>& uid);
  static std::vector<uint32_t> EspandiInsieme(std::string_view insieme);
  static std::map<uint32_t, uint32_t> CopyUid(const OImapEsito& esito);
  static OMailFlags Flag(const std::vector<std::string>& flag);
  static std::vector<std::string> FlagImap(OMailFlags flag);
  static std::vector<std::string> Etichette(const std::vector<std::string>& flag);
  static std::vector<std::string> EtichetteGmail(const std::vector<OImapToken>& token);
  static bool ParolaChiaveValida(std::string_view parola);
  static std::vector<std::string> Testi(const std::vector<OImapToken>& token);
  // The message a FETCH answer carries (its body moved out of the answer); false for other answers.
  static bool MessaggioFetch(OImapRisposta& risposta, OImapMessaggio& m);
  static bool ConfrontaUid(const OImapMessaggio& a, const OImapMessaggio& b) { return a.Uid < b.Uid; }

  // Inner steps, public for the owner's special cases and for tests.
  void ScriviRigaAsync(const std::string& testo, const net::OLimite& limite, bool traccia);
  OImapRisposta LeggiRispostaAsync(const net::OLimite& limite);
  net::OLimite Limite(std::stop_token token) const;
  // Closes the connection and returns the time-out error for the caller to raise.
  ONetTempoScaduto Scaduto();

 private:
  class Blocco;
  void Cornice(std::stop_token token, const std::function<void(net::OLimite&)>& corpo);
  std::string NuovoTag();
  OImapEsito Invia(const std::vector<Parte>& parti, net::OLimite& limite, const std::string& tag);

  std::unique_ptr<net::OConnessione> connessione_;
  std::unique_ptr<OImapLettore> lettore_;
  std::mutex bloccoMutex_;
  std::condition_variable_any bloccoCv_;
  bool occupato_ = false;
  uint32_t contatore_ = 0;
  OCapacita capacita_;
  std::set<std::string> eventiIdle_;
  std::optional<OImapStatoCartella> selezionata_;
};

}  // namespace vel
