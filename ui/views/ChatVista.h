#pragma once
// The chat tab: every conversation of the mail chat and of the chat engines in one list, newest
// first, and the chosen one as bubbles with a composer. The view only shows and forwards: every
// engine call runs on the job queue, and a request counter lets only the latest load draw.
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "chat/VelFontiChat.h"
#include "core/ODataOra.h"
#include "core/VelEvento.h"
#include "core/records/VelChat.h"
#include "engine/messaggi/VelInvio.h"

class QLabel;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace vel {
class VelChatPosta;
class VelFileMessaggi;
class VelNucleoPosta;
class VelScrittura;
class VelWorker;
}  // namespace vel

namespace vel::ui {

class ModelloChat;
class ModelloMessaggiChat;
class TestoTagliato;

// What a list row paints for one conversation (texts already safe to paint).
struct RigaChat {
  QString Nome;
  QString Ora;
  QString Anteprima;
  QString Badge;  // the unread count; empty when none
  bool Grassetto = false;
};

// What a bubble paints for one message.
struct FumettoChat {
  QString Mittente;  // empty unless senders are shown and the message is not the user's
  QString Testo;
  std::vector<QString> Allegati;  // "📎  name", in list order
  std::vector<int32_t> Indici;    // each attachment's index in its message
  QString Ora;
  bool Mio = false;
  int32_t Id = 0;
};

// One line of the message panel: a day header or a bubble.
struct VoceChat {
  std::optional<QString> Giorno;
  FumettoChat Fumetto;
};

class ChatVista : public QWidget {
 public:
  // The engine's parts the view uses, each keeping the engine alive.
  struct Parti {
    std::shared_ptr<VelNucleoPosta> Nucleo;
    std::shared_ptr<VelChatPosta> Chat;
    std::shared_ptr<VelScrittura> Scrittura;
    std::shared_ptr<VelFileMessaggi> FileMessaggi;
    // Each of them from an owner that holds them all (the application's engine, a test's).
    template <class Proprietario>
    static Parti Di(const std::shared_ptr<Proprietario>& p) {
      if (!p) return {};
      return {
          std::shared_ptr<VelNucleoPosta>(p, p.get()), {p, &p->Chat()}, {p, &p->Scrittura()}, {p, &p->FileMessaggi()}};
    }
  };
  // Jobs: each carries what it needs; Esegui runs on the job queue and touches no control.
  struct ElencoChat {
    std::shared_ptr<VelChatPosta> Chat;
    std::vector<std::shared_ptr<IVelFonteChat>> Fonti;
    // Mail chats, then every source's conversations, newest first. A source that fails is left
    // out (and logged): the others still show.
    std::vector<VelChat> Esegui(std::stop_token token) const;
    // Later `Ultima` first (ticks only); a conversation without one comes before every dated one.
    static bool PiuRecentePrima(const VelChat& a, const VelChat& b);
  };
  struct MessaggiDiChat {
    std::shared_ptr<VelChatPosta> Chat;
    std::shared_ptr<IVelFonteChat> Fonte;
    std::string Chiave;
    std::vector<VelMessaggioChat> Esegui(std::stop_token token) const;
  };
  struct LeggiChat {
    std::shared_ptr<VelChatPosta> Chat;
    std::shared_ptr<IVelFonteChat> Fonte;
    std::string Chiave;
    bool Esegui() const;
  };
  struct InvioChat {
    std::shared_ptr<VelChatPosta> Chat;
    std::shared_ptr<IVelFonteChat> Fonte;
    std::string Chiave;
    std::string Testo;
    VelRisultatoInvio Esegui(std::stop_token token) const;
  };
  struct PreparaAllegato {
    std::shared_ptr<VelFileMessaggi> FileMessaggi;
    int32_t Id = 0;
    int32_t Indice = 0;
    std::string Esegui() const;
  };
  struct ConChiave {
    std::string Chiave;
    bool Vale(const VelChat& c) const { return c.Chiave == Chiave; }
  };

  // The parts may be absent (then only the chat engines' conversations show); `fonti` is read on
  // every reload, and a source registered later is listened to as well.
  ChatVista(Parti parti, VelWorker& worker, VelFontiChat* fonti, QWidget* parent = nullptr);
  ~ChatVista() override;

  // Reloads the list and shows the chosen conversation again; `poi` runs on the UI thread once
  // the reload has drawn (not when it was dropped or failed).
  void Aggiorna(std::function<void()> poi = {});

  // Pure parts, for the tests and the gallery.
  static RigaChat Riga(const VelChat& c, ODataOra oggi);
  static FumettoChat Fumetto(const VelMessaggioChat& m, bool mittenti);
  // The rows of a conversation: each a message's index, or ~k for the k-th day header.
  struct Righe {
    std::vector<int32_t> Indici;
    std::vector<QString> Giorni;
  };
  static Righe Indice(const std::vector<VelMessaggioChat>& messaggi, ODataOra oggi);
  // Headers before the first dated message of each day, then the bubbles.
  static std::vector<VoceChat> Voci(const std::vector<VelMessaggioChat>& messaggi, bool gruppo, ODataOra oggi);
  static std::string Giorno(ODataOra giorno, ODataOra oggi);
  // The pieces between ",", ";" and blanks that hold an at-sign, in order.
  static std::vector<std::string> Indirizzi(const std::string& testo);
  // `partecipanti` without the user's own addresses (ignoring case), duplicates kept.
  static std::vector<std::string> AltriPartecipanti(const std::vector<std::string>& partecipanti,
                                                    const std::vector<std::string>& miei);

  // ---- what the tests look at ----
  QListView* Elenco() const { return elenco_; }
  QListView* Messaggi() const { return messaggi_; }
  QPlainTextEdit* Composer() const { return scrivi_; }
  QPushButton* PulsanteInvia() const { return invia_; }
  QPushButton* PulsanteNuova() const { return nuova_; }
  QString Titolo() const;
  QString Partecipanti() const;
  QString Vuota() const;  // the empty state's text; empty while a conversation shows
  QString StatoTesto() const;
  const std::vector<VelChat>& Mostrate() const { return lista_; }
  const std::optional<std::string>& Scelta() const { return scelta_; }
  const std::vector<VoceChat>& VociMostrate() const;
  // Chooses the conversation with this key, as a click on its row does.
  bool Scegli(const std::string& chiave);
  // Runs an attachment's button, as a click on it does.
  void AllegatoClic(int32_t id, int32_t indice);
  // Opens a prepared attachment (cartella: show its folder instead); VelApri unless replaced.
  std::function<bool(const std::string& percorso, bool cartella)> Apri;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QWidget* ColonnaElenco();
  QWidget* ColonnaMessaggi();
  void Ascolta(const std::shared_ptr<IVelFonteChat>& fonte);
  void AscoltaNuove();
  void Riavvia();
  void Ridisegna();
  void ChatScelta();
  void MostraChat(const VelChat& chat, uint32_t richiesta, std::function<void()> poi = {});
  void MostraVuota(const std::string& testo);
  void Invia();
  void NuovaClic();
  void Crea(const std::string& accountId, std::vector<std::string> indirizzi, std::optional<std::string> gruppo);
  void Errore(const std::string& cosa, const std::string& perche);
  std::shared_ptr<IVelFonteChat> FonteDi(const std::string& chiave) const;
  std::vector<std::string> Miei() const;
  void AdattaComposer();

  Parti parti_;
  VelWorker& worker_;
  VelFontiChat* fonti_;
  std::stop_source arresto_;

  std::optional<std::string> scelta_;
  std::vector<VelChat> lista_;
  uint32_t richiesta_ = 0;
  bool caricamento_ = false;
  bool inAttesa_ = false;
  std::vector<std::function<void()>> poiInAttesa_;
  bool selezioneStaccata_ = false;
  QTimer rimbalzo_;

  std::vector<VelIscrizione> iscrizioni_;
  std::set<const IVelFonteChat*> ascoltate_;
  VelIscrizione registrate_;

  ModelloChat* modelloChat_ = nullptr;
  ModelloMessaggiChat* modelloMessaggi_ = nullptr;
  QListView* elenco_ = nullptr;
  QListView* messaggi_ = nullptr;
  QStackedWidget* pannello_ = nullptr;
  QLabel* vuota_ = nullptr;
  TestoTagliato* titolo_ = nullptr;
  TestoTagliato* partecipanti_ = nullptr;
  QLabel* stato_ = nullptr;
  QPlainTextEdit* scrivi_ = nullptr;
  QPushButton* invia_ = nullptr;
  QPushButton* nuova_ = nullptr;
};

}  // namespace vel::ui
