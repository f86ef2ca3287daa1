// Events read from and written back into their component: fields, people, alarms, dates, the
// length of an occurrence, durations, and what an edit must never lose.
#include <gtest/gtest.h>

#include <string>

#include "calendar/ical/OCalDurata.h"
#include "calendar/ical/OCalEvento.h"
#include "calendar/ical/OCalFusi.h"
#include "calendar/ical/OICal.h"

using namespace vel;

namespace {

OCalEvento Evento(const std::string& righe) {
  auto c = OICal::Analizza("BEGIN:VEVENT\r\n" + righe + "END:VEVENT\r\n");
  EXPECT_EQ(c.size(), 1u);
  return OCalEvento::DaComponente(c.at(0));
}

std::string Scritto(OCalEvento& e, std::optional<ODataOra> timbro = std::nullopt) {
  return OICal::Scrivi(e.ScriviComponente(timbro));
}

// Whether the unfolded text holds that content line.
bool Ha(const std::string& testo, const std::string& riga) {
  std::string s;
  for (size_t i = 0; i < testo.size(); ++i) {
    if (testo.compare(i, 3, "\r\n ") == 0) i += 2;
    else s += testo[i];
  }
  return s.find(riga + "\r\n") != std::string::npos;
}

TEST(CalDurata, LetturaEScrittura) {
  struct {
    const char* testo;
    std::optional<int64_t> minuti;
  } letture[] = {
      {"-PT15M", -15},
      {"P1W", 7 * 1440},
      {"P1DT2H", 26 * 60},
      {"PT", 0},
      {"P", 0},
      {"P1H", 0},
      {"p1dt2h", 26 * 60},
      {"+PT1H30M", 90},
      {"PT1H30", 60},
      {"1D", std::nullopt},
      {"PTH", std::nullopt},
      {"", std::nullopt},
      {"P1M", 0},
      {"P99999999999999999999D", std::nullopt},
      {"P9999999999W", std::nullopt},
  };
  for (const auto& c : letture) {
    auto d = OCalDurata::Analizza(c.testo);
    EXPECT_EQ(d ? std::optional<int64_t>(d->Ticks / kTicksPerMinuto) : std::nullopt, c.minuti) << c.testo;
  }
  struct {
    ODurata d;
    const char* testo;
  } scritture[] = {
      {ODurata::Ore(26), "P1DT2H"},      {ODurata::Minuti(-15), "-PT15M"}, {{}, "PT0S"},
      {ODurata::Millisecondi(500), "P"}, {ODurata::Giorni(14), "P14D"},    {ODurata::Secondi(3661), "PT1H1M1S"},
  };
  for (const auto& c : scritture) EXPECT_EQ(OCalDurata::Scrivi(c.d), c.testo) << c.testo;
}

TEST(CalEvento, DurataDellOccorrenza) {
  const OCalFusi fusi;
  struct {
    const char* righe;
    int64_t minuti;
  } casi[] = {
      {"DTSTART;VALUE=DATE:20240501\r\n", 1440},
      {"DTSTART;VALUE=DATE:20240501\r\nDTEND;VALUE=DATE:20240503\r\n", 2 * 1440},
      {"DTSTART;VALUE=DATE:20240503\r\nDTEND;VALUE=DATE:20240501\r\n", -2 * 1440},
      {"DTSTART:20240501T100000Z\r\nDTEND:20240501T090000Z\r\n", 0},
      {"DTSTART:20240501T100000Z\r\nDURATION:PT1H30M\r\n", 90},
      {"DTSTART;TZID=Europe/Rome:20240501T100000\r\nDTEND:20240501T100000Z\r\n", 120},
      {"DTSTART:20240501T100000Z\r\n", 0},
  };
  for (const auto& c : casi)
    EXPECT_EQ(Evento(c.righe).DurataOccorrenza(&fusi).Ticks / kTicksPerMinuto, c.minuti) << c.righe;
  auto senza = Evento("SUMMARY:x\r\n");
  EXPECT_TRUE(senza.Inizio.SoloData);
  EXPECT_EQ(senza.Inizio.Muro, ODataOra::Minimo());
}

TEST(CalEvento, LetturaDeiCampi) {
  auto e = Evento(
      "UID:abc@x\r\nSUMMARY:Riunione\\, breve\r\nLOCATION:Sala 1\r\nDESCRIPTION:riga\\nriga\r\n"
      "DTSTART;TZID=Europe/Rome:20240501T100000\r\nRRULE:FREQ=WEEKLY;BYDAY=WE\r\n"
      "EXDATE;TZID=Europe/Rome:20240508T100000,20240515T100000,rotto\r\nEXDATE;VALUE=DATE:20240522\r\n"
      "RDATE:20240601T100000Z\r\nRDATE;VALUE=PERIOD:20240701T100000Z/PT2H,20240702T100000Z/20240702T110000Z\r\n"
      "SEQUENCE:x3\r\nSTATUS:confirmed\r\nCOLOR: red \r\n"
      "ORGANIZER;CN=Capo:mailto:capo@x.it\r\n"
      "ATTENDEE;CN=Rossi;PARTSTAT=accepted;RSVP=true:MAILTO:rossi@x.it\r\nATTENDEE:mailto:\r\n"
      "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:PT0S\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:20240501T080000Z\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT0S\r\nEND:VALARM\r\n");
  EXPECT_EQ(e.Uid, "abc@x");
  EXPECT_EQ(e.Titolo, "Riunione, breve");
  EXPECT_EQ(e.Descrizione, "riga\nriga");
  EXPECT_EQ(e.Inizio.Tzid, "Europe/Rome");
  ASSERT_TRUE(e.Regola);
  ASSERT_EQ(e.Escluse.size(), 3u);
  EXPECT_EQ(e.Escluse[1].Tzid, "Europe/Rome");
  EXPECT_TRUE(e.Escluse[2].SoloData);
  ASSERT_EQ(e.Aggiunte.size(), 1u);
  ASSERT_EQ(e.Periodi.size(), 2u);
  EXPECT_EQ(e.Periodi[0].Durata, ODurata::Ore(2));
  EXPECT_TRUE(e.Periodi[1].Fine);
  EXPECT_EQ(e.Sequenza, 0);
  EXPECT_EQ(e.Stato, "CONFIRMED");
  EXPECT_EQ(e.Colore, "red");
  EXPECT_EQ(e.Organizzatore, (OCalPersona{"Capo", "capo@x.it", std::nullopt, std::nullopt, false}));
  ASSERT_EQ(e.Partecipanti.size(), 2u);
  EXPECT_EQ(e.Partecipanti[0], (OCalPersona{"Rossi", "rossi@x.it", "ACCEPTED", std::nullopt, true}));
  EXPECT_EQ(e.Partecipanti[1].Email, "");
  EXPECT_EQ(e.Avvisi, (std::vector<ODurata>{ODurata::Minuti(15), {}}));
  EXPECT_EQ(e.AvvisiSonori, (std::set<ODurata>{ODurata::Minuti(15)}));
}

TEST(CalEvento, ScritturaNonPerdeNulla) {
  const std::string righe =
      "UID:abc@x\r\nDTSTAMP:20240101T000000Z\r\nCREATED:20231201T000000Z\r\nX-MIO;P=1:valore\r\n"
      "SUMMARY:Riunione\r\nDTSTART;TZID=Europe/Rome:20240501T100000\r\nDTEND;TZID=Europe/Rome:20240501T110000\r\n"
      "EXDATE;TZID=Europe/Rome:20240508T100000,20240515T100000\r\n"
      "RDATE;VALUE=PERIOD:20240701T100000Z/PT2H\r\nRDATE;VALUE=DATE:20240601\r\n"
      "RRULE:FREQ=WEEKLY;X-SKIP=1\r\n"
      "ORGANIZER;CN=Capo;SENT-BY=\"mailto:seg@x.it\":mailto:capo@x.it\r\n"
      "ATTENDEE;CUTYPE=GROUP;CN=Rossi;PARTSTAT=ACCEPTED;RSVP=TRUE;X-NUM=2:MAILTO:Rossi@x.it\r\n"
      "ATTENDEE;CN=Bianchi:mailto:bianchi@x.it\r\n"
      "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT15M\r\nX-SUONO:campana\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:PT0S\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:20240501T080000Z\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nEND:VALARM\r\n"
      "BEGIN:X-ALTRO\r\nX-A:1\r\nEND:X-ALTRO\r\n";
  auto e = Evento(righe);
  // Unchanged: the same text twice, the stamp kept.
  const std::string prima = Scritto(e);
  EXPECT_EQ(Scritto(e), prima);
  auto riletto = OCalEvento::DaComponente(OICal::Analizza(prima).at(0));
  EXPECT_EQ(OICal::Scrivi(riletto.ScriviComponente()), prima);
  for (const char* riga :
       {"DTSTAMP:20240101T000000Z", "CREATED:20231201T000000Z", "X-MIO;P=1:valore",
        "EXDATE;TZID=Europe/Rome:20240508T100000", "EXDATE;TZID=Europe/Rome:20240515T100000",
        "RDATE;VALUE=PERIOD:20240701T100000Z/PT2H", "RDATE;VALUE=DATE:20240601", "RRULE:FREQ=WEEKLY;X-SKIP=1",
        "ORGANIZER;CN=Capo;SENT-BY=\"mailto:seg@x.it\":mailto:capo@x.it",
        "ATTENDEE;CUTYPE=GROUP;CN=Rossi;PARTSTAT=ACCEPTED;RSVP=TRUE;X-NUM=2:mailto:Rossi@x.it",
        "ATTENDEE;CN=Bianchi:mailto:bianchi@x.it", "X-SUONO:campana", "TRIGGER;RELATED=END:PT0S",
        "TRIGGER;VALUE=DATE-TIME:20240501T080000Z", "BEGIN:X-ALTRO"})
    EXPECT_TRUE(Ha(prima, riga)) << riga << "\n" << prima;
  EXPECT_EQ(prima.find("BEGIN:VALARM\r\nACTION:DISPLAY\r\nEND:VALARM"), std::string::npos);

  // An edit: a stamp, one alarm dropped, one person's status changed, a new alarm.
  e.Titolo = "Nuovo";
  e.Avvisi = {ODurata::Minuti(15), ODurata::Minuti(5)};
  e.Partecipanti[0].Partecipazione = "DECLINED";
  e.Partecipanti[0].Rsvp = false;
  e.Sequenza = 2;
  const std::string dopo = Scritto(e, ODataOra{*ODataOra::Da(2024, 6, 1, 8, 30, 15, 0, ODataOraTipo::Utc)});
  EXPECT_TRUE(Ha(dopo, "DTSTAMP:20240601T083015Z"));
  EXPECT_TRUE(Ha(dopo, "SEQUENCE:2"));
  EXPECT_TRUE(Ha(dopo, "ATTENDEE;CUTYPE=GROUP;CN=Rossi;PARTSTAT=DECLINED;X-NUM=2:mailto:Rossi@x.it"));
  EXPECT_EQ(dopo.find("TRIGGER:-PT1H"), std::string::npos);
  EXPECT_TRUE(Ha(dopo, "X-SUONO:campana"));
  EXPECT_TRUE(Ha(dopo, "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Nuovo\r\nTRIGGER:-PT5M"));
  auto dopoLetto = OCalEvento::DaComponente(OICal::Analizza(dopo).at(0));
  EXPECT_EQ(dopoLetto.Avvisi, e.Avvisi);
}

TEST(CalEvento, EventoNuovo) {
  OCalEvento e;
  e.Titolo = "Prova";
  e.Inizio = *OCalTempo::Analizza("20240501T100000", "Europe/Rome");
  e.Organizzatore = OCalPersona{"", "io@x.it", std::nullopt, "CHAIR", false};
  e.Partecipanti = {OCalPersona{"Rossi", "rossi@x.it", "NEEDS-ACTION", std::nullopt, true}};
  e.Stato = "TENTATIVE";
  const std::string testo = Scritto(e);
  EXPECT_TRUE(e.Uid.ends_with("@velmaris"));
  EXPECT_EQ(e.Uid.size(), 32u + 9u);
  EXPECT_NE(testo.find("DTSTAMP:"), std::string::npos);
  EXPECT_TRUE(Ha(testo, "ORGANIZER;ROLE=CHAIR:mailto:io@x.it"));
  EXPECT_TRUE(Ha(testo, "ATTENDEE;CN=Rossi;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:rossi@x.it"));
  EXPECT_TRUE(Ha(testo, "STATUS:TENTATIVE"));
  const std::string uid = e.Uid;
  e.Stato.reset();
  const std::string ancora = Scritto(e);
  EXPECT_EQ(e.Uid, uid);
  EXPECT_EQ(ancora.find("STATUS"), std::string::npos);
  EXPECT_EQ(ancora.find("SEQUENCE"), std::string::npos);
}

}  // namespace
