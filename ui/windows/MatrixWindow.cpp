/*
 * Fits the shared account window to Matrix: a form with user, password and optional server, and
 * jobs that run against the engine. Account refreshes the snapshot account_ that MostraCampi
 * indexes by row, while lookups by id ask the engine again and cope with an account that has gone.
 * Controlla and Entra both take the persona flag, which decides between a room and a person. Jobs
 * capture values and the shared engine, not the window.
 */
#include "ui/windows/MatrixWindow.h"

#include <QLineEdit>

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "ui/kit/OAva.h"

namespace vel::ui {

using namespace OAva;

namespace {
std::string Tr(const QLineEdit* c) { return std::string(testo::Trim(S(c->text()))); }

ChatAccountWindow::Differenze Matrix() {
  ChatAccountWindow::Differenze d;
  d.Titolo = "Matrix";
  d.Dimensione = {760, 680};
  d.Minima = {560, 480};
  d.Nuovo = T("NuovoAccountXmpp", "Nuovo account");
  d.Togli = T("TogliAccountXmpp", "Togli l'account");
  d.Intestazione = T("StanzeEPersone", "Stanze e persone");
  d.SegnapostoBersaglio = T("EsempioBersaglioMatrix", "#stanza:example.org / @persona:example.org");
  d.Entra = T("EntraStanza", "Entra nella stanza");
  d.Scrivi = T("ScriviAPersona", "Scrivi a");
  d.AltezzaUniti = 160;
  d.NomeLavoro = "account Matrix";
  d.SvuotaPassword = true;
  return d;
}
}  // namespace

// Tests just the first character and the presence of a colon: "#stanza:example.org" passes,
// "#stanza" and "@persona:example.org" do not. A leading blank makes it fail too.
bool MatrixWindow::StanzaValida(const std::string& testo) {
  return (testo.starts_with('#') || testo.starts_with('!')) && testo.find(':') != std::string::npos;
}

// The base gets a copy of matrix and matrix_ takes the original; bases are initialized first, so
// the move cannot empty the pointer too early.
MatrixWindow::MatrixWindow(std::shared_ptr<VelMatrix> matrix, VelWorker& worker, QWidget* proprietario)
    : ChatAccountWindow(Matrix(), matrix, worker, proprietario), matrix_(std::move(matrix)) {
  setObjectName("matrixWindow");
  utente_ = Campo("utente", T("EsempioUtenteMatrix", "@nome:example.org"));
  utente_->setMinimumWidth(300);
  server_ = Campo("server", T("ServerSeDiverso", "solo se diverso dal dominio"));
  server_->setMinimumWidth(300);
  const std::string testoNota = T("NotaMatrix",
                                  "La password serve solo per entrare: Velmaris tiene il token della "
                                  "sessione. Le stanze cifrate (end-to-end) non si leggono ancora.");
  auto* nota = Resource(Wrap(FontSize(TextBlock(testoNota), 12)), OProprieta::Primo, "VelTestoTenue");
  Riga(T("UtenteMatrix", "Utente"), utente_);
  Riga(T("Password", "Password"), NuovaPassword());
  Riga(T("ServerNews", "Server (indirizzo e porta)"), server_);
  Riga("", nota);
  // Comes after the last Riga, when utente_ and server_ exist, because MostraCampi writes to both.
  Completa();
}

MatrixWindow* MatrixWindow::Apri(QWidget* proprietario, std::shared_ptr<VelMatrix> matrix, VelWorker& worker) {
  auto* w = new MatrixWindow(std::move(matrix), worker, proprietario);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->show();
  if (proprietario) w->move(proprietario->window()->geometry().center() - w->rect().center());
  return w;
}

std::vector<std::pair<std::string, std::string>> MatrixWindow::Account() const {
  account_ = matrix_->Account();
  std::vector<std::pair<std::string, std::string>> r;
  for (const auto& a : account_) r.emplace_back(a.Id.value_or(""), a.Utente.value_or(""));
  return r;
}

std::optional<VelAccountMatrix> MatrixWindow::Trova(const std::string& id) const {
  for (const auto& a : matrix_->Account())
    if (a.Id.value_or("") == id) return a;
  return std::nullopt;
}

// Needs Account to have run, since indice counts rows of account_. An index outside it clears both
// fields for a new account.
bool MatrixWindow::MostraCampi(int indice) {
  const VelAccountMatrix nuovo;
  const bool esiste = indice >= 0 && size_t(indice) < account_.size();
  const VelAccountMatrix& a = esiste ? account_[size_t(indice)] : nuovo;
  utente_->setText(Q(a.Utente.value_or("")));
  server_->setText(Q(a.Server.value_or("")));
  // A stored account answers true whatever it holds; IrcWindow instead answers with the record's
  // own password flag.
  return esiste;
}

VelStatoIrc MatrixWindow::StatoDi(const std::string& id) const { return matrix_->Stato(id); }

std::optional<std::vector<ChatAccountWindow::Unito>> MatrixWindow::UnitiDi(const std::string& id) const {
  std::vector<Unito> r;
  auto a = Trova(id);
  if (!a) return r;  // the account went: nothing joined to show
  // The label may carry the room's name, but the value is the bare room key, so two rooms with the
  // same name stay distinct.
  if (a->Stanze)
    for (const auto& [stanza, nome] : *a->Stanze)
      r.push_back({nome.empty() ? stanza : nome + "  ·  " + stanza, stanza});
  return r;
}

ChatAccountWindow::Salvataggio MatrixWindow::Prepara(const std::optional<std::string>& id,
                                                     const std::optional<std::string>& password) const {
  VelAccountMatrix a;
  a.Utente = Tr(utente_);
  a.Server = Tr(server_);
  // The form has no fields for these, so a save of a known account carries them over; otherwise
  // its rooms and direct chats would be missing from the record. A new or vanished account leaves
  // Id empty.
  if (id)
    if (auto prima = Trova(*id)) {
      a.Id = prima->Id;
      a.Stanze = prima->Stanze;
      a.Dirette = prima->Dirette;
      a.Attivo = prima->Attivo;
    }
  // The local copy lets the job capture the engine rather than this, so it can outlive the window.
  auto matrix = matrix_;
  return {[matrix, a, password](std::stop_token t) { return matrix->SalvaAccountAsync(a, password, t); },
          a.Id.value_or("")};
}

std::string MatrixWindow::NomeDi(const std::string& id) const {
  auto a = Trova(id);
  return a ? a->Utente.value_or("") : id;
}

ChatAccountWindow::Compito MatrixWindow::Togli(const std::string& id) const {
  return [matrix = matrix_, id](std::stop_token t) -> std::optional<std::string> {
    matrix->TogliAccountAsync(id, t);
    return std::nullopt;
  };
}

// No value accepts the text; a string is the message that explains the refusal. A person's id is
// not held to the room pattern.
std::optional<std::string> MatrixWindow::Controlla(const std::string& testo, bool persona) const {
  if (persona || StanzaValida(testo)) return std::nullopt;
  return T("StanzaMatrixNonValida", "Scrivi la stanza completa, per esempio #stanza:example.org.");
}

ChatAccountWindow::Compito MatrixWindow::Entra(const std::string& id, const std::string& testo, bool persona) const {
  if (persona)
    return [matrix = matrix_, id, testo](std::stop_token t) { return matrix->ScriviAPersonaAsync(id, testo, t); };
  return [matrix = matrix_, id, testo](std::stop_token t) { return matrix->EntraAsync(id, testo, t); };
}

ChatAccountWindow::Compito MatrixWindow::Esci(const std::string& id, const std::string& valore) const {
  return [matrix = matrix_, id, valore](std::stop_token t) -> std::optional<std::string> {
    matrix->EsciAsync(id, valore, t);
    return std::nullopt;
  };
}

}  // namespace vel::ui
