// Remote images of an opened message, downloaded when the reader asks: only the addresses the
// view does not hold yet, published to the view as one new map.
#include "core/VelLog.h"
#include "engine/messaggi/VelCautele.h"
#include "engine/messaggi/VelRemoteVietate.h"

namespace vel {

std::shared_ptr<const OImmaginiRemote> VelCautele::ImmaginiRemote() {
  std::lock_guard g(bloccoImmagini_);
  if (!immagini_) {
    auto nuovo = std::make_shared<OImmaginiRemote>();
    if (opzioni_.IndirizziProva) nuovo->Indirizzi = opzioni_.IndirizziProva;
    if (opzioni_.ImpostaImmaginiProva) opzioni_.ImpostaImmaginiProva(*nuovo);
    immagini_ = std::move(nuovo);
  }
  return immagini_;
}

int32_t VelCautele::ScaricaImmaginiAsync(VelMessaggioVista& vista, const std::vector<std::string>& indirizzi,
                                         std::stop_token token) {
  if (RemoteVietate(vista)) {
    VelLog::Info("immagini remote: mail cifrata, nessuno scaricamento");
    return 0;
  }
  auto scaricatore = ImmaginiRemote();
  const auto attuale = vista.Remote.Leggi();
  std::vector<std::string> mancanti;
  for (const auto& a : indirizzi)
    if (!attuale->count(a)) mancanti.push_back(a);
  if (mancanti.empty()) return 0;
  auto scaricate = scaricatore->ScaricaAsync(mancanti, token);
  auto nuova = std::make_shared<VelMessaggioVista::MappaRemota::Mappa>(*vista.Remote.Leggi());
  for (auto& [k, v] : scaricate) (*nuova)[k] = std::move(v);
  vista.Remote.Sostituisci(std::move(nuova));
  VelLog::Info("immagini remote: " + std::to_string(scaricate.size()) + "/" + std::to_string(mancanti.size()) +
               " scaricate");
  return int32_t(scaricate.size());
}

}  // namespace vel
