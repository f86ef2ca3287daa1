#include <gtest/gtest.h>

#include "core/records/VelAccount.h"
#include "core/records/VelCertificatiVoce.h"
#include "core/records/VelDatiAttivita.h"
#include "core/records/VelInUscita.h"
#include "core/records/VelInfoBackup.h"
#include "core/records/VelRegola.h"
#include "core/records/VelServerIrc.h"
#include "core/records/VelServerNews.h"

using namespace vel;

TEST(VelJson, Prova) {
  VelAccount a;
  a.Nome = "Prova è <x>";
  std::string t = VelJson::Scrivi(ListVelAccount{a});
  std::cout << t << "\n";
  auto l = VelJson::Leggi<ListVelAccount>(t);
  ASSERT_TRUE(l);
  EXPECT_EQ((*l)[0], a);
  std::cout << VelJson::Testo(a) << "\n";
}
