#pragma once
// One message on its own in a reader pane; its placement is remembered as "lettura".
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/main/VelLettore.h"

namespace vel {
class VelSettings;
class VelWorker;
}  // namespace vel

namespace vel::ui {

class MessageWindow : public QWidget {
 public:
  // Without the engine's parts the pane only reads (no attachments, no remote images).
  MessageWindow(VelLettore::Messaggio messaggio, VelWorker& coda, QWidget* proprietario = nullptr,
                VelLettore::Parti parti = {}, VelSettings* impostazioni = nullptr);
  VelLettore* Lettore() const { return lettore_; }
  // Reads one message on the job queue and shows it in its own window over the owner; a read
  // failure (the message gone, say) is told in a notice.
  static void Apri(QWidget* proprietario, VelLettore::Parti parti, VelWorker& coda, int32_t id,
                   std::function<void(MessageWindow*)> aperta = {}, VelSettings* impostazioni = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  VelLettore* lettore_;
};

}  // namespace vel::ui
