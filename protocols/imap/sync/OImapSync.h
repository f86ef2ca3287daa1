#pragma once
// Mirrors the folders of one IMAP account into the local mail archive. One object per connection
// and per pass; the mail engine calls the steps in order. Connections of the same pass share only
// the plan of the folder being downloaded.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/ODataOra.h"
#include "core/VelEvento.h"
#include "core/VelFili.h"
#include "mailstore/archive/OMailStore.h"
#include "protocols/imap/OImapClient.h"

namespace vel {

struct OImapInfoCartella {
  std::optional<std::string> Nome;
  std::optional<std::string> Uso;
  std::optional<std::string> Delimitatore;

  bool operator==(const OImapInfoCartella&) const = default;
  size_t Hash() const;
  std::string ToString() const;
};

// The outcome of one folder.
class OImapEsitoSync {
 public:
  std::string Cartella;
  int32_t Nuovi = 0;
  int32_t Flag = 0;
  int32_t Tolti = 0;
  uint32_t Validita = 0;
  uint32_t Ultimo = 0;
  int32_t Modo = 0;  // 0 full flag check, 1 CHANGEDSINCE, 2 unchanged
  bool UidValidityCambiata = false;

  bool Cambiamenti() const { return Nuovi > 0 || Flag > 0 || Tolti > 0 || UidValidityCambiata; }
  std::string ToString() const;
};

// The plan of one folder, shared by every connection that downloads its batches.
struct OImapPianoCartella : std::enable_shared_from_this<OImapPianoCartella> {
  OImapCartella Cartella;
  std::string Locale;
  std::string FileStato;
  OImapStatoCartella StatoServer;
  OImapEsitoSync Esito;
  uint32_t Ultimo = 0;
  uint32_t UltimoNuovo = 0;
  // Highest uid above Ultimo found on the server, stored already or not (after an interrupted
  // pass the newest batches may be stored while older ones are still missing).
  uint32_t UltimoTrovato = 0;
  std::map<std::string, OMailRecord> SenzaUid;
  std::vector<std::vector<uint32_t>> Lotti;
  int32_t Totale = 0;
  int32_t Scaricati = 0;
  uint64_t ModSeqPrecedente = 0;
  int32_t EsistentiPrecedenti = -1;
  int32_t Trovati = 0;
  bool Invariata = false;
  bool EtichettePrecedenti = false;
  bool UsaCondStore = false;
  // Planned uids the server answered without their bytes: the stored state never passes them.
  std::set<uint32_t> Mancanti;
  // Batches fetched and still being stored, and the first failure to store one: the conclusion
  // waits for the first and throws the second, so the stored state never passes unsaved mail.
  int32_t InSalvataggio = 0;
  std::exception_ptr ErroreSalvataggio;
  std::condition_variable Salvati;
  std::mutex Lock;  // guards SenzaUid, Scaricati, Esito.Nuovi, Mancanti, InSalvataggio, ErroreSalvataggio and Primo*
  // The newest batch is what the list shows first: while it is being stored no other batch of the
  // folder starts storing, so that it is not one of a dozen sharing the disk and the cores.
  bool PrimoConsegnato = false;
  bool PrimoInSalvataggio = false;
  std::condition_variable PrimoSalvato;
};

class OImapSync {
 public:
  struct Stato {
    std::optional<std::string> Nome;
    std::optional<std::string> Uso;
    std::optional<std::string> Delimitatore;
    uint32_t Validita = 0;
    uint32_t Ultimo = 0;
    uint32_t UidNext = 0;
    int32_t Esistenti = 0;
    uint64_t ModSeq = 0;
    bool Etichette = false;

    bool operator==(const Stato&) const = default;
    size_t Hash() const;
    std::string ToString() const;
  };

  struct StatoAccount {
    uint64_t ModSeq = 0;
    int64_t Completo = 0;  // UTC ticks
    std::vector<std::string> Cartelle;

    bool operator==(const StatoAccount&) const = default;
    size_t Hash() const;
    std::string ToString() const;
  };

  OImapSync(OImapClient& client, OMailStore& archivio, std::string account);
  ~OImapSync();
  OImapSync(const OImapSync&) = delete;
  OImapSync& operator=(const OImapSync&) = delete;

  // A first sync over loopback still waited for the store with four batches of 50 storing: of
  // larger ones twice as many store side by side, each with one flush of the journal.
  int32_t LottoMessaggi = 100;
  // Batches one connection may have storing while it fetches the next: a batch's durable save
  // mostly waits for the disk and for its share of the cores.
  int32_t LottiInVolo = 8;
  // Fetches of one ScaricaLottiAsync sent ahead of their answers.
  int32_t FetchInVolo = 2;
  int64_t LottoByte = 4'194'304;
  ODurata IntervalloGlobale = ODurata::Ore(1);
  std::optional<bool> ControlloGlobale;
  std::function<std::string(const std::string&)> DaGmail;
  std::function<std::string(const std::string&)> AGmail;
  uint64_t ModSeqGiro = 0;
  bool GiroCompleto = false;

  // Events. A batch's Avanzamento comes from the thread that stored it; for one object no two
  // events are ever raised at once (a new folder waits for the batches still being stored).
  VelEvento<std::string, int32_t, int32_t> Avanzamento;  // folder, done, total
  VelEvento<std::string> AzioneScartata;

  bool ConGmail() const;
  bool Globale() const;

  // Pass and folder choice.
  std::vector<OImapCartella> CartelleDaSincronizzareAsync(const std::vector<OImapCartella>& cartelle,
                                                          std::stop_token token);
  std::vector<OImapCartella> DaSincronizzareGlobaleAsync(const std::vector<OImapCartella>& cartelle,
                                                         std::stop_token token);
  void ConcludiGiro(const std::vector<OImapCartella>& cartelle);
  Stato StatoDi(const OImapCartella& cartella);
  bool Ferma(const Stato& stato, const OImapCartella& cartella, const OImapStatoCartella& status, bool conAzioni) const;
  std::set<std::string> CartelleConAzioni();
  void AggiungiInAttesa(const std::string& locale, std::set<uint32_t>& uid);
  std::vector<std::string> EtichetteServer(const std::vector<std::string>& parole,
                                           const std::vector<std::string>& gmail) const;

  // One folder.
  std::shared_ptr<OImapPianoCartella> PreparaCartellaAsync(const OImapCartella& cartella, std::stop_token token);
  void ScaricaLottoAsync(OImapPianoCartella& piano, const std::vector<uint32_t>& lotto, std::stop_token token);
  // Batches of the plan one after another over this connection, the next one's fetch in flight
  // while a batch is received; each is stored as ScaricaLottoAsync does. `consegnati`, when given,
  // counts the batches handed over to be stored, in order: after a failure the rest were not.
  void ScaricaLottiAsync(OImapPianoCartella& piano, const std::vector<std::vector<uint32_t>>& lotti,
                         std::stop_token token, size_t* consegnati = nullptr);
  OImapEsitoSync ConcludiCartellaAsync(OImapPianoCartella& piano, std::stop_token token);
  std::vector<std::vector<uint32_t>> LottiAsync(const std::vector<uint32_t>& nuovi, std::stop_token token);
  void ApriAsync(OImapPianoCartella& piano, std::stop_token token);
  void SalvaArrivati(OImapPianoCartella& piano, const std::vector<uint32_t>& lotto,
                     std::vector<OImapMessaggio>& messaggi);
  // The server's flags and labels of a folder's messages up to a uid, and which of them exist.
  struct ElencoFlag {
    struct Vista {
      std::vector<std::string> Etichette;
      OMailFlags Flag;
    };
    std::unordered_map<uint32_t, Vista> Viste;
    std::optional<std::unordered_set<uint32_t>> Presenti;  // none: not known
    std::set<uint32_t> Attesi;                             // uids with local actions pending
    bool EtichetteNote = false;
    bool Da = false;  // only the changes since the stored mod-sequence
  };
  ElencoFlag ElencaFlagAsync(OImapPianoCartella& piano, uint32_t massimo, std::stop_token token);
  // Brings the local copies in line with the listing: (labels known, actions pending).
  std::pair<bool, bool> AllineaFlag(OImapPianoCartella& piano, uint32_t massimo, ElencoFlag elenco,
                                    OImapEsitoSync& esito);

  // Queued local actions.
  int32_t ApplicaAzioniAsync(std::stop_token token);
  static std::vector<std::vector<OMailAzione>> Consecutive(const std::vector<OMailAzione>& azioni);
  void ApplicaGruppoAsync(const std::vector<OMailAzione>& gruppo, std::stop_token token);
  void Scarta(const std::vector<OMailAzione>& azioni, const std::string& motivo, std::vector<OMailAzione>& finite);

  // State files.
  static Stato LeggiStato(const std::string& percorso);
  static void ScriviStato(const std::string& percorso, const Stato& stato);
  static std::vector<std::string> LeggiRighe(const std::string& percorso);
  StatoAccount LeggiStatoAccount();
  void ScriviStatoAccount(const StatoAccount& stato);
  std::string FileAccount();
  static OImapInfoCartella InfoCartella(const std::string& directory);
  static void SegnaCartellaLocale(const std::string& directory, const std::optional<std::string>& uso);
  // A name that cannot stand on one line of a state file (CR, LF or NUL in it).
  static bool NomeRegistrabile(std::string_view nome);

 private:
  std::string FileStatoDi(const std::string& locale) const;
  std::vector<OMailAzione> Attese(const std::string& locale);
  // `turno`: the batch's place in this connection's order (from Turno); its progress is counted
  // and raised only after every earlier batch's, whichever finished storing first.
  void Archivia(OImapPianoCartella& piano, const std::vector<uint32_t>& lotto, std::vector<OImapMessaggio>& messaggi,
                const std::vector<std::vector<std::string>>& etichette, uint64_t turno, bool primo = false);
  // Hands a fetched batch to a storing thread of its own, once fewer than LottiInVolo are storing.
  void Consegna(OImapPianoCartella& piano, const std::vector<uint32_t>& lotto, std::vector<OImapMessaggio>& messaggi);
  uint64_t Turno();
  // A turn given up without a batch stored (or after one failed): once the earlier ones are done.
  void PassaTurno(uint64_t turno);
  // Waits for the batches this connection is still storing, down to `restanti` of them.
  void AttendiSalvataggio(size_t restanti = 0);

  OImapClient& client_;
  OMailStore& archivio_;
  std::string account_;
  // Actions held back in this call because their uid is not known yet.
  std::vector<OMailAzione> trattenute_;
  // The batches of this connection being stored while the next ones are fetched, oldest first:
  // durable writes mostly wait for the disk, so several overlap.
  std::deque<VelFili::Affiancato> salvataggi_;
  // The only one of them is the folder's newest batch: the next batch waits for its outcome.
  bool primoInCoda_ = false;
  // Batches report in the order they were fetched: `servito_` is the turn whose progress is due.
  std::mutex eventi_;
  std::condition_variable turnoCambiato_;
  uint64_t turni_ = 0, servito_ = 0;
};

}  // namespace vel

template <>
struct std::hash<vel::OImapSync::Stato> {
  size_t operator()(const vel::OImapSync::Stato& s) const { return s.Hash(); }
};
template <>
struct std::hash<vel::OImapSync::StatoAccount> {
  size_t operator()(const vel::OImapSync::StatoAccount& s) const { return s.Hash(); }
};
template <>
struct std::hash<vel::OImapInfoCartella> {
  size_t operator()(const vel::OImapInfoCartella& s) const { return s.Hash(); }
};
