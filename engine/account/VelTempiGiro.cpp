#include "engine/account/VelTempiGiro.h"

#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/account/VelStatoAccount.h"
#include "engine/comune/VelNucleoPosta.h"

namespace vel {

VelSincronizzazione::TempiGiro::TempiGiro(const VelSincronizzazione& sincronizzazione, std::string account)
    : sincronizzazione_(sincronizzazione), account_(std::move(account)) {
  codaMassima_ = InCoda();
}

int64_t VelSincronizzazione::TempiGiro::Trascorsi() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inizio_).count();
}

int32_t VelSincronizzazione::TempiGiro::InCoda() const {
  return sincronizzazione_.Coda() ? sincronizzazione_.Coda()->InCoda() : 0;
}

void VelSincronizzazione::TempiGiro::Fine(const std::string& fase) {
  int64_t ora = Trascorsi();
  if (!fasi_.empty()) fasi_ += ", ";
  fasi_ += fase + " " + std::to_string(ora - ultimo_) + " ms";
  ultimo_ = ora;
  codaMassima_ = std::max(codaMassima_, InCoda());
}

void VelSincronizzazione::TempiGiro::Scrivi(const std::optional<std::string>& motivo) const {
  int32_t lavoratori = sincronizzazione_.Coda() ? sincronizzazione_.Coda()->Lavoratori() : 0;
  std::string riga = account_ + ": tempi " + fasi_ + ", totale " + std::to_string(Trascorsi()) + " ms · pool " +
                     std::to_string(lavoratori + sincronizzazione_.FiliMotore()) + " thread (minimo " +
                     std::to_string(lavoratori) + "), coda max " + std::to_string(codaMassima_);
  if (motivo) riga += " (interrotto: " + *motivo + ")";
  VelLog::Info(riga);
}

void VelSincronizzazione::AvanzamentoCartella::Aggiorna(const std::string& cartella, int32_t fatti, int32_t totale) {
  std::string ind = account_.Indirizzo.value_or("");
  VelNucleoPosta& nucleo = sincronizzazione_.nucleo_;
  nucleo.Notifica(ind + ": " + cartella + " " + std::to_string(fatti) + "/" + std::to_string(totale));
  auto [f, t] = sincronizzazione_.AvanzamentoGiro().Aggiorna(account_.Id.value_or("") + "\n" + cartella, fatti, totale);
  nucleo.Avanzamento.Solleva(VelAvanzamento{ind + ": " + cartella, f, t});
  // A reload before anything is stored shows nothing and holds the next one back. While a folder
  // comes down the list grows every half second: a reload of a large folder costs the window
  // tens of milliseconds, one per stored batch would keep it busy.
  if (fatti <= 0 || fatti >= totale) return;
  if (!primeMostrate_.exchange(true)) {
    sincronizzazione_.stato_.SegnaRicarica();
    nucleo.PostaCambiata.Solleva();
  } else if (sincronizzazione_.stato_.ProntaRicarica(std::chrono::milliseconds(kPassoRicaricaMs))) {
    // The engine's own reload pace at the download's step; a reload let through here counts there.
    nucleo.PostaCambiata.Solleva();
  }
}

void VelSincronizzazione::AvanzamentoCartella::AzioneScartata(const std::string& motivo) const {
  VelLog::Info(account_.Indirizzo.value_or("") + ": azione scartata dal server: " + motivo);
}

}  // namespace vel
