// The date field with a no-date state: set, cleared by the keyboard, reported on every change.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QTest>

#include "ui/kit/OCampoData.h"

using namespace vel::ui;

namespace {

TEST(OCampoData, DataONessuna) {
  OCampoData campo(nullptr, "—");
  std::vector<std::optional<QDate>> visti;
  campo.Cambiata = [&](std::optional<QDate> d) { visti.push_back(d); };
  EXPECT_FALSE(campo.Data());
  EXPECT_EQ(campo.text(), "—");
  EXPECT_EQ(campo.calendarWidget()->firstDayOfWeek(), Qt::Monday);

  struct {
    std::optional<QDate> data, attesa;
  } casi[] = {
      {QDate(2026, 3, 3), QDate(2026, 3, 3)},
      {std::nullopt, std::nullopt},
      {QDate(), std::nullopt},  // an invalid date is no date
      {QDate(1900, 1, 1), std::nullopt},
      {QDate(2100, 12, 31), QDate(2100, 12, 31)},
  };
  for (const auto& c : casi) {
    campo.ImpostaData(c.data);
    EXPECT_EQ(campo.Data(), c.attesa) << (c.data ? c.data->toString().toStdString() : "none");
  }
  EXPECT_EQ(visti.back(), QDate(2100, 12, 31));

  // Delete over the whole text clears it; over part of it, it edits as usual.
  campo.show();
  campo.selectAll();
  QTest::keyClick(&campo, Qt::Key_Delete);
  EXPECT_FALSE(campo.Data());
  EXPECT_EQ(visti.back(), std::nullopt);
  EXPECT_EQ(campo.text(), "—");
  campo.ImpostaData(QDate(2026, 3, 3));
  campo.setCurrentSection(QDateTimeEdit::DaySection);
  QTest::keyClick(&campo, Qt::Key_Up);
  EXPECT_EQ(campo.Data(), QDate(2026, 3, 4));
}

}  // namespace
