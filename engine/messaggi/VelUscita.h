#pragma once
// Sending and the outbox: every send goes through an outbox item journalled in "<item>.stato",
// sent now, after the send delay or at a chosen time, withdrawn or sent again by the user.
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/ODataOra.h"
#include "core/records/VelAccount.h"
#include "core/records/VelInUscita.h"
#include "engine/messaggi/VelInvio.h"
#include "mailstore/archive/OMailFlags.h"
#include "mailstore/mime/OMailAddress.h"

namespace vel {

class IVelScegliServer;
class VelConnessioni;
class VelGruppiNews;
class VelNucleoPosta;
class VelOperazioni;
class VelScrittura;

class VelUscita {
 public:
  struct Opzioni {
    // Called right after a send's journal state reached the disk.
    std::function<void(const std::string& nome, std::string_view stato)> StatoScritto;
    // Called at each step of an outbox item's removal, 0 before the first one.
    std::function<void(const std::string& nome, int passo)> PassoTogli;
  };

  // Finishes the removals a crash cut short. `operazioni`: marks the answered or forwarded message.
  VelUscita(VelNucleoPosta& nucleo, VelConnessioni& connessioni, IVelScegliServer& protocolli, VelGruppiNews& news,
            VelScrittura& scrittura, VelOperazioni& operazioni, Opzioni opzioni);
  VelUscita(const VelUscita&) = delete;
  VelUscita& operator=(const VelUscita&) = delete;

  VelRisultatoInvio InviaAsync(const VelBozza& bozza, std::stop_token token);
  // `quando`: the local time chosen by the user; none sends now (or after the send delay).
  VelRisultatoInvio InviaAsync(const VelBozza& bozza, const std::optional<ODataOra>& quando, std::stop_token token);
  // Delivers one composed message and makes the Sent copy; `nome` the outbox item it is journalled in.
  void SpedisciAsync(const VelInUscita& voce, const std::string& byte, std::stop_token token,
                     const std::string& nome = {});
  static VelBozza CopiaPerUscita(const VelBozza& bozza);

  std::string CartellaUscita() const;
  int32_t InUscita() const;
  std::string MettiInUscita(const VelInUscita& voce, std::string_view byte);
  // 0 at once when another run holds the outbox lock.
  int32_t InviaInUscitaAsync(std::stop_token token, bool soloProgrammati);
  int32_t GiroUscitaAsync(bool soloProgrammati, std::stop_token token, const std::string& forzato = {});
  static std::optional<VelInUscita> LeggiVoce(const std::string& percorso);
  std::vector<VelVoceUscita> VociInUscita();
  static std::string Leggibile(const OMailAddress& a);
  static bool PrimaAPartire(const VelVoceUscita& a, const VelVoceUscita& b);
  std::optional<VelBozza> Ritira(const std::string& nome);
  static VelBozza BozzaDa(const VelInUscita& voce, const std::string& eml);
  int32_t InviaOraAsync(const std::string& nome, std::stop_token token);
  // The end of a held item's delay: once its time has come (a timer may end a little early), it
  // leaves with every other due item, after a run that holds the outbox rather than instead of it.
  VelPartenza InviaAllaScadenzaAsync(const std::string& nome, std::stop_token token);

  // The journal of a send, in "<item>.stato": written and flushed before each step it names.
  static constexpr std::string_view kStatoPronto = "pronto";
  static constexpr std::string_view kStatoDati = "dati";
  static constexpr std::string_view kStatoAccettato = "accettato";
  // The mark of an item being removed: from it on, the item is gone (a start finishes the removal).
  static constexpr std::string_view kStatoTolto = "tolto";

 private:
  void RiordinaUscita();
  void ScriviStato(const std::string& nome, std::string_view stato);
  std::optional<std::string> LeggiStato(const std::string& nome) const;
  void TogliVoce(const std::string& nome);
  void ConcludiAccettata(const std::string& nome, const VelInUscita& voce, const std::string& byte,
                         std::stop_token token);
  bool HaAccount(const std::string& id) const;
  // Marks the message the sent one answered or forwarded.
  void SegnaRisposta(const VelInUscita& voce);

  // Takes an item off inInvio_ when it goes.
  struct InInvio {
    VelUscita& Uscita;
    const std::string& Nome;
    ~InInvio();
  };
  // Releases the outbox lock when it goes.
  struct UscitaPresa {
    std::binary_semaphore& Blocco;
    ~UscitaPresa() { Blocco.release(); }
  };

  VelNucleoPosta& nucleo_;
  VelConnessioni& connessioni_;
  IVelScegliServer& protocolli_;
  VelGruppiNews& news_;
  VelScrittura& scrittura_;
  VelOperazioni& operazioni_;
  const Opzioni opzioni_;
  std::binary_semaphore bloccoUscita_{1};
  std::mutex bloccoInInvio_;
  std::set<std::string> inInvio_;  // items a send of this process is working on
};

}  // namespace vel
