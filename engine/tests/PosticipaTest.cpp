// Snooze with the engine's clock held still: hiding, waking, the file, and what a damaged file does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

constexpr const char* kR = "io@prova.test";

void Scrivi(const std::string& file, const std::string& testo) { std::ofstream(file, std::ios::binary) << testo; }

class Posticipa : public ::testing::Test {
 public:
  void SetUp() override { Apri(); }
  void Apri() {
    b.opzioni.Tempo.Adesso = [this] { return adesso; };
    p = &b.Apri();
    iscrizione = p->PostaCambiata.Iscrivi([this] { ++eventi; });
  }
  int32_t Mail(const std::string& oggetto, OMailFlags f = OMailFlags::Letto) {
    std::string m = "From: Anna <anna@x.example>\r\nSubject: " + oggetto + "\r\n\r\nt\r\n";
    return p->Archivio().Salva(kR, {"INBOX"}, m, 0, f, false, {}).Id;
  }
  static ODataOra Utc(int ora, int minuto = 0) {
    return *ODataOra::Da(2030, 1, 10, ora, minuto, 0, 0, ODataOraTipo::Utc);
  }
  void Ora(int ora, int minuto = 0) {
    adesso = std::chrono::system_clock::time_point(std::chrono::milliseconds(Utc(ora, minuto).UnixMs()));
  }

  BancoPosta b;
  VelPosta* p = nullptr;
  int eventi = 0;
  VelIscrizione iscrizione;
  std::chrono::system_clock::time_point adesso;
};

}  // namespace

TEST_F(Posticipa, NascosteFinoAlRisveglioPoiNonLette) {
  Ora(8);
  int32_t a = Mail("a"), c = Mail("c"), altra = Mail("visibile");
  p->Posticipate().Posticipa({a}, Utc(10));
  p->Posticipate().Posticipa({c, 999}, Utc(9));
  EXPECT_EQ(eventi, 2);
  EXPECT_EQ(p->Posticipate().QuantePosticipate(), 2);
  EXPECT_FALSE(p->Posticipate().Visibile(*p->Archivio().Tabella().Trova(a)));
  auto elenco = p->Elenchi().Messaggi(std::string(kR) + "/INBOX");
  ASSERT_EQ(elenco.size(), 1u);
  EXPECT_EQ(elenco[0].Id, altra);
  auto posticipati = p->Posticipate().MessaggiPosticipati();
  ASSERT_EQ(posticipati.size(), 2u);
  EXPECT_EQ(posticipati[0].Id, c);  // the first to come back first

  EXPECT_TRUE(p->Posticipate().Risveglia().empty());  // nothing due yet
  Ora(9);
  auto svegli = p->Posticipate().Risveglia();  // due at exactly its time
  EXPECT_EQ(svegli, (std::vector<VelRisveglio>{{c, "c", "Anna", std::string(kR) + "/INBOX"}}));
  EXPECT_FALSE(Ha(p->Archivio().Tabella().Trova(c)->Flag, OMailFlags::Letto));
  EXPECT_TRUE(Ha(p->Archivio().Tabella().Trova(a)->Flag, OMailFlags::Letto));
  EXPECT_EQ(p->Posticipate().QuantePosticipate(), 1);

  // Snoozing again moves the time; a past time wakes at the next run.
  p->Posticipate().Posticipa({a}, Utc(7));
  EXPECT_EQ(p->Posticipate().Risveglia().size(), 1u);
  EXPECT_EQ(p->Posticipate().QuantePosticipate(), 0);
}

TEST_F(Posticipa, RisveglioChiestoEMessaggiSpariti) {
  Ora(8);
  int32_t a = Mail("a"), gone = Mail("b"), non = Mail("n");
  p->Posticipate().Posticipa({a, gone}, Utc(12));
  p->Archivio().RimuoviMail(gone);
  EXPECT_EQ(p->Posticipate().QuantePosticipate(), 2);  // the entry counts until it is woken
  EXPECT_EQ(p->Posticipate().MessaggiPosticipati().size(), 1u);
  // Waking a message that is not snoozed: empty, but the file is written and the event raised.
  int prima = eventi;
  EXPECT_TRUE(p->Posticipate().Risveglia(std::vector<int32_t>{non}).empty());
  EXPECT_EQ(eventi, prima + 1);
  Ora(13);
  auto svegli = p->Posticipate().Risveglia();
  ASSERT_EQ(svegli.size(), 1u);
  EXPECT_EQ(svegli[0].Id, a);
  EXPECT_EQ(p->Posticipate().QuantePosticipate(), 0);
}

TEST_F(Posticipa, FileOraLocaleEFileRovinato) {
  Ora(8);
  int32_t a = Mail("a");
  const ODataOra locale = *ODataOra::Da(2030, 1, 10, 8, 0, 0, 0, ODataOraTipo::Locale);
  p->Posticipate().Posticipa({a}, locale);
  auto torna = p->Posticipate().TornaIl(a);
  ASSERT_TRUE(torna);
  EXPECT_EQ(torna->Ora(), 8);
  EXPECT_EQ(torna->Minuto(), 0);
  EXPECT_EQ(p->Posticipate().TornaIl(a + 1), std::nullopt);
  const std::string file = p->Posticipate().FilePosticipate();
  const std::string testo = test::LeggiFile(file);
  EXPECT_NE(testo.find("\"" + std::to_string(a) + "\""), std::string::npos);
  EXPECT_NE(testo.find(locale.Utc().Iso()), std::string::npos);
  EXPECT_NE(testo.find("Z\""), std::string::npos);

  // The same map read back by a new engine.
  b.posta.reset();
  Apri();
  EXPECT_TRUE(p->Posticipate().Posticipata(a));

  // A damaged file: start empty, the old one kept aside, never overwritten by the next save.
  b.posta.reset();
  Scrivi(file, "{\"1\": {\"Fino\": ");
  Apri();
  EXPECT_EQ(p->Posticipate().QuantePosticipate(), 0);
  EXPECT_EQ(test::LeggiFile(file + ".bak"), "{\"1\": {\"Fino\": ");
  p->Posticipate().Posticipa({a}, Utc(12));
  EXPECT_EQ(test::LeggiFile(file + ".bak"), "{\"1\": {\"Fino\": ");
  EXPECT_TRUE(p->Posticipate().Posticipata(a));
}
