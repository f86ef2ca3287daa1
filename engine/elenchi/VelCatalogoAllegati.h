#pragma once
// The attachment catalogue with its cache ("allegati.cache": per message id its record stamp and
// attachments), and the archive's space analysis.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "engine/elenchi/VelVoceAllegato.h"

namespace vel {

class VelNucleoPosta;

class VelCatalogoAllegati {
 public:
  explicit VelCatalogoAllegati(VelNucleoPosta& nucleo) : nucleo_(nucleo) {}
  VelCatalogoAllegati(const VelCatalogoAllegati&) = delete;
  VelCatalogoAllegati& operator=(const VelCatalogoAllegati&) = delete;

  using Catalogo_t = std::map<int32_t, std::pair<int64_t, std::vector<VoceCatalogo>>>;
  std::string FileCatalogo() const;
  // Damaged lines are skipped; a file that cannot be read gives an empty map.
  Catalogo_t LeggiCatalogo() const;
  void ScriviCatalogo(const Catalogo_t& catalogo) const;
  // The message's attachments in order; a file that cannot be read gives what was collected.
  std::vector<VoceCatalogo> AllegatiDi(int32_t id);
  // Only messages new or changed since the cache was written are parsed; progress (done, total)
  // every 200 messages. Newest first.
  std::vector<VelVoceAllegato> CatalogoAllegati(std::stop_token token,
                                                const std::function<void(int32_t, int32_t)>& progresso = nullptr);
  // Every blank-separated word in the name, the sender or the subject (case and accents ignored).
  static std::vector<VelVoceAllegato> FiltraAllegati(const std::vector<VelVoceAllegato>& elenco,
                                                     const std::string& testo);
  // (total bytes, messages) over the whole archive.
  std::pair<int64_t, int32_t> SpazioArchivio();
  std::vector<VelMailGrande> MailPiuGrandi(int32_t n);
  std::vector<VelMittenteSpazio> MittentiPiuPesanti(int32_t n);
  static std::vector<VelAllegatoDoppio> AllegatiDoppi(const std::vector<VelVoceAllegato>& catalogo);
  static bool AllegatoPiuRecente(const VelVoceAllegato& a, const VelVoceAllegato& b);
  static bool PiuGrandePrima(const VelMailGrande& a, const VelMailGrande& b);
  static bool MittentePiuPesante(const VelMittenteSpazio& a, const VelMittenteSpazio& b);
  static bool PiuSpreco(const VelAllegatoDoppio& a, const VelAllegatoDoppio& b);

 private:
  VelNucleoPosta& nucleo_;
  std::mutex blocco_;  // one catalogue run at a time: the cache file has one writer
};

}  // namespace vel
