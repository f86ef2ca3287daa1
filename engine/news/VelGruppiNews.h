#pragma once
// Newsgroups: news servers with their subscribed groups, each group a folder under "News" that new
// articles are downloaded into, searches of a server's groups, and posting.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/VelInUscita.h"
#include "core/records/VelServerNews.h"
#include "engine/account/VelConnessioni.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelInvio.h"
#include "mailstore/mime/OMailMessage.h"
#include "protocols/nntp/ONntpClient.h"

namespace vel {

// What the newsgroups use of composing, which is built after them (it posts through them).
class IVelBozzeNews {
 public:
  virtual ~IVelBozzeNews() = default;
  // A reply to a message.
  virtual VelBozza Rispondi(int32_t id) = 0;
  // The removal of a draft once posted.
  virtual void TogliBozza(VelBozza& bozza) = 0;
};

class VelGruppiNews {
 public:
  VelGruppiNews(VelNucleoPosta& nucleo, VelConnessioni& connessioni, IVelBozzeNews& bozze);
  VelGruppiNews(const VelGruppiNews&) = delete;
  VelGruppiNews& operator=(const VelGruppiNews&) = delete;

  VelNucleoPosta& Nucleo() { return nucleo_; }

  std::string FileNews() const;
  std::vector<VelServerNews> ServerDiNews();  // a copy
  std::string CartellaGruppo(const std::string& gruppo);
  // The server and group an archive folder holds; none for other folders.
  std::optional<std::pair<VelServerNews, VelGruppoNews>> GruppoDi(const std::string& cartella);
  net::ORegistro RegistroNews(const VelServerNews& server);
  std::unique_ptr<ONntpClient> ConnettiNewsAsync(const VelServerNews& server, std::stop_token token);
  int32_t AggiornaNewsAsync(bool forzato, std::stop_token token);
  int32_t ScaricaGruppoAsync(ONntpClient& client, VelGruppoNews& gruppo, std::stop_token token);
  std::vector<ONntpGruppo> CercaGruppiAsync(const std::string& idServer, const std::string& testo,
                                            std::stop_token token);
  int32_t IscrivitiAsync(const std::string& idServer, const std::string& gruppo, std::stop_token token);
  // None when the server answered and was saved, else the problem text.
  std::optional<std::string> SalvaServerNewsAsync(const VelServerNews& server,
                                                  const std::optional<std::string>& password, std::stop_token token);
  void TogliServerNews(const std::string& idServer);
  void Disiscriviti(const std::string& gruppo);
  void DimenticaGruppi();
  // Groups to answer an article in: Followup-To unless "poster", else Newsgroups, else its own group.
  static std::vector<std::string> GruppiDi(const OMailMessage& articolo, const std::string& cartella);
  // A folder of the news root, where articles are kept.
  static bool CartellaNews(std::string_view cartella);
  VelBozza RispondiAlGruppo(int32_t id);
  std::optional<VelServerNews> ServerPer(const std::string& newsgroups);
  std::optional<std::string> ControllaNews(const VelBozza& bozza);
  VelRisultatoInvio ScriviNelGruppoAsync(const VelBozza& bozza, std::stop_token token);
  // Only printable ASCII without blanks or commas passes as a group name.
  static bool NomeGruppoValido(std::string_view nome);
  // The first article number to fetch for a group fetched up to `ultimo` (0: never), from a server
  // numbering `primo` to `ultimoServer`: the newest 200 at first, at most 1,000 a run.
  static int64_t PrimoDaScaricare(int64_t ultimo, int64_t primo, int64_t ultimoServer);
  static constexpr std::chrono::minutes kIntervalloNews{15};

 private:
  std::vector<VelServerNews>& ElencoNews();  // with blocco_ held
  void SalvaNews();                          // with blocco_ held

  VelNucleoPosta& nucleo_;
  VelConnessioni& connessioni_;
  IVelBozzeNews& bozze_;
  std::mutex blocco_;
  std::optional<std::vector<VelServerNews>> elenco_;
  std::binary_semaphore semaforo_{1};
};

}  // namespace vel
