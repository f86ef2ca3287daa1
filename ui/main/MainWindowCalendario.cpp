// The calendar and task tabs: the calendar service made at start-up, each view made the first time its tab shows.
#include <QStackedWidget>

#include "calendar/VelCalendario.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/contatti/VelInviti.h"
#include "ui/kit/OAva.h"
#include "ui/main/MainWindow.h"
#include "ui/main/OScheda.h"
#include "ui/views/AttivitaVista.h"
#include "ui/views/CalendarioVista.h"

namespace vel::ui {

using namespace OAva;

void MainWindow::AvviaCalendario() {
  if (amb_.Calendario) {
    // The caller's service, which it keeps alive longer than this window.
    calendario_ = std::shared_ptr<VelCalendario>(amb_.Calendario, [](VelCalendario*) {});
    CalendarioAlMotore();
    return;
  }
  // Never a default folder: a window without its own data folder must not open the user's calendar.
  if (amb_.CartellaDati.empty()) return;
  auto segreti = posta_->Nucleo->Segreti;
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Visibile,
      [segreti, cartella = amb_.CartellaDati / "calendario"] {
        auto c = std::make_shared<VelCalendario>(cartella);
        c->Segreti = segreti;
        return c;
      },
      {}, "apertura del calendario");
  Dopo(lavoro, [this](VelTask<std::shared_ptr<VelCalendario>> t) {
    try {
      calendario_ = t.Prendi();
    } catch (const std::exception& e) {
      OLog::Log(std::string("avvio: calendario non aperto: ") + e.what());
    }
    CalendarioAlMotore();
  });
}

void MainWindow::CalendarioAlMotore() {
  // Invitations received by mail are read against it (the answer given) and go into it.
  if (posta_ && calendario_) posta_->Inviti->ImpostaCalendario(calendario_.get());
  if (!calendario_) return;
  {
    std::lock_guard g(raggiungibile_->Blocco);
    raggiungibile_->Finestra = this;
  }
  calendario_->StatoSincronizzazione([r = raggiungibile_](const std::string& testo) {
    std::lock_guard g(r->Blocco);
    if (r->Finestra) r->Finestra->StatoCalendari(testo);
  });
  // Opened after the first receive: its own first cycle now rather than at the next check.
  if (avviato_) GiraCalendari();
}

void MainWindow::StatoCalendari(const std::string& testo) {
  batcher_.Imposta("stato", [this, testo] { Stato(testo); });
}

void MainWindow::GiraCalendari() {
  if (!calendario_) return;
  std::erase_if(giriCalendari_, [](const GiroCalendari& g) { return g.Finito->load(); });
  auto finito = std::make_shared<std::atomic<bool>>(false);
  // Not waiting for an earlier cycle: the service itself skips a cycle asked while one runs.
  VelFili::Affiancato filo([calendario = calendario_, finito, token = fermaCalendari_.get_token()] {
    try {
      (void)calendario->SincronizzaTuttoAsync(token);
    } catch (const std::exception& e) {
      VelLog::Errore("sincronizzazione dei calendari", e);
    }
    finito->store(true);
  });
  giriCalendari_.push_back({std::move(finito), std::move(filo)});
}

void MainWindow::SincronizzaAttivita() {
  if (!calendario_ || !amb_.Worker) return;
  const auto adesso = std::chrono::steady_clock::now();
  if (ultimaSincronizzazioneAttivita_ && adesso - *ultimaSincronizzazioneAttivita_ < amb_.IntervalloAttivita) return;
  ultimaSincronizzazioneAttivita_ = adesso;
  // A pass still running makes this one return at once; a failure waits for the next interval.
  amb_.Worker
      ->Run(
          VelPriorita::Sfondo,
          [calendario = calendario_](std::stop_token token) {
            calendario->SincronizzaAttivitaAsync(token);
            return true;
          },
          {}, "attivita' in rete")
      .Poi(VelPostaUi::Dispatcher(), [](VelTask<bool> t) {
        try {
          t.Risultato();
        } catch (const std::exception&) {
        }
      });
}

void MainWindow::MostraCalendario() {
  if (!calendario_ || !amb_.Worker) return;
  for (auto* s : {schedaPosta_, schedaAttivita_, schedaChat_}) s->Attiva(false);
  schedaCalendario_->Attiva(true);
  if (!vistaCalendario_) {
    vistaCalendario_ = new CalendarioVista(*calendario_, *amb_.Worker, amb_.Impostazioni);
    vistaCalendario_->setObjectName("vistaCalendario");
    auto* sfondo = Resource(Children(DockPanel(), {vistaCalendario_}), OProprieta::Sfondo, "VelSfondo");
    corpoSchede_->addWidget(sfondo);
    corpoSchede_->setCurrentWidget(sfondo);
    return;
  }
  corpoSchede_->setCurrentWidget(vistaCalendario_->parentWidget());
  vistaCalendario_->setFocus();
  if (const std::string cercato(testo::Trim(casellaCerca_->text().toStdString())); !cercato.empty())
    return vistaCalendario_->Cerca(cercato);
  vistaCalendario_->Aggiorna();
}

void MainWindow::MostraAttivita() {
  if (!calendario_ || !amb_.Worker) return;
  for (auto* s : {schedaPosta_, schedaCalendario_, schedaChat_}) s->Attiva(false);
  schedaAttivita_->Attiva(true);
  if (!paginaAttivita_) {
    paginaAttivita_ = new AttivitaVista(*calendario_, *amb_.Worker);
    paginaAttivita_->setObjectName("paginaAttivita");
    paginaAttivita_->ApriMail = [this](const std::string& messageId) { ApriMailDaMessageId(messageId); };
    corpoSchede_->addWidget(Resource(Children(DockPanel(), {paginaAttivita_}), OProprieta::Sfondo, "VelSfondo"));
  }
  corpoSchede_->setCurrentWidget(paginaAttivita_->parentWidget());
  paginaAttivita_->Filtro = std::string(testo::Trim(casellaCerca_->text().toStdString()));
  paginaAttivita_->Aggiorna();
}

bool MainWindow::CercaInAttivita(const std::string& cercato) {
  if (!paginaAttivita_ || corpoSchede_->currentWidget() != paginaAttivita_->parentWidget()) return false;
  paginaAttivita_->Filtro = std::string(testo::Trim(cercato));
  paginaAttivita_->Aggiorna();
  return true;
}

}  // namespace vel::ui
