// Start-up, the engine's events and the periodic work of the main window.
#include <QProgressBar>
#include <QStackedWidget>
#include <chrono>

#include "core/OFormato.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelFili.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "engine/account/VelAccounts.h"
#include "engine/account/VelAscolto.h"
#include "engine/account/VelSincronizzazione.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/elenchi/VelElenchiPosta.h"
#include "engine/elenchi/VelNotifichePosta.h"
#include "engine/messaggi/VelCautele.h"
#include "engine/messaggi/VelFileMessaggi.h"
#include "engine/messaggi/VelRegolePosta.h"
#include "mailstore/archive/OFolderName.h"
#include "platform/VelSegreti.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/main/MainWindow.h"
#include "ui/main/RigaVista.h"
#include "ui/main/VelLettore.h"

namespace vel::ui {

namespace {
// A background step whose failure is only logged: the next start or change tries again.
template <class F>
void Registrato(const char* cosa, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    VelLog::Errore(cosa, e);
  }
}

int64_t OraMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The first account's folder name on disk, the one whose inbox a start opens.
std::optional<std::string> RadiceDiPartenza(const ListVelAccount& account) {
  for (const auto& a : account)
    if (const std::string indirizzo = a.Indirizzo.value_or(""); !indirizzo.empty()) return OFolderName::ToFs(indirizzo);
  return std::nullopt;
}

bool InboxDi(const std::string& c, const std::string& radice) {
  return c.size() == radice.size() + 6 && c[radice.size()] == '/' &&
         OFolderName::UgualeSenzaCase(std::string_view(c).substr(0, radice.size()), radice) &&
         testo::UgualeIgnoraCase(std::string_view(c).substr(radice.size() + 1), "INBOX");
}

// The folder the first tree will open, as far as the records tell: the first account's inbox.
std::optional<std::string> InboxDiPartenza(VelNucleoPosta& posta) {
  const auto radice = RadiceDiPartenza(posta.Account());
  if (!radice) return std::nullopt;
  for (const auto& c : posta.Archivio().Tabella().Cartelle())
    if (InboxDi(c, *radice)) return c;
  return std::nullopt;
}
}  // namespace

void MainWindow::Avvia() {
  Stato(OTranslate::T("Caricamento", "Caricamento dell'archivio…"));
  const int64_t inizio = OraMs();
  auto config = amb_.CartellaConfig;
  auto archivio = amb_.CartellaArchivio;
  auto nuova = amb_.NuovaPosta;
  if (!nuova) {
    AvvioFinito();
    return;
  }
  if (amb_.PaginaSalvata) {
    using Pagina = std::optional<std::pair<std::string, std::vector<RigaMessaggio>>>;
    auto pagina = amb_.Worker->Run(
        VelPriorita::Visibile,
        [leggi = amb_.PaginaSalvata, config]() -> Pagina {
          auto p = leggi();
          const auto radice =
              p ? RadiceDiPartenza(VelAccounts::Carica((config / "accounts.json").string())) : std::nullopt;
          if (!radice || !InboxDi(p->first, *radice)) return std::nullopt;
          return p;
        },
        {}, "prima pagina salvata");
    Dopo(pagina, [this](VelTask<Pagina> t) {
      Registrato("prima pagina salvata", [&] {
        if (auto p = t.Prendi()) MostraPaginaSalvata(p->first, std::move(p->second));
      });
    });
  }
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Visibile,
      [config, archivio, nuova] {
        std::shared_ptr<IVelSegreti> segreti = VelSegreti::PerSistema(config / "segreti");
        return nuova((config / "accounts.json").string(), archivio, std::move(segreti));
      },
      {}, "apertura dell'archivio");
  Dopo(lavoro, [this, inizio](VelTask<Parti> t) {
    try {
      PostaAperta(t.Prendi(), inizio);
    } catch (const std::exception& e) {
      VelLog::Errore("avvio: archivio non aperto", e);
      AvvioFallito(e.what());
    }
  });
}

std::optional<std::pair<std::string, std::vector<RigaMessaggio>>> MainWindow::PaginaSalvataDi(
    const std::string& archivio) {
  auto p = OMailStore::PaginaSalvata(archivio);
  if (!p) return std::nullopt;
  std::vector<RigaMessaggio> righe;
  for (const auto& r : p->Record) righe.push_back(RigaMessaggio::DaRecord(r, false));
  // Saved in the table's order: shown as the whole list will show them, as a first screen is.
  const size_t chieste = p->Intera ? righe.size() + 1 : righe.size();
  return std::pair{std::move(p->Cartella), PrimaSchermata(std::move(righe), chieste)};
}

void MainWindow::MostraPaginaSalvata(const std::string& cartella, std::vector<RigaMessaggio> righe) {
  // Only before the engine's rows and any folder opened, and for the order they were saved in.
  if (posta_ || !cartellaCorrente_.empty() || righe.empty() || amb_.StatoUi->Ordina != VelColonna::Data ||
      !amb_.StatoUi->Discendente || amb_.Impostazioni->PerConversazione())
    return;
  testoElenco_->setText(RigaVista::Mostrabile(VelAlberoCartelle::NomeCartella(cartella)));
  righe_ = std::move(righe);
  ordine_.reset();
  MostraRighe(righe_, false);
}

void MainWindow::AvvioFinito() {
  avviato_ = true;
  // The reader's fonts warm up once the first rows are there, not beside the archive's open they
  // would slow; still before the first message is likely to be shown.
  lettore_->PreparaCaratteri();
}

void MainWindow::AvvioFallito(const std::string& motivo) {
  AvvioFinito();
  // The window keeps its loading texts; the notice says why nothing comes.
  VelConferma::Mostra(
      this, OTranslate::T("TitoloArchivio", "Archivio della posta"),
      formato::Componi(OTranslate::Cultura(),
                       OTranslate::T("ArchivioNonAperto", "L'archivio della posta non si è potuto aprire: {0}"),
                       {motivo}));
}

void MainWindow::PostaAperta(Parti parti, int64_t inizio) {
  OLog::Log("avvio: archivio aperto in " + std::to_string(OraMs() - inizio) + " ms");
  posta_ = std::make_shared<const Parti>(std::move(parti));
  posta_->Sincronizzazione->UsaCoda(amb_.Worker);
  // Before anyone else holds the engine: nothing may run on its defaults.
  posta_->Nucleo->Imposta(VelPreferenzePosta::DaImpostazioni(*amb_.Impostazioni));
  AvviaCalendario();
  if (amb_.PostaPronta) amb_.PostaPronta();
  lettore_->Collega(posta_->Lettore, amb_.Impostazioni);
  ApplicaImpostazioni();

  // Engine events arrive on the threads that raise them: store, and hand over to the batcher.
  QPointer<MainWindow> w(this);
  iscrizioni_.push_back(posta_->Nucleo->Stato.Iscrivi(
      [this](const std::string& testo) { batcher_.Imposta("stato", [this, testo] { Stato(testo); }); }));
  iscrizioni_.push_back(posta_->Nucleo->Avvisi.Iscrivi(
      [this](const std::string& testo) { batcher_.Imposta("avviso", [this, testo] { Avviso(testo); }); }));
  iscrizioni_.push_back(
      posta_->Nucleo->Avanzamento.Iscrivi([this](const std::optional<VelAvanzamento>& a) { AvanzamentoArrivato(a); }));
  iscrizioni_.push_back(
      posta_->Nucleo->PostaCambiata.Iscrivi([this] { batcher_.Imposta("posta", [this] { AggiornaCartelle(true); }); }));
  iscrizioni_.push_back(posta_->Nucleo->PostaCambiata.Iscrivi([w] {
    VelPostaUi::Invia([w] {
      if (!w) return;
      w->RiprogrammaNotificaPosta();
      w->PortaAlServerLeAccodate();
    });
  }));
  iscrizioni_.push_back(posta_->Nucleo->AccountCambiati.Iscrivi([w] {
    VelPostaUi::Invia([w] {
      if (!w) return;
      w->AggiornaCartelle(false);
      w->Ricevi();
      w->RiavviaAscolto();
    });
  }));
  iscrizioni_.push_back(posta_->Nucleo->NovitaDalServer.Iscrivi([this](const std::string& indirizzo) {
    batcher_.Imposta("stato", [this, indirizzo] {
      Stato(indirizzo + OTranslate::T("NovitaDalServer", ": novità dal server, sincronizzazione…"));
    });
  }));

  // The first tree and list; then the ready line, the first receive and the timer.
  primoAlbero_ = [this, inizio] {
    int64_t ms = OraMs() - inizio;
    int32_t messaggi = posta_->Nucleo->Archivio().Tabella().Conteggio();
    Stato(formato::Componi(OTranslate::Cultura(),
                           OTranslate::P("StatoPronto", messaggi, "Pronto · {0:N0} messaggio in {1:0} ms",
                                         "Pronto · {0:N0} messaggi in {1:0} ms"),
                           {messaggi, ms}));
    OLog::Log("avvio: elenco pronto in " + std::to_string(ms) + " ms");
    AvvioFinito();
    Manutenzione();
    Ricevi();
    if (amb_.Impostazioni->UsaIdle() && !ascoltoAttivo_) RiavviaAscolto();
    timerRicevi_.start();
    if (posta_->Nucleo->Account().empty()) ProponiThunderbird();
  };
  // The inbox's rows are read beside the tree, not after it; the rest of the start waits for both.
  if (auto inbox = InboxDiPartenza(*posta_->Nucleo)) {
    auto attese = std::make_shared<int>(2);
    auto resto = std::exchange(primoAlbero_, nullptr);
    auto una = [attese, resto] {
      if (--*attese == 0 && resto) resto();
    };
    primoAlbero_ = una;
    inboxAnticipata_ = *inbox;
    VelCartellaVista nodo;
    nodo.Chiave = *inbox;
    nodo.Nome = nodo.Percorso = VelAlberoCartelle::NomeCartella(*inbox);
    ApriCartella(nodo, una);
  }
  AggiornaCartelle(false);
}

void MainWindow::Manutenzione() {
  auto posta = posta_;
  auto& coda = *amb_.Worker;
  // A failed upkeep job is logged; the next start tries again.
  auto registra = [](const char* cosa) {
    return [cosa](auto t) {
      try {
        t.Risultato();
      } catch (const OperazioneAnnullata&) {
      } catch (const std::exception& e) {
        VelLog::Errore(cosa, e);
      }
    };
  };
  // Background upkeep, behind every load: last run's opened attachments, the archive against the
  // files on disk, the missing index entries and attachment flags, then watching the folder for
  // other programs' changes.
  coda.Run(
          VelPriorita::Sfondo, [posta] { posta->FileMessaggi->PulisciAllegati(); }, {}, "allegati temporanei")
      .Poi(VelPostaUi::Dispatcher(), registra("allegati temporanei"));
  coda.Run(
          VelPriorita::Sfondo, [posta] { posta->Elenchi->Riconcilia(); }, {}, "riconciliazione dell'archivio")
      .Poi(VelPostaUi::Dispatcher(), registra("riconciliazione dell'archivio"));
  coda.Run(
          VelPriorita::Sfondo,
          [posta](std::stop_token t) {
            posta->Elenchi->AllineaIndice(t);
            if (posta->Nucleo->Archivio().CompletaAllegati() > 0) posta->Nucleo->PostaCambiata.Solleva();
            posta->Elenchi->AvviaOsservazione();
          },
          {}, "indice di ricerca")
      .Poi(VelPostaUi::Dispatcher(), registra("indice di ricerca"));
  auto destinatari = coda.Run(
      VelPriorita::Sfondo, [posta](std::stop_token t) { return posta->Elenchi->CompletaDestinatari(t); }, {},
      "destinatari delle mail");
  Dopo(destinatari, [this, registra](VelTask<bool> t) {
    registra("destinatari delle mail")(t);
    if (!t.Fallito() && !t.Annullato() && t.Risultato()) AggiornaCartelle(true);
    // The known senders the first message's sender warnings compare with, once the recipients are complete.
    if (posta_ && posta_->Nucleo->Preferenze()->AvvisaMittentiSospetti)
      amb_.Worker
          ->Run(
              VelPriorita::Sfondo, [posta = posta_] { (void)posta->Cautele->Noti(); }, {}, "mittenti noti")
          .Poi(VelPostaUi::Dispatcher(), registra("mittenti noti"));
  });
  coda.Run(
          VelPriorita::Sfondo,
          // The inbox mail there is now counts as announced; the rules run over the mail that came
          // since they last did.
          [posta, regole = amb_.Impostazioni->Regole().value_or(std::vector<VelRegola>{})] {
            (void)posta->Notifiche->NuoveDaNotificare();
            (void)posta->Regole->RegoleSuNuove(regole);
          },
          {}, "regole sulle mail nuove")
      .Poi(VelPostaUi::Dispatcher(), registra("regole sulle mail nuove"));
}

void MainWindow::Ricevi() {
  GiraCalendari();
  auto posta = posta_;
  if (!posta || posta->Nucleo->Account().empty()) return;
  // Outside the job queue, so a receive never waits behind queued jobs; the engine queues a
  // request that arrives while a cycle runs.
  VelFili::Abbandonabile([posta] {
    try {
      posta->Sincronizzazione->GiroAsync(std::nullopt, std::nullopt, {}, true);
      posta->Elenchi->CompattaIndiceSeServe();
    } catch (const std::exception& e) {
      VelLog::Errore("giro della posta", e);
    }
  });
}

void MainWindow::ApplicaImpostazioni() {
  const auto& imp = *amb_.Impostazioni;
  if (VelLettore::ModoHtml != imp.MostraHtml()) {
    VelLettore::ModoHtml = imp.MostraHtml();
    if (lettore_) lettore_->Aggiorna();
  }
  timerRicevi_.setInterval(std::clamp(imp.IntervalloControlloMinuti(), 1, 120) * 60 * 1000);
  if (!posta_) return;
  posta_->Nucleo->Imposta(VelPreferenzePosta::DaImpostazioni(imp));
  VelElenchiPosta::ImpostaParoleVuote(imp.ParoleEscluse().value_or(""), imp.ParoleIncluse().value_or(""));
  if (imp.UsaIdle() != ascoltoAttivo_) {
    if (imp.UsaIdle()) {
      RiavviaAscolto();
    } else {
      ascoltoAttivo_ = false;
      auto posta = posta_;
      amb_.Worker->Run(
          VelPriorita::Sfondo, [posta] { Registrato("ascolto IDLE", [&] { posta->Ascolto->FermaAscolto(); }); }, {},
          "ascolto IDLE");
    }
  }
}

void MainWindow::RiavviaAscolto() {
  if (!posta_) return;
  ascoltoAttivo_ = amb_.Impostazioni->UsaIdle();
  if (!ascoltoAttivo_) return;
  // Stopping the old listeners can wait on their connections: never on the UI thread.
  auto posta = posta_;
  amb_.Worker->Run(
      VelPriorita::Sfondo, [posta] { Registrato("ascolto IDLE", [&] { posta->Ascolto->AvviaAscolto(); }); }, {},
      "ascolto IDLE");
}

void MainWindow::AvanzamentoArrivato(std::optional<VelAvanzamento> a) {
  avanzamento_.store(std::make_shared<const std::optional<VelAvanzamento>>(std::move(a)));
  batcher_.Imposta("avanzamento", [this] { MostraAvanzamento(); });
}

void MainWindow::MostraAvanzamento() {
  ++aggiornamentiAvanzamento_;
  auto a = avanzamento_.load();
  pannelloAvanzamento_->setVisible(a && a->has_value());
  if (!a || !a->has_value()) return;
  const VelAvanzamento& v = **a;
  if (v.Totale > 0 && v.Fatti < v.Totale) {
    barraAvanzamento_->setMaximum(int(v.Totale));
    barraAvanzamento_->setValue(int(v.Fatti));
    barraAvanzamento_->setToolTip(Q(v.Testo + " · " + std::to_string(v.Fatti) + "/" + std::to_string(v.Totale)));
  } else {
    barraAvanzamento_->setMaximum(0);
    barraAvanzamento_->setValue(0);
    barraAvanzamento_->setToolTip(Q(v.Testo));
  }
}

}  // namespace vel::ui
