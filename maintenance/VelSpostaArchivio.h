#pragma once
// Moving the mail archive to another folder: booked while the program runs, carried out at the
// next start before the archive is opened. Within one file system every file is renamed; across
// file systems each is copied, made durable and checked by size before any source file goes. A
// move that fails or is cancelled puts everything back, so the mail is whole in the old folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/records/VelInfoBackup.h"

namespace vel {

struct VelSpostaArchivio {
  // (bytes handled, bytes in all)
  using Progresso = std::function<void(int64_t, int64_t)>;
  static constexpr int64_t kMargine = 67108864;  // free space asked beyond the archive's size
  static constexpr const char* kFileBooking = "sposta-archivio.json";
  // Beside the booking while a move runs: its mode and phase, so that a run cut short (a kill, a
  // power cut) is resumed at the next start instead of being refused for a target not empty.
  static constexpr const char* kFilePassi = "sposta-archivio.passi";

  // The first problem with moving `archivio` into `destinazione`, or none.
  static std::optional<std::string> Controlla(const std::string& archivio, const std::string& destinazione);
  static void Prenota(const std::string& cartellaDati, const std::string& archivio, const std::string& destinazione);
  // The booked move (both folders present); none without one, or when the file cannot be read as one.
  static std::optional<VelSpostamento> InAttesa(const std::string& cartellaDati);
  // Removes the booking and the journal of its move.
  static void Annulla(const std::string& cartellaDati);
  // A move of the booking was cut short: the next Esegui with that data folder takes it up.
  static bool Interrotto(const std::string& cartellaDati);
  // None on success, else the sentence to show; the mail is then whole in `Da`. With the data
  // folder, the move keeps its journal there and resumes one that was cut short.
  static std::optional<std::string> Esegui(const VelSpostamento& s, const Progresso& progresso = nullptr,
                                           std::stop_token token = {}, const std::string& cartellaDati = {});

  // Bytes of all files below the folder, ".lock" files left out; 0 when it does not exist.
  static int64_t Dimensione(const std::string& cartella);
  // Whether both paths lie on one file system (their nearest existing folders' device).
  static bool StessoDisco(const std::string& a, const std::string& b);
  // The absolute, lexically normal path without trailing "/".
  static std::string Normalizza(const std::string& percorso);
  // Removes the folders a move emptied, and the folder itself when only ".lock" files are left.
  static void TogliCartelleVuote(const std::string& cartella);

  // Free space for the user on the file system holding the path, and the removal of a source
  // file after its copy passed; tests replace them.
  static inline std::function<int64_t(const std::filesystem::path&)> SpazioLibero;
  static inline std::function<void(const std::filesystem::path&)> Rimozione;
};

}  // namespace vel
