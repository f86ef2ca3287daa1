#include "engine/VelTempiGiro.h"

#include "core/VelLog.h"
#include "core/VelWorker.h"

namespace vel {

VelPosta::TempiGiro::TempiGiro(const VelPosta& posta, std::string account)
    : posta_(posta), account_(std::move(account)) {
  codaMassima_ = InCoda();
}

int64_t VelPosta::TempiGiro::Trascorsi() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inizio_).count();
}

int32_t VelPosta::TempiGiro::InCoda() const { return posta_.Coda ? posta_.Coda->InCoda() : 0; }

void VelPosta::TempiGiro::Fine(const std::string& fase) {
  int64_t ora = Trascorsi();
  if (!fasi_.empty()) fasi_ += ", ";
  fasi_ += fase + " " + std::to_string(ora - ultimo_) + " ms";
  ultimo_ = ora;
  codaMassima_ = std::max(codaMassima_, InCoda());
}

void VelPosta::TempiGiro::Scrivi(const std::optional<std::string>& motivo) const {
  int32_t lavoratori = posta_.Coda ? posta_.Coda->Lavoratori() : 0;
  std::string riga = account_ + ": tempi " + fasi_ + ", totale " + std::to_string(Trascorsi()) + " ms · pool " +
                     std::to_string(lavoratori + posta_.FiliMotore.load()) + " thread (minimo " +
                     std::to_string(lavoratori) + "), coda max " + std::to_string(codaMassima_);
  if (motivo) riga += " (interrotto: " + *motivo + ")";
  VelLog::Info(riga);
}

void VelPosta::AvanzamentoCartella::Aggiorna(const std::string& cartella, int32_t fatti, int32_t totale) {
  std::string ind = account_.Indirizzo.value_or("");
  posta_.Notifica(ind + ": " + cartella + " " + std::to_string(fatti) + "/" + std::to_string(totale));
  auto [f, t] = posta_.AvanzamentoGiro.Aggiorna(account_.Id.value_or("") + "\n" + cartella, fatti, totale);
  posta_.Avanzamento.Solleva(VelAvanzamento{ind + ": " + cartella, f, t});
  // A reload before anything is stored shows nothing and holds the next one back. While a folder
  // comes down the list grows every half second: a reload of a large folder costs the window
  // tens of milliseconds, one per stored batch would keep it busy.
  if (fatti <= 0 || fatti >= totale) return;
  if (!primeMostrate_.exchange(true)) {
    posta_.SegnaRicarica();
    posta_.PostaCambiata.Solleva();
  } else if (Pronta()) {
    posta_.PostaCambiata.Solleva();
  }
}

bool VelPosta::AvanzamentoCartella::Pronta() {
  // The engine's own reload pace, at the download's step; a reload let through here counts there.
  auto& ultima = posta_.ultimaRicarica_;
  int64_t prima = ultima.load();
  int64_t ora =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (prima != 0 && ora - prima < kPassoRicaricaMs) return false;
  return ultima.compare_exchange_strong(prima, ora);
}

void VelPosta::AvanzamentoCartella::AzioneScartata(const std::string& motivo) const {
  VelLog::Info(account_.Indirizzo.value_or("") + ": azione scartata dal server: " + motivo);
}

void VelPosta::AzioniScartate::Registra(const std::string& motivo) const {
  VelLog::Info(Indirizzo + ": azione scartata dal server: " + motivo);
}

}  // namespace vel
