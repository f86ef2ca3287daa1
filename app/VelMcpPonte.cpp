#include "app/VelMcpPonte.h"

#include <QStandardPaths>
#include <mutex>

#include "app/App.h"
#include "assistant/VelMcp.h"
#include "assistant/VelMcpCanale.h"
#include "engine/VelPosta.h"
#include "ui/windows/McpConfermaWindow.h"

namespace vel {

namespace {

std::mutex m;
std::shared_ptr<VelPosta> posta;  // the engine the connections work on, once registered

}  // namespace

void VelMcpPonte::Avvia(const std::filesystem::path& cartellaArchivio, std::shared_ptr<VelPosta> p) {
  {
    std::lock_guard lk(m);
    posta = std::move(p);
  }
  VelMcpCanale::Avvia(cartellaArchivio, &VelMcpPonte::NuovoMcp);
}

std::unique_ptr<VelMcp> VelMcpPonte::NuovoMcp() {
  std::shared_ptr<VelPosta> p;
  {
    std::lock_guard lk(m);
    p = posta;
  }
  if (!p) return nullptr;
  // The connection's thread waits for the user's answer; the windows close themselves after their
  // time-out, so the wait is bounded by it, with a margin.
  auto risposta = [](VelTask<bool> t) {
    if (!t.Attendi(std::chrono::seconds(330))) return false;
    try {
      return t.Prendi();
    } catch (...) {
      return false;
    }
  };
  auto m = std::make_unique<VelMcp>(
      VelMcp::Parti::Di(*p), *App::S().Worker,
      [risposta](const VelBozza& b, const std::string& mittente, const std::string& cliente, bool bozza) {
        return risposta(ui::McpConfermaWindow::Chiedi(b, mittente, cliente, bozza));
      },
      [risposta](const std::vector<VelMcp::Definitivo>& definitivi, const std::string& cliente) {
        return risposta(ui::McpConfermaWindow::ChiediEliminazione(definitivi, cliente));
      },
      &VelMcpPonte::AssistentiAttivi, &VelMcpPonte::InvioAttivo);
  // No file is attached from the program's own folders.
  m->CartelleVietate = VelMcp::CartelleDelProgramma(App::Impostazioni().CartellaArchivio().value_or(""));
  // Saved attachments go where the reader's "Salva tutti" suggests: the user's Downloads folder.
  m->CartellaScaricati = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
  return m;
}

bool VelMcpPonte::AssistentiAttivi() { return App::Impostazioni().AssistentiAi(); }

bool VelMcpPonte::InvioAttivo() {
  return App::Impostazioni().AssistentiAi() && App::Impostazioni().AssistentiAiInvio();
}

void VelMcpPonte::Ferma() {
  // Questions still open or asked from now on answer false.
  ui::McpConfermaWindow::ImpostaChiusura(true);
  VelMcpCanale::Ferma();
  std::lock_guard lk(m);
  posta.reset();
}

}  // namespace vel
