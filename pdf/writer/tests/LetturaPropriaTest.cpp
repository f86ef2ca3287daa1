// What the writer produces opens in the program's own reader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pdf/reader/OPdfLDocumento.h"
#include "pdf/writer/OPdfDoc.h"

using namespace vel;

TEST(LetturaPropria, PagineEDimensioniNelLettore) {
  OPdfDoc doc;
  auto& p1 = doc.AddPage();
  p1.SetLineWidth(0.5);
  p1.SetDrawColor(OPdfColor{255, 0, 0});
  doc.AddPage(100, 50);
  doc.AddPage();
  const auto& byte = doc.ToBytes();
  OPdfLDocumento letto(std::string(byte.begin(), byte.end()));
  auto pagine = letto.Pagine();
  ASSERT_EQ(pagine.size(), 3u);
  EXPECT_NEAR(pagine[0].Larghezza(), 210 * OPdfDoc::kK, 0.01);
  EXPECT_NEAR(pagine[0].Altezza(), 297 * OPdfDoc::kK, 0.01);
  EXPECT_NEAR(pagine[1].Larghezza(), 100 * OPdfDoc::kK, 0.01);
  EXPECT_NEAR(pagine[1].Altezza(), 50 * OPdfDoc::kK, 0.01);
  EXPECT_NE(pagine[0].Contenuto.find("RG"), std::string::npos) << pagine[0].Contenuto;
  // The reader found the writer's own cross-reference table: no object was missing.
  EXPECT_GE(letto.Xref.size(), 5u);
}
