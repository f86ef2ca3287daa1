#pragma once
// The JMAP client of one mail account: session discovery and sign-in, method calls, blob download
// and upload, and the readers of answers that the mail operations share. It speaks through the
// caller's HTTP client (its time-out, redirects and certificate checks) and keeps no trace.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocols/jmap/OJmapCasella.h"
#include "protocols/jmap/OJmapEmail.h"
#include "protocols/jmap/OJmapException.h"
#include "protocols/jmap/OJmapModifiche.h"
#include "protocols/jmap/OJmapPagina.h"
#include "protocols/net/OClienteHttp.h"

namespace vel {

// An Authorization value: scheme ("Basic", "Bearer") and parameter.
struct OJmapAutorizzazione {
  std::string Schema;
  std::string Parametro;
  std::string Valore() const { return Schema + " " + Parametro; }
  bool operator==(const OJmapAutorizzazione&) const = default;
};

class OJmapClient {
 public:
  struct OJmapIdentita {
    std::string Id;
    std::string Email;  // empty when the server gave none
  };

  explicit OJmapClient(const net::OClienteHttp& http) : Http(http) {}

  const net::OClienteHttp& Http;
  std::optional<OJmapAutorizzazione> Autorizzazione;  // the value the session request accepted
  std::string UrlApi;
  std::string UrlDownload;  // template with {accountId}, {blobId}, {name}, {type}
  std::string UrlUpload;    // template with {accountId}
  std::vector<OJmapIdentita> Identita;
  std::string IdAccount;
  int32_t Pagina = 500;     // emails per page and per batch
  bool PuoInviare = false;  // the session offers submission

  // The session address of a configured server: an http(s) URL as it stands, else the
  // well-known address over https.
  static std::string UrlSessione(std::string_view server);

  // Reads the session with Basic, then with Bearer when Basic is refused with 401 or 403; then
  // the identities when the server offers submission.
  void ConnettiAsync(const std::string& server, const std::string& utente, const std::string& segreto,
                     std::stop_token token = {});
  void LeggiSessione(std::string_view corpo, const std::string& urlSessione);
  // A URL of the session made absolute against the session address.
  static std::string Assoluto(std::string_view urlSessione, std::string_view url);
  void IdentitaAsync(std::stop_token token = {});

  std::string GetAsync(const std::string& url, const std::optional<OJmapAutorizzazione>& autorizzazione = std::nullopt,
                       std::stop_token token = {});
  // Sends the request with the given authorization (else the client's) and returns the body of a
  // 2xx answer; any other status raises with the status. Credentials go only to https addresses
  // or to the session's own origin: anything else is refused before it is sent.
  std::string InviaRichiestaAsync(net::ORichiestaHttp richiesta,
                                  const std::optional<OJmapAutorizzazione>& autorizzazione = std::nullopt,
                                  std::stop_token token = {});
  std::string ScaricaAsync(const std::string& idBlob, std::stop_token token = {});
  std::string CaricaAsync(std::string_view messaggio, std::stop_token token = {});
  // Posts the calls; an error response to any of them raises with its type.
  nlohmann::ordered_json ChiamaAsync(nlohmann::ordered_json chiamate,
                                     const std::optional<std::string>& capacita = std::nullopt,
                                     std::stop_token token = {});
  // The same for the listing, changes and summary pages, read by streaming.
  std::vector<OJmapRispostaMetodo> ChiamaPaginaAsync(nlohmann::ordered_json chiamate, std::stop_token token = {});

  static nlohmann::ordered_json Chiamata(std::string_view metodo, nlohmann::ordered_json argomenti,
                                         std::string_view idChiamata);
  static nlohmann::ordered_json Elenco(const std::vector<std::string>& testi);
  // One step of a JSON Pointer path: "~" as "~0", "/" as "~1".
  static std::string Puntatore(std::string_view testo);
  // Parses an answer, bounded in depth; an unreadable one raises.
  static nlohmann::ordered_json Json(std::string_view corpo);
  // The arguments of the response to `idChiamata`.
  static const nlohmann::ordered_json& Risposta(const nlohmann::ordered_json& risposta, std::string_view idChiamata);
  static std::optional<std::string> Testo(const nlohmann::ordered_json& elemento, std::string_view nome);
  // The elements of an array member; an empty array when the member is missing or no array.
  static const nlohmann::ordered_json& Lista(const nlohmann::ordered_json& elemento, std::string_view nome);
  // Raises when the /set map `mappa` ("notUpdated", "notDestroyed") refuses `id` with a type other
  // than `tollerato`.
  static void ControllaSet(const nlohmann::ordered_json& argomenti, std::string_view mappa, std::string_view id,
                           const std::optional<std::string>& tollerato = std::nullopt);
  // "type description" of a refused creation in `mappa`, or "?".
  static std::string Motivo(const nlohmann::ordered_json& argomenti, std::string_view mappa,
                            std::string_view idCreazione);

  // Every mailbox, in the server's order.
  std::vector<OJmapCasella> CaselleAsync(std::stop_token token = {});
  // Every email, newest first, in pages of Pagina, and the state of the first page. `completo`:
  // whether the pages reached the total the server gave (a listing cut short must not remove mail).
  std::pair<std::vector<OJmapEmail>, std::string> TuttiAsync(std::stop_token token = {}, bool* completo = nullptr);
  // The changes since `stato`, at most 1000 Email/changes calls; the changed emails read back.
  OJmapModifiche ModificheAsync(const std::string& stato, std::stop_token token = {});
  // Appends the summaries of `ids` (at most Pagina) to `elenco`.
  void LeggiAsync(nlohmann::ordered_json ids, std::vector<OJmapEmail>& elenco, std::stop_token token = {});
  // The summary in an Email/get element; none without id or blobId.
  static std::optional<OJmapEmail> Email(const nlohmann::ordered_json& elemento);
  // The names of the members of an object member whose value is true.
  static std::vector<std::string> Chiavi(const nlohmann::ordered_json& elemento, std::string_view nome);

  // Applies a patch to one email; a refusal raises.
  void AggiornaAsync(const std::string& idEmail, nlohmann::ordered_json patch, std::stop_token token = {});
  void ParolaChiaveAsync(const std::string& idEmail, const std::string& parola, bool imposta,
                         std::stop_token token = {});
  // Leaves the email in the target mailbox only.
  void SpostaAsync(const std::string& idEmail, const std::string& idCasella, std::stop_token token = {});
  // An email already gone counts as destroyed.
  void EliminaAsync(const std::string& idEmail, std::stop_token token = {});
  std::string CreaCasellaAsync(const std::optional<std::string>& idPadre, const std::string& nome,
                               std::stop_token token = {});
  void RinominaCasellaAsync(const std::string& idCasella, const std::string& nome, std::stop_token token = {});
  // Also removes the emails that were only in that mailbox.
  void EliminaCasellaAsync(const std::string& idCasella, std::stop_token token = {});
  // Uploads the message and files it in the mailbox with the keywords; the new email's id.
  std::string ImportaAsync(std::string_view messaggio, const std::string& idCasella,
                           const std::vector<std::string>& parole, std::stop_token token = {});
  // Files the message, read, in `idCasella` and submits it for the envelope; the copy's id. The
  // sender must be one of the account's identities; a refused submission destroys the copy again.
  std::string InviaAsync(std::string_view messaggio, const std::string& mittente,
                         const std::vector<std::string>& destinatari, const std::string& idCasella,
                         std::stop_token token = {});

 private:
  // Posts the calls; the body of the answer.
  std::string InviaChiamateAsync(nlohmann::ordered_json chiamate, const std::optional<std::string>& capacita,
                                 std::stop_token token);

  std::string urlSessione_;  // the origin that may receive credentials over plain http
};

}  // namespace vel
