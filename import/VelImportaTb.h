#pragma once
// The progress report and the result of an import job (for the Outlook import the two byte
// counts of the progress report count messages).
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ODataOra.h"
#include "core/OFd.h"

namespace vel {

struct VelAvanzamentoTb {
  std::string Cartella;
  int64_t ByteFatti = 0;
  int64_t ByteTotali = 0;
  int32_t Importati = 0;
  std::optional<std::chrono::duration<double>> Restante;
  bool operator==(const VelAvanzamentoTb&) const = default;
};

struct VelEsitoTb {
  int32_t Importati = 0;
  int32_t GiaPresenti = 0;
  int32_t EliminatiSaltati = 0;
  int32_t Errori = 0;
  int32_t Cartelle = 0;
  int32_t ContattiNuovi = 0;
  int32_t ContattiUniti = 0;
  bool Interrotto = false;
  std::chrono::duration<double> Durata{0};

  // The summary sentence in the interface language.
  std::string ToString() const;
};

// An import's state file of lines, opened for appending; each line goes out in one write, so a
// crash loses nothing recorded. Shared: every write holds the file's lock, two writers never
// interleave. Exclusive: the lock is held from opening to closing, and a second opener fails.
class VelFileStato {
 public:
  VelFileStato(const std::filesystem::path& p, bool esclusivo);
  ~VelFileStato();
  VelFileStato(const VelFileStato&) = delete;
  VelFileStato& operator=(const VelFileStato&) = delete;
  void Scrivi(const std::string& riga);
  // The non-empty lines of such a file (none when it does not exist).
  static std::vector<std::string> Righe(const std::filesystem::path& p);

 private:
  std::filesystem::path percorso_;
  OFd fd_;
  bool esclusivo_;
};

// Whether a failure belongs to one message (unreadable, damaged, not storable) so that the run
// counts it and goes on; cancellation and faults of the program end the run.
bool ErroreDiUnMessaggio(const std::exception& e);

// The date of a fingerprint: "yyyyMMddHHmmss" in UTC, empty without a date.
std::string DataImpronta(const std::optional<ODataOra>& d);

}  // namespace vel
