// Invitations applied to the calendar: storing with my status, answering again, declining and
// cancelling, and the refusals that change nothing (another organizer, an older SEQUENCE, a
// read-only calendar, a REPLY).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "calendar/VelCalendario.h"
#include "core/OFile.h"
#include "core/tests/TestUtil.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

OCalInvito Invito(const std::string& metodo, int sequenza = 0, const std::string& organizzatore = "capo@x.it",
                  const std::string& uid = "riunione@x") {
  return *OCalInvito::Analizza("BEGIN:VCALENDAR\r\nMETHOD:" + metodo + "\r\nBEGIN:VEVENT\r\nUID:" + uid +
                               "\r\nSUMMARY:Riunione\r\nDTSTART:20240501T100000Z\r\nSEQUENCE:" +
                               std::to_string(sequenza) + "\r\nORGANIZER:mailto:" + organizzatore +
                               "\r\nATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:Io@X.it\r\n"
                               "END:VEVENT\r\nEND:VCALENDAR\r\n");
}

TEST(VelInvito, ApplicaEMioStato) {
  test::CartellaTemporanea tmp;
  VelCalendario cal(tmp.Percorso());
  int cambi = 0;
  cal.Cambiato([&] { ++cambi; });
  const std::string personale = cal.Calendari()[0].Id;
  const std::string abbonamento =
      cal.Store.CreaCalendario("Feste", "#000000", OCalTipo::Abbonamento, "https://x.example/f.ics").Id;
  (void)abbonamento;

  EXPECT_EQ(cal.ApplicaInvito(Invito("REQUEST"), "io@x.it", "ACCEPTED"), std::nullopt);
  EXPECT_EQ(cal.CalendarioDi("riunione@x"), personale);
  EXPECT_EQ(cal.MioStato("riunione@x", "IO@x.IT"), "ACCEPTED");
  EXPECT_EQ(cal.MioStato("riunione@x", "altro@x.it"), std::nullopt);
  const fs::path file = cal.Store.FileEvento(personale, "riunione@x");
  EXPECT_EQ(OFile::Leggi(file).find("METHOD"), std::string::npos);
  EXPECT_TRUE(cal.Store.Calendario(personale)->Pendenti->empty());  // a local calendar sends nothing

  EXPECT_EQ(cal.ApplicaInvito(Invito("REQUEST", 1), "io@x.it", "TENTATIVE"), std::nullopt);
  EXPECT_EQ(cal.MioStato("riunione@x", "io@x.it"), "TENTATIVE");
  EXPECT_EQ(cambi, 2);

  // Refusals: nothing changes, a reason comes back, no event.
  const std::string prima = OFile::Leggi(file);
  struct {
    const char* nome;
    OCalInvito invito;
    std::optional<std::string> stato;
  } rifiuti[] = {
      {"CANCEL di un altro organizzatore", Invito("CANCEL", 5, "intruso@y.it"), std::nullopt},
      {"REQUEST di un altro organizzatore", Invito("REQUEST", 5, "intruso@y.it"), "ACCEPTED"},
      {"SEQUENCE più vecchia", Invito("CANCEL", 0), std::nullopt},
      {"REPLY", Invito("REPLY", 9), "ACCEPTED"},
      {"PUBLISH", Invito("PUBLISH", 9), "ACCEPTED"},
  };
  for (auto& r : rifiuti) {
    EXPECT_TRUE(cal.ApplicaInvito(r.invito, "io@x.it", r.stato)) << r.nome;
    EXPECT_EQ(OFile::Leggi(file), prima) << r.nome;
  }
  EXPECT_EQ(cambi, 2);

  // A CANCEL never stored changes nothing but still tells the views.
  EXPECT_EQ(cal.ApplicaInvito(Invito("CANCEL", 0, "capo@x.it", "mai@x"), "io@x.it", std::nullopt), std::nullopt);
  EXPECT_EQ(cambi, 3);
  EXPECT_EQ(cal.ApplicaInvito(Invito("CANCEL", 1), "io@x.it", std::nullopt), std::nullopt);
  EXPECT_FALSE(fs::exists(file));
}

TEST(VelInvito, CalendariCollegatiEDiSolaLettura) {
  test::CartellaTemporanea tmp;
  VelCalendario cal(tmp.Percorso());
  auto dav = cal.Store.CreaCalendario("Lavoro", "#000000", OCalTipo::CalDav, "https://dav.example/l/");
  // Declining an invitation stored in a linked calendar deletes it and marks it for the server.
  auto inv = Invito("REQUEST");
  auto& eventi = inv.ConStato("io@x.it", "ACCEPTED");
  cal.Store.SalvaSerie(dav.Id, eventi);
  EXPECT_EQ(cal.ApplicaInvito(Invito("REQUEST"), "io@x.it", "DECLINED"), std::nullopt);
  EXPECT_FALSE(fs::exists(cal.Store.FileEvento(dav.Id, "riunione@x")));
  EXPECT_EQ(*cal.Store.Calendario(dav.Id)->Pendenti->Trova("riunione@x"), "elimina");

  // A read-only calendar is never written or emptied by an invitation.
  auto sola = cal.Store.CreaCalendario("Feste", "#000000", OCalTipo::Abbonamento, "https://x.example/f.ics");
  cal.Store.SalvaSerie(sola.Id, Invito("REQUEST", 0, "capo@x.it", "festa@x").Eventi);
  const std::string prima = OFile::Leggi(cal.Store.FileEvento(sola.Id, "festa@x"));
  EXPECT_TRUE(cal.ApplicaInvito(Invito("CANCEL", 3, "capo@x.it", "festa@x"), "io@x.it", std::nullopt));
  EXPECT_TRUE(cal.ApplicaInvito(Invito("REQUEST", 3, "capo@x.it", "festa@x"), "io@x.it", "ACCEPTED"));
  EXPECT_EQ(OFile::Leggi(cal.Store.FileEvento(sola.Id, "festa@x")), prima);
}

}  // namespace
