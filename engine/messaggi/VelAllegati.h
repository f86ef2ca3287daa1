#pragma once
// Attachment file names and the files the engine writes out of the archive. A name from a message
// never chooses where a file goes: only its last segment, made safe, is used; every file written is
// new (0600, never over an existing name or through a link), and nothing written can run.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

struct VelAllegati {
  // Only the last segment; control and reserved characters become "_"; no blanks or dots at
  // either end; reserved device names get a "_" in front; at most 150 characters and 255 bytes, keeping an
  // extension of up to 20 characters; never empty ("allegato").
  static std::string NomeSicuro(std::string_view nome);
  // A name from a mail cut to what a file system takes (255 bytes), its start and its end kept,
  // so that the safe name, its extension and the danger check stay those of the whole name.
  static std::string Limitato(std::string_view nome);
  // The safe name's extension in lower case with its dot, or "".
  static std::string Estensione(std::string_view nome);
  static bool Pericoloso(std::string_view nome);
  // "1023 B", "1 KB", "1,5 MB" (the current culture's decimal sign).
  static std::string Dimensione(int64_t byte);
  // The whole file when it is a regular file of at most `limite` bytes; none otherwise or on a
  // read failure. A larger file is not read.
  static std::optional<std::string> PerAnteprima(const std::filesystem::path& file, int64_t limite);

  // The folder for attachments opened by the user: "Velmaris/allegati" in "$XDG_RUNTIME_DIR", else
  // in the user's cache folder. Only computed: nothing is created.
  static std::filesystem::path CartellaTemporanea();
  // Makes `cartella` (0700) when missing; throws std::filesystem::filesystem_error unless it is
  // then a real folder (no link) of this user that nobody else may enter.
  static void CartellaPrivata(const std::filesystem::path& cartella);
  // Creates a new file of `byte` (0600, flushed); throws std::system_error EEXIST when any entry
  // of that name is there, a link included.
  static void ScriviNuovo(const std::filesystem::path& file, std::string_view byte);
};

}  // namespace vel
