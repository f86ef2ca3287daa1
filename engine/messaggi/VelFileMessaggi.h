#pragma once
// What leaves the archive as files: attachments saved, opened or read, messages copied as ".eml".
#include <cstdint>
#include <string>
#include <vector>

#include "engine/messaggi/VelAllegati.h"
#include "mailstore/mime/OMailMessage.h"

namespace vel {

class VelLetture;
class VelNucleoPosta;

class VelFileMessaggi {
 public:
  VelFileMessaggi(VelNucleoPosta& nucleo, VelLetture& letture) : nucleo_(nucleo), letture_(letture) {}
  VelFileMessaggi(const VelFileMessaggi&) = delete;
  VelFileMessaggi& operator=(const VelFileMessaggi&) = delete;

  // Where attachments opened by the user are written, one folder per message (per user, 0700).
  const std::string CartellaAllegatiTemporanei = VelAllegati::CartellaTemporanea().string();
  // Throws std::out_of_range("indice") for an index outside the message's attachments.
  std::string DatiAllegato(int32_t id, int32_t indice);
  // Every attachment as a new file in `cartella`, in attachment order; the paths written.
  std::vector<std::string> SalvaAllegati(int32_t id, const std::string& cartella);
  // The attachment written afresh in the message's temporary folder; its path.
  std::string PreparaAllegato(int32_t id, int32_t indice);
  // Hands the attachment to the desktop; a dangerous one is only shown in its folder.
  bool ApriAllegato(int32_t id, int32_t indice);
  void PulisciAllegati();
  // Messages that cannot be read are skipped; the paths written.
  std::vector<std::string> CopiaComeEml(const std::vector<int32_t>& ids, const std::string& cartella);
  // A path in `cartella` where nothing exists yet: "nome", else "nome (2)", "nome (3)", ...
  static std::string Libero(const std::string& cartella, const std::string& nome);

 private:
  // The message with its attachments, as the attachment operations see it.
  OMailMessage MessaggioConAllegati(int32_t id);

  VelNucleoPosta& nucleo_;
  VelLetture& letture_;
};

}  // namespace vel
