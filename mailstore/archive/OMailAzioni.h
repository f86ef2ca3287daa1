#pragma once
// The queue of local changes still to be pushed to servers: "azioni.log", one tab-separated line
// per action, appended and forced to the disk, rewritten whole only when actions are done.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mailstore/archive/OMailTable.h"

namespace vel {

enum class OMailTipoAzione : int32_t {
  AggiungiFlag = 0,
  TogliFlag = 1,
  Sposta = 2,
  Elimina = 3,
  AggiungiEtichetta = 4,
  TogliEtichetta = 5,
};

struct OMailAzione {
  OMailTipoAzione Tipo = OMailTipoAzione::AggiungiFlag;
  std::string Cartella;
  uint32_t Uid = 0;
  OMailFlags Flag = OMailFlags::Nessuno;
  std::optional<std::string> Destinazione;
  int32_t Id = 0;

  bool operator==(const OMailAzione&) const = default;
  std::string ToString() const { return Riga(); }
  std::string Riga() const;
  static std::optional<OMailAzione> DaRiga(std::string_view riga);
};

class OMailAzioni {
 public:
  explicit OMailAzioni(std::string percorso);
  void Aggiungi(const OMailAzione& a);
  void Aggiungi(const std::vector<OMailAzione>& azioni);
  std::vector<OMailAzione> Tutte();
  int32_t Conteggio();
  void Completate(const std::vector<OMailAzione>& azioni);

 private:
  std::vector<OMailAzione> TutteLocked();
  bool CacheValida() const;
  void Memorizza(int32_t n);
  std::string percorso_;
  std::mutex m_;
  int32_t conteggio_ = -1;
  int64_t lunghezza_ = 0;
  int64_t tempo_ = 0;
};

}  // namespace vel

template <>
struct std::hash<vel::OMailAzione> {
  size_t operator()(const vel::OMailAzione& a) const noexcept {
    return std::hash<std::string>()(a.Cartella) ^ (size_t(a.Uid) << 3) ^ size_t(a.Tipo) ^ (size_t(a.Id) << 17);
  }
};
