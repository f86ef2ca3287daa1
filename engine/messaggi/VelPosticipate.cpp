// Snoozing and waking: the map of "posticipate.json" (read once per run) changes here, under its
// lock, and is written back whole at once.
#include "engine/messaggi/VelPosticipate.h"

#include <algorithm>

#include "core/OAtomicFile.h"
#include "core/ONumeri.h"
#include "core/VelLog.h"
#include "core/records/VelJson.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelOperazioni.h"

namespace vel {

namespace {
ODataOra Utc(std::chrono::system_clock::time_point t) {
  return ODataOra::DaUnixMs(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}
}  // namespace

VelPosticipate::VelPosticipate(VelNucleoPosta& nucleo, VelOperazioni& operazioni)
    : nucleo_(nucleo), operazioni_(operazioni) {}

void VelPosticipate::Salva() { OAtomicFile::ScriviTesto(FilePosticipate(), VelJson::Scrivi(Mappa()), true); }

void VelPosticipate::Posticipa(const std::vector<int32_t>& ids, const ODataOra& fino) {
  // A time already in UTC is kept; a local or unspecified one is taken as local time.
  ODataOra utc = fino.Tipo == ODataOraTipo::Utc ? fino : ODataOra{fino.Ticks, ODataOraTipo::Locale}.Utc();
  utc.Tipo = ODataOraTipo::Utc;
  {
    std::lock_guard g(blocco_);
    auto& mappa = Mappa();
    for (int32_t id : ids)
      if (auto r = nucleo_.Archivio().Tabella().Trova(id))
        mappa.Imposta(std::to_string(id), VelPosticipata{utc, r->Cartella});
    Salva();
  }
  nucleo_.PostaCambiata.Solleva();
}

std::vector<VelRisveglio> VelPosticipate::Risveglia(const std::optional<std::vector<int32_t>>& ids) {
  std::vector<VelRisveglio> out;
  std::vector<int32_t> svegliati;
  {
    std::lock_guard g(blocco_);
    auto& mappa = Mappa();
    if (mappa.empty()) return out;
    std::vector<std::string> scelte;
    if (ids) {
      for (int32_t id : *ids)
        if (mappa.Contiene(std::to_string(id))) scelte.push_back(std::to_string(id));
    } else {
      const ODataOra adesso = Utc(nucleo_.Tempo.Adesso());
      for (const auto& [k, v] : mappa)
        if (!(v.Fino > adesso)) scelte.push_back(k);
    }
    std::vector<std::string> ordine;
    for (const auto& [k, v] : mappa)
      if (std::find(scelte.begin(), scelte.end(), k) != scelte.end()) ordine.push_back(k);
    for (const auto& k : ordine) {
      mappa.Rimuovi(k);
      auto id = numeri::LeggiInt32(k);
      if (!id) continue;
      auto r = nucleo_.Archivio().Tabella().Trova(*id);
      if (!r) continue;
      svegliati.push_back(*id);
      out.push_back(VelRisveglio{*id, r->Oggetto, RigaMessaggio::Mittente(r->Da), r->Cartella});
    }
    if (svegliati.empty() && !ids) return out;
    Salva();
  }
  if (!svegliati.empty()) operazioni_.CambiaFlag(svegliati, OMailFlags::Letto, false, std::nullopt);
  nucleo_.PostaCambiata.Solleva();
  return out;
}

std::optional<ODataOra> VelPosticipate::TornaIl(int32_t id) {
  std::lock_guard g(blocco_);
  const VelPosticipata* p = Mappa().Trova(std::to_string(id));
  if (!p) return std::nullopt;
  ODataOra utc = p->Fino;
  utc.Tipo = ODataOraTipo::Utc;
  return utc.Locale();
}

bool VelPosticipate::PrimaChiTorna(const std::pair<OMailRecord, ODataOra>& a,
                                   const std::pair<OMailRecord, ODataOra>& b) {
  return a.second < b.second;
}

}  // namespace vel
