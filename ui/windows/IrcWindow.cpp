/*
 * Connects the chat account form for IRC to the engine: it loads a stored server into the fields,
 * turns the fields back into a record, and hands the base class jobs that save, remove, join or
 * leave. Account takes the snapshot server_ and MostraCampi indexes into it, so the list must be
 * read before a row is shown. Lookups by id ask the engine afresh, since a server may have gone in
 * the meantime. The jobs hold copies and a shared pointer to the engine, not the widgets.
 */
#include "ui/windows/IrcWindow.h"

#include <QCheckBox>
#include <QLineEdit>

#include "core/OFormato.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "engine/comune/VelNucleoPosta.h"
#include "ui/kit/OAva.h"
#include "ui/windows/HostLocale.h"

namespace vel::ui {

using namespace OAva;

namespace {
std::string Tr(const QLineEdit* c) { return std::string(testo::Trim(S(c->text()))); }

// Built anew for each window, so the translated texts are looked up at opening time. Scrivi and
// SvuotaPassword, which the Matrix window sets, keep their defaults here.
ChatAccountWindow::Differenze Irc() {
  ChatAccountWindow::Differenze d;
  d.Titolo = T("Irc", "IRC");
  d.Dimensione = {760, 700};
  d.Minima = {560, 520};
  d.Nuovo = T("NuovoServer", "Nuovo server");
  d.Togli = T("TogliServer", "Togli il server");
  d.Intestazione = T("CanaliIrc", "Canali e persone");
  d.SegnapostoBersaglio = T("CanaleONick", "#canale o nick");
  d.Entra = T("EntraIrc", "Entra");
  d.AltezzaUniti = 180;
  d.NomeLavoro = "server IRC";
  return d;
}
}  // namespace

// Compares the trimmed text but returns a custom port just as typed. Ticking TLS turns "6667" or
// an empty field into "6697", while "7000" stays.
std::string IrcWindow::PortaPer(bool tls, const std::string& porta) {
  const std::string p(testo::Trim(porta));
  if (p != "6697" && p != "6667" && !p.empty()) return porta;
  return tls ? "6697" : "6667";
}

int32_t IrcWindow::Porta(const std::string& testo) { return numeri::LeggiInt32(testo::Trim(testo)).value_or(0); }

IrcWindow::IrcWindow(std::shared_ptr<VelIrc> irc, VelWorker& worker, std::shared_ptr<VelNucleoPosta> nucleo,
                     QWidget* proprietario)
    : ChatAccountWindow(Irc(), irc, worker, proprietario), irc_(std::move(irc)) {
  // An inherited member, so it cannot be set in the initializer list. It may be null, which
  // MostraCampi checks.
  nucleo_ = std::move(nucleo);
  setObjectName("ircWindow");
  host_ = Campo("host", "irc.example.org");
  host_->setMinimumWidth(300);
  porta_ = Campo("porta");
  porta_->setFixedWidth(80);
  tls_ = new QCheckBox("SSL/TLS");
  tls_->setObjectName("tls");
  connect(tls_, &QCheckBox::toggled, this, [this] { TlsCambiato(); });
  nick_ = Campo("nick");
  nomeReale_ = Campo("nomeReale");
  sasl_ = Campo("sasl");
  auto* password = NuovaPassword();
  for (auto* c : {host_, sasl_, password}) connect(c, &QLineEdit::textChanged, this, [this] { Avvisa(); });
  Riga(T("ServerNews", "Server (indirizzo e porta)"), Children(Stack(Qt::Horizontal, 8), {host_, porta_, tls_}));
  Riga(T("NickIrc", "Nick"), nick_);
  Riga(T("NomeRealeIrc", "Nome reale"), nomeReale_);
  Riga(T("AccountSaslIrc", "Account registrato (se c'è)"), sasl_);
  Riga(T("Password", "Password"), password);
  // Stays last: MostraCampi and Avvisa dereference the fields created above.
  Completa();
}

IrcWindow* IrcWindow::Apri(QWidget* proprietario, std::shared_ptr<VelIrc> irc, VelWorker& worker,
                           std::shared_ptr<VelNucleoPosta> nucleo) {
  auto* w = new IrcWindow(std::move(irc), worker, std::move(nucleo), proprietario);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->show();
  if (proprietario) w->move(proprietario->window()->geometry().center() - w->rect().center());
  return w;
}

void IrcWindow::TlsCambiato() {
  porta_->setText(Q(PortaPer(tls_->isChecked(), S(porta_->text()))));
  Avvisa();
}

void IrcWindow::Avvisa() {
  // Without TLS the engine keeps a password to itself: say so before the save is refused.
  const std::string host = Tr(host_);
  // A stored password counts as well as a typed one, and so does a SASL account name. With TLS
  // off, a host that is not local and one of the three, the warning names the host.
  const bool segreto = !CampoPassword()->text().isEmpty() || !Tr(sasl_).empty() || conPassword_;
  if (tls_->isChecked() || host.empty() || !segreto || HostLocale(host)) return ImpostaAvviso("");
  ImpostaAvviso(formato::Componi(OTranslate::Cultura(),
                                 T("IrcSenzaTls",
                                   "Senza SSL/TLS la password andrebbe in chiaro verso {0}: Velmaris "
                                   "non la manda."),
                                 {host}));
}

std::vector<std::pair<std::string, std::string>> IrcWindow::Account() const {
  std::vector<std::pair<std::string, std::string>> r;
  server_ = irc_->Server();
  for (const auto& s : server_) r.emplace_back(s.Id.value_or(""), s.Mostra().value_or(""));
  return r;
}

std::optional<VelServerIrc> IrcWindow::Trova(const std::string& id) const {
  const ConId con{id};
  for (const auto& s : irc_->Server())
    if (con.Vale(s)) return s;
  return std::nullopt;
}

// An index outside the snapshot, such as -1, shows a default record: the form for a new server.
bool IrcWindow::MostraCampi(int indice) {
  const VelServerIrc nuovo;
  const bool esiste = indice >= 0 && size_t(indice) < server_.size();
  const VelServerIrc& s = esiste ? server_[size_t(indice)] : nuovo;
  host_->setText(Q(s.Host.value_or("")));
  {
    // Loading a record must not count as a click on the box: toggled would run TlsCambiato on the
    // port of the entry shown before. The stored port is then set as it is, so TLS with 6667 stays
    // 6667.
    QSignalBlocker blocco(tls_);
    tls_->setChecked(s.Tls);
  }
  porta_->setText(Q(numeri::Testo(s.Porta)));
  nick_->setText(Q(s.Nick.value_or("")));
  std::string nome = s.NomeReale.value_or("");
  // A name stored as an empty string is kept empty; a new server or a record without the value
  // borrows the first mail account's name.
  if ((!esiste || !s.NomeReale) && nucleo_) {
    const auto account = nucleo_->Account();
    nome = account.empty() ? std::string() : account.front().Nome.value_or("");
  }
  nomeReale_->setText(Q(nome));
  sasl_->setText(Q(s.UtenteSasl.value_or("")));
  conPassword_ = esiste && s.ConPassword;
  // Setting the host and SASL texts may already have run Avvisa while conPassword_ still belonged
  // to the previous entry, so the warning is worked out again.
  Avvisa();
  return conPassword_;
}

VelStatoIrc IrcWindow::StatoDi(const std::string& id) const { return irc_->Stato(id); }

std::optional<std::vector<ChatAccountWindow::Unito>> IrcWindow::UnitiDi(const std::string& id) const {
  auto s = Trova(id);
  // No value means the server has gone; a server without channels gives an empty list.
  if (!s) return std::nullopt;
  std::vector<Unito> r;
  for (const auto& c : s->Canali.value_or(std::vector<std::string>{})) r.push_back({c, c});
  return r;
}

ChatAccountWindow::Salvataggio IrcWindow::Prepara(const std::optional<std::string>& id,
                                                  const std::optional<std::string>& password) const {
  VelServerIrc s;
  s.Host = Tr(host_);
  s.Porta = Porta(S(porta_->text()));
  s.Tls = tls_->isChecked();
  s.Nick = Tr(nick_);
  s.NomeReale = Tr(nomeReale_);
  s.UtenteSasl = Tr(sasl_);
  // These have no field in the form, so they come from the stored record; without this a save
  // would drop the channels. If the server has gone, the record goes out without an Id.
  if (id)
    if (auto prima = Trova(*id)) {
      s.Id = prima->Id;
      s.Nome = prima->Nome;
      s.Canali = prima->Canali;
      s.Attivo = prima->Attivo;
    }
  auto irc = irc_;
  return {[irc, s, password](std::stop_token t) { return irc->SalvaServerAsync(s, password, t); }, s.Id.value_or("")};
}

std::string IrcWindow::NomeDi(const std::string& id) const {
  auto s = Trova(id);
  return s ? s->Mostra().value_or("") : id;
}

ChatAccountWindow::Compito IrcWindow::Togli(const std::string& id) const {
  return [irc = irc_, id](std::stop_token) -> std::optional<std::string> {
    irc->TogliServer(id);
    return std::nullopt;
  };
}

ChatAccountWindow::Compito IrcWindow::Entra(const std::string& id, const std::string& testo, bool) const {
  return [irc = irc_, id, testo](std::stop_token t) { return irc->EntraAsync(id, testo, t); };
}

ChatAccountWindow::Compito IrcWindow::Esci(const std::string& id, const std::string& valore) const {
  return [irc = irc_, id, valore](std::stop_token t) -> std::optional<std::string> {
    irc->EsciAsync(id, valore, t);
    return std::nullopt;
  };
}

}  // namespace vel::ui
