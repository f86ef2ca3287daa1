// The "Sicurezza e riservatezza" page: where the secrets are kept, the OpenPGP keys and the S/MIME
// certificates (create, import, export, remove), the Autocrypt and always-sign switches. Every
// store call is a job of the queue; a block is disabled while one of its jobs runs and redrawn
// from the store afterwards. Passwords go once to the store call and are kept nowhere.
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUtf8.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelLetture.h"
#include "platform/OProtezioneDati.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/EsitoLavoro.h"
#include "ui/windows/McpConfermaWindow.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {

const QColor kVerde{0x2E, 0xBD, 0x6B};

QLabel* Intestazione(std::string_view testo) {
  return Margin(Resource(FontWeight(FontSize(TextBlock(testo), 12.5), 600), OProprieta::Primo, "VelTesto"), 0, 6, 0, 0);
}

std::string Scadenza(const ODataOra& quando, bool scaduto) {
  return (scaduto ? T("Scaduto", "SCADUTO il") : T("Scade", "scade il")) + " " +
         formato::Data(OTranslate::Cultura(), quando.Locale(), "d");
}

QPushButton* Bottone(std::string_view testo, const char* nome) {
  auto* b = Content(new QPushButton, testo);
  b->setObjectName(nome);
  return b;
}

// The password box: every character a "•", kept out of input-method memories; Enter confirms.
class CasellaPassword : public QLineEdit {
 public:
  std::function<void()> Conferma;
  CasellaPassword() {
    setEchoMode(QLineEdit::Password);
    setStyleSheet("lineedit-password-character: 8226");
    setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
    setFixedWidth(320);
    setObjectName("password");
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      e->accept();
      if (Conferma) Conferma();
      return;
    }
    QLineEdit::keyPressEvent(e);
  }
};

// What both blocks share: the engine, the queue, the status line, and the count of running jobs
// that keeps the block disabled.
class Blocco : public QWidget {
 public:
  Blocco(SettingsWindow* finestra, std::shared_ptr<const SettingsWindow::Parti> posta, VelWorker& worker)
      : finestra_(finestra), posta_(std::move(posta)), worker_(worker) {
    new OStackLayout(Qt::Vertical, this);
    static_cast<OStackLayout*>(layout())->setSpacing(6);
    elenco_ = Stack(Qt::Vertical, 4);
    elenco_->setObjectName("elenco");
    stato_ = Wrap(FontSize(TextBlock(), 12.5));
    stato_->setObjectName("stato");
    stato_->hide();
  }

  // Shows the outcome (none hides the line).
  void Esito(const std::optional<std::string>& testo, bool errore = true) {
    stato_->setText(Q(testo.value_or("")));
    VelTheme::Dipingi(stato_, OProprieta::Primo, errore ? VelTheme::Rosso : kVerde);
    stato_->setVisible(testo && !testo->empty());
  }
  QLabel* Stato() const { return stato_; }

 protected:
  // Runs `lavoro` on the queue with the block disabled, then `poi` on the UI thread while the
  // block still exists; a job that threw shows its failure instead.
  template <class F, class G>
  void Lavoro(F lavoro, G poi) {
    using R = std::invoke_result_t<F>;
    ++inCorso_;
    setEnabled(false);
    QPointer<Blocco> b(this);
    worker_.Run(VelPriorita::Utente, std::move(lavoro)).Poi(VelPostaUi::Dispatcher(), [b, poi](VelTask<R> t) mutable {
      if (!b) return;
      if (--b->inCorso_ == 0) b->setEnabled(true);
      if (t.Annullato()) return;
      if (auto e = t.Errore()) {
        b->Esito(formato::Componi(OTranslate::Cultura(), T("OperazioneNonRiuscita", "Operazione non riuscita: {0}"),
                                  {MessaggioErrore(e)}));
        b->setProperty("velFatti", b->property("velFatti").toInt() + 1);
        return;
      }
      if constexpr (std::is_void_v<R>) poi();
      else poi(t.Prendi());
      // Tests wait on the count of ended jobs.
      if (b) b->setProperty("velFatti", b->property("velFatti").toInt() + 1);
    });
  }
  void Svuota() {
    while (auto* i = elenco_->layout()->takeAt(0)) {
      if (auto* w = i->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete i;
    }
  }

  SettingsWindow* finestra_;
  std::shared_ptr<const SettingsWindow::Parti> posta_;
  VelWorker& worker_;
  QWidget* elenco_ = nullptr;
  QLabel* stato_ = nullptr;
  int inCorso_ = 0;
};

class BloccoCertificati : public Blocco {
 public:
  BloccoCertificati(SettingsWindow* finestra, std::shared_ptr<const SettingsWindow::Parti> posta, VelWorker& worker)
      : Blocco(finestra, std::move(posta), worker) {
    setObjectName("certificati");
    auto* mio = OnClick(Bottone(T("ImportaCertificato", "Importa il tuo certificato…"), "importaCertificato"),
                        [this] { ImportaPersonale(); });
    auto* altro = OnClick(Bottone(T("ImportaCertificatoCorrispondente", "Aggiungi certificato di un corrispondente…"),
                                  "importaCorrispondente"),
                          [this] { ImportaPubblico(VelTipoCertificato::Corrispondente); });
    auto* autorita = OnClick(Bottone(T("AggiungiAutorita", "Aggiungi autorità fidata…"), "aggiungiAutorita"),
                             [this] { ImportaPubblico(VelTipoCertificato::Autorita); });
    auto* bottoni = Margin(WrapPanel(0), 0, 6, 0, 0);
    for (auto* b : {mio, altro, autorita}) Children(bottoni, {Margin(b, 0, 0, 8, 6)});
    VelTheme::Dipingi(stato_, OProprieta::Primo, VelTheme::Rosso);
    Children(this, {elenco_, bottoni, stato_});
    Aggiorna();
  }

  void Aggiorna() {
    if (!posta_) return;
    auto posta = posta_;
    Lavoro(
        [posta] {
          std::array<std::vector<VelCertificatoVista>, 3> r;
          for (int k = 0; k < 3; ++k) r[size_t(k)] = posta->Letture->Certificati().Elenco(VelTipoCertificato(k));
          return r;
        },
        [this](std::array<std::vector<VelCertificatoVista>, 3> r) { Mostra(r); });
  }

 private:
  void Mostra(const std::array<std::vector<VelCertificatoVista>, 3>& tipi) {
    Svuota();
    const std::string titoli[3] = {
        T("CertificatiMiei", "I tuoi certificati"),
        T("CertificatiCorrispondenti", "Certificati dei corrispondenti (presi dalle loro mail firmate)"),
        T("CertificatiAutorita", "Autorità fidate in più (oltre a quelle del sistema)")};
    for (size_t k = 0; k < 3; ++k) {
      Children(elenco_, {Intestazione(titoli[k])});
      if (tipi[k].empty()) Children(elenco_, {SettingsWindow::Nota(T("NessunCertificato", "Nessuno."))});
      for (const auto& c : tipi[k]) {
        std::string testo = c.Email.empty() ? std::string() : c.Email + " · ";
        testo += c.Nome + " · " + c.Emittente + " · " + Scadenza(c.Scadenza, c.Scaduto());
        auto* t = Resource(Wrap(FontSize(TextBlock(McpConfermaWindow::Visibile(testo, false)), 12.5)),
                           OProprieta::Primo, c.Scaduto() ? "VelTestoTenue" : "VelTesto");
        t->setObjectName("certificato");
        auto* rimuovi = OnClick(Bottone(T("Rimuovi", "Rimuovi"), "rimuoviCertificato"), [this, c] { Rimuovi(c); });
        auto* riga = Children(DockPanel(), {Dock(rimuovi, OLato::Right), VAlign(t, OAllinea::Centro)});
        riga->setProperty("velImpronta", Q(c.Impronta));
        Children(elenco_, {riga});
      }
    }
  }

  void ImportaPersonale() {
    if (!posta_) return;
    std::string titolo = T("ImportaCertificato", "Importa il tuo certificato…");
    auto file = finestra_->ScegliFile(
        titolo, T("FiltroCertificatoPersonale", "Certificato con chiave (.p12, .pfx)") + " (*.p12 *.pfx)");
    if (!file) return;
    QPointer<BloccoCertificati> b(this);
    SettingsWindow::ChiediPassword(
        window(), T("PasswordCertificato", "Password del certificato"),
        T("PasswordCertificatoNota", "La password con cui è stato esportato il file .p12 / .pfx."))
        .Poi(VelPostaUi::Dispatcher(), [b, file = *file](VelTask<std::optional<std::string>> t) mutable {
          if (!b || t.Annullato() || t.Fallito()) return;
          std::optional<std::string> password = t.Prendi();
          if (!password) return;
          auto posta = b->posta_;
          b->Lavoro(
              [posta, file, password = std::move(password)]() mutable {
                return posta->Letture->Certificati().ImportaPersonale(file, std::move(password));
              },
              [b](std::optional<std::string> esito) {
                b->Esito(esito);
                b->Aggiorna();
              });
        });
  }

  void ImportaPubblico(VelTipoCertificato tipo) {
    if (!posta_) return;
    std::string titolo = tipo == VelTipoCertificato::Autorita
                             ? T("AggiungiAutorita", "Aggiungi autorità fidata…")
                             : T("ImportaCertificatoCorrispondente", "Aggiungi certificato di un corrispondente…");
    auto file = finestra_->ScegliFile(
        titolo, T("FiltroCertificato", "Certificato (.cer, .crt, .pem)") + " (*.cer *.crt *.pem)");
    if (!file) return;
    auto posta = posta_;
    Lavoro([posta, f = *file, tipo] { return posta->Letture->Certificati().ImportaPubblico(f, tipo); },
           [this](std::optional<std::string> esito) {
             Esito(esito);
             Aggiorna();
           });
  }

  void Rimuovi(const VelCertificatoVista& c) {
    if (!posta_) return;
    auto elimina = [b = QPointer<BloccoCertificati>(this), impronta = c.Impronta] {
      if (!b) return;
      auto posta = b->posta_;
      b->Lavoro([posta, impronta] { posta->Letture->Certificati().Elimina(impronta); }, [b] { b->Aggiorna(); });
    };
    if (c.Tipo != VelTipoCertificato::Personale) {
      elimina();
      return;
    }
    // An own certificate goes with its private key: mail encrypted to it would stay closed.
    VelConferma::Mostra(window(), T("Rimuovi", "Rimuovi"),
                        T("EliminaCertificatoProprio",
                          "Togliere il tuo certificato? Con lui se ne va la sua chiave privata: le mail cifrate per "
                          "lui non si potranno più aprire, se non ne hai una copia."),
                        T("Rimuovi", "Rimuovi"))
        .Poi(VelPostaUi::Dispatcher(), [elimina](VelTask<bool> r) {
          if (!r.Annullato() && !r.Fallito() && r.Risultato()) elimina();
        });
  }
};

class BloccoChiavi : public Blocco {
 public:
  BloccoChiavi(SettingsWindow* finestra, std::shared_ptr<const SettingsWindow::Parti> posta, VelWorker& worker)
      : Blocco(finestra, std::move(posta), worker) {
    setObjectName("chiaviPgp");
    indirizzi_ = new QComboBox;
    indirizzi_->setFixedWidth(260);
    indirizzi_->setObjectName("indirizzi");
    auto* crea = OnClick(Bottone(T("CreaChiave", "Crea la mia chiave"), "creaChiave"), [this] { Crea(); });
    auto* importa = OnClick(Bottone(T("ImportaChiave", "Importa chiave…"), "importaChiave"), [this] { Importa(); });
    auto* riga = Margin(WrapPanel(0), 0, 6, 0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{indirizzi_, crea, importa})
      Children(riga, {Margin(w, 0, 0, 8, 6)});
    Children(this, {elenco_, riga, stato_});
    Aggiorna();
  }

  void Aggiorna() {
    if (!posta_) return;
    auto posta = posta_;
    using Lettura = std::pair<std::vector<VelChiaveVista>, std::vector<std::string>>;
    Lavoro(
        [posta] {
          Lettura r;
          r.first = posta->Letture->ChiaviPgp().Elenco();
          for (const auto& a : posta->Nucleo->Account())
            if (a.Attivo) r.second.push_back(a.Indirizzo.value_or(""));
          return r;
        },
        [this](Lettura r) { Mostra(r.first, r.second); });
  }

 private:
  void Mostra(const std::vector<VelChiaveVista>& chiavi, const std::vector<std::string>& indirizzi) {
    chiavi_ = chiavi;
    indirizzi_->clear();
    int scelto = -1;
    for (size_t i = 0; i < indirizzi.size(); ++i) {
      indirizzi_->addItem(Q(McpConfermaWindow::Visibile(indirizzi[i], false)), Q(indirizzi[i]));
      std::string basso = utf8::MinuscoloInvariante(indirizzi[i]);
      bool coperto = std::any_of(chiavi.begin(), chiavi.end(), [&](const VelChiaveVista& k) {
        return k.Propria && std::find(k.Email.begin(), k.Email.end(), basso) != k.Email.end();
      });
      if (!coperto && scelto < 0) scelto = int(i);
    }
    if (scelto < 0 && !indirizzi.empty()) scelto = 0;
    indirizzi_->setCurrentIndex(scelto);

    Svuota();
    for (bool proprie : {true, false}) {
      Children(elenco_, {Intestazione(proprie ? T("ChiaviMie", "Le tue chiavi")
                                              : T("ChiaviAltri", "Chiavi dei corrispondenti"))});
      bool una = false;
      for (const auto& k : chiavi) {
        if (k.Propria != proprie) continue;
        una = true;
        Children(elenco_, {Riga(k)});
      }
      if (!una) Children(elenco_, {SettingsWindow::Nota(T("NessunCertificato", "Nessuno."))});
    }
  }

  QWidget* Riga(const VelChiaveVista& k) {
    std::string testo = k.Identita;
    if (testo.empty()) {
      for (const auto& e : k.Email) testo += (testo.empty() ? "" : ", ") + e;
    }
    if (!k.Propria)
      testo += " · " + (k.Origine == VelOrigineChiave::Autocrypt ? T("OrigineAutocrypt", "arrivata con Autocrypt")
                                                                 : T("OrigineImportata", "importata"));
    if (k.Scadenza) testo += " · " + Scadenza(*k.Scadenza, *k.Scadenza < ODataOra::Adesso());
    if (k.Revocata) testo += " · " + T("ChiaveRevocata", "REVOCATA");
    auto* principale = Resource(Wrap(FontSize(TextBlock(McpConfermaWindow::Visibile(testo, false)), 12.5)),
                                OProprieta::Primo, "VelTesto");
    principale->setObjectName("chiave");
    auto* impronta = Resource(FontSize(TextBlock(T("Impronta", "impronta") + " " + k.ImprontaLeggibile()), 11.5),
                              OProprieta::Primo, "VelTestoTenue");
    QFont f = impronta->font();
    f.setFamilies({"Consolas", "Menlo", "DejaVu Sans Mono", "monospace"});
    impronta->setFont(f);
    impronta->setTextInteractionFlags(Qt::TextSelectableByMouse);
    impronta->setObjectName("impronta");
    auto* esporta =
        OnClick(Bottone(T("EsportaChiave", "Esporta pubblica…"), "esportaChiave"), [this, k] { Esporta(k); });
    auto* bottoni = Margin(Stack(Qt::Horizontal, 6), 0, 4, 0, 0);
    Children(bottoni, {esporta});
    if (k.Propria)
      Children(bottoni,
               {OnClick(Bottone(T("CopiaChiave", "Copia di sicurezza…"), "copiaChiave"), [this, k] { Copia(k); })});
    Children(bottoni, {OnClick(Bottone(T("Rimuovi", "Rimuovi"), "rimuoviChiave"), [this, k] { Rimuovi(k); })});
    auto* r = Margin(Children(Stack(Qt::Vertical, 0), {Children(Stack(Qt::Vertical, 1), {principale, impronta}),
                                                       HAlign(bottoni, OAllinea::Inizio)}),
                     0, 2, 0, 6);
    r->setObjectName("rigaChiave");
    r->setProperty("velImpronta", Q(k.Impronta));
    return r;
  }

  static std::string NomeFile(const VelChiaveVista& k) { return k.Email.empty() ? k.Impronta : k.Email.front(); }

  void Crea() {
    if (!posta_ || indirizzi_->currentIndex() < 0) return;
    std::string indirizzo = S(indirizzi_->currentData().toString());
    auto posta = posta_;
    Lavoro(
        [posta, indirizzo] {
          std::string nome;
          for (const auto& a : posta->Nucleo->Account())
            if (a.Indirizzo.value_or("") == indirizzo) {
              nome = a.Nome.value_or("");
              break;
            }
          posta->Letture->ChiaviPgp().Crea(nome, indirizzo);
        },
        [this, indirizzo] {
          Esito(formato::Componi(OTranslate::Cultura(), T("ChiaveCreataPer", "Chiave creata per {0}."),
                                 {McpConfermaWindow::Visibile(indirizzo, false)}),
                false);
          Aggiorna();
        });
  }

  void Importa() {
    if (!posta_) return;
    auto file = finestra_->ScegliFile(
        T("ImportaChiave", "Importa chiave…"),
        T("FiltroChiavi", "Chiavi OpenPGP (.asc, .gpg, .pgp, .key)") + " (*.asc *.gpg *.pgp *.key)");
    if (!file) return;
    QPointer<BloccoChiavi> b(this);
    auto importa = [b, file = *file](std::optional<std::string> passphrase) {
      if (!b) return;
      auto posta = b->posta_;
      b->Lavoro(
          [posta, file, passphrase = std::move(passphrase)]() mutable {
            return posta->Letture->ChiaviPgp().Importa(file, std::move(passphrase));
          },
          [b](std::optional<std::string> esito) {
            b->Esito(esito);
            b->Aggiorna();
          });
    };
    Lavoro([f = *file] { return VelChiaviPgp::ContieneSegrete(f); },
           [b, importa](bool segrete) {
             if (!segrete) {
               importa(std::nullopt);
               return;
             }
             SettingsWindow::ChiediPassword(
                 b->window(), T("PassphraseChiave", "Passphrase della chiave"),
                 T("PassphraseChiaveNota",
                   "La passphrase con cui la chiave è protetta (quella di GnuPG o di Thunderbird)."))
                 .Poi(VelPostaUi::Dispatcher(), [importa](VelTask<std::optional<std::string>> t) {
                   if (t.Annullato() || t.Fallito()) return;
                   auto p = t.Prendi();
                   if (p) importa(std::move(p));
                 });
           });
  }

  void Esporta(const VelChiaveVista& k) {
    if (!posta_) return;
    auto dove = finestra_->ScegliDove(T("EsportaChiave", "Esporta pubblica…"), NomeFile(k) + ".asc");
    if (!dove) return;
    auto posta = posta_;
    Lavoro([posta, impronta = k.Impronta, d = *dove] { return posta->Letture->ChiaviPgp().SalvaPubblica(impronta, d); },
           [this, d = *dove](bool ok) {
             if (!ok) Esito(NonSalvata(d));
           });
  }

  static std::string NonSalvata(const std::string& dove) {
    return formato::Componi(OTranslate::Cultura(), T("ChiaveNonSalvata", "La chiave non è stata salvata in {0}."),
                            {McpConfermaWindow::Visibile(dove, false)});
  }

  void Copia(const VelChiaveVista& k) {
    if (!posta_) return;
    QPointer<BloccoChiavi> b(this);
    std::string titolo = T("PassphraseCopia", "Passphrase per la copia");
    SettingsWindow::ChiediPassword(window(), titolo,
                                   T("PassphraseCopiaNota",
                                     "Scegline una lunga: servirà per rimettere la chiave in "
                                     "Velmaris o in un altro programma. Velmaris non la conserva."))
        .Poi(VelPostaUi::Dispatcher(), [b, k, titolo](VelTask<std::optional<std::string>> t) {
          if (!b || t.Annullato() || t.Fallito()) return;
          auto prima = t.Prendi();
          if (!prima || prima->empty()) return;
          // Typed twice: a slip of the finger would lock the copy for good.
          SettingsWindow::ChiediPassword(b->window(), titolo,
                                         T("PassphraseRipeti", "Scrivi di nuovo la stessa passphrase."))
              .Poi(VelPostaUi::Dispatcher(), [b, k, prima = std::move(*prima)](
                                                 VelTask<std::optional<std::string>> t2) mutable {
                if (!b || t2.Annullato() || t2.Fallito()) return;
                auto seconda = t2.Prendi();
                if (!seconda) return;
                if (*seconda != prima) {
                  b->Esito(T("PassphraseDiverse", "Le due passphrase non sono uguali: la copia non è stata fatta."));
                  return;
                }
                auto dove =
                    b->finestra_->ScegliDove(T("CopiaChiave", "Copia di sicurezza…"), NomeFile(k) + "-segreta.asc");
                if (!dove) return;
                auto posta = b->posta_;
                b->Lavoro(
                    [posta, impronta = k.Impronta, p = std::move(prima), d = *dove]() mutable {
                      bool ok = posta->Letture->ChiaviPgp().SalvaCopia(impronta, p, d);
                      p.assign(p.size(), '\0');
                      return ok;
                    },
                    [b, d = *dove](bool ok) {
                      if (ok)
                        b->Esito(formato::Componi(OTranslate::Cultura(),
                                                  T("CopiaSalvata", "Copia di sicurezza salvata in {0}."),
                                                  {McpConfermaWindow::Visibile(d, false)}),
                                 false);
                      else b->Esito(NonSalvata(d));
                    });
              });
        });
  }

  void Rimuovi(const VelChiaveVista& k) {
    if (!posta_) return;
    auto elimina = [b = QPointer<BloccoChiavi>(this), impronta = k.Impronta] {
      if (!b) return;
      auto posta = b->posta_;
      b->Lavoro([posta, impronta] { posta->Letture->ChiaviPgp().Elimina(impronta); }, [b] { b->Aggiorna(); });
    };
    if (!k.Propria) {
      elimina();
      return;
    }
    VelConferma::Mostra(window(), T("Rimuovi", "Rimuovi"),
                        T("EliminaChiavePropria",
                          "Togliere la tua chiave? Le mail cifrate per lei non si potranno più "
                          "aprire, se non ne hai una copia."),
                        T("Rimuovi", "Rimuovi"))
        .Poi(VelPostaUi::Dispatcher(), [elimina](VelTask<bool> r) {
          if (!r.Annullato() && !r.Fallito() && r.Risultato()) elimina();
        });
  }

  QComboBox* indirizzi_ = nullptr;
  std::vector<VelChiaveVista> chiavi_;
};
}  // namespace

VelTask<std::optional<std::string>> SettingsWindow::ChiediPassword(QWidget* proprietario, const std::string& titolo,
                                                                   const std::string& nota) {
  auto promessa = std::make_shared<VelPromessa<std::optional<std::string>>>();
  auto* d = new VelDialogo(proprietario, titolo, 400);
  d->setObjectName("chiediPassword");
  static_cast<OStackLayout*>(d->Corpo()->layout())->setSpacing(10);
  auto esito = std::make_shared<std::optional<std::string>>();
  auto* casella = new CasellaPassword;
  auto ok = [d, casella, esito] {
    *esito = S(casella->text());
    d->close();
  };
  casella->Conferma = ok;
  Children(d->Corpo(), {Nota(nota), casella});
  Children(d->Bottoni(), {OnClick(Content(new QPushButton, T("Annulla", "Annulla")), [d] { d->close(); }),
                          VelUi::PulsantePrincipale("OK", ok)});
  QObject::connect(d, &QDialog::finished, casella, [casella] { casella->clear(); });
  QObject::connect(d, &QObject::destroyed, [promessa, esito] { promessa->Valore(std::move(*esito)); });
  d->Completa();
  casella->setFocus();
  return promessa->Task();
}

QWidget* SettingsWindow::Certificati() { return new BloccoCertificati(this, posta_, worker_); }

QWidget* SettingsWindow::ChiaviPgp() { return new BloccoChiavi(this, posta_, worker_); }

QWidget* SettingsWindow::Sicurezza() {
  VelSettings& imp = *imp_;
  auto* pagina = Sezione();
  pagina->setObjectName("paginaSicurezza");
  auto* deposito = Nota("…");
  deposito->setObjectName("deposito");
  // Which store holds the secrets' key may take a bus call: asked off the UI thread.
  QPointer<QLabel> nota(deposito);
  worker_.Run(VelPriorita::Utente, [] { return OProtezioneDati::DepositoInUso(); })
      .Poi(VelPostaUi::Dispatcher(), [nota](VelTask<OProtezioneDati::Deposito> t) {
        if (!nota) return;
        auto d = t.Fallito() ? OProtezioneDati::Deposito::File : t.Risultato();
        std::string testo;
        if (d == OProtezioneDati::Deposito::Servizio)
          testo = T("DepositoServizio", "Servizio dei segreti del desktop (Secret Service), legato al tuo utente");
        else if (d == OProtezioneDati::Deposito::File)
          testo = formato::Componi(OTranslate::Cultura(),
                                   T("DepositoFile", "File della chiave leggibile solo dal tuo utente (0600): {0}"),
                                   {OProtezioneDati::FileChiave().string()});
        else testo = T("DepositoNessuno", "Ancora nessuna password salvata.");
        nota->setText(Q(testo));
      });
  auto* autocrypt = Scelta(T("ImpAutocrypt", "Allega la mia chiave pubblica ai messaggi (Autocrypt)"), imp.Autocrypt(),
                           [&imp](bool v) { imp.Autocrypt(v); });
  autocrypt->setObjectName("autocrypt");
  auto* firma = Scelta(T("ImpFirmaSempre", "Firma sempre i messaggi (quando l'account ha un certificato)"),
                       imp.FirmaSempre(), [&imp](bool v) { imp.FirmaSempre(v); });
  firma->setObjectName("firmaSempre");
  auto* lettura = OnClick(Content(new QPushButton, T("ImpLettura", "Lettura") + "…"), [this] { MostraPoi("Lettura"); });
  lettura->setObjectName("vaiALettura");
  Children(pagina,
           {Nota(T("ImpSicurezzaNota",
                   "Velmaris non manda dati a nessuno: si collega solo ai server dei tuoi account, ai calendari che "
                   "colleghi e, se lo chiedi, alle immagini delle mail. Password e token sono nel deposito sicuro del "
                   "sistema.")),
            Titolo(T("ImpDeposito", "Deposito delle password")), deposito,
            Titolo(T("ImpChiaviPgp", "Chiavi OpenPGP (firma e cifratura)")),
            Nota(T("ImpChiaviPgpNota",
                   "La tua chiave firma i messaggi e apre quelli cifrati per te; con le chiavi dei corrispondenti "
                   "cifri per loro. Velmaris la crea in un attimo e la tiene nel deposito sicuro: nessuna passphrase "
                   "da ricordare. Funziona con GnuPG, Thunderbird, ProtonMail, Mailvelope.")),
            ChiaviPgp(), autocrypt, Titolo(T("ImpCertificati", "Certificati S/MIME (firma e cifratura)")),
            Nota(T("ImpCertificatiNota",
                   "Il tuo certificato (.p12 / .pfx, anche quello di firma digitale) firma i "
                   "messaggi e apre quelli cifrati per te. La chiave privata resta nel deposito "
                   "sicuro del sistema.")),
            Certificati(), firma, Titolo(T("ImpMittentiFidati", "Mittenti fidati (immagini remote sempre mostrate)")),
            HAlign(lettura, OAllinea::Inizio)});
  return pagina;
}

}  // namespace vel::ui
