#pragma once
// The window in which the user sees, read-only, a mail an AI assistant asks to send and lets it
// go or not, and the one that asks before an assistant deletes mail for good. Nothing leaves without a click on
// "Invia": it is never the default button nor focused, the window closes unconfirmed after a time-out, and invisible
// characters that could disguise an address or a text are shown as their code.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assistant/VelMcp.h"
#include "core/VelTask.h"
#include "core/records/VelInUscita.h"

namespace vel::ui {

class McpConfermaWindow : public QWidget {
 public:
  // From any thread: the answer is true only when the user pressed "Invia" (with `soloBozza`,
  // "Salva bozza": the draft carries files from this computer to the server).
  static VelTask<bool> Chiedi(const VelBozza& bozza, const std::string& mittente, const std::string& assistente,
                              bool soloBozza = false);
  // From any thread: a yes/no question before an assistant deletes `definitivi` mails for good;
  // true only on "Elimina per sempre". Closing, the time-out and shutdown answer false.
  static VelTask<bool> ChiediEliminazione(std::vector<VelMcp::Definitivo> definitivi, const std::string& assistente);

  // One request, shown on the UI thread.
  struct Richiesta {
    VelBozza Bozza;
    std::string Mittente;
    std::string Assistente;
    bool SoloBozza = false;
    VelTask<bool> Mostra();
  };
  // Completed by the window's closing with its confirmed flag.
  struct Fine {
    std::shared_ptr<VelPromessa<bool>> Promessa = std::make_shared<VelPromessa<bool>>();
  };

  // The application's main window, restored and used as owner when there is one.
  static void ImpostaPrincipale(std::function<QWidget*()> principale);
  // How long a window waits for the user (300 s; tests shorten it).
  static void ImpostaAttesa(std::chrono::milliseconds attesa);
  // While set, every request is answered false at once (the application is shutting down).
  static void ImpostaChiusura(bool inChiusura);
  static constexpr int kMassimoAperte = 3;
  static int Aperte();

  McpConfermaWindow(const VelBozza& bozza, const std::string& mittente, const std::string& assistente,
                    QWidget* proprietario = nullptr, bool soloBozza = false);
  // The question before deleting `definitivi` mails for good ("mcpElimina"): the first
  // MassimiMostrati of them one per row ("mail0"…), each field cut; a line counts the rest ("altre").
  McpConfermaWindow(const std::vector<VelMcp::Definitivo>& definitivi, const std::string& assistente,
                    QWidget* proprietario = nullptr);
  static constexpr size_t kMassimiMostrati = 8;
  ~McpConfermaWindow() override;
  bool Confermato() const { return confermato_; }
  QPushButton* PulsanteInvia() const { return invia_; }
  QPushButton* PulsanteAnnulla() const { return annulla_; }
  QTimer& Timer() { return timer_; }

  // Format and bidirectional controls (and other control characters but line breaks and tabs
  // where `righe`) written as "⟨U+202E⟩".
  static std::string Visibile(const std::string& testo, bool righe);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  // Shows the window `crea` makes (owned by the main window, if any) on the UI thread; answered as it goes.
  static VelTask<bool> Apri(const std::string& assistente, const std::function<McpConfermaWindow*(QWidget*)>& crea);
  // Title, the parts between it and the buttons, and the yes button's text.
  void Componi(const std::string& titolo, std::vector<QWidget*> parti, const std::string& si);

  bool confermato_ = false;
  bool portata_ = false;
  std::string titolo_;
  std::shared_ptr<VelPromessa<bool>> fine_;
  QTimer timer_;
  QPushButton* invia_ = nullptr;
  QPushButton* annulla_ = nullptr;
};

}  // namespace vel::ui
