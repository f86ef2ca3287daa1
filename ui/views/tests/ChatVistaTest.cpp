// The chat view: its pure parts as tables, and the real widget over a scripted chat source with
// delays (a real peer cannot time this): the request counter, the debounce, the composer's keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/VelWorker.h"
#include "ui/kit/OAva.h"
#include "ui/views/ChatVista.h"
#include "ui/views/ModelloMessaggiChat.h"

using namespace vel;
using namespace vel::ui;
using namespace std::chrono_literals;

namespace {

ODataOra L(int a, int m, int g, int h = 0, int mi = 0) {
  return *ODataOra::Da(a, m, g, h, mi, 0, 0, ODataOraTipo::Locale);
}

bool Entro(std::chrono::milliseconds t, const std::function<bool()>& f) {
  for (auto fine = std::chrono::steady_clock::now() + t; std::chrono::steady_clock::now() < fine;) {
    if (f()) return true;
    QApplication::processEvents();
    std::this_thread::sleep_for(5ms);
  }
  return f();
}

// Lets events and timers run for a while.
void Gira(std::chrono::milliseconds t) {
  Entro(t, [] { return false; });
}

QString Senza(QString s) { return s.remove(QChar(0x2068)).remove(QChar(0x2069)); }

class FonteProva : public IVelFonteChat {
 public:
  explicit FonteProva(std::string prefisso = "prova|") : prefisso_(std::move(prefisso)) {}
  const std::string& Prefisso() const override { return prefisso_; }
  std::vector<VelChat> ComeChat() const override {
    ++letture;
    std::this_thread::sleep_for(std::chrono::milliseconds(ritardo.load()));
    if (rotta) throw std::runtime_error("fonte rotta");
    std::lock_guard lk(m);
    return chat;
  }
  std::vector<VelMessaggioChat> Messaggi(std::string_view chiave) const override {
    std::lock_guard lk(m);
    auto it = messaggi.find(std::string(chiave));
    return it == messaggi.end() ? std::vector<VelMessaggioChat>{} : it->second;
  }
  void SegnaLetta(std::string_view chiave) override {
    std::lock_guard lk(m);
    lette.emplace_back(chiave);
  }
  std::optional<std::string> ScriviAsync(std::string_view chiave, std::string_view testo, std::stop_token) override {
    std::lock_guard lk(m);
    scritti.push_back(std::string(chiave) + ":" + std::string(testo));
    return errore;
  }
  void Cambia() { cambiato_.Solleva(); }

  mutable std::mutex m;
  mutable std::atomic<int> letture{0};
  std::atomic<int> ritardo{0};
  std::atomic<bool> rotta{false};
  std::vector<VelChat> chat;
  std::map<std::string, std::vector<VelMessaggioChat>> messaggi;
  std::vector<std::string> lette, scritti;
  std::optional<std::string> errore;

 private:
  std::string prefisso_;
};

VelChat Chat(const std::string& chiave, const std::string& nome, std::optional<ODataOra> ultima, int daLeggere = 0,
             std::optional<std::string> gruppo = std::nullopt) {
  VelChat c;
  c.Chiave = chiave;
  c.Nome = nome;
  c.Ultima = ultima;
  c.DaLeggere = daLeggere;
  c.Gruppo = gruppo;
  c.Partecipanti = {nome};
  c.Anteprima = "ultimo di " + nome;
  return c;
}

VelMessaggioChat Msg(const std::string& da, const std::string& testo, std::optional<ODataOra> data, bool mio = false) {
  VelMessaggioChat m;
  m.Da = da;
  m.Testo = testo;
  m.Data = data;
  m.Mio = mio;
  return m;
}

TEST(ChatVista, PiuRecentePrimaEIndirizzi) {
  const auto d = L(2030, 3, 1, 10);
  struct {
    std::optional<ODataOra> a, b;
    bool prima;
  } casi[] = {
      {d.Aggiungi(ODurata::Minuti(1)), d, true},
      {d, d.Aggiungi(ODurata::Minuti(1)), false},
      {std::nullopt, d, true},  // a new chat without messages goes first
      {d, std::nullopt, false},
      {ODataOra{d.Ticks + 1, ODataOraTipo::Utc}, ODataOra{d.Ticks, ODataOraTipo::Locale}, true},  // ticks only
      {d, d, false},
  };
  for (const auto& c : casi)
    EXPECT_EQ(ChatVista::ElencoChat::PiuRecentePrima(Chat("a", "a", c.a), Chat("b", "b", c.b)), c.prima)
        << (c.a ? c.a->Iso() : "-") << " " << (c.b ? c.b->Iso() : "-");

  struct {
    const char* testo;
    std::vector<std::string> indirizzi;
  } divisioni[] = {
      {"anna@x.example, bruno@x.example;carla@x.example  dario@x.example",
       {"anna@x.example", "bruno@x.example", "carla@x.example", "dario@x.example"}},
      {" ,;anna@x.example;; ", {"anna@x.example"}},
      {"anna bruno carla", {}},
      {"", {}},
      {"anna@x.example\tbruno\ncarla@x.example", {"anna@x.example", "carla@x.example"}},
  };
  for (const auto& c : divisioni) EXPECT_EQ(ChatVista::Indirizzi(c.testo), c.indirizzi) << c.testo;

  EXPECT_EQ(ChatVista::AltriPartecipanti({"Io@X.example", "anna@x.example", "anna@x.example", "io2@x.example"},
                                         {"io@x.example", "IO2@x.example"}),
            (std::vector<std::string>{"anna@x.example", "anna@x.example"}));
}

TEST(ChatVista, RigheFumettiEGiorni) {
  const ODataOra oggi = L(2030, 3, 10, 15);
  // Rows: the time of today, the date of another day, the badge, names never read as markup.
  const auto r1 = ChatVista::Riga(Chat("k", "<b>x</b><a href=file:///etc/passwd>y</a>", L(2030, 3, 10, 9, 5), 3), oggi);
  EXPECT_EQ(Senza(r1.Nome), "<b>x</b><a href=file:///etc/passwd>y</a>");
  EXPECT_EQ(r1.Nome.front(), QChar(0x2068));  // isolated: a remote name cannot reorder the row
  EXPECT_EQ(r1.Ora, "09:05");
  EXPECT_EQ(r1.Badge, "3");
  EXPECT_TRUE(r1.Grassetto);
  const auto r2 = ChatVista::Riga(Chat("k", "Squadra\u202Eevil\x07", L(2030, 2, 7, 9), 0, "g"), oggi);
  EXPECT_EQ(Senza(r2.Nome), QString::fromUtf8("👥 Squadraevil"));
  EXPECT_TRUE(r2.Badge.isEmpty());
  EXPECT_FALSE(r2.Grassetto);
  EXPECT_FALSE(r2.Ora.isEmpty());
  EXPECT_NE(r2.Ora, "09:00");
  EXPECT_TRUE(ChatVista::Riga(Chat("k", "n", std::nullopt), oggi).Ora.isEmpty());

  EXPECT_EQ(ChatVista::Giorno(L(2030, 3, 10), oggi), "Oggi");
  EXPECT_NE(ChatVista::Giorno(L(2030, 3, 9), oggi), "Oggi");
  EXPECT_NE(ChatVista::Giorno(L(2030, 3, 9), oggi).find("2030"), std::string::npos);

  // Three days: three headers; a message without a date neither heads nor changes the day.
  std::vector<VelMessaggioChat> m = {
      Msg("Anna", "uno", L(2030, 3, 8, 9)),       Msg("Anna", "due", L(2030, 3, 8, 23)),
      Msg("Anna", "senza data", std::nullopt),    Msg("Io", "tre", L(2030, 3, 9, 1), true),
      Msg("Bruno", "quattro", L(2030, 3, 10, 8)), Msg("Bruno", "", L(2030, 3, 10, 9))};
  m.back().Allegati.push_back({});
  m.back().Allegati[0].Nome = "a&b.pdf";
  m.back().Allegati[0].Indice = 2;
  const auto voci = ChatVista::Voci(m, true, oggi);
  std::vector<std::string> forma;
  for (const auto& v : voci)
    forma.push_back(v.Giorno ? "G:" + ui::S(*v.Giorno)
                             : ui::S(Senza(v.Fumetto.Mittente)) + "|" + ui::S(v.Fumetto.Testo));
  ASSERT_EQ(forma.size(), 9u);
  EXPECT_EQ(forma[0].substr(0, 2), "G:");
  EXPECT_EQ(forma[1], "Anna|uno");
  EXPECT_EQ(forma[2], "Anna|due");
  EXPECT_EQ(forma[3], "Anna|senza data");
  EXPECT_EQ(forma[4].substr(0, 2), "G:");
  EXPECT_EQ(forma[5], "|tre");  // never a sender above the user's own
  EXPECT_EQ(forma[6], "G:Oggi");
  EXPECT_EQ(forma[7], "Bruno|quattro");
  EXPECT_EQ(forma[8], "Bruno|");
  ASSERT_EQ(voci[8].Fumetto.Allegati.size(), 1u);
  EXPECT_EQ(Senza(voci[8].Fumetto.Allegati[0]), QString::fromUtf8("📎  a&b.pdf"));
  EXPECT_EQ(voci[8].Fumetto.Indici, std::vector<int32_t>{2});
  EXPECT_EQ(voci[8].Fumetto.Ora, "09:00");
  // One-to-one: no senders at all.
  for (const auto& v : ChatVista::Voci(m, false, oggi)) EXPECT_TRUE(v.Fumetto.Mittente.isEmpty());
  // Markup and controls in a text stay text; line breaks stay.
  EXPECT_EQ(ChatVista::Fumetto(Msg("a", "<i>x</i>\r\n\x1b[31my", std::nullopt), false).Testo, "<i>x</i>\n[31my");
}

struct ChatSuFonte : ::testing::Test {
  VelWorker worker;
  VelFontiChat fonti;
  std::shared_ptr<FonteProva> fonte = std::make_shared<FonteProva>();
  std::unique_ptr<ChatVista> v;
  ODataOra adesso = ODataOra::Adesso();

  void SetUp() override {
    fonte->chat = {Chat("prova|anna", "Anna", adesso.Aggiungi(ODurata::Minuti(-5)), 2),
                   Chat("prova|squadra", "Squadra", adesso.Aggiungi(ODurata::Minuti(-50)), 0, "Squadra")};
    fonte->messaggi["prova|anna"] = {Msg("Anna", "ciao", adesso.Aggiungi(ODurata::Minuti(-6))),
                                     Msg("Io", "ehi", adesso.Aggiungi(ODurata::Minuti(-5)), true)};
    fonte->messaggi["prova|squadra"] = {
        Msg("Bruno", "riunione\ndomani\nalle 9", adesso.Aggiungi(ODurata::Minuti(-50)))};
    fonti.Registra(fonte);
  }
  void TearDown() override {
    v.reset();
    worker.Dispose();
  }
  void Apri() {
    v = std::make_unique<ChatVista>(ChatVista::Parti{}, worker, &fonti);
    v->resize(1000, 700);
    v->show();
    ASSERT_TRUE(Entro(5s, [&] { return v->Mostrate().size() == fonte->chat.size(); }));
  }
};

TEST_F(ChatSuFonte, SceltaInvioETasti) {
  Apri();
  EXPECT_EQ(v->Vuota(), "Scegli una chat a sinistra.");
  EXPECT_FALSE(v->Composer()->isEnabled());
  EXPECT_EQ(v->Mostrate()[0].Chiave, "prova|anna");
  // A click on the first row shows it and marks it read.
  const QRect r = v->Elenco()->visualRect(v->Elenco()->model()->index(0, 0));
  QTest::mouseClick(v->Elenco()->viewport(), Qt::LeftButton, {}, r.center());
  ASSERT_TRUE(Entro(5s, [&] { return v->Titolo() == "Anna"; }));
  EXPECT_TRUE(v->Vuota().isEmpty());
  EXPECT_EQ(v->VociMostrate().size(), 3u);  // "Oggi" and two bubbles
  EXPECT_TRUE(v->Composer()->isEnabled());
  ASSERT_TRUE(Entro(5s, [&] {
    std::lock_guard lk(fonte->m);
    return fonte->lette == std::vector<std::string>{"prova|anna"};
  }));

  // A click on a bubble's text opens it read-only, to be selected.
  const QModelIndex ciao = v->Messaggi()->model()->index(1, 0);
  const QRect rc = v->Messaggi()->visualRect(ciao);
  QTest::mouseClick(v->Messaggi()->viewport(), Qt::LeftButton, {}, QPoint(rc.left() + 32, rc.top() + 14));
  QPlainTextEdit* editor = nullptr;
  ASSERT_TRUE(Entro(2s, [&] { return (editor = v->Messaggi()->findChild<QPlainTextEdit*>("testoFumetto")); }));
  EXPECT_EQ(editor->toPlainText(), "ciao");
  EXPECT_TRUE(editor->isReadOnly());

  // Blanks only: nothing goes and the text stays.
  v->Composer()->setFocus();
  QTest::keyClicks(v->Composer(), "   ");
  QTest::keyClick(v->Composer(), Qt::Key_Return);
  EXPECT_EQ(v->Composer()->toPlainText(), "   ");
  v->Composer()->clear();
  // Shift+Enter breaks the line; Enter sends; Ctrl+Enter sends too.
  QTest::keyClicks(v->Composer(), "riga uno");
  QTest::keyClick(v->Composer(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(v->Composer(), "riga due");
  EXPECT_EQ(v->Composer()->toPlainText(), "riga uno\nriga due");
  QTest::keyClick(v->Composer(), Qt::Key_Return);
  EXPECT_TRUE(v->Composer()->toPlainText().isEmpty());
  QTest::keyClicks(v->Composer(), "con ctrl");
  ASSERT_TRUE(Entro(5s, [&] { return v->PulsanteInvia()->isEnabled(); }));
  QTest::keyClick(v->Composer(), Qt::Key_Enter, Qt::ControlModifier);
  ASSERT_TRUE(Entro(5s, [&] {
    std::lock_guard lk(fonte->m);
    return fonte->scritti.size() == 2;
  }));
  {
    std::lock_guard lk(fonte->m);
    EXPECT_EQ(fonte->scritti[0], "prova|anna:riga uno\nriga due");
    EXPECT_EQ(fonte->scritti[1], "prova|anna:con ctrl");
    fonte->errore = "Non collegato a 127.0.0.1";
  }
  // The source's error: shown, and the text comes back to be sent again.
  ASSERT_TRUE(Entro(5s, [&] { return v->PulsanteInvia()->isEnabled(); }));
  QTest::keyClicks(v->Composer(), "torna");
  QTest::mouseClick(v->PulsanteInvia(), Qt::LeftButton);
  ASSERT_TRUE(Entro(5s, [&] { return v->StatoTesto() == "Non collegato a 127.0.0.1"; }));
  EXPECT_EQ(v->Composer()->toPlainText(), "torna");
  EXPECT_TRUE(v->PulsanteInvia()->isEnabled());

  // The group: senders above the others' bubbles; choosing clears the state line.
  ASSERT_TRUE(v->Scegli("prova|squadra"));
  ASSERT_TRUE(Entro(5s, [&] { return v->Titolo() == "Squadra"; }));
  EXPECT_TRUE(v->StatoTesto().isEmpty());
  ASSERT_EQ(v->VociMostrate().size(), 2u);
  EXPECT_EQ(Senza(v->VociMostrate()[1].Fumetto.Mittente), "Bruno");

  // Back to the first conversation: every row is laid out for its own message, none from a
  // conversation shown before.
  ASSERT_TRUE(v->Scegli("prova|anna"));
  ASSERT_TRUE(Entro(5s, [&] { return v->Titolo() == "Anna"; }));
  QApplication::processEvents();
  const QFont font = v->Messaggi()->font();
  const int w = v->Messaggi()->viewport()->width();
  for (int i = 0; i < int(v->VociMostrate().size()); ++i)
    EXPECT_EQ(v->Messaggi()->visualRect(v->Messaggi()->model()->index(i, 0)).height(),
              DelegatoFumetto::Misura(v->VociMostrate()[size_t(i)], w, font).Riga.height())
        << i;
  // The user's own bubble sits at the right, the other's at the left.
  const auto mio = DelegatoFumetto::Misura(v->VociMostrate()[2], w, font);
  const auto suo = DelegatoFumetto::Misura(v->VociMostrate()[1], w, font);
  EXPECT_GT(mio.Bordo.left(), suo.Bordo.right());
}

TEST_F(ChatSuFonte, RichiesteVecchieEDebounce) {
  Apri();
  const int dopoApertura = fonte->letture;
  // A burst of changes: one reload. A stalled machine can stretch a gap past the 300 ms pause,
  // and then a reload in between is right.
  auto gapMassimo = std::chrono::steady_clock::duration::zero();
  for (int i = 0; i < 5; ++i) {
    const auto prima = std::chrono::steady_clock::now();
    fonte->Cambia();
    Gira(20ms);
    gapMassimo = std::max(gapMassimo, std::chrono::steady_clock::now() - prima);
  }
  ASSERT_TRUE(Entro(5s, [&] { return fonte->letture > dopoApertura; }));
  Gira(900ms);
  if (gapMassimo < 250ms) {
    EXPECT_EQ(fonte->letture, dopoApertura + 1);
  }
  const int dopoRaffica = fonte->letture;

  // An event while a reload runs: exactly one more, after it.
  fonte->ritardo = 400;
  v->Aggiorna();
  Gira(50ms);
  fonte->Cambia();
  v->Aggiorna();  // while loading: only remembered
  ASSERT_TRUE(Entro(10s, [&] { return fonte->letture >= dopoRaffica + 2; }));
  Gira(900ms);
  EXPECT_EQ(fonte->letture, dopoRaffica + 2);

  // Choosing while a reload runs: the reload's result is dropped, list included.
  {
    std::lock_guard lk(fonte->m);
    fonte->chat.push_back(Chat("prova|nuova", "Nuova", adesso, 0));
  }
  v->Aggiorna();
  Gira(50ms);
  ASSERT_TRUE(v->Scegli("prova|squadra"));
  ASSERT_TRUE(Entro(3s, [&] { return v->Titolo() == "Squadra"; }));
  Gira(600ms);
  EXPECT_EQ(v->Mostrate().size(), 2u);
  EXPECT_EQ(v->Titolo(), "Squadra");
  fonte->ritardo = 0;

  // Hidden: changes are dropped.
  v->hide();
  const int nascosta = fonte->letture;
  fonte->Cambia();
  Gira(700ms);
  EXPECT_EQ(fonte->letture, nascosta);
  v->show();
  v->Aggiorna();
  ASSERT_TRUE(Entro(3s, [&] { return v->Mostrate().size() == 3u; }));
  EXPECT_EQ(v->Mostrate()[0].Chiave, "prova|nuova");
}

TEST_F(ChatSuFonte, FontiTardiveRotteEVuote) {
  Apri();
  // A source registered after the view was built is read and listened to.
  auto seconda = std::make_shared<FonteProva>("tardi|");
  seconda->chat = {Chat("tardi|x", "Tardiva", adesso, 1)};
  fonti.Registra(seconda);
  ASSERT_TRUE(Entro(3s, [&] { return v->Mostrate().size() == 3u; }));
  {
    std::lock_guard lk(seconda->m);
    seconda->chat.push_back(Chat("tardi|y", "Ancora", adesso, 0));
  }
  seconda->Cambia();
  ASSERT_TRUE(Entro(3s, [&] { return v->Mostrate().size() == 4u; }));

  // A source that throws leaves the others' conversations on show.
  fonte->rotta = true;
  v->Aggiorna();
  ASSERT_TRUE(Entro(3s, [&] { return v->Mostrate().size() == 2u; }));
  EXPECT_EQ(v->Mostrate()[0].Nome, "Tardiva");

  // Nothing at all: the empty text, the composer off.
  {
    std::lock_guard lk(seconda->m);
    seconda->chat.clear();
  }
  v->Aggiorna();
  ASSERT_TRUE(Entro(3s, [&] { return v->Mostrate().empty(); }));
  EXPECT_EQ(v->Vuota().left(11), "Nessuna cha");
  EXPECT_FALSE(v->Composer()->isEnabled());
  EXPECT_FALSE(v->PulsanteInvia()->isEnabled());
}

TEST_F(ChatSuFonte, InputOstile) {
  // 10,000 conversations, 10,000-character messages, controls and overrides in names.
  {
    std::lock_guard lk(fonte->m);
    for (int i = 0; i < 10000; ++i)
      fonte->chat.push_back(
          Chat("prova|c" + std::to_string(i), "\u202E" + std::string(300, 'n') + "\n\t", std::nullopt));
    fonte->messaggi["prova|anna"].push_back(Msg("Anna", std::string(10000, 'x'), adesso));
    fonte->messaggi["prova|anna"].push_back(Msg("Anna", "<script>alert(1)</script>", adesso));
  }
  Apri();
  ASSERT_TRUE(v->Scegli("prova|anna"));
  ASSERT_TRUE(Entro(5s, [&] { return v->Titolo() == "Anna"; }));
  v->Messaggi()->viewport()->repaint();
  v->Elenco()->viewport()->repaint();
  const auto& voci = v->VociMostrate();
  EXPECT_EQ(voci.back().Fumetto.Testo, "<script>alert(1)</script>");
  // The long bubble wraps inside the view's width.
  const QModelIndex lunga = v->Messaggi()->model()->index(int(voci.size()) - 2, 0);
  EXPECT_LE(v->Messaggi()->visualRect(lunga).width(), v->Messaggi()->viewport()->width());
  EXPECT_GT(v->Messaggi()->visualRect(lunga).height(), 100);
  EXPECT_EQ(Senza(ChatVista::Riga(fonte->chat.back(), adesso).Nome), QString(300, 'n') + "  ");
}

TEST_F(ChatSuFonte, ConversazioneLungaScorsa) {
  // 3,000 messages over ten days, of every length: scrolled from top to bottom and painted.
  {
    std::lock_guard lk(fonte->m);
    auto& ms = fonte->messaggi["prova|squadra"];
    for (int i = 0; i < 3000; ++i)
      ms.push_back(Msg(i % 2 ? "Anna" : "Io",
                       std::to_string(i) + std::string(size_t(i % 7) * 40, 'a') + (i % 5 ? "" : "\nfine"),
                       adesso.Aggiungi(ODurata::Minuti(-(3000 - i) * 5)), i % 2 == 0));
  }
  Apri();
  ASSERT_TRUE(v->Scegli("prova|squadra"));
  ASSERT_TRUE(Entro(5s, [&] { return v->Messaggi()->model()->rowCount() > 3000; }));
  QListView* lista = v->Messaggi();
  const auto* delegato = static_cast<const DelegatoFumetto*>(lista->itemDelegate());
  const auto& voci = v->VociMostrate();
  ASSERT_GT(voci.size(), 3009u);  // a header for each day
  // Every row on screen has its own bubble's height, also after the rows laid out around it
  // were dropped and measured again; the rows kept laid out stay a few screens' worth.
  auto controlla = [&](int passo) {
    const QFont font = lista->font();
    const int w = lista->viewport()->width();
    for (int y = 0; y < lista->viewport()->height(); y += 40) {
      const QModelIndex i = lista->indexAt(QPoint(w / 2, y));
      if (!i.isValid()) continue;
      ASSERT_EQ(lista->visualRect(i).height(), DelegatoFumetto::Misura(voci[size_t(i.row())], w, font).Riga.height())
          << "passo " << passo << " riga " << i.row();
    }
    EXPECT_LE(delegato->Disposte(), 400u) << passo;
  };
  QScrollBar* barra = lista->verticalScrollBar();
  for (int passo = 0; barra->value() < barra->maximum(); ++passo) {
    barra->setValue(barra->value() + lista->viewport()->height() / 2);
    lista->viewport()->repaint();
    if (passo % 25 == 0) controlla(passo);
  }
  controlla(-1);
  // Narrower: every height is measured again for the new width.
  v->resize(700, 700);
  QApplication::processEvents();
  barra->setValue(barra->maximum() / 2);
  lista->viewport()->repaint();
  controlla(-2);
}

}  // namespace
