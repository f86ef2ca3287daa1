#include "ui/main/SpazioWindow.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/elenchi/VelCatalogoAllegati.h"
#include "engine/messaggi/VelAllegati.h"
#include "engine/messaggi/VelOperazioni.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ModelloVoci.h"
#include "ui/main/RigaVista.h"
#include "ui/main/VoceVista.h"

namespace vel::ui {

using namespace OAva;

namespace {

std::string Componi(std::string_view testo, std::initializer_list<OArg> argomenti) {
  return formato::Componi(OTranslate::Cultura(), testo, argomenti);
}

QString D(int64_t byte) { return Q(VelAllegati::Dimensione(byte)); }

}  // namespace

SpazioWindow::SpazioWindow(std::shared_ptr<VelCatalogoAllegati> catalogo, std::shared_ptr<VelOperazioni> operazioni,
                           VelWorker& worker, ApriMessaggio apriMail, QWidget* proprietario)
    : FinestraStrumento(OTranslate::T("FareSpazio", "Fare spazio…"), QSize(980, 660), QSize(640, 380), proprietario),
      catalogo_(std::move(catalogo)),
      operazioni_(std::move(operazioni)),
      worker_(worker),
      apriMail_(std::move(apriMail)) {
  setObjectName("spazio");

  riepilogo_ = Resource(Wrap(FontSize(TextBlock(), 13)), OProprieta::Primo, "VelTesto");
  riepilogo_->setObjectName("riepilogoSpazio");
  nota_ = Resource(Wrap(FontSize(TextBlock(), 12.5)), OProprieta::Primo, "VelTestoTenue");
  nota_->setObjectName("notaDoppi");

  auto* apri = Bottone(T("ApriLaMail", "Apri la mail"), "apriLaMail");
  auto* cestino = Bottone(T("SpostaNelCestino", "Sposta nel Cestino"), "spostaNelCestino");
  auto* cercaMittente = Bottone(T("CercaLeSueMail", "Cerca le sue mail"), "cercaLeSueMail");
  auto* cercaDoppio = Bottone(T("CercaLeMail", "Cerca le mail"), "cercaLeMail");
  connect(apri, &QPushButton::clicked, this, [this] { ApriMail(); });
  connect(cestino, &QPushButton::clicked, this, [this] { SpostaNelCestino(); });
  connect(cercaMittente, &QPushButton::clicked, this, [this] { CercaMittente(); });
  connect(cercaDoppio, &QPushButton::clicked, this, [this] { CercaDoppio(); });

  schede_ = new QTabWidget;
  schede_->setObjectName("schedeSpazio");
  schede_->addTab(Scheda(0, nullptr, {apri, cestino}), Q(T("MailPiuGrandi", "Mail più grandi")));
  schede_->addTab(Scheda(1, nullptr, {cercaMittente}), Q(T("MittentiPiuPesanti", "Mittenti che occupano di più")));
  schede_->addTab(Scheda(2, Margin(nota_, 0, 6, 0, 6), {cercaDoppio}), Q(T("AllegatiDoppi", "Allegati doppi")));
  elenchi_[0]->setSelectionMode(QAbstractItemView::ExtendedSelection);

  Contenuto(Children(DockPanel(), {Dock(Margin(riepilogo_, 0, 0, 0, 8), OLato::Top), schede_}));
}

QWidget* SpazioWindow::Scheda(int n, QWidget* sopra, const std::vector<QWidget*>& bottoni) {
  auto* elenco = new QListView;
  elenco->setObjectName(Q("elencoSpazio" + std::to_string(n)));
  elenco->setUniformItemSizes(true);
  elenco->setSelectionMode(QAbstractItemView::SingleSelection);
  elenco->setMouseTracking(true);
  modelli_[n] = new ModelloVoci(elenco);
  elenco->setModel(modelli_[n]);
  elenco->setItemDelegate(new VoceVista(110, "VelTesto", elenco));
  elenchi_[n] = elenco;
  auto* fila = Stack(Qt::Horizontal, 8);
  for (auto* b : bottoni) fila->layout()->addWidget(b);
  auto* piede = Dock(Margin(HAlign(fila, OAllinea::Fine), 0, 8, 0, 0), OLato::Bottom);
  auto* lista =
      sopra ? Children(DockPanel(), {piede, Dock(sopra, OLato::Top), elenco}) : Children(DockPanel(), {piede, elenco});
  return Margin(lista, 6);
}

void SpazioWindow::Fallito(const std::string& cosa, const std::exception& e) {
  // Never left at "Leggo…": the failure is said where the user looks, and logged.
  VelLog::Errore(cosa, e);
  riepilogo_->setText(Q(Componi(T("UscitaNonRiuscita", "Non riuscito: {0}"), {e.what()})));
}

void SpazioWindow::Carica() {
  if (!catalogo_) return;
  auto catalogo = catalogo_;
  struct Analisi {
    std::pair<int64_t, int32_t> Spazio;
    std::vector<VelMailGrande> Grandi;
    std::vector<VelMittenteSpazio> Mittenti;
  };
  auto lavoro = worker_.Run(
      VelPriorita::Utente,
      [catalogo] {
        return Analisi{catalogo->SpazioArchivio(), catalogo->MailPiuGrandi(200), catalogo->MittentiPiuPesanti(100)};
      },
      {}, "fare spazio");
  Dopo(lavoro, [this, catalogo](VelTask<Analisi> t) {
    Analisi a;
    try {
      a = t.Prendi();
    } catch (const std::exception& e) {
      return Fallito("fare spazio", e);
    }
    auto [byte, mail] = a.Spazio;
    const char* riepilogo =
        "L'archivio ha {0} mail e occupa {1}. Lo spazio delle mail spostate nel Cestino torna libero quando svuoti "
        "il Cestino.";
    riepilogo_->setText(Q(
        Componi(OTranslate::P("RiepilogoSpazio", mail, riepilogo, riepilogo), {mail, VelAllegati::Dimensione(byte)})));
    grandi_ = std::move(a.Grandi);
    mittenti_ = std::move(a.Mittenti);
    modelli_[0]->Imposta(int(grandi_.size()), [this](int i) {
      const auto& g = grandi_[size_t(i)];
      std::string data = g.Data ? formato::Data(OTranslate::Cultura(), *g.Data, "d") : "";
      return VoceElenco{RigaVista::Mostrabile(g.Oggetto.empty() ? T("SenzaOggetto", "(senza oggetto)") : g.Oggetto),
                        RigaVista::Mostrabile(data + " · " + g.Da + " · " + g.Cartella), D(g.Byte)};
    });
    modelli_[1]->Imposta(int(mittenti_.size()), [this](int i) {
      const auto& m = mittenti_[size_t(i)];
      return VoceElenco{RigaVista::Mostrabile(m.Nome.empty() ? m.Indirizzo : m.Nome + " <" + m.Indirizzo + ">"),
                        Q(OTranslate::P("NMail", m.Mail, "{0} mail", "{0} mail")), D(m.Byte)};
    });
    nota_->setText(Q(T("LetturaAllegati", "Leggo gli allegati dell'archivio…")));
    auto doppi = worker_.Run(
        VelPriorita::Utente,
        [catalogo](std::stop_token k) { return VelCatalogoAllegati::AllegatiDoppi(catalogo->CatalogoAllegati(k)); }, {},
        "allegati doppi");
    Dopo(doppi, [this](VelTask<std::vector<VelAllegatoDoppio>> d) {
      try {
        doppi_ = d.Prendi();
      } catch (const std::exception& e) {
        VelLog::Errore("allegati doppi", e);
        nota_->setText(Q(Componi(T("UscitaNonRiuscita", "Non riuscito: {0}"), {e.what()})));
        return;
      }
      int64_t spreco = 0;
      for (const auto& x : doppi_) spreco += x.Spreco;
      modelli_[2]->Imposta(int(doppi_.size()), [this](int i) {
        const auto& x = doppi_[size_t(i)];
        return VoceElenco{RigaVista::Mostrabile(x.Nome),
                          Q(Componi(OTranslate::P("CopieDi", int64_t(x.Mail.size()), "in {0} mail, {1} ciascuno",
                                                  "in {0} mail, {1} ciascuno"),
                                    {int64_t(x.Mail.size()), VelAllegati::Dimensione(x.Byte)})),
                          D(x.Spreco)};
      });
      nota_->setText(Q(Componi(OTranslate::P("SprecoDoppi", int64_t(doppi_.size()),
                                             "{0} allegato è in più mail: le copie in più occupano {1}.",
                                             "{0} allegati sono in più mail: le copie in più occupano {1}."),
                               {int64_t(doppi_.size()), VelAllegati::Dimensione(spreco)})));
    });
  });
}

std::vector<int> SpazioWindow::Scelte(int scheda) const {
  std::vector<int> out;
  for (const auto& i : elenchi_[scheda]->selectionModel()->selectedIndexes()) out.push_back(i.row());
  std::sort(out.begin(), out.end());
  return out;
}

void SpazioWindow::ApriMail() {
  auto scelte = Scelte(0);
  if (scelte.empty() || !apriMail_) return;
  apriMail_(this, grandi_[size_t(scelte.front())].Id);
}

void SpazioWindow::SpostaNelCestino() {
  auto scelte = Scelte(0);
  if (scelte.empty() || !operazioni_) return;
  std::vector<int32_t> ids;
  for (int r : scelte) ids.push_back(grandi_[size_t(r)].Id);
  auto operazioni = operazioni_;
  auto conta = worker_.Run(
      VelPriorita::Utente, [operazioni, ids] { return operazioni->Definitivi(ids); }, {},
      "fare spazio: quante definitive");
  Dopo(conta, [this, operazioni, ids](VelTask<int32_t> t) {
    int32_t definitive = 0;
    try {
      definitive = t.Prendi();
    } catch (const std::exception& e) {
      return Fallito("fare spazio: quante definitive", e);
    }
    const std::string titolo = T("SpostaNelCestino", "Sposta nel Cestino");
    std::string testo =
        definitive > 0
            ? OTranslate::P("EliminaDefinitivaDomanda", definitive,
                            "{0} mail è già nel Cestino (o l'account non ha un Cestino): verrà eliminata per sempre, "
                            "anche dal server. Continuare?",
                            "{0} mail sono già nel Cestino (o l'account non ha un Cestino): verranno eliminate per "
                            "sempre, anche dal server. Continuare?")
            : OTranslate::P("SpostaNelCestinoDomanda", int64_t(ids.size()), "Spostare {0} mail nel Cestino?",
                            "Spostare {0} mail nel Cestino?");
    auto domanda = VelConferma::Mostra(this, titolo, testo, titolo);
    domanda.Poi(VelPostaUi::Dispatcher(), [w = QPointer<SpazioWindow>(this), operazioni, ids](VelTask<bool> s) {
      if (!w || s.Fallito() || s.Annullato() || !s.Risultato()) return;
      auto via = w->worker_.Run(
          VelPriorita::Utente, [operazioni, ids] { return operazioni->Elimina(ids); }, {}, "fare spazio: cestino");
      w->Dopo(via, [w](VelTask<int32_t> e) {
        try {
          (void)e.Prendi();
        } catch (const std::exception& x) {
          w->Fallito("fare spazio: cestino", x);
        }
        w->Carica();
      });
    });
  });
}

std::string SpazioWindow::RicercaMittente(const std::string& indirizzo) {
  if (indirizzo.find_first_of(" \t\"") == std::string::npos) return "da:" + indirizzo;
  std::string q = indirizzo;
  std::replace(q.begin(), q.end(), '"', ' ');
  return "da:\"" + q + "\"";
}

std::string SpazioWindow::RicercaDoppio(const std::string& nome) {
  std::string q = nome;
  std::replace(q.begin(), q.end(), '"', ' ');
  return q;
}

void SpazioWindow::CercaMittente() {
  auto scelte = Scelte(1);
  if (scelte.empty() || !MainWindow::Corrente()) return;
  MainWindow::Corrente()->CercaDaFuori(RicercaMittente(mittenti_[size_t(scelte.front())].Indirizzo));
}

void SpazioWindow::CercaDoppio() {
  auto scelte = Scelte(2);
  if (scelte.empty() || !MainWindow::Corrente()) return;
  MainWindow::Corrente()->CercaDaFuori(RicercaDoppio(doppi_[size_t(scelte.front())].Nome));
}

}  // namespace vel::ui
