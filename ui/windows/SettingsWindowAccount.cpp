// The "Account" page: the mail accounts in list order, each with its arrows, edit and remove
// buttons and its enable box, then adding and the imports (Thunderbird, Outlook). Every change
// runs as a job of the queue and ends by showing the page again.
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>

#include "core/OFormato.h"
#include "core/ONumeri.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "engine/account/VelGestioneAccount.h"
#include "engine/account/VelSincronizzazione.h"
#include "engine/comune/VelNucleoPosta.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/AccountWindow.h"
#include "ui/windows/ImportWindow.h"
#include "ui/windows/OutlookWindow.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

QWidget* SettingsWindow::SezioneAccount() {
  if (!posta_) return Testo(T("Caricamento", "Caricamento dell'archivio…"));
  auto* pagina = Margin(Stack(Qt::Vertical, 10), 18, 6, 18, 18);
  pagina->setObjectName("paginaAccount");
  ListVelAccount elenco = posta_->Nucleo->Account();
  if (elenco.empty()) Children(pagina, {Testo(T("NessunAccountImpostazioni", "Nessun account configurato."))});
  for (size_t i = 0; i < elenco.size(); ++i) Children(pagina, {RigaAccount(elenco[i], int(i), int(elenco.size()))});
  auto* aggiungi = VelUi::PulsantePrincipale(T("AggiungiAccount", "Aggiungi account"), [this] { AggiungiAccount(); });
  aggiungi->setObjectName("aggiungiAccount");
  auto* tb =
      OnClick(Content(new QPushButton, T("ImportaThunderbird", "Importa da Thunderbird…")), [this] { Importa(); });
  tb->setObjectName("importaThunderbird");
  auto* ol =
      OnClick(Content(new QPushButton, T("ImportaOutlook", "Importa da Outlook…")), [this] { ImportaOutlook(); });
  ol->setObjectName("importaOutlook");
  Children(pagina, {HAlign(Children(Stack(Qt::Horizontal, 8), {aggiungi, tb, ol}), OAllinea::Inizio)});
  return pagina;
}

QWidget* SettingsWindow::RigaAccount(const VelAccount& a, int indice, int totale) {
  std::string id = a.Id.value_or("");
  auto* su = OnClick(Content(new QPushButton, "↑"), [this, id] { Sposta(id, -1); });
  su->setToolTip(Q(T("SpostaSu", "Sposta su")));
  su->setEnabled(indice > 0);
  su->setObjectName("su");
  auto* giu = OnClick(Content(new QPushButton, "↓"), [this, id] { Sposta(id, +1); });
  giu->setToolTip(Q(T("SpostaGiu", "Sposta giù")));
  giu->setEnabled(indice < totale - 1);
  giu->setObjectName("giu");
  auto* modifica = OnClick(Content(new QPushButton, T("Modifica", "Modifica…")), [this, id] { ModificaAccount(id); });
  modifica->setObjectName("modifica");
  auto* rimuovi = OnClick(Content(new QPushButton, T("Rimuovi", "Rimuovi")), [this, a] { Rimuovi(a); });
  rimuovi->setObjectName("rimuovi");
  auto* bottoni =
      Dock(VAlign(Children(Stack(Qt::Horizontal, 6), {su, giu, modifica, rimuovi}), OAllinea::Inizio), OLato::Right);

  auto* nome = Resource(FontWeight(FontSize(Wrap(TextBlock(a.Descrizione())), 14), 600), OProprieta::Primo, "VelTesto");
  nome->setObjectName("nomeAccount");
  auto* opacita = new QGraphicsOpacityEffect(nome);
  opacita->setOpacity(a.Attivo ? 1.0 : 0.6);
  nome->setGraphicsEffect(opacita);
  std::string accesso =
      a.Autenticazione == VelAutenticazione::Password
          ? T("Password", "Password")
          : formato::Componi(OTranslate::Cultura(), T("AccessoCon", "Accesso con {0}"),
                             {std::string(a.Autenticazione == VelAutenticazione::Microsoft ? "Microsoft" : "Google")});
  std::string dettaglio = a.ServerImap.value_or("") + ":" + numeri::Testo(a.PortaImap) + " · " + accesso;
  if (!a.Attivo) dettaglio += " · " + T("Disattivato", "disattivato");
  auto* riga = Resource(FontSize(Wrap(TextBlock(dettaglio)), 12), OProprieta::Primo, "VelTestoTenue");
  riga->setObjectName("dettaglioAccount");
  auto* attivo = new QCheckBox(Q(T("AccountAttivo", "Attivo (ricevi e invia)")));
  attivo->setObjectName("attivo");
  attivo->setChecked(a.Attivo);
  QObject::connect(attivo, &QCheckBox::toggled, this, [this, id](bool s) { Attiva(id, s); });
  auto* testi = Children(Stack(Qt::Vertical, 2), {nome, riga, attivo});

  auto* r = Children(DockPanel(), {bottoni, testi});
  r->setObjectName("rigaAccount");
  r->setProperty("velAccount", Q(id));
  return r;
}

void SettingsWindow::Attiva(const std::string& id, bool attivo) {
  auto posta = posta_;
  VelWorker* worker = &worker_;
  worker_.Run(VelPriorita::Utente, [posta, worker, id, attivo] {
    posta->GestioneAccount->ImpostaAttivo(id, attivo);
    if (attivo)
      worker->Run(
          VelPriorita::Utente,
          [posta, id](std::stop_token t) { posta->Sincronizzazione->GiroAsync(id, std::nullopt, t, true); }, {},
          "giro account");
  });
}

void SettingsWindow::Sposta(const std::string& id, int direzione) {
  // The list file is written: off the UI thread, then the page again.
  auto posta = posta_;
  std::weak_ptr<bool> vivo = vivo_;
  worker_.Run(VelPriorita::Utente, [posta, id, direzione] { posta->GestioneAccount->SpostaAccount(id, direzione); })
      .Poi(VelPostaUi::Dispatcher(), [this, vivo](VelTask<void> t) {
        t.Fallito();
        if (!vivo.expired()) Mostra("Account");
      });
}

namespace {
// Opens a window modally over the page's window; the page is shown again when it closes (an
// import or an edit may have changed the accounts).
void ApriSopra(SettingsWindow* s, QDialog* w) {
  w->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(w, &QDialog::finished, s, [s] { s->Mostra("Account"); });
  w->open();
}

void ApriAccount(SettingsWindow* s, const AccountWindow::Parti& parti, VelWorker& worker,
                 std::optional<VelAccount> account) {
  ApriSopra(s, new AccountWindow(parti, worker, std::move(account), s->window()));
}
}  // namespace

void SettingsWindow::AggiungiAccount() {
  if (posta_) ApriAccount(this, posta_->Account, worker_, std::nullopt);
}

void SettingsWindow::ModificaAccount(const std::string& id) {
  if (!posta_) return;
  auto copia = posta_->GestioneAccount->CopiaAccount(id);
  if (copia) ApriAccount(this, posta_->Account, worker_, std::move(copia));
}

void SettingsWindow::Rimuovi(const VelAccount& account) {
  if (!posta_) return;
  auto posta = posta_;
  std::string id = account.Id.value_or(""), indirizzo = account.Indirizzo.value_or("");
  std::weak_ptr<bool> vivo = vivo_;
  auto elimina = [this, vivo, posta, id](bool ancheArchivio) {
    worker_.Run(VelPriorita::Utente, [posta, id, ancheArchivio] { posta->GestioneAccount->Elimina(id, ancheArchivio); })
        .Poi(VelPostaUi::Dispatcher(), [this, vivo](VelTask<void> t) {
          t.Fallito();
          if (!vivo.expired()) Mostra("Account");
        });
  };
  worker_.Run(VelPriorita::Utente, [posta, id] { return posta->GestioneAccount->MailInArchivio(id); })
      .Poi(VelPostaUi::Dispatcher(), [this, vivo, indirizzo, elimina](VelTask<int32_t> t) {
        if (vivo.expired() || t.Annullato() || t.Fallito()) return;
        int32_t n = t.Risultato();
        std::string titolo = T("RimuoviAccount", "Rimuovi account");
        if (n <= 0) {
          VelConferma::Mostra(
              this, titolo,
              formato::Componi(OTranslate::Cultura(),
                               T("RimuoviAccountSemplice", "Rimuovere l'account {0}? Sul server non cambia nulla."),
                               {indirizzo}),
              T("Rimuovi", "Rimuovi"))
              .Poi(VelPostaUi::Dispatcher(), [vivo, elimina](VelTask<bool> r) {
                if (!vivo.expired() && !r.Annullato() && !r.Fallito() && r.Risultato()) elimina(false);
              });
          return;
        }
        VelConferma::Scegli(
            this, titolo,
            formato::Componi(OTranslate::Cultura(),
                             T("RimuoviAccountDomanda",
                               "Rimuovere l'account {0}?\n\nSu questo computer ci sono {1} sue mail già scaricate. "
                               "Puoi tenerle (restano consultabili e ricercabili) oppure cancellarle da questo "
                               "computer. Sul server non cambia nulla."),
                             {indirizzo, formato::Numero(OTranslate::Cultura(), int64_t(n), "N0")}),
            {T("TieniArchivio", "Rimuovi e tieni le mail"), T("CancellaArchivio", "Rimuovi e cancella le mail"),
             T("Annulla", "Annulla")})
            .Poi(VelPostaUi::Dispatcher(), [vivo, elimina](VelTask<int> r) {
              if (vivo.expired() || r.Annullato() || r.Fallito()) return;
              int scelta = r.Risultato();
              if (scelta == 0 || scelta == 1) elimina(scelta == 1);
            });
      });
}

void SettingsWindow::Importa() {
  if (posta_) ApriSopra(this, new ImportWindow(posta_->Thunderbird, worker_, window()));
}

void SettingsWindow::ImportaOutlook() {
  if (posta_) ApriSopra(this, new OutlookWindow(posta_->Outlook, worker_, std::nullopt, window()));
}

}  // namespace vel::ui
