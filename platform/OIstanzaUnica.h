#pragma once
// One running instance per folder: an exclusive flock on a lock file inside the folder, held for
// the whole run (the file stays in place: unlinking it would let a second instance lock a fresh
// inode), and a wake-up socket named after the folder on which a second start sends its message.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/VelEvento.h"
#include "platform/OSocketLocale.h"

namespace vel {

class OIstanzaUnica {
 public:
  using Gestore = std::function<void(const std::string&)>;

  // The lock, or none when another instance holds it (that instance has then been sent
  // `messaggio`, when it answered). Creates the folder. `richiesta` is subscribed before the
  // listener starts. Errors other than a held lock (a folder we may not write) reach the caller.
  static std::unique_ptr<OIstanzaUnica> Prendi(std::string_view nome, const std::filesystem::path& cartella,
                                               std::string_view messaggio, Gestore richiesta = {});
  // nome + "-" + the first 16 upper-case hex digits of SHA-256 of the folder's full path,
  // without trailing separators and lower-cased.
  static std::string NomeCanale(std::string_view nome, const std::filesystem::path& cartella);
  static std::string NomeCanaleDaPercorso(std::string_view nome, std::string_view percorsoCompleto);
  // The socket file of a channel name, in the user's private socket folder.
  static std::filesystem::path PercorsoCanale(std::string_view nomeCanale);
  // Sends the message; true when it was delivered within 1.5 s.
  static bool Avvisa(std::string_view nomeCanale, std::string_view messaggio);

  // Raised on the listener's thread, once per received message; a handler that fails is logged
  // and the others still run.
  VelEvento<std::string> Richiesta;
  const std::string& Canale() const { return canale_; }
  const std::filesystem::path& FileBlocco() const { return fileBlocco_; }
  // Stops the listener and releases the lock. Harmless twice.
  void Dispose();
  ~OIstanzaUnica();

  static constexpr size_t kMassimoMessaggio = 65536;

 private:
  OIstanzaUnica(OFd blocco, std::filesystem::path file, std::string canale, Gestore g);
  void Ascolta(std::stop_token st, std::unique_ptr<piattaforma::SocketInAscolto> server);
  void Servi(OFd client);
  void Solleva(const std::string& testo);

  OFd blocco_;
  std::filesystem::path fileBlocco_;
  std::string canale_;
  OSvegliaFd sveglia_;
  VelIscrizione prima_;  // the handler given to Prendi
  std::jthread ascoltatore_;
  std::once_flag chiuso_;
};

// The application's instance: product "Velmaris", message "mostra", event Mostra.
class VelIstanza {
 public:
  static std::unique_ptr<VelIstanza> Prendi(const std::filesystem::path& cartellaArchivio);
  // Raised (on the listener's thread) when another start asks this instance to come forward.
  VelEvento<> Mostra;
  OIstanzaUnica& Unica() { return *unica_; }
  void Dispose();
  ~VelIstanza() { Dispose(); }

 private:
  VelIstanza() = default;
  std::unique_ptr<OIstanzaUnica> unica_;
};

}  // namespace vel
