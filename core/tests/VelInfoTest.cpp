#include <gtest/gtest.h>

#include "core/VelInfo.h"

using namespace vel;

TEST(VelInfo, VersioneDaiTimbri) {
  struct Caso {
    const char* info;
    const char* num;
    const char* atteso;
  };
  for (auto c : {Caso{"2.1.0+abc", "2.1.0.0", "2.1.0"}, Caso{"2.1.0", "", "2.1.0"}, Caso{"", "1.0.0.7", "1.0.0"},
                 Caso{"", "", "0.0.0"}, Caso{"1.0.0-beta.27+x.y", "", "1.0.0-beta.27"}})
    EXPECT_EQ(detail::VersioneDa(c.info, c.num, "0.0.0"), c.atteso) << c.info << "|" << c.num;
  EXPECT_EQ(OLibInfo::VersioneDi("", ""), "?");
  EXPECT_FALSE(VelInfo::Versione().empty());
  EXPECT_EQ(VelInfo::Versione().find('+'), std::string::npos);
}

TEST(VelInfo, Leggibile) {
  EXPECT_EQ(VelInfo::Leggibile("2.1.0"), "2.1.0");
  EXPECT_EQ(VelInfo::Leggibile("2.1.0-rc.1"), "2.1.0 rc 1");
  EXPECT_EQ(VelInfo::Leggibile("2.1.0-rc-2"), "2.1.0 rc-2");
  EXPECT_EQ(VelInfo::Leggibile("1.0.0-beta.27"), "1.0.0 beta 27");
}
