#pragma once
// The application's one update service: a check reads the signed feed, compares versions and,
// where the program folder can be replaced, downloads, verifies and unpacks the package so that
// it is ready to install at the next restart; elsewhere the new version is only announced.
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/VelEvento.h"
#include "maintenance/OVersione.h"
#include "protocols/net/OClienteHttp.h"

namespace vel {

// SenzaElenco: a build with no update feed (its address is a build setting), where nothing is asked.
enum class VelEsitoAggiornamento : int32_t { Aggiornato = 0, Pronto = 1, SoloAvviso = 2, Errore = 3, SenzaElenco = 4 };

struct VelControlloAggiornamenti {
  VelEsitoAggiornamento Esito = VelEsitoAggiornamento::Errore;
  std::string Versione;
  std::string Note;
  std::string Messaggio;
  friend bool operator==(const VelControlloAggiornamenti&, const VelControlloAggiornamenti&) = default;
};

struct VelAggiornamentoPronto {
  std::string Versione;
  std::string Note;
  std::string Eseguibile;     // the new executable inside the unpacked package
  std::string NuovaCartella;  // the unpacked folder that becomes the program folder
  friend bool operator==(const VelAggiornamentoPronto&, const VelAggiornamentoPronto&) = default;
};

class VelAggiornamenti {
 public:
  // No input or output. None for the built-in feed address and key (build settings; an empty
  // key fails every check).
  VelAggiornamenti(std::string cartella, std::string versione, std::optional<std::string> indirizzo = std::nullopt,
                   std::optional<std::string> chiave = std::nullopt);

  // Failures of the network, the files, the feed or the package end as `Errore`, logged.
  VelControlloAggiornamenti ControllaAsync(const std::string& lingua, std::stop_token token = {});
  // False for a build without a feed address: every check ends as `SenzaElenco`.
  bool HaElenco() const { return !indirizzo_.empty(); }
  std::optional<VelAggiornamentoPronto> Pronto() const;
  // Raised on the checking thread.
  VelEvento<VelAggiornamentoPronto> DiventatoPronto;
  // The program folder is known and replaceable, asked anew each time.
  bool Installabile() const;
  // Starts the installer of the ready update; on true the caller closes the application at once.
  bool AvviaInstallazione();
  // What earlier updates left: the set-aside copies, the work folders of versions up to this one,
  // an installation cut short. Never fails.
  void Pulisci();

  static std::string NomeNelPacchetto(std::string_view piattaforma = PiattaformaCorrente());
  // The program's executable in a program folder.
  static std::string EseguibileIn(const std::string& cartella);
  static std::string PiattaformaCorrente();
  // The folder of the running executable; none when unknown.
  static std::optional<std::string> CartellaProgrammaCorrente();
  net::OClienteHttp NuovoHttp() const;

  // The program folder this service installs into (tests set another).
  std::optional<std::string> CartellaProgramma = CartellaProgrammaCorrente();
  // The client's settings for tests (certificate authority of a loopback server).
  std::function<void(net::OClienteHttp&)> PreparaHttp;

 private:
  std::string cartella_;
  OVersione versione_;
  std::string indirizzo_;
  std::string chiave_;
  mutable std::mutex m_;
  std::optional<VelAggiornamentoPronto> pronto_;
};

}  // namespace vel
