#pragma once
// Where a file dialog opens: the folder last used for that kind of file in this session, else the
// desktop's folder for the kind (Documents, Downloads), else the home folder; never the process's
// working folder, which is wherever the program was started from.
#include <string>

namespace vel::ui {

class VelCartelleDialoghi {
 public:
  enum class Tipo {
    Pdf,           // a message saved as PDF
    Eml,           // messages saved as .eml
    Backup,        // the full backup written or restored
    Esportazione,  // settings and keys written out
    Allegato,      // attachments saved
    Allega,        // files attached to a message
    Importazione,  // files and profiles read in
    Altro,
  };
  // The folder the dialog starts in; always an existing folder unless even the home is gone.
  static std::string Inizio(Tipo tipo);
  // The start folder joined with a suggested file name, for a save dialog.
  static std::string Proposta(Tipo tipo, const std::string& nome);
  // Remembers where a choice was made: the folder of a chosen file, or a chosen folder itself.
  static void UsatoFile(Tipo tipo, const std::string& file);
  static void UsataCartella(Tipo tipo, const std::string& cartella);
  // Forgets every remembered folder.
  static void Dimentica();
};

}  // namespace vel::ui
