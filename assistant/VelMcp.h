#pragma once
// The assistant server of the running program: answers initialize, ping, tools/list and
// tools/call on one channel connection, with the mail tools over the engine. Consent is read from
// the program's own settings at every call; nothing an assistant sends can skip a check. Engine
// work runs as named priority-0 jobs; a job wait never outlasts AttesaLavoro.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/OJsonRpc.h"
#include "assistant/OJsonTool.h"
#include "core/ODataOra.h"
#include "core/records/VelInUscita.h"

namespace vel {

class VelAlberoCartelle;
class VelElenchiPosta;
class VelFileMessaggi;
class VelLetture;
class VelNucleoPosta;
class VelOperazioni;
class VelScrittura;
class VelUscita;
class VelWorker;
struct RigaMessaggio;
struct VelCartellaVista;

class VelMcp {
 public:
  using Jnode = OJsonTool::Jnode;
  // The user's answer to a send, or (`bozza`) to saving a draft that carries files from this
  // computer to the server: true only on the window's confirm button.
  using Conferma =
      std::function<bool(const VelBozza& mail, const std::string& mittente, const std::string& cliente, bool bozza)>;
  // A mail the user is asked to delete for good, as the question shows it.
  struct Definitivo {
    std::string Da, Oggetto, Cartella;
    ODataOra Data;  // local time; the minimum without a date
    bool operator==(const Definitivo&) const = default;
  };
  // The user's answer to a deletion that cannot be undone (the emails, the client).
  using ConfermaDefinitiva = std::function<bool(const std::vector<Definitivo>& definitivi, const std::string& cliente)>;

  static constexpr const char* kVersioneProtocollo = "2025-06-18";
  static constexpr size_t kMassimoTesto = 60000;          // UTF-16 code units
  static constexpr int64_t kMassimaImmagine = 5'242'880;  // bytes
  static constexpr size_t kMassimiIds = 1000;
  static constexpr size_t kMassimiAllegati = 20;
  static constexpr size_t kMassimoArgomento = 1u << 20;  // bytes of one text argument

  struct Esito {
    bool Ok = false;
    std::string Testo;
    std::optional<std::string> Immagine;  // Base64
    std::string TipoImmagine;
    static Esito Successo(std::string t) { return {true, std::move(t), std::nullopt, {}}; }
    static Esito Fallito(std::string t) { return {false, std::move(t), std::nullopt, {}}; }
  };

  // The engine's parts the tools use; the engine outlives every handler over it.
  struct Parti {
    VelNucleoPosta& Nucleo;
    VelAlberoCartelle& Albero;
    VelElenchiPosta& Elenchi;
    VelLetture& Letture;
    VelFileMessaggi& FileMessaggi;
    VelOperazioni& Operazioni;
    VelScrittura& Scrittura;
    VelUscita& Uscita;
    // Each of them from an owner that holds them all (the application's engine, a test's).
    template <class Proprietario>
    static Parti Di(Proprietario& p) {
      return {p,         p.AlberoCartelle(), p.Elenchi(), p.Letture(), p.FileMessaggi(), p.Operazioni(), p.Scrittura(),
              p.Uscita()};
    }
  };

  VelMcp(Parti parti, VelWorker& coda, Conferma conferma, ConfermaDefinitiva confermaDefinitiva,
         std::function<bool()> assistentiAttivi, std::function<bool()> invioAttivo);

  // Where save_to may write (the user's download folder unless set).
  std::filesystem::path CartellaScaricati;
  // Folders no attachment may be read from (the program's configuration, data, archive, secrets).
  std::vector<std::filesystem::path> CartelleVietate;
  // The program's own folders for CartelleVietate, with the archive folder as set (blank: the default).
  static std::vector<std::filesystem::path> CartelleDelProgramma(std::string_view cartellaArchivio);
  std::chrono::milliseconds AttesaLavoro{std::chrono::seconds(120)};

  OJsonRpc::Risposta Gestisci(OJsonRpc& server, const std::string& metodo, const Jnode* params, OJsonTool& lettore);
  std::string Inizio(const Jnode* params);
  static std::string RispostaInizio(std::string_view versione);
  static std::string ElencoStrumenti(bool invio);
  static std::string Strumento(std::string_view nome, std::string_view descrizione, std::string_view proprieta,
                               std::string_view richieste);
  OJsonRpc::Risposta Chiama(const Jnode* params);
  static std::string Contenuto(std::string_view testo, bool errore, const std::optional<std::string>& immagine = {},
                               const std::optional<std::string>& tipo = {});
  const std::string& Cliente() const { return cliente_; }

  // Argument readers.
  static const Jnode* Figlio(const Jnode* nodo, std::string_view nome);
  static std::string Testo(const Jnode* nodo, std::string_view nome);
  static std::string Valore(const Jnode& nodo);
  static std::optional<std::vector<std::string>> Valori(const Jnode* nodo, std::string_view nome);
  static int32_t Intero(const Jnode* nodo, std::string_view nome);
  static int32_t Limite(const Jnode* argomenti);
  static std::vector<int32_t> Ids(const Jnode* argomenti);
  // The arguments against the tool's schema (or its looser forms); the failure text, or none.
  static std::optional<std::string> VerificaArgomenti(std::string_view strumento, const Jnode* argomenti);

  // Reading tools.
  Esito Cartelle(const Jnode* argomenti);
  Esito Elenco(const Jnode* argomenti);
  Esito Cerca(const Jnode* argomenti);
  Esito Leggi(const Jnode* argomenti);
  Esito Allegato(const Jnode* argomenti);
  // Drafting and sending: the arguments as a draft, or the failure text.
  struct Preparata {
    std::optional<VelBozza> Bozza;
    std::string Problema;
    // Files from this computer were named in the arguments.
    bool FileDalDisco = false;
  };
  Preparata Prepara(const Jnode* argomenti);
  // The address of the draft's account, else its id.
  std::string Mittente(const VelBozza& bozza) const;
  // The failure text for a path an assistant may not attach; else none, with `reale` its real path.
  std::optional<std::string> FileAllegabile(const std::string& percorso, std::string& reale) const;
  // Changing tools.
  Esito Bozza(const Jnode* argomenti);
  Esito Invia(const Jnode* argomenti);
  Esito Elimina(const Jnode* argomenti);
  Esito Sposta(const Jnode* argomenti);
  Esito Segna(const Jnode* argomenti);

  static std::string ScriviCartelle(const std::vector<VelCartellaVista>& cartelle, const std::string& rientro);
  static std::string Righe(const std::vector<RigaMessaggio>& righe, size_t totale);
  static std::optional<std::string> TipoImmagine(std::string_view tipo, std::string_view estensione);
  // Whether the bytes begin as an image of that type does.
  static bool SembraImmagine(std::string_view tipoImmagine, std::string_view byte);
  static bool ETesto(std::string_view tipo, std::string_view estensione);
  static std::string Decodifica(std::string_view byte);
  // A text taken from a mail as the tools print it: control characters as \uXXXX, so that it can
  // never fake a line of the answer; with `righe` its line ends and tabs stay (CR LF as LF).
  static std::string Dato(std::string_view testo, bool righe = false);
  // The text cut to MassimoTesto code units with `nota` after it when longer.
  static std::string Taglia(std::string testo, std::string_view nota);
  static Esito TestoPdf(std::string byte, std::string intestazione);
  // Whether the path is the folder or lies inside it (both already normal).
  static bool Contiene(const std::filesystem::path& cartella, const std::filesystem::path& p);
  Esito SalvaAllegato(const std::string& nome, std::string_view byte, const std::string& destinazione);

 private:
  template <typename F>
  auto Lavoro(const char* nome, F lavoro);

  VelNucleoPosta& nucleo_;
  VelAlberoCartelle& albero_;
  VelElenchiPosta& elenchi_;
  VelLetture& letture_;
  VelFileMessaggi& fileMessaggi_;
  VelOperazioni& operazioni_;
  VelScrittura& scrittura_;
  VelUscita& uscita_;
  VelWorker& coda_;
  Conferma conferma_;
  ConfermaDefinitiva confermaDefinitiva_;
  std::function<bool()> assistentiAttivi_;
  std::function<bool()> invioAttivo_;
  std::string cliente_ = "AI";
};

}  // namespace vel
