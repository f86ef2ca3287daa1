/*
 * Fills the shared chat account window with the XMPP fields and connects its hooks to the XMPP
 * engine. Account() takes a snapshot of the engine's accounts, and MostraCampi() indexes into that
 * same snapshot, so a row and its fields stay in step until the next call. Look-ups by id go
 * through Trova(), which asks the engine afresh. Changes are not made here: Prepara(), Togli(),
 * Entra() and Esci() return jobs that own copies of their input and a share of the engine.
 */
#include "ui/windows/XmppWindow.h"

#include <QCheckBox>
#include <QLineEdit>

#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "ui/kit/OAva.h"
#include "ui/windows/IrcWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {
std::string Tr(const QLineEdit* c) { return std::string(testo::Trim(S(c->text()))); }

ChatAccountWindow::Differenze Xmpp() {
  ChatAccountWindow::Differenze d;
  d.Titolo = "XMPP";
  d.Dimensione = {760, 720};
  d.Minima = {560, 520};
  d.Nuovo = T("NuovoAccountXmpp", "Nuovo account");
  d.Togli = T("TogliAccountXmpp", "Togli l'account");
  d.Intestazione = T("StanzeEPersone", "Stanze e persone");
  d.SegnapostoBersaglio = T("EsempioBersaglioXmpp", "stanza@conference.example.org / persona@example.org");
  d.Entra = T("EntraStanza", "Entra nella stanza");
  d.Scrivi = T("ScriviAPersona", "Scrivi a");
  d.AltezzaUniti = 160;
  d.NomeLavoro = "account XMPP";
  return d;
}
}  // namespace

bool XmppWindow::IndirizzoValido(const std::string& testo) {
  const auto at = testo.find('@');
  return at != std::string::npos && at > 0;
}

XmppWindow::XmppWindow(std::shared_ptr<VelXmpp> xmpp, VelWorker& worker, QWidget* proprietario)
    : ChatAccountWindow(Xmpp(), xmpp, worker, proprietario), xmpp_(std::move(xmpp)) {
  setObjectName("xmppWindow");
  jid_ = Campo("jid", T("EsempioJid", "nome@example.org"));
  jid_->setMinimumWidth(300);
  nick_ = Campo("nick");
  server_ = Campo("server", T("ServerSeDiverso", "solo se diverso dal dominio"));
  server_->setMinimumWidth(300);
  porta_ = Campo("porta", "5222");
  porta_->setFixedWidth(80);
  tlsDiretto_ = new QCheckBox(Q(T("TlsDallInizio", "TLS dall'inizio")));
  tlsDiretto_->setObjectName("tlsDiretto");
  Riga("JID", jid_);
  Riga(T("Password", "Password"), NuovaPassword());
  Riga(T("NickStanze", "Nick nelle stanze"), nick_);
  Riga(T("ServerNews", "Server (indirizzo e porta)"),
       Children(Stack(Qt::Horizontal, 8), {server_, porta_, tlsDiretto_}));
  // Called here, once the fields exist, and not from the base's constructor: virtual calls made
  // there would not reach this class's overrides, and MostraCampi() uses the fields without a null
  // check.
  Completa();
}

XmppWindow* XmppWindow::Apri(QWidget* proprietario, std::shared_ptr<VelXmpp> xmpp, VelWorker& worker) {
  auto* w = new XmppWindow(std::move(xmpp), worker, proprietario);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->show();
  if (proprietario) w->move(proprietario->window()->geometry().center() - w->rect().center());
  return w;
}

std::vector<std::pair<std::string, std::string>> XmppWindow::Account() const {
  // The snapshot is mutable because this hook is const. MostraCampi() relies on the pairs below
  // having the same order as account_.
  account_ = xmpp_->Account();
  std::vector<std::pair<std::string, std::string>> r;
  for (const auto& a : account_) r.emplace_back(a.Id.value_or(""), a.Jid.value_or(""));
  return r;
}

std::optional<VelAccountXmpp> XmppWindow::Trova(const std::string& id) const {
  const ConId con{id};
  // Searches the engine's current accounts and not account_, so an account removed since the last
  // listing gives nullopt.
  for (const auto& a : xmpp_->Account())
    if (con.Vale(a)) return a;
  return std::nullopt;
}

bool XmppWindow::MostraCampi(int indice) {
  const VelAccountXmpp nuovo;
  // An index outside the snapshot, such as -1, stands for a new account: the fields then show the
  // values of a default account and the result is false.
  const bool esiste = indice >= 0 && size_t(indice) < account_.size();
  const VelAccountXmpp& a = esiste ? account_[size_t(indice)] : nuovo;
  jid_->setText(Q(a.Jid.value_or("")));
  nick_->setText(Q(a.Nick.value_or("")));
  server_->setText(Q(a.Server.value_or("")));
  // A port of 0 or less counts as not set and leaves the field blank instead of showing a number.
  porta_->setText(a.Porta > 0 ? Q(numeri::Testo(a.Porta)) : QString());
  tlsDiretto_->setChecked(a.TlsDiretto);
  return esiste;
}

VelStatoIrc XmppWindow::StatoDi(const std::string& id) const { return xmpp_->Stato(id); }

std::optional<std::vector<ChatAccountWindow::Unito>> XmppWindow::UnitiDi(const std::string& id) const {
  auto a = Trova(id);
  // nullopt says that the account is unknown; a known account without rooms gives an empty list.
  if (!a) return std::nullopt;
  std::vector<Unito> r;
  // The room's address fills both parts of the entry.
  for (const auto& s : a->Stanze.value_or(std::vector<std::string>{})) r.push_back({s, s});
  return r;
}

ChatAccountWindow::Salvataggio XmppWindow::Prepara(const std::optional<std::string>& id,
                                                   const std::optional<std::string>& password) const {
  VelAccountXmpp a;
  // The widgets are read now, on the calling thread; the job returned below sees only the finished
  // account.
  a.Jid = Tr(jid_);
  a.Nick = Tr(nick_);
  a.Server = Tr(server_);
  a.Porta = IrcWindow::Porta(S(porta_->text()));
  a.TlsDiretto = tlsDiretto_->isChecked();
  if (id)
    if (auto prima = Trova(*id)) {
      // The form has no fields for these three. Without copying them, saving an edit would lose
      // the account's identity, its rooms and its active state. With no id, or one the engine no
      // longer knows, the account keeps its defaults.
      a.Id = prima->Id;
      a.Stanze = prima->Stanze;
      a.Attivo = prima->Attivo;
    }
  auto xmpp = xmpp_;
  // The password travels beside the account, and an absent one is passed on as absent.
  return {[xmpp, a, password](std::stop_token t) { return xmpp->SalvaAccountAsync(a, password, t); },
          a.Id.value_or("")};
}

std::string XmppWindow::NomeDi(const std::string& id) const {
  auto a = Trova(id);
  // An account that is gone is still named, by its id.
  return a ? a->Jid.value_or("") : id;
}

ChatAccountWindow::Compito XmppWindow::Togli(const std::string& id) const {
  // The job captures the engine and not this, so it does not depend on the window. nullopt reports
  // that there is no error text.
  return [xmpp = xmpp_, id](std::stop_token) -> std::optional<std::string> {
    xmpp->TogliAccount(id);
    return std::nullopt;
  };
}

std::optional<std::string> XmppWindow::Controlla(const std::string& testo, bool) const {
  // The same rule serves rooms and people, so the flag is left unnamed.
  if (IndirizzoValido(testo)) return std::nullopt;
  return T("IndirizzoXmppNonValido", "Scrivi l'indirizzo completo, per esempio stanza@conference.example.org.");
}

ChatAccountWindow::Compito XmppWindow::Entra(const std::string& id, const std::string& testo, bool persona) const {
  return [xmpp = xmpp_, id, testo, persona](std::stop_token t) -> std::optional<std::string> {
    // The engine's flag has the opposite sense to the one here: persona false, a room, is passed
    // as true.
    xmpp->EntraAsync(id, testo, !persona, t);
    return std::nullopt;
  };
}

ChatAccountWindow::Compito XmppWindow::Esci(const std::string& id, const std::string& valore) const {
  return [xmpp = xmpp_, id, valore](std::stop_token t) -> std::optional<std::string> {
    xmpp->EsciAsync(id, valore, t);
    return std::nullopt;
  };
}

}  // namespace vel::ui
