#pragma once
// The local mail archive: one message file per message under a folder tree, the record table,
// the id counter, the search index and the pending-action queue, kept in step by this class.
// Every folder path that reaches it is checked: nothing it does touches a file outside the root.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/OGiornaleLotti.h"
#include "core/VelEvento.h"
#include "core/VelFili.h"
#include "mailstore/archive/OFrasi.h"
#include "mailstore/archive/OMailAzioni.h"
#include "mailstore/archive/OMailIndex.h"
#include "mailstore/archive/OMailTable.h"
#include "mailstore/archive/OMessaggioArchivio.h"

namespace vel {

struct ORiconciliazione {
  int64_t Millisecondi = 0;
  int64_t MillisecondiElenco = 0;
  int64_t MillisecondiBlocco = 0;
  int32_t Aggiunti = 0;
  int32_t Modificati = 0;
  int32_t Spostati = 0;
  int32_t Rimossi = 0;
  int32_t File = 0;
  // A close came first: nothing was changed, the next reconciliation does it all.
  bool Interrotta = false;
  int32_t Totale() const { return Aggiunti + Modificati + Spostati + Rimossi; }
  std::string ToString() const;
  bool operator==(const ORiconciliazione&) const = default;
};

class OMailStore {
 public:
  // The message files a listing of the disk found: each folder once, a file by its id when its
  // name is one the store gives, else by its name.
  struct FileEml {
    uint32_t Cartella = 0;  // in ElencoFile::Cartelle
    int32_t Id = -1;        // -1: a name the store would not give, in ElencoFile::Nomi
    uint32_t Nome = 0;
    int64_t Lunghezza = 0;
    int64_t Tick = 0;
    bool operator==(const FileEml&) const = default;
  };
  struct ElencoFile {
    std::vector<std::string> Cartelle;  // relative to the archive's root, "" for the root itself
    std::vector<std::string> Nomi;
    std::vector<FileEml> File;
    bool Completo = true;  // false when a close stopped the listing
    std::string NomeDi(const FileEml& f) const { return f.Id < 0 ? Nomi[f.Nome] : std::to_string(f.Id) + ".eml"; }
  };
  using Callback = std::function<void(const ORiconciliazione&)>;
  struct DaSalvare {
    std::string_view Messaggio;
    uint32_t Uid = 0;
    OMailFlags Flag = OMailFlags::Nessuno;
    std::optional<std::vector<std::string>> Etichette;
  };

  explicit OMailStore(const std::string& radice);
  ~OMailStore();
  OMailStore(const OMailStore&) = delete;
  OMailStore& operator=(const OMailStore&) = delete;

  const std::string& Radice() const { return radice_; }
  OMailTable& Tabella() { return *tabella_; }
  OMailIndex& Indice() { return *indice_; }
  OMailAzioni& Azioni() { return *azioni_; }
  std::optional<std::string> UltimoErrore() const;
  std::optional<ORiconciliazione> UltimaRiconciliazione() const;
  // Raised after every reconciliation, on the thread that ran it.
  VelEvento<ORiconciliazione> Riconciliata;

  std::string Cartella(const std::string& account, const std::vector<std::string>& livelli);
  // Throws OArchivioException("percorso di cartella non valido") for "..", ".", empty
  // segments, absolute paths, backslashes, control characters or the control folder.
  std::string PercorsoAssoluto(const std::string& relativo) const;
  OMailRecord Salva(const std::string& account, const std::vector<std::string>& livelli, std::string_view messaggio,
                    uint32_t uid, OMailFlags flag, bool durevole,
                    const std::optional<std::vector<std::string>>& etichette);
  // What a save takes from the message's bytes alone: its parse, the record's fields, the index
  // keys and the phrase words. Worked out on any thread, ahead of the save that stores it.
  struct Analisi {
    OMailRecord Campi;  // the fields read from the message; the rest is the save's
    bool Allegati = false;
    std::vector<uint32_t> Chiavi;
    OFrasi::Testo Parole;
    uint64_t Svuotamenti = 0;  // the index's, before its keys were made
  };
  Analisi Analizza(std::string_view messaggio);
  // Salva of a message already analysed (`analisi` from Analizza of these very bytes): only the
  // ordered part is left, the file, the record and the index entry; the result is the same. An
  // analysis from before the index was emptied is made again.
  OMailRecord Salva(const std::string& account, const std::vector<std::string>& livelli, std::string_view messaggio,
                    Analisi analisi, uint32_t uid, OMailFlags flag, bool durevole,
                    const std::optional<std::vector<std::string>>& etichette);
  // Saves the messages of one folder durably, several at once, with one flush for the batch (a
  // journal that puts back after a crash whatever of it the system had not written); records in
  // the order given. A failure does not stop the others: the first one is
  // thrown once every message has been tried.
  std::vector<OMailRecord> SalvaLotto(const std::string& account, const std::vector<std::string>& livelli,
                                      const std::vector<DaSalvare>& messaggi);
  std::string Leggi(int32_t id) const;
  std::string LeggiIntestazioni(int32_t id, int32_t limite) const;
  void RimuoviMail(int32_t id);
  void ImpostaUid(int32_t id, uint32_t uid);
  void ImpostaFlag(int32_t id, OMailFlags flag);
  void ImpostaEtichette(int32_t id, const std::optional<std::vector<std::string>>& etichette);
  OMailRecord Sposta(int32_t id, const std::string& cartella, uint32_t uid);
  std::string RinominaCartella(const std::string& relativo, const std::string& nuovoNome);
  int32_t EliminaCartella(const std::string& relativo);
  static std::vector<std::string> Etichette(const std::optional<std::vector<std::string>>& etichette);
  static bool UgualiEtichette(const std::vector<std::string>& a, const std::vector<std::string>& b);

  // These three stop at their next item once Interrompi or Dispose has begun (what is left is the
  // next start's); an alignment stopped so counts nothing.
  int32_t CompletaAllegati();
  int32_t CompletaDestinatari(std::stop_token token = {});
  int32_t AllineaIndice(const std::function<void(int32_t, int32_t)>& progresso = nullptr, std::stop_token token = {});
  // The text a phrase is checked against: subject, a line feed, the index text; none without file.
  std::optional<std::string> TestoPerFrase(int32_t id) const;
  // Whether the message holds every phrase, from the words kept at saving (the message file is
  // read only for a message saved before they were kept, and they are kept then).
  bool ContieneFrasi(int32_t id, const std::vector<std::vector<std::string>>& frasi) const;
  // The same check for many messages of one search, from the words' places where they cover them;
  // `tutte`: every message is asked about, else mostly the newest first. A message it does not
  // answer is left to ContieneFrasi.
  const OFrasi& Frasi() const { return *frasi_; }
  OFrasi::Verifica VerificaFrasi(const std::vector<std::vector<std::string>>& frasi, bool tutte) const {
    return OFrasi::Verifica(*frasi_, frasi, tutte);
  }
  // Whether the field (subject or body) holds the phrase.
  bool FraseNelCampo(int32_t id, const OFraseCampo& f) const;
  // The index's search with the phrases checked through ContieneFrasi, and the query's filters
  // (dates, folder, account, unread) applied; `filtro` for any condition of the caller's own.
  std::vector<int32_t> Cerca(const OMailQuery& q, int32_t limite, const OMailIndex::Filtro& filtro = nullptr,
                             std::stop_token token = {}) const;

  ORiconciliazione Riconcilia();
  // One pass over the folders: the entries' types from the listing, one stat per message file
  // for its size and time; stops early once Dispose has begun.
  ElencoFile ElencaFile() const;
  std::string PercorsoDi(const ElencoFile& elenco, const FileEml& f) const;
  void AvviaOsservazione(Callback callback, int32_t ritardoMs);
  void FermaOsservazione();
  bool InOsservazione() const;
  // What Dispose asks first, without waiting for anything: the upkeep under way (the
  // reconciliation, the index alignment, the recipients and attachment flags, the phrase texts'
  // reading, the table walks given Interruzione) stops at its next item. A quit asks it as soon
  // as it begins, before it waits on anyone; everything else still works until Dispose.
  void Interrompi();
  // Requested by Interrompi: the token of the walks that may be dropped halfway when a quit begins.
  std::stop_token Interruzione() const { return fermo_.get_token(); }
  void Dispose();

  // Own-write register (used by the watcher to tell our changes from other programs').
  void RegistraScrittura(const std::string& percorso, bool directory = false);
  bool ScritturaPropria(const std::string& percorso) const;

  // The first screen the record table of the archive at `radice` saved, brought up to date, read
  // without opening the archive: what a start shows while the archive opens.
  static std::optional<OMailTable::PaginaSalvata> PaginaSalvata(const std::string& radice);
  static int64_t TickFile(const std::string& percorso, int64_t* lunghezza = nullptr);
  static std::optional<int32_t> IdDaNome(std::string_view nomeFile);

 private:
  class Osservatore;
  // The ids of the records in folder `rel` or below it.
  std::vector<int32_t> IdSotto(const std::string& rel) const;
  // A message whose file is on disk, parsed, waiting for its record and index entry; its id is
  // marked as being saved until a Smarca of the caller lets it go.
  struct Preparato {
    OMailRecord Record;
    std::vector<uint32_t> Chiavi;
    OFrasi::Testo Parole;  // what a phrase is checked against
  };
  // The record, index entry and phrase words of a prepared message, written; its mark let go.
  OMailRecord Conserva(Preparato p);
  // The record's fields that come from the message itself.
  static OMailRecord Campi(const OMessaggioArchivio& m);
  static OFrasi::Testo ParoleFrase(const OMessaggioArchivio& m);
  // The phrase words are a cache of the message files: a failure to keep them is logged, never raised.
  void RegistraFrasi(const std::vector<std::pair<int32_t, OFrasi::Testo>>& voci) const;
  struct Smarca {
    OMailStore* s;
    std::vector<int32_t> id;
    ~Smarca();
  };
  // `analisi`: the message's, when worked out already; else it is, while the file is written.
  Preparato Prepara(const std::string& account, const std::vector<std::string>& livelli, std::string_view messaggio,
                    std::optional<Analisi> analisi, uint32_t uid, OMailFlags flag, bool durevole,
                    const std::optional<std::vector<std::string>>& etichette);
  // A new message's id and file name in folder `dir`; lock_ held.
  int32_t NuovoId(const std::string& dir, std::string& percorso);
  // The record, keys and phrase words of a message whose file is written.
  static Preparato Completa(Analisi a, int32_t id, std::string rel, int64_t tick, int64_t dimensione, uint32_t uid,
                            OMailFlags flag, const std::optional<std::vector<std::string>>& etichette);
  std::string CercaOCreaDirectory(const std::string& padre, const std::string& nome);
  OMailRecord CostruisciRecord(int32_t id, const std::string& rel, const std::string& percorso,
                               std::string_view byte) const;
  OMailRecord CostruisciRecord(int32_t id, const std::string& rel, const std::string& percorso,
                               const OMessaggioArchivio& m) const;
  std::string PercorsoSicuro(const std::string& relativo) const;
  std::string DirectoryDaRelativo(const std::string& relativo) const;
  // The files whose record has their folder, size and time, claimed without the archive's lock;
  // the others, and the records no file claimed, dealt with under it.
  void Confronta(const ElencoFile& elenco, ORiconciliazione& r);

  std::string radice_;
  std::string controllo_;
  // The batches saved with one flush each; retired before a file is moved or removed, lest a crash
  // bring an old one back.
  std::unique_ptr<OGiornaleLotti> giornale_;
  std::unique_ptr<OMailTable> tabella_;
  std::unique_ptr<OMailIdCounter> contatore_;
  void ApriFrasi();
  std::unique_ptr<OMailIndex> indice_;
  std::unique_ptr<OFrasi> frasi_;
  std::stop_source fermaFrasi_;
  VelFili::Affiancato frasiPronte_;
  std::unique_ptr<OMailAzioni> azioni_;
  mutable std::recursive_mutex lock_;
  std::unordered_map<std::string, std::string> cacheCartelle_;
  std::unordered_set<int32_t> inSalvataggio_;
  std::atomic<int> lottiInCorso_{0};  // batch saves under way, which share the cores

  mutable std::mutex registroLock_;
  std::unordered_map<std::string, int64_t> esatti_;
  std::unordered_map<std::string, int64_t> prefissi_;
  size_t sogliaPulizia_ = 4096;

  mutable std::mutex statoLock_;
  std::optional<std::string> ultimoErrore_;
  std::optional<ORiconciliazione> ultima_;

  std::mutex osservatoreLock_;
  std::shared_ptr<Osservatore> osservatore_;
  bool chiuso_ = false;
  // Requested as a quit or Dispose begins, without the lock: a reconciliation or upkeep walk
  // running stops at its next item.
  std::stop_source fermo_;
  bool Chiudendo() const { return fermo_.stop_requested(); }
  friend class Osservatore;
};

}  // namespace vel

template <>
struct std::hash<vel::ORiconciliazione> {
  size_t operator()(const vel::ORiconciliazione& r) const noexcept {
    return std::hash<int64_t>()(r.Millisecondi) ^ (size_t(r.Aggiunti) << 1) ^ (size_t(r.Modificati) << 9) ^
           (size_t(r.Spostati) << 17) ^ (size_t(r.Rimossi) << 25) ^ (size_t(r.File) << 33);
  }
};
