#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "render/OCss.h"
#include "render/OHtmlLayout.h"
#include "render/OHtmlParser.h"
#include "render/view/OHtmlView.h"
#include "render/view/OPittore.h"
#include "render/view/tests/ProvaVista.h"

namespace vel {
namespace {

std::vector<uint8_t> Png(int w, int h, QColor c = Qt::red) {
  QImage i(w, h, QImage::Format_ARGB32);
  i.fill(c);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  i.save(&buf, "PNG");
  return {b.begin(), b.end()};
}

std::string DataUrl(const std::vector<uint8_t>& b, const char* marca = ";base64") {
  QByteArray q(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
  return std::string("data:image/png") + marca + "," + q.toBase64().toStdString();
}

TEST(OMisuratoreQt, LarghezzeECache) {
  OMisuratoreQt m;
  OStile s;
  double a = m.Larghezza("word", s);
  EXPECT_GT(a, 10);
  EXPECT_GT(m.Larghezza("word ", s), a);
  size_t n = m.VociLarghezze();
  OStile rosso;
  rosso.Colore = 0xFFFF0000;
  EXPECT_EQ(m.Larghezza("word", rosso), a);
  EXPECT_EQ(m.VociLarghezze(), n);
  OStile grande;
  grande.DimensioneFont = 28;
  EXPECT_NEAR(m.Larghezza("word", grande), 2 * a, 0.05 * a);
  EXPECT_GT(m.Ascendente(s), 8);
  EXPECT_LT(m.Ascendente(s), 16);
  // Explicit bidi controls from the mail never reach Qt.
  EXPECT_EQ(m.Larghezza("a\u202Eb", s), m.Larghezza("ab", s));
  EXPECT_EQ(OMisuratoreQt::PerQt("a\U0001F600\u202Eb"), QString::fromUtf8("\u202Da\U0001F600b\u202C"));
}

// Mail is designed for Arial/Helvetica metrics (H 722, e 556, l 222, o 556, blank 278 per 1000 em):
// the default face has them, so a designed line breaks where its sender measured it.
TEST(OMisuratoreQt, CarattereConMetricheArial) {
  OMisuratoreQt m;
  OStile s;
  s.DimensioneFont = 16;
  EXPECT_NEAR(m.Larghezza("Hello", s), 2.278 * 16, 0.2);
  EXPECT_NEAR(m.Larghezza(" ", s), 0.278 * 16, 0.05);
  auto doc = OHtmlParser::Analizza("<p style='font:16px Helvetica, Arial, sans-serif;margin:0'>Hello Hello Hello</p>");
  auto base = std::make_shared<OStile>();
  base->Display = OTipoBox::Blocco;
  auto stili = OCss::Calcola(doc, base, false);
  // Two words and a blank are 77.4 px: they share an 80 px line, the third goes below.
  auto imp = OHtmlLayout::Impagina(doc, stili, m, true, 80, 0);
  std::set<double> righe;
  for (const auto& d : imp.Disegni)
    if (d->Tipo == OTipoDisegno::Testo) righe.insert(d->Y);
  EXPECT_EQ(righe.size(), 2u);
  EXPECT_EQ(m.Carattere(s).family(), QFontInfo(m.Carattere(s)).family());
}

// "Georgia, serif" without Georgia takes Times New Roman's metrics (H 722, e 444, l 278, o 500), as
// a browser falls back, not a wider serif that fontconfig offers in its place.
TEST(OMisuratoreQt, SerifConMetricheCompatibili) {
  if (QFontDatabase::hasFamily("Georgia") || QFontDatabase::hasFamily("Gelasio")) GTEST_SKIP() << "Georgia is here";
  OMisuratoreQt m;
  OStile s;
  OCss::Famiglia("Georgia, serif", s);
  s.DimensioneFont = 16;
  EXPECT_NEAR(m.Larghezza("Hello", s), 2.222 * 16, 0.2);
  EXPECT_EQ(QFontInfo(m.Carattere(s)).family(), "Liberation Serif");
}

// line-height: normal is the used face's line spacing, its ascent, descent and line gap each rounded
// to whole pixels as browsers round them, and glyphs from a taller fallback face widen their line
// (the figures are Chromium's for these faces); explicit values keep their own.
TEST(OMisuratoreQt, InterlineaNormaleDalCarattere) {
  struct Caso {
    const char* stile;
    const char* faccia;
    double riga;
    const char* testo = "Ag";
  } casi[] = {
      {"", "Liberation Sans", 16},
      {"font-size:24px", "Liberation Sans", 28},
      {"font-family:serif", "Liberation Serif", 16},
      {"font-family:serif;font-size:12px", "Liberation Serif", 15},
      {"font-size:16.38px", "Liberation Sans", 19},
      {"font-family:monospace;font-size:16px", "DejaVu Sans Mono", 19},
      {"font-family:monospace;font-size:32px", "DejaVu Sans Mono", 38},
      {"font-family:monospace;font-size:21px;font-weight:bold", "DejaVu Sans Mono", 24},
      {"line-height:1.5", "Liberation Sans", 21},
      {"line-height:20px", "Liberation Sans", 20},
      {"font-size:12px;line-height:150%", "Liberation Sans", 18},
      {"", "Liberation Sans", 20, "Mixed 日本語"},
      {"font-family:serif", "Liberation Serif", 20, "한국어"},
      {"line-height:1.2", "Liberation Sans", 16.8, "日本語"},
  };
  OMisuratoreQt m;
  for (const Caso& c : casi) {
    const std::string t = c.testo;
    auto doc = OHtmlParser::Analizza(std::string("<div style='margin:0;") + c.stile + "'>" + t + "<br>" + t + "<br>" +
                                     t + "</div>");
    auto base = std::make_shared<OStile>();
    base->Display = OTipoBox::Blocco;
    auto stili = OCss::Calcola(doc, base, false);
    for (const auto& [nodo, stile] : stili)
      if (nodo->Tag == "div") {
        EXPECT_EQ(QFontInfo(m.Carattere(*stile)).family(), c.faccia) << c.stile;
      }
    auto imp = OHtmlLayout::Impagina(doc, stili, m, true, 300, 0);
    EXPECT_DOUBLE_EQ(imp.Altezza, 3 * c.riga) << c.stile;
  }
}

TEST(OMisuratoreQt, SorgentiDelleImmagini) {
  OMisuratoreQt m;
  std::vector<std::string> chieste;
  bool lancia = false;
  m.CaricaImmagine = [&](const std::string& s) -> std::optional<std::vector<uint8_t>> {
    chieste.push_back(s);
    if (lancia) throw std::runtime_error("host");
    return Png(3, 2);
  };
  EXPECT_TRUE(m.Immagine("CID:part1").Disponibile);
  EXPECT_EQ(m.Immagine("CID:part1").L, 3);
  EXPECT_TRUE(m.Immagine("cid:").Disponibile);
  EXPECT_FALSE(m.Immagine("cid").Disponibile);
  EXPECT_FALSE(m.Immagine("https://x.example/a.png").Disponibile);
  EXPECT_FALSE(m.Immagine("file:///etc/passwd").Disponibile);
  EXPECT_FALSE(m.Immagine("/etc/passwd").Disponibile);
  EXPECT_EQ(chieste, (std::vector<std::string>{"CID:part1", "cid:"}));
  m.RemotePermesse = true;
  EXPECT_FALSE(m.Immagine("https://x.example/a.png").Disponibile);  // cached as absent
  m.Svuota();
  EXPECT_TRUE(m.Immagine("https://x.example/a.png").Disponibile);
  EXPECT_FALSE(m.Immagine("file:///etc/passwd").Disponibile);
  lancia = true;
  EXPECT_FALSE(m.Immagine("cid:other").Disponibile);

  auto png = Png(4, 5);
  EXPECT_EQ(m.Immagine(DataUrl(png, ";BASE64")).A, 5);
  EXPECT_FALSE(m.Immagine(DataUrl(png, "")).Disponibile);
  EXPECT_FALSE(m.Immagine("data:image/png;base64,%%%").Disponibile);
  EXPECT_FALSE(m.Immagine("data:image/png;base64,AAAA").Disponibile);
  std::string spezzato = DataUrl(Png(6, 7));
  spezzato.insert(spezzato.size() / 2, "\r\n ");
  EXPECT_EQ(m.Immagine(spezzato).A, 7);
  // Bounded decoding: a picture wider than the limit is refused before it is decoded.
  EXPECT_FALSE(m.Immagine(DataUrl(Png(OMisuratoreQt::kLatoImmagineMassimo + 1, 1))).Disponibile);
  size_t prima = m.VociImmagini();
  m.Svuota();
  EXPECT_GT(prima, 0u);
  EXPECT_EQ(m.VociImmagini(), 0u);
}

// Measurers painting one layout on several threads take the pictures the layout decoded: none is
// asked for again, refusals included, and they outlive the measurer that decoded them.
TEST(OMisuratoreQt, ImmaginiCondivise) {
  OMisuratoreQt prima;
  int chieste = 0;
  prima.CaricaImmagine = [&](const std::string& s) -> std::optional<std::vector<uint8_t>> {
    ++chieste;
    if (s == "cid:rotta") return std::vector<uint8_t>{1, 2, 3};
    return Png(5, 4, Qt::blue);
  };
  ASSERT_TRUE(prima.Immagine("cid:foto").Disponibile);
  ASSERT_FALSE(prima.Immagine("cid:rotta").Disponibile);
  OMisuratoreQt dopo;
  dopo.CaricaImmagine = prima.CaricaImmagine;
  dopo.ImmaginiDa(prima);
  prima.Svuota();
  EXPECT_EQ(dopo.VociImmagini(), 2u);
  const QImage* b = dopo.Bitmap("cid:foto");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->pixel(2, 2), QColor(Qt::blue).rgba());
  EXPECT_FALSE(dopo.Immagine("cid:rotta").Disponibile);
  EXPECT_EQ(chieste, 2);
  EXPECT_TRUE(dopo.Immagine("cid:altra").Disponibile);
  EXPECT_EQ(chieste, 3);
}

QImage Dipinto(const std::vector<PDisegno>& items, int w = 40, int h = 40) {
  OHtmlImpaginato imp;
  imp.Disegni = items;
  QImage img(w, h, QImage::Format_ARGB32);
  QPainter p(&img);
  OMisuratoreQt m;
  OPittore::Dipingi(p, &imp, m, w, h);
  p.end();
  return img;
}

TEST(OPittore, PixelDegliElementi) {
  auto r = std::make_shared<ORettangoloDisegno>();
  r->X = 10, r->Y = 10, r->L = 20, r->A = 10, r->Colore = 0xFF0000FF, r->Raggio = 0.4;
  QImage a = Dipinto({r});
  EXPECT_EQ(a.pixel(10, 10), 0xFF0000FFu);  // square corner
  EXPECT_EQ(a.pixel(5, 5), 0xFFFFFFFFu);
  r->Raggio = 10;
  QImage b = Dipinto({r});
  EXPECT_EQ(b.pixel(10, 10), 0xFFFFFFFFu);  // rounded
  EXPECT_EQ(b.pixel(20, 15), 0xFF0000FFu);

  auto bordo = std::make_shared<ORettangoloDisegno>();
  bordo->X = 0, bordo->Y = 0, bordo->L = 40, bordo->A = 40, bordo->Bordo = 2, bordo->Colore = 0xFFFF0000,
  bordo->Lati = 5;
  QImage c = Dipinto({bordo});
  EXPECT_EQ(c.pixel(20, 0), 0xFFFF0000u);
  EXPECT_EQ(c.pixel(20, 39), 0xFFFF0000u);
  EXPECT_EQ(c.pixel(0, 20), 0xFFFFFFFFu);
  EXPECT_EQ(c.pixel(39, 20), 0xFFFFFFFFu);

  auto im = std::make_shared<OImmagineDisegno>();
  im->X = 0, im->Y = 0, im->L = 30, im->A = 30, im->Sorgente = "missing", im->Alt = "WWWWWW";
  QImage d = Dipinto({im});
  EXPECT_EQ(d.pixel(15, 25), 0xFFF0F1F3u);  // placeholder fill
  bool testo = false;
  for (int x = 0; x < 30; ++x)
    for (int y = 0; y < 30; ++y)
      if (qRed(d.pixel(x, y)) < 200) testo = true;
  EXPECT_FALSE(testo);  // 30 wide: no alternative text
  im->L = 31, im->A = 15;
  QImage e = Dipinto({im});
  bool testo2 = false;
  for (int x = 4; x < 27; ++x)
    for (int y = 2; y < 13; ++y)
      if (qRed(e.pixel(x, y)) < 200) testo2 = true;
  EXPECT_TRUE(testo2);

  auto om = std::make_shared<OOmbraDisegno>();
  om->X = 10, om->Y = 10, om->L = 20, om->A = 20, om->Colore = 0xFF000000, om->Sfocatura = 8;
  QImage f = Dipinto({om});
  EXPECT_LT(qRed(f.pixel(20, 20)), 10);  // the rings add up to the full colour inside
  EXPECT_GT(qRed(f.pixel(7, 20)), 10);   // and fade outside the box
  EXPECT_LT(qRed(f.pixel(7, 20)), 255);
  EXPECT_EQ(f.pixel(0, 0), 0xFFFFFFFFu);
}

// An image's alternative text keeps its size whatever resolution the target says it has: a page
// photographed at 150 dpi scales the painter, and the text must not grow a second time.
TEST(OPittore, TestoAlternativoSenzaDoppiaScala) {
  auto im = std::make_shared<OImmagineDisegno>();
  im->X = 0, im->Y = 0, im->L = 200, im->A = 60, im->Sorgente = "missing", im->Alt = "Hg Hg Hg";
  OHtmlImpaginato imp;
  imp.Disegni = {im};
  auto altezzaInchiostro = [&](int dpi) {
    QImage img(320, 100, QImage::Format_RGB32);
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(1.5625, 1.5625);
    OMisuratoreQt m;
    OPittore::Dipingi(p, &imp, m, 200, 60);
    p.end();
    int alto = 1000, basso = -1;
    for (int y = 3; y < 90; ++y)
      for (int x = 3; x < 300; ++x)
        if (qRed(img.pixel(x, y)) < 180) alto = std::min(alto, y), basso = std::max(basso, y);
    return basso - alto;
  };
  const int a96 = altezzaInchiostro(96);
  EXPECT_GT(a96, 10);
  for (int dpi : {150, 300}) EXPECT_NEAR(altezzaInchiostro(dpi), a96, 1) << dpi;
}

TEST(OPittore, TestoDipintoDoveMisurato) {
  OMisuratoreQt m;
  auto t = std::make_shared<OTestoDisegno>();
  auto s = std::make_shared<OStile>();
  s->DimensioneFont = 20;
  s->Colore = 0xFF000000;
  t->Stile = s;
  t->Testo = "IIIIIIIIII";
  t->X = 5, t->Y = 5;
  t->L = m.Larghezza(t->Testo, *s);
  QImage img = Dipinto({t}, 200, 40);
  int destra = -1, sinistra = 1000;
  for (int x = 0; x < 200; ++x)
    for (int y = 0; y < 40; ++y)
      if (qRed(img.pixel(x, y)) < 128) {
        destra = std::max(destra, x);
        sinistra = std::min(sinistra, x);
      }
  EXPECT_GE(sinistra, 5);
  EXPECT_LE(destra, 5 + t->L + 1);
  EXPECT_GT(destra, 5 + t->L - 8);
}

TEST(OMisuratoreQt, GlifiNellOrdineDato) {
  // Text arrives in visual order: Qt must not reorder a right-to-left run again.
  OMisuratoreQt m;
  OStile s;
  const auto& runs = m.Glifi("\u05D0\u05D1", s);
  ASSERT_FALSE(runs.isEmpty());
  const QGlyphRun& g = runs.front();
  auto alef = g.rawFont().glyphIndexesForString(QString::fromUtf8("\u05D0"));
  auto bet = g.rawFont().glyphIndexesForString(QString::fromUtf8("\u05D1"));
  ASSERT_FALSE(alef.isEmpty());
  ASSERT_FALSE(bet.isEmpty());
  auto indici = g.glyphIndexes();
  auto pos = g.positions();
  double xa = -1, xb = -1;
  for (int i = 0; i < indici.size(); ++i) {
    if (indici[i] == alef[0]) xa = pos[i].x();
    if (indici[i] == bet[0]) xb = pos[i].x();
  }
  ASSERT_GE(xa, 0);
  ASSERT_GE(xb, 0);
  EXPECT_LT(xa, xb);
}

TEST(OHtmlViewLayout, GiustificatoAlBordo) {
  OHtmlView v(prova::Coda());
  ASSERT_TRUE(prova::Mostra(
      v,
      "<p style='text-align:justify'>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
      "tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation "
      "ullamco laboris nisi ut aliquip ex ea commodo consequat.</p>"));
  v.Misura(QSizeF(400, 0));
  const auto* imp = v.Impaginato();
  ASSERT_NE(imp, nullptr);
  std::map<double, double> destra;
  for (const auto& p : v.Pezzi()) destra[p->Y] = std::max(destra[p->Y], p->X + p->L);
  ASSERT_GE(destra.size(), 3u);
  auto ultima = std::prev(destra.end());
  for (auto it = destra.begin(); it != ultima; ++it) EXPECT_NEAR(it->second, 400 - 12, 0.5) << it->first;
  EXPECT_LT(ultima->second, 400 - 12);
}

TEST(OHtmlViewLayout, MisuraERiuso) {
  OHtmlView v(prova::Coda());
  EXPECT_TRUE(v.SorgentiRemote().empty());
  EXPECT_EQ(v.Misura(QSizeF(300, 0)), QSizeF(0, 0));
  ASSERT_TRUE(prova::Mostra(v, "<p>hello <img src='https://x.example/i.png'> world</p>"));
  EXPECT_EQ(v.SorgentiRemote(), std::vector<std::string>{"https://x.example/i.png"});
  QSizeF s = v.Misura(QSizeF(std::numeric_limits<double>::infinity(), 0));
  EXPECT_LE(s.width(), 800);
  EXPECT_GT(s.height(), 14);
  v.Misura(QSizeF(600, 0));
  const auto* a = v.Impaginato();
  v.SelezionaTutto();
  EXPECT_TRUE(v.HaSelezione());
  v.Misura(QSizeF(600.4, 0));
  EXPECT_EQ(v.Impaginato(), a);
  EXPECT_TRUE(v.HaSelezione());
  v.Misura(QSizeF(600.5, 0));
  EXPECT_FALSE(v.HaSelezione());
  EXPECT_LE(v.Misura(QSizeF(100, 0)).width(), 100);
}

// Viewport lengths follow the width the view is laid out for, not the one its styles were first
// computed at; a parentless view knows no height, so 10vh is no length.
TEST(OHtmlViewLayout, LunghezzeDellaVistaSeguonoLaLarghezza) {
  OHtmlView v(prova::Coda());
  ASSERT_TRUE(prova::Mostra(v, "<div style='width:50vw;height:10vh;background:#f00'>x</div>"));
  auto rosso = [&]() -> const ODisegno* {
    for (const auto& d : v.Impaginato()->Disegni)
      if (d->Tipo == OTipoDisegno::Rettangolo && static_cast<const ORettangoloDisegno&>(*d).Colore == 0xFFFF0000)
        return d.get();
    return nullptr;
  };
  for (double w : {400.0, 700.0, 400.0}) {
    v.Misura(QSizeF(w, 0));
    const ODisegno* r = rosso();
    ASSERT_NE(r, nullptr) << w;
    EXPECT_NEAR(r->L, w / 2, 0.01) << w;
    EXPECT_NEAR(r->A, 16, 1) << w;
  }
}

struct Vista : ::testing::Test {
  OHtmlView v{prova::Coda()};
  std::vector<std::pair<std::string, std::string>> clic;
  VelIscrizione iscrizione;
  void SetUp() override {
    v.resize(400, 200);
    iscrizione =
        v.LinkCliccato.Iscrivi([this](const std::string& h, const std::string& t) { clic.emplace_back(h, t); });
    ASSERT_TRUE(prova::Mostra(
        v, "<p>Please visit <a href='https://x.example/'>the <b>example</b> site</a> today, (friend).</p>"));
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
  }
  QPoint Centro(const OLinkArea& a) { return QPoint(int(a.X + a.L / 2), int(a.Y + a.A / 2)); }
};

TEST_F(Vista, ClicSulLink) {
  ASSERT_FALSE(v.Impaginato()->Aree.empty());
  QPoint c = Centro(*v.Impaginato()->Aree[0]);
  QTest::mousePress(&v, Qt::LeftButton, Qt::NoModifier, c);
  QTest::mouseRelease(&v, Qt::LeftButton, Qt::NoModifier, c + QPoint(2, 1));
  ASSERT_EQ(clic.size(), 1u);
  EXPECT_EQ(clic[0].first, "https://x.example/");
  EXPECT_EQ(clic[0].second, "the example site");
  EXPECT_FALSE(v.HaSelezione());
}

TEST_F(Vista, TrascinareSeleziona) {
  QPoint c = Centro(*v.Impaginato()->Aree[0]);
  QTest::mousePress(&v, Qt::LeftButton, Qt::NoModifier, c);
  QTest::mouseMove(&v, c + QPoint(30, 0));
  QMouseEvent mossa(QEvent::MouseMove, QPointF(c + QPoint(30, 0)), QPointF(c + QPoint(30, 0)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&v, &mossa);
  QTest::mouseRelease(&v, Qt::LeftButton, Qt::NoModifier, c + QPoint(30, 0));
  EXPECT_TRUE(clic.empty());
  EXPECT_TRUE(v.HaSelezione());
  EXPECT_FALSE(v.TestoSelezionato().empty());
}

TEST_F(Vista, DoppioClicETasti) {
  // Ctrl+C without a selection is left unhandled.
  QKeyEvent c(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
  QApplication::sendEvent(&v, &c);
  EXPECT_FALSE(c.isAccepted());
  const auto& pezzi = v.Pezzi();
  ASSERT_FALSE(pezzi.empty());
  const auto& ultimo = *pezzi.back();  // "today, (friend)." run
  QPoint dentro(int(ultimo.X + ultimo.L - 30), int(ultimo.Y + ultimo.A / 2));
  QTest::mouseDClick(&v, Qt::LeftButton, Qt::NoModifier, dentro);
  EXPECT_TRUE(v.HaSelezione());
  EXPECT_EQ(v.TestoSelezionato(), "friend");
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
  QApplication::sendEvent(&v, &a);
  EXPECT_TRUE(a.isAccepted());
  EXPECT_EQ(v.TestoSelezionato(), "Please visit the example site today, (friend).");
  v.CopiaAsync().get();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Please visit the example site today, (friend).");
}

TEST_F(Vista, SelezioneDipintaSopraIlTesto) {
  QImage prima = v.grab().toImage();
  v.SelezionaTutto();
  QImage dopo = v.grab().toImage();
  const auto& p = *v.Pezzi().front();
  QPoint q(int(p.X + 2), int(p.Y + p.A - 2));
  QColor a = prima.pixelColor(q), b = dopo.pixelColor(q);
  EXPECT_EQ(a, QColor(Qt::white));
  EXPECT_GT(b.blue(), b.red() + 20);  // the translucent blue highlight
}

TEST(OHtmlViewTesto, CopiaDaDestraInOrdineLogico) {
  struct Caso {
    const char* html;
    const char* atteso;
  } casi[] = {
      {"<p dir=rtl>\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD</p>",
       "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"},
      {"<p dir=rtl>\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645</p>",
       "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645"},
      {"<p>ab \u05D0\u05D1 cd</p>", "ab \u05D0\u05D1 cd"},
  };
  for (const auto& c : casi) {
    OHtmlView v(prova::Coda());
    ASSERT_TRUE(prova::Mostra(v, c.html));
    v.Misura(QSizeF(500, 0));
    v.SelezionaTutto();
    EXPECT_EQ(v.TestoSelezionato(), c.atteso) << c.html;
  }
}

TEST(OHtmlViewVuota, TastiSenzaDocumento) {
  OHtmlView v(prova::Coda());
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
  QApplication::sendEvent(&v, &a);
  EXPECT_FALSE(v.HaSelezione());
  EXPECT_EQ(v.TestoSelezionato(), "");
}

TEST(OHtmlViewCarica, AnalizzaEImpaginaFuoriDalThreadUi) {
  OHtmlView v(prova::Coda());
  std::mutex mx;
  std::vector<std::pair<std::string, std::thread::id>> chieste;
  v.SetCaricaImmagine([&](const std::string& s) -> std::optional<std::vector<uint8_t>> {
    std::lock_guard lk(mx);
    chieste.emplace_back(s, std::this_thread::get_id());
    return Png(4, 4);
  });
  const std::thread::id ui = std::this_thread::get_id();
  int pronte = 0;
  auto iscrizione = v.Pronta.Iscrivi([&] { ++pronte; });
  v.SetHtml("<p>uno <img src='cid:a'> <img src='https://x.example/r.png'></p>");
  // Nothing is parsed or laid out on the spot: the result comes back through the event loop.
  EXPECT_EQ(*v.Html(), "<p>uno <img src='cid:a'> <img src='https://x.example/r.png'></p>");
  EXPECT_EQ(v.Impaginato(), nullptr);
  EXPECT_TRUE(v.SorgentiRemote().empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return pronte == 1; }, 10000));
  ASSERT_NE(v.Impaginato(), nullptr);
  EXPECT_EQ(v.SorgentiRemote(), std::vector<std::string>{"https://x.example/r.png"});
  v.resize(300, 100);
  (void)v.grab();  // painting reuses the bitmap measured by the job
  {
    std::lock_guard lk(mx);
    ASSERT_EQ(chieste.size(), 1u);
    EXPECT_EQ(chieste[0].first, "cid:a");
    EXPECT_NE(chieste[0].second, ui);
    chieste.clear();
  }
  // Reloading with remote images allowed asks again for every source, off the UI thread, and
  // keeps the current layout on screen meanwhile.
  v.SetRemotePermesse(true);
  v.Ricarica();
  EXPECT_NE(v.Impaginato(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pronte == 2; }, 10000));
  std::lock_guard lk(mx);
  ASSERT_EQ(chieste.size(), 2u);
  for (const auto& [sorgente, thread] : chieste) EXPECT_NE(thread, ui) << sorgente;
  EXPECT_TRUE(v.RemotePermesse());
}

TEST(OHtmlViewCarica, SoloLUltimoTestoArriva) {
  VelWorker coda(1);  // jobs end in the order queued
  OHtmlView v(coda);
  int pronte = 0;
  auto iscrizione = v.Pronta.Iscrivi([&] { ++pronte; });
  v.SetHtml("<p>primo</p>");
  v.SetHtml("<p>secondo</p>");
  ASSERT_TRUE(QTest::qWaitFor([&] { return pronte > 0; }, 10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(pronte, 1);
  v.SelezionaTutto();
  EXPECT_EQ(v.TestoSelezionato(), "secondo");
}

TEST(OHtmlViewCarica, VistaChiusaPrimaDelRisultato) {
  VelWorker coda(1);
  std::promise<void> via;
  auto blocco = coda.Run(VelPriorita::Utente, [f = via.get_future().share()] { f.wait(); });
  auto v = std::make_unique<OHtmlView>(coda);
  v->SetHtml("<p>x</p>");
  v.reset();
  via.set_value();
  coda.Run(VelPriorita::Sfondo, [] {}).Attendi();
  QCoreApplication::processEvents();  // the result posted finds no view to apply to
  EXPECT_TRUE(blocco.Finito());
}

}  // namespace
}  // namespace vel
