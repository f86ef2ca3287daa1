// Long outside values shown at a bounded cost: the head a label lays out, the whole value copied.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>

#include "ui/kit/OTestoMostrabile.h"

namespace vel::ui {
namespace {

TEST(OTestoMostrabile, LimitatoTieneSoloLaTesta) {
  const std::string faccina = "\xF0\x9F\x98\x80";  // one pair of UTF-16 units
  struct Caso {
    const char* nome;
    std::string testo;
    qsizetype massimo;
    int righe;
    QString atteso;
  } casi[] = {
      {"short", "Ciao", 10, 1, "Ciao"},
      {"exactly the bound", "abcde", 5, 1, "abcde"},
      {"cut", "abcdefgh", 5, 1, "abcde…"},
      {"pair never split", "abcd" + faccina + "x", 5, 1, "abcd…"},
      {"pair kept whole", "abc" + faccina + "x", 5, 1, "abc" + QString::fromUtf8(faccina.c_str()) + "…"},
      {"each line cut", "abcdefgh\nxy\n123456", 4, 3, "abcd…\nxy\n1234…"},
      {"lines counted", "a\nb\nc\nd", 10, 2, "a\nb…"},
      {"empty lines kept", "a\n\nb", 10, 3, "a\n\nb"},
      {"NUL bytes", std::string(20, '\0'), 3, 1, QString(3, QChar(0)) + "…"},
      {"bad UTF-8 at the cut", "ab\xE2\x82", 2, 1, "ab…"},
  };
  for (const auto& c : casi) EXPECT_EQ(OTestoMostrabile::Limitato(c.testo, c.massimo, c.righe), c.atteso) << c.nome;

  // Megabytes on one line, or a hundred thousand lines: the head only.
  EXPECT_EQ(OTestoMostrabile::Limitato(std::string(5 << 20, 'x'), 300, 3).size(), 301);
  std::string righe;
  for (int i = 0; i < 100'000; ++i) righe += "anna" + std::to_string(i) + "@prova.test\n";
  EXPECT_LE(OTestoMostrabile::Limitato(righe, 600, 8).size(), 8 * 602);
}

TEST(OTestoMostrabile, LaEtichettaMostraLaTestaECopiaTutto) {
  QLabel l;
  std::string intero = "Oggetto " + std::string(1 << 20, 'y');
  OTestoMostrabile::Mostra(&l, intero, 50);
  EXPECT_EQ(l.text().size(), 51);
  EXPECT_EQ(OTestoMostrabile::Intero(&l).toStdString(), intero);
  EXPECT_EQ(l.contextMenuPolicy(), Qt::CustomContextMenu);
  auto m = OTestoMostrabile::MenuValore(&l);
  ASSERT_EQ(m->actions().size(), 2);
  EXPECT_FALSE(m->actions()[0]->isEnabled()) << "nothing selected";
  m->actions()[1]->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().size(), qsizetype(intero.size()));
  // A second value replaces the first; the menu is not connected twice.
  OTestoMostrabile::Mostra(&l, "breve", 50);
  EXPECT_EQ(l.text(), "breve");
  EXPECT_EQ(OTestoMostrabile::Intero(&l), "breve");
  QLabel semplice("testo");
  EXPECT_EQ(OTestoMostrabile::Intero(&semplice), "testo") << "a label never given a value: its text";
}

}  // namespace
}  // namespace vel::ui
