#include "ui/kit/VelDialoghi.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

using namespace OAva;

VelDialogo::VelDialogo(QWidget* proprietario, const std::string& titolo, int larghezza)
    : QDialog(proprietario), larghezza_(larghezza) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(proprietario ? Qt::WindowModal : Qt::ApplicationModal);
  VelUi::Finestra(this, titolo);
  bottoni_ = HAlign(Stack(Qt::Horizontal, 8), OAllinea::Fine);
  corpo_ = Margin(Stack(Qt::Vertical, 16), 18, 4, 18, 18);
  auto* carta = VelUi::Pannello(S(Q(titolo).toUpper()), corpo_);
  auto* radice = new OStackLayout(Qt::Vertical, this);
  radice->setContentsMargins(12, 12, 12, 12);
  radice->addWidget(carta);
}

void VelDialogo::Completa() {
  corpo_->layout()->addWidget(bottoni_);
  VelUi::AdattaAltezza(this, larghezza_);
  if (parentWidget()) {
    QRect p = parentWidget()->window()->frameGeometry();
    move(p.center() - QPoint(width() / 2, height() / 2));
  }
  show();
}

namespace {
QLabel* Messaggio(const std::string& testo) {
  return Resource(Wrap(FontSize(TextBlock(testo), 13)), OProprieta::Primo, "VelTesto");
}
}  // namespace

VelTask<bool> VelConferma::Mostra(QWidget* proprietario, const std::string& titolo, const std::string& messaggio,
                                  const std::optional<std::string>& conferma) {
  auto promessa = std::make_shared<VelPromessa<bool>>();
  auto* d = new VelDialogo(proprietario, titolo, 520);
  auto esito = std::make_shared<bool>(false);
  Children(d->Corpo(), {Messaggio(messaggio)});
  auto* chiudi = OnClick(
      Content(new QPushButton, conferma ? OTranslate::T("Annulla", "Annulla") : OTranslate::T("Chiudi", "Chiudi")),
      [d] { d->close(); });
  Children(d->Bottoni(), {chiudi});
  if (conferma) {
    Children(d->Bottoni(), {VelUi::PulsantePrincipale(*conferma, [d, esito] {
               *esito = true;
               d->close();
             })});
  }
  QObject::connect(d, &QObject::destroyed, [promessa, esito] { promessa->Valore(*esito); });
  d->Completa();
  return promessa->Task();
}

VelTask<int> VelConferma::Scegli(QWidget* proprietario, const std::string& titolo, const std::string& messaggio,
                                 const std::vector<std::string>& scelte) {
  auto promessa = std::make_shared<VelPromessa<int>>();
  auto* d = new VelDialogo(proprietario, titolo, 540);
  auto esito = std::make_shared<int>(-1);
  Children(d->Corpo(), {Messaggio(messaggio)});
  for (size_t k = scelte.size(); k-- > 0;) {
    auto scegli = [d, esito, k] {
      *esito = int(k);
      d->close();
    };
    QWidget* b = k == 0 ? static_cast<QWidget*>(VelUi::PulsantePrincipale(scelte[k], scegli))
                        : OnClick(Content(new QPushButton, scelte[k]), scegli);
    Children(d->Bottoni(), {b});
  }
  QObject::connect(d, &QObject::destroyed, [promessa, esito] { promessa->Valore(*esito); });
  d->Completa();
  return promessa->Task();
}

namespace {

// The question's text box: Enter confirms, Esc closes.
class CampoDomanda : public QLineEdit {
 public:
  std::function<void()> Conferma, Esci;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      e->accept();
      if (Conferma) Conferma();
      return;
    }
    if (e->key() == Qt::Key_Escape) {
      e->accept();
      if (Esci) Esci();
      return;
    }
    QLineEdit::keyPressEvent(e);
  }
};

}  // namespace

VelTask<std::optional<std::string>> VelDomanda::Chiedi(QWidget* proprietario, const std::string& titolo,
                                                       const std::string& domanda, const std::string& iniziale,
                                                       const std::string& conferma, Validatore validatore) {
  auto promessa = std::make_shared<VelPromessa<std::optional<std::string>>>();
  auto* d = new VelDialogo(proprietario, titolo, 460);
  static_cast<OStackLayout*>(d->Corpo()->layout())->setSpacing(8);
  auto esito = std::make_shared<std::optional<std::string>>();
  auto* campo = new CampoDomanda;
  campo->setText(Q(iniziale));
  FontSize(campo, 13.5);
  auto* errore = Wrap(FontSize(TextBlock(), 12.5));
  VelTheme::Dipingi(errore, OProprieta::Primo, VelTheme::Rosso);
  errore->setVisible(false);
  auto* annulla = OnClick(Content(new QPushButton, OTranslate::T("Annulla", "Annulla")), [d] { d->close(); });
  auto occupato = std::make_shared<bool>(false);
  auto azione = std::make_shared<std::function<void()>>();
  auto* bottone = VelUi::PulsantePrincipale(conferma, [azione] { (*azione)(); });
  auto confermaAzione = [d, campo, errore, esito, validatore, occupato, bottone = QPointer<OBottone>(bottone)] {
    // One confirmation at a time: a validator that creates something must not run twice.
    if (*occupato) return;
    std::string testo(testo::Trim(S(campo->text())));
    if (testo.empty()) return;
    if (!validatore) {
      *esito = testo;
      d->close();
      return;
    }
    *occupato = true;
    if (bottone) bottone->setEnabled(false);
    VelTask<std::optional<std::string>> t;
    try {
      t = validatore(testo);
    } catch (...) {
      VelPromessa<std::optional<std::string>> fallita;
      fallita.Errore(std::current_exception());
      t = fallita.Task();
    }
    QPointer<QDialog> dd = d;
    QPointer<QLabel> ee = errore;
    t.Poi(VelPostaUi::Dispatcher(), [dd, ee, esito, occupato, bottone, testo](VelTask<std::optional<std::string>> r) {
      *occupato = false;
      if (!dd) return;
      if (bottone) bottone->setEnabled(true);
      std::optional<std::string> messaggio;
      try {
        messaggio = r.Risultato();
      } catch (const std::exception& e) {
        // A validator that fails says why, and the user can try again.
        messaggio = std::string(e.what());
        VelLog::Errore("verifica della risposta non riuscita", e);
      }
      if (messaggio) {
        if (ee) {
          ee->setText(Q(*messaggio));
          ee->setVisible(true);
          dd->layout()->invalidate();
          VelUi::AdattaAltezza(dd, dd->width());
        }
        return;
      }
      *esito = testo;
      dd->close();
    });
  };
  *azione = confermaAzione;
  campo->Conferma = confermaAzione;
  campo->Esci = [d] { d->close(); };
  Children(d->Corpo(), {Resource(FontSize(TextBlock(domanda), 12), OProprieta::Primo, "VelTestoTenue"), campo, errore});
  Margin(d->Bottoni(), 0, 8, 0, 0);
  Children(d->Bottoni(), {annulla, bottone});
  QObject::connect(d, &QObject::destroyed, [promessa, esito] { promessa->Valore(*esito); });
  d->Completa();
  QTimer::singleShot(0, campo, [campo] {
    campo->setFocus();
    campo->selectAll();
  });
  return promessa->Task();
}

}  // namespace vel::ui
