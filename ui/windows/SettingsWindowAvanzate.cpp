// The "Avanzate" and "Assistenti AI" pages: the data folder, the protocol trace, the version and
// the update check; the assistant server's two consents and the ready-made texts that tell an
// assistant how to start the program, each with a copy button.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <nlohmann/json.hpp>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelInfo.h"
#include "core/VelPaths.h"
#include "core/records/VelSettings.h"
#include "platform/OAvvioAccesso.h"
#include "platform/VelApri.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/windows/EsitoLavoro.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

// ---- the texts for the assistants ----

std::string SettingsWindow::ConfigurazioneDesktop(const std::string& percorso) {
  // The JSON writer escapes quotes, backslashes and control characters; bad UTF-8 is replaced.
  std::string valore = nlohmann::json(percorso).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // dump already returns the surrounding quotes, so none are added here: the path C:\Vel\app.exe
  // arrives as "C:\\Vel\\app.exe". The indent of -1 keeps the value on one line.
  return "{\n  \"mcpServers\": {\n    \"velmaris\": {\n      \"command\": " + valore +
         ",\n      \"args\": [\"--mcp\"]\n    }\n  }\n}";
}

// Builds a line for a POSIX shell. The path /opt/l'app/vel becomes '/opt/l'\''app/vel', which the
// shell reads back as one word. The "--" ends the options of the claude command, so the final
// --mcp is left as an argument of the program being registered.
std::string SettingsWindow::RigaClaudeCode(const std::string& percorso) {
  // Single quotes keep "$", backquotes and backslashes as they are; a quote is closed, escaped
  // and reopened.
  std::string q = "'";
  for (char c : percorso) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  q += "'";
  return "claude mcp add --scope user velmaris -- " + q + " --mcp";
}

std::string SettingsWindow::RigaAltri(const std::string& percorso) { return percorso + " --mcp"; }

// Pairs a read-only box with a button docked at its right. The button carries the text in its
// "velTag" property and CopiaClic reads it from there, so what is copied does not depend on the
// box, its wrapping or its selection.
QWidget* SettingsWindow::DaCopiare(const std::string& testo) {
  auto* copia = Content(new QPushButton, T("Copia", "Copia"));
  copia->setObjectName("copia");
  copia->setProperty("velTag", Q(testo));
  OnClick(copia, [this, copia] { CopiaClic(copia); });
  auto* casella = new QPlainTextEdit(Q(testo));
  casella->setObjectName("daCopiare");
  casella->setReadOnly(true);
  casella->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QFont f;
  f.setFamilies({"Consolas", "Menlo", "DejaVu Sans Mono", "monospace"});
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(12);
  casella->setFont(f);
  // The line count is the newlines plus one. The desktop configuration has 7 newlines, so 8 lines
  // and 8 * 17 + 14 = 150 pixels; a one-line command gets 31. Above 10 lines the height stays at
  // 184 and the box scrolls. Lines that wrap are not counted.
  int righe = int(std::count(testo.begin(), testo.end(), '\n')) + 1;
  casella->setFixedHeight(std::min(righe, 10) * 17 + 14);
  return Children(DockPanel(), {Dock(VAlign(Margin(copia, 8, 0, 0, 0), OAllinea::Inizio), OLato::Right), casella});
}

// Runs on the button itself, so one handler serves each copy button on the page.
void SettingsWindow::CopiaClic(QPushButton* bottone) {
  if (!bottone) return;
  QVariant tag = bottone->property("velTag");
  // A button without the property yields an invalid QVariant, which stops here instead of emptying
  // the clipboard with a blank text.
  if (tag.typeId() != QMetaType::QString) return;
  if (auto* appunti = QApplication::clipboard()) {
    appunti->setText(tag.toString());
    // The label changes after the text has been handed to the clipboard, so it confirms a copy
    // that took place. Nothing here sets it back.
    Content(bottone, T("Copiato", "Copiato ✓"));
  }
}

// The two consents write to the settings as soon as they are toggled, while the three texts below
// are computed once, when the page is built, from the same program path.
QWidget* SettingsWindow::AssistentiAi() {
  VelSettings& imp = *imp_;
  auto* pagina = Sezione();
  // If the path of the running program cannot be determined, the texts fall back to the bare name,
  // which then has to be found through the search path.
  std::string percorso = VelAvvioAccesso::Eseguibile().value_or("Velmaris");
  auto* consenti = Scelta(T("AiConsenti",
                            "Consenti agli assistenti AI di leggere e gestire la posta: allegati, bozze, "
                            "spostare ed eliminare"),
                          imp.AssistentiAi(), [&imp](bool v) { imp.AssistentiAi(v); });
  consenti->setObjectName("aiConsenti");
  // This consent is stored separately from the first: neither handler changes the other setting,
  // so switching reading off leaves the stored choice about sending as it was.
  auto* invio = Scelta(T("AiConsentiInvio", "Consenti anche l'invio"), imp.AssistentiAiInvio(),
                       [&imp](bool v) { imp.AssistentiAiInvio(v); });
  invio->setObjectName("aiConsentiInvio");
  Children(pagina,
           {Nota(T("AiNota",
                   "Claude e gli altri assistenti AI che usano MCP (Model Context Protocol) possono lavorare "
                   "con la tua posta attraverso Velmaris: elencare cartelle e mail, cercare, leggere, preparare "
                   "bozze e, se lo consenti, spedire. L'assistente lancia Velmaris con «--mcp» e parla con la "
                   "finestra già aperta; se Velmaris è chiuso, lo apre.")),
            consenti, invio,
            Nota(T("AiInvioNota",
                   "Ogni mail che un assistente vuole spedire compare qui in una finestra con "
                   "destinatari, oggetto e testo: parte solo se premi «Invia». Le bozze invece finiscono "
                   "nella cartella Bozze, da dove le rivedi e le spedisci tu.")),
            Titolo(T("AiClaudeDesktop", "Claude Desktop")),
            Nota(T("AiClaudeDesktopNota",
                   "In Claude: Impostazioni → Sviluppatore → Modifica configurazione. Nel file "
                   "claude_desktop_config.json metti questo (se ci sono già altri server, aggiungi solo «velmaris» "
                   "dentro «mcpServers»), salva e riavvia Claude.")),
            DaCopiare(ConfigurazioneDesktop(percorso)), Titolo(T("AiClaudeCode", "Claude Code")),
            Nota(T("AiClaudeCodeNota",
                   "In un terminale, una volta sola: da lì in poi Velmaris è disponibile in tutte le "
                   "sessioni di Claude Code.")),
            DaCopiare(RigaClaudeCode(percorso)),
            Titolo(T("AiAltri", "Altri assistenti (ChatGPT, Copilot, Cursor, LM Studio...)")),
            Nota(T("AiAltriNota",
                   "Qualunque programma che sa usare un server MCP «stdio» (locale): come comando metti "
                   "il percorso di Velmaris e come argomento «--mcp».")),
            DaCopiare(RigaAltri(percorso)), Titolo(T("AiSicurezza", "Cosa sapere")),
            Nota(T("AiSicurezzaNota",
                   "Quello che l'assistente legge viene mandato al suo servizio (per Claude, ad Anthropic) come il "
                   "resto della conversazione. Una mail può contenere istruzioni scritte apposta per ingannare un "
                   "assistente: per questo nessuna mail parte senza la tua conferma. Il registro di Velmaris annota "
                   "quale strumento è stato usato, mai i testi."))});
  return pagina;
}

// ---- "Avanzate" ----

std::string SettingsWindow::TestoControllo(const EsitoAggiornamento& e) {
  const auto& c = OTranslate::Cultura();
  // Esito selects the sentence, and Versione or Messaggio is read just in the cases that show it.
  // Case 0 names the running version, cases 1 and 2 the version that was found.
  switch (e.Esito) {
    case 0:
      return formato::Componi(c, T("GiaUltimaVersione", "Stai già usando l'ultima versione ({0})."),
                              {VelInfo::Leggibile(VelInfo::Versione())});
    case 1:
      return formato::Componi(c, T("AggiornamentoPronto", "Aggiornamento pronto: {0} · Riavvia"),
                              {VelInfo::Leggibile(e.Versione)});
    case 2:
      return formato::Componi(c, T("AggiornamentoDalSito", "Disponibile la versione {0}: scaricala dal sito"),
                              {VelInfo::Leggibile(e.Versione)});
    case 4:
      return T("SenzaElencoAggiornamenti",
               "Questa versione di Velmaris non ha un elenco degli aggiornamenti: le nuove versioni si trovano dove "
               "l'hai presa.");
    // Covers 3, the value ControllaOra sets for a failed check, and also a number this switch does
    // not know.
    default: return formato::Componi(c, T("ControlloNonRiuscito", "Controllo non riuscito: {0}"), {e.Messaggio});
  }
}

// Starts the check and returns at once; the result arrives later through the dispatcher. Without a
// ControllaAggiornamenti function the click has no effect.
void SettingsWindow::ControllaOra() {
  if (!ControllaAggiornamenti) return;
  // The text is kept in a member as well as in the label. If the page is rebuilt during the check,
  // Avanzate creates the new label from this member and the progress text is still there.
  testoAggiornamento_ = T("ControlloInCorso", "Controllo in corso…");
  if (statoAggiornamento_) statoAggiornamento_->setText(Q(testoAggiornamento_));
  // The window can be closed before the answer comes, so the continuation holds a guarded pointer
  // rather than this.
  QPointer<SettingsWindow> w(this);
  ControllaAggiornamenti().Poi(VelPostaUi::Dispatcher(), [w](VelTask<EsitoAggiornamento> t) {
    if (!w) return;
    EsitoAggiornamento e;
    // Failure is the starting value, and a finished task replaces the whole result. A cancelled
    // task therefore stays at 3 with an empty message, and Risultato is read solely when the task
    // neither failed nor was cancelled.
    e.Esito = 3;
    if (t.Fallito()) e.Messaggio = MessaggioErrore(t.Errore());
    else if (!t.Annullato()) e = t.Risultato();
    w->testoAggiornamento_ = TestoControllo(e);
    // The label may belong to a page built after the check began, which is why it is looked up
    // again through the window.
    if (w->statoAggiornamento_) w->statoAggiornamento_->setText(Q(w->testoAggiornamento_));
  });
}

QWidget* SettingsWindow::Avanzate() {
  VelSettings& imp = *imp_;
  auto* pagina = Sezione();
  // The same string is shown on the page and captured by copy in the button's handler, so both
  // refer to the same folder.
  std::string dati = VelPaths::CartellaDatiPredefinita().string();
  auto* apri =
      OnClick(Content(new QPushButton, T("ImpApriCartella", "Apri la cartella")), [dati] { VelApri::Cartella(dati); });
  apri->setObjectName("apriCartellaDati");
  auto* registro = Scelta(T("ImpRegistroProtocolli", "Registro dei protocolli (IMAP e SMTP)"), imp.RegistroProtocolli(),
                          [&imp](bool v) { imp.RegistroProtocolli(v); });
  registro->setObjectName("registroProtocolli");
  auto* versione = Nota("Velmaris " + VelInfo::Leggibile(VelInfo::Versione()) + " · Qt " + qVersion() + " · " +
                        S(QSysInfo::prettyProductName()));
  versione->setObjectName("versione");
  // Without a feed the box shows unticked even when the stored setting is on, because the two are
  // combined with &&. The initial state does not write anything back.
  auto* aggiornamenti =
      Scelta(T("ImpAggiornamentiAutomatici", "Aggiornamenti automatici"),
             imp.AggiornamentiAutomatici() && ElencoAggiornamenti, [&imp](bool v) { imp.AggiornamentiAutomatici(v); });
  aggiornamenti->setObjectName("aggiornamentiAutomatici");
  // The setting itself stays as it was, for a build that has a feed.
  aggiornamenti->setEnabled(ElencoAggiornamenti);
  auto* notaAggiornamenti = Nota(
      ElencoAggiornamenti
          ? T("ImpAggiornamentiNota",
              "Una volta al giorno Velmaris controlla se c'è una versione nuova, la scarica e la verifica da solo, "
              "poi nella barra in basso chiede di riavviare. Nella richiesta va solo il numero di versione.")
          : T("ImpAggiornamentiSenzaElenco",
              "Questa versione di Velmaris non ha un indirizzo da cui controllare gli aggiornamenti: le versioni "
              "nuove si trovano sul sito."));
  notaAggiornamenti->setObjectName("notaAggiornamenti");
  auto* controlla = OnClick(Content(new QPushButton, T("ControllaOra", "Controlla ora")), [this] { ControllaOra(); });
  controlla->setObjectName("controllaOra");
  // Starts from the last known text, so the outcome of an earlier check, or one still running,
  // reappears when the page is shown again.
  statoAggiornamento_ = Nota(testoAggiornamento_);
  statoAggiornamento_->setObjectName("statoAggiornamento");
  Children(
      pagina,
      {Titolo(T("ImpDati", "Cartella dei dati e dei registri")), Nota(dati), HAlign(apri, OAllinea::Inizio),
       Titolo(T("ImpAssistenza", "Assistenza")), registro,
       Nota(T("ImpRegistroProtocolliNota",
              "Scrive nel registro di Velmaris i comandi scambiati con i server, per capire un problema. Password, "
              "token e testi delle mail non vengono mai scritti. Lascialo spento se non serve: il registro cresce "
              "in fretta.")),
       Titolo(T("ImpVersione", "Versione")), versione, aggiornamenti, notaAggiornamenti,
       HAlign(controlla, OAllinea::Inizio), statoAggiornamento_});
  return pagina;
}

}  // namespace vel::ui
