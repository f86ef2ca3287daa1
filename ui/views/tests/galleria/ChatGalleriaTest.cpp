// Screenshots of the chat tab (a group, a one-to-one chat with attachments and a long message, the
// empty state), light, dark and right to left, into build/galleria/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>
#include <mutex>

#include "VelPercorsiProva.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "ui/kit/VelTheme.h"
#include "ui/tests/galleria/GalleriaVarianti.h"
#include "ui/views/ChatVista.h"

namespace fs = std::filesystem;
using namespace vel;
using namespace vel::ui;

namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class GalleriaChat : public prova::GalleriaVarianti {};

// Conversations and messages as a chat engine would hand them out.
class Fonte : public IVelFonteChat {
 public:
  // Returned by reference, so the text has to live in a member. The chat keys in the test begin
  // with the same "prova|".
  const std::string& Prefisso() const override { return prefisso_; }
  // Hands out a copy made under the lock, so a reader on another thread never sees the list while
  // the test is changing it.
  std::vector<VelChat> ComeChat() const override {
    std::lock_guard lk(m);
    return chat;
  }
  // An unknown key gives an empty list instead of an error; "vecchia" and "rtl" have no messages
  // here and rely on that.
  std::vector<VelMessaggioChat> Messaggi(std::string_view chiave) const override {
    std::lock_guard lk(m);
    auto it = messaggi.find(std::string(chiave));
    return it == messaggi.end() ? std::vector<VelMessaggioChat>{} : it->second;
  }
  // Does nothing, so the unread counts stay as the test set them even after a chat is opened.
  void SegnaLetta(std::string_view) override {}
  std::optional<std::string> ScriviAsync(std::string_view, std::string_view, std::stop_token) override {
    return std::nullopt;
  }
  // Guards chat and messaggi. It is public because the test locks it to change them, and mutable
  // because the const readers lock it too.
  mutable std::mutex m;
  std::vector<VelChat> chat;
  std::map<std::string, std::vector<VelMessaggioChat>> messaggi;

 private:
  std::string prefisso_ = "prova|";
};

VelMessaggioChat M(const std::string& da, const std::string& testo, ODataOra data, bool mio = false) {
  VelMessaggioChat m;
  m.Da = da;
  m.Testo = testo;
  m.Data = data;
  m.Mio = mio;
  return m;
}

TEST_P(GalleriaChat, Conversazioni) {
  // Midnight today; the times below are added to it, so 10 * 60 + 42 minutes is 10:42.
  const ODataOra oggi = ODataOra::Adesso().Data();
  const ODataOra ieri = oggi.Aggiungi(ODurata::Giorni(-1));
  auto f = std::make_shared<Fonte>();
  auto chat = [](std::string k, std::string nome, std::optional<std::string> gruppo, ODataOra u, int dl,
                 std::string ant) {
    VelChat c;
    c.Chiave = "prova|" + k;
    c.Nome = nome;
    c.Gruppo = gruppo;
    c.Ultima = u;
    c.DaLeggere = dl;
    c.Anteprima = ant;
    c.Partecipanti = {"anna@example.org", "bruno@example.org", "carla@example.org"};
    return c;
  };
  // Filled without the lock because the source is not registered yet and nobody else can be
  // reading it.
  f->chat = {
      chat("gruppo", "Progetto Aurora", "g", oggi.Aggiungi(ODurata::Minuti(10 * 60 + 42)), 3,
           "Carla: ci vediamo alle 15"),
      chat("anna", "Anna Bianchi", std::nullopt, oggi.Aggiungi(ODurata::Minuti(9 * 60 + 5)), 0, "Ecco il documento"),
      chat("vecchia", "Bruno Verdi", std::nullopt, ieri.Aggiungi(ODurata::Giorni(-20)), 0, "Grazie!"),
      chat("rtl", "فريق العمل", "g", ieri, 12, "مرحبا بالجميع")};
  f->messaggi["prova|gruppo"] = {
      M("Anna", "Buongiorno a tutti! Oggi alle 15 facciamo il punto sul progetto.", ieri.Aggiungi(ODurata::Ore(9))),
      M("Io", "Perfetto, porto i numeri del trimestre.", ieri.Aggiungi(ODurata::Minuti(9 * 60 + 4)), true),
      M("Bruno", "Io arrivo dieci minuti dopo.", oggi.Aggiungi(ODurata::Ore(8))),
      M("Carla", "ci vediamo alle 15", oggi.Aggiungi(ODurata::Minuti(10 * 60 + 42)))};
  auto conAllegati = M("Anna Bianchi", "Ecco il documento", oggi.Aggiungi(ODurata::Minuti(9 * 60 + 5)));
  conAllegati.Allegati.resize(2);
  // The ampersand is special in HTML and in Qt button labels, so the picture shows whether the
  // name is drawn as written.
  conAllegati.Allegati[0].Nome = "Preventivo & condizioni.pdf";
  conAllegati.Allegati[1].Nome = "foto.jpg";
  conAllegati.Allegati[1].Indice = 1;
  // No text at all, for a bubble that consists of its attachment alone.
  auto soloAllegato = M("Io", "", oggi.Aggiungi(ODurata::Minuti(9 * 60 + 7)), true);
  soloAllegato.Allegati.resize(1);
  soloAllegato.Allegati[0].Nome = "risposta.odt";
  // Sixty letters without a blank test the wrapping, the tags must appear as plain text, and the
  // line feed must break the line.
  f->messaggi["prova|anna"] = {
      M("Io",
        std::string("Ti mando il testo lungo: ") + std::string(60, 'x') + " " +
            "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore "
            "et dolore magna aliqua. <b>non grassetto</b>\nSeconda riga.",
        ieri.Aggiungi(ODurata::Ore(18)), true),
      conAllegati, soloAllegato};
  // Declared before the worker and the view, so it is destroyed after both; the view is given a
  // bare pointer to it.
  VelFontiChat fonti;
  fonti.Registra(f);
  VelWorker worker(2);
  ChatVista v({}, worker, &fonti);
  v.resize(1280, 800);
  v.show();
  const std::string suffisso = std::string("-") + GetParam().nome;
  auto scatta = [&](const std::string& nome) {
    QTest::qWait(60);
    const fs::path cartella = fs::path(VELMARIS_BINARY_DIR) / "galleria";
    fs::create_directories(cartella);
    ASSERT_TRUE(v.grab().toImage().save(QString::fromStdString((cartella / (nome + suffisso + ".png")).string())));
  };
  // Four is the number of chats put in the source above and has to change with it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Mostrate().size() == 4; }, 5000));
  scatta("chat-scegli");
  ASSERT_TRUE(v.Scegli("prova|gruppo"));
  // Opening a chat finishes later than Scegli returns; the title tells that the right one is on
  // screen.
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Titolo() == "Progetto Aurora"; }, 5000));
  scatta("chat-gruppo");
  ASSERT_TRUE(v.Scegli("prova|anna"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Titolo() == "Anna Bianchi"; }, 5000));
  // The first bubble's text opened for selection.
  const QRect r = v.Messaggi()->visualRect(v.Messaggi()->model()->index(1, 0));
  // This message is the user's own, so its bubble lies at the right edge, or at the left one in
  // right to left. The click lands 40 pixels in from that edge, on the text.
  QTest::mouseClick(v.Messaggi()->viewport(), Qt::LeftButton, {},
                    GetParam().direzione == Qt::RightToLeft ? QPoint(r.left() + 40, r.top() + 14)
                                                            : QPoint(r.right() - 40, r.top() + 14));
  QTest::qWait(50);
  scatta("chat-persona");
  {
    // The lock is released before Aggiorna, since the reload calls ComeChat, which takes the same
    // non-recursive mutex.
    std::lock_guard lk(f->m);
    f->chat.clear();
  }
  v.Aggiorna();
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Mostrate().empty(); }, 5000));
  scatta("chat-vuota");
  v.close();
  worker.Dispose();
}

VEL_GALLERIA_IN_OGNI_VARIANTE(Varianti, GalleriaChat);

}  // namespace
