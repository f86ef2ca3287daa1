/*
 * Pins down how a mail folder's name becomes a directory name and back. ToFs writes awkward
 * characters as percent escapes and FromFs undoes them, which the round-trip test checks on hard
 * names. NomeDirectory also escapes a leading dot and bounds the length, and LeggiOriginale reads
 * a name from the .omailfolder file in a directory.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ArchivioTestUtil.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "mailstore/archive/OFolderName.h"

using vel::OFolderName;

// Device names match in either case and before an extension, and only their first letter is
// escaped: "Aux.2024" gives "%41ux.2024". Dots and spaces are escaped in the trailing run, not
// inside the name.
TEST(ArchivioFolderName, ToFsTable) {
  struct {
    const char* in;
    const char* out;
  } casi[] = {
      {" ", "%20"},
      {"...", "%2E%2E%2E"},
      {"..", "%2E%2E"},
      {"Clienti: A/B?", "Clienti%3A A%2FB%3F"},
      {"100%", "100%25"},
      {"aux", "%61ux"},
      {"Aux.2024", "%41ux.2024"},
      {"auxiliary", "auxiliary"},
      {"con", "%63on"},
      {"LPT1.log", "%4CPT1.log"},
      {"COM10", "COM10"},
      {"LPT0", "LPT0"},
      {"Note. ", "Note%2E%20"},
      {"a.b", "a.b"},
      {"tab\there", "tab%09here"},
      {"back\\slash", "back%5Cslash"},
      {"Posta in arrivo", "Posta in arrivo"},
      {"Perché", "Perché"},
      {"del\x7f", "del%7F"},
  };
  for (const auto& c : casi) EXPECT_EQ(OFolderName::ToFs(c.in), c.out) << c.in;
}

TEST(ArchivioFolderName, ToFsRefusesEmpty) {
  try {
    OFolderName::ToFs("");
    FAIL();
  } catch (const vel::OArchivioException& e) {
    EXPECT_STREQ(e.what(), "nome di cartella vuoto");
  }
}

// One trailing %! with digits is dropped, so "A%!2%!3" gives "A%!2". Broken escapes stay as
// written.
TEST(ArchivioFolderName, FromFsTable) {
  struct {
    const char* in;
    const char* out;
  } casi[] = {
      {"Clienti%3A A%2FB%3F", "Clienti: A/B?"},
      {"100%", "100%"},
      {"Inbox%!2", "Inbox"},
      {"Inbox%!", "Inbox%!"},
      {"Inbox%!x", "Inbox%!x"},
      {"A%!2%!3", "A%!2"},
      {"caf%C3%A9", "café"},
      {"%2e%2E", ".."},
      {"%4", "%4"},
      {"%ZZ", "%ZZ"},
      {"%FF", "\xEF\xBF\xBD"},
  };
  for (const auto& c : casi) EXPECT_EQ(OFolderName::FromFs(c.in), c.out) << c.in;
}

TEST(ArchivioFolderName, RoundTripOfAwkwardNames) {
  // "x%!2" survives because ToFs escapes its percent sign, leaving FromFs no suffix to drop.
  for (std::string n : {"a/b\\c", "<>:\"|?*", "  lead", "trail..", "PRN", "x%!2", "日本語 フォルダ", "\x01\x1f"})
    EXPECT_EQ(OFolderName::FromFs(OFolderName::ToFs(n)), n);
}

TEST(ArchivioFolderName, LeggiOriginale) {
  vel::test::CartellaTemporanea c;
  vel::prova::Scrivi(c / "Posta/.omailfolder", "Posta\r\n");
  EXPECT_EQ(OFolderName::LeggiOriginale(c / "Posta"), "Posta");
  std::filesystem::create_directories(c / "Vuota");
  EXPECT_EQ(OFolderName::LeggiOriginale(c / "Vuota"), std::nullopt);
}

TEST(ArchivioFolderName, DirectoryNameNeverHiddenAndFitsTheFileSystem) {
  EXPECT_EQ(OFolderName::NomeDirectory(".omail"), "%2Eomail");
  EXPECT_EQ(OFolderName::FromFs(OFolderName::NomeDirectory(".omail")), ".omail");
  EXPECT_EQ(OFolderName::NomeDirectory("Inbox"), "Inbox");

  std::string lungo(400, 'x'), altro = std::string(399, 'x') + "y";
  std::string a = OFolderName::NomeDirectory(lungo), b = OFolderName::NomeDirectory(altro);
  EXPECT_LE(a.size() + 12, OFolderName::kLunghezzaMassima);
  EXPECT_EQ(a, OFolderName::NomeDirectory(lungo));  // stable
  EXPECT_NE(a, b);                                  // same prefix, different names
  // Multi-byte characters and escapes are never cut in half.
  std::string accenti;
  for (int i = 0; i < 200; ++i) accenti += "é?";
  std::string d = OFolderName::NomeDirectory(accenti);
  EXPECT_LE(d.size(), OFolderName::kLunghezzaMassima - 12);
  // A cut inside é would decode to U+FFFD, as "%FF" does in the table above.
  EXPECT_EQ(OFolderName::FromFs(d).find("\xEF\xBF\xBD"), std::string::npos);
  vel::test::CartellaTemporanea c;
  // The 12 spare bytes leave room for a suffix like this one, which takes four.
  EXPECT_TRUE(std::filesystem::create_directory(c / (d + "%!99")));
}
