// Editing events with scopes on real series files: the models the editor gets, saving one
// occurrence, this and the following ones or the whole series, deleting and moving, read back from
// the ".ics" files and from the occurrences the views list.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "calendar/VelAgendaMail.h"
#include "calendar/VelCalendario.h"
#include "calendar/ical/OCalFusi.h"
#include "calendar/ical/OICal.h"
#include "core/OFile.h"
#include "core/tests/TestUtil.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// Local times, as the service returns them; the dereference relies on the date being valid.
ODataOra L(int a, int m, int g, int h = 0, int mi = 0) {
  return *ODataOra::Da(a, m, g, h, mi, 0, 0, ODataOraTipo::Locale);
}
// The same clock time without the local kind, the form used here to name an occurrence and to give
// the last day of a repetition.
ODataOra Muro(int a, int m, int g, int h = 0, int mi = 0) { return *ODataOra::Da(a, m, g, h, mi); }

// A local time as a UTC value of the form "20240508T065959Z".
std::string Utc(ODataOra locale) {
  OCalTempo t;
  t.Utc = true;
  t.Muro = locale.Utc();
  return t.Valore();
}

// Events in one body that share a UID are stored as one series, which is how the constants below
// give a master together with its override.
void Scrivi(VelCalendario& cal, const std::string& id, const std::string& corpo) {
  auto c = OICal::Analizza("BEGIN:VCALENDAR\r\n" + corpo + "END:VCALENDAR\r\n").at(0);
  cal.Store.SalvaSerie(id, OCalendarStore::EventiConUid(c));
}

std::string Ev(const std::string& righe) { return "BEGIN:VEVENT\r\n" + righe + "END:VEVENT\r\n"; }

// Daily at 09:00 local from Monday 6 May, ten times; the 13th excluded, the 12th moved to 11:00.
const std::string kGiornaliera =
    Ev("UID:g@x\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Standup\r\nDTSTART:20240506T090000\r\nDTEND:20240506T093000\r\n"
       "RRULE:FREQ=DAILY;COUNT=10\r\nEXDATE:20240513T090000\r\n") +
    Ev("UID:g@x\r\nDTSTAMP:20240101T000000Z\r\nRECURRENCE-ID:20240512T090000\r\nSUMMARY:Spostata\r\n"
       "DTSTART:20240512T110000\r\nDTEND:20240512T113000\r\n");
// Mondays at 14:00 in Rome; the 20th excluded, the 27th retitled.
const std::string kSettimanale =
    Ev("UID:s@x\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Riunione\r\nDTSTART;TZID=Europe/Rome:20240506T140000\r\n"
       "DTEND;TZID=Europe/Rome:20240506T150000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\nEXDATE;TZID=Europe/"
       "Rome:20240520T140000\r\n") +
    Ev("UID:s@x\r\nDTSTAMP:20240101T000000Z\r\nRECURRENCE-ID;TZID=Europe/Rome:20240527T140000\r\nSUMMARY:Speciale\r\n"
       "DTSTART;TZID=Europe/Rome:20240527T140000\r\nDTEND;TZID=Europe/Rome:20240527T150000\r\n");
// No COUNT and no UNTIL, so the series has no end until a test cuts it.
const std::string kTuttoIlGiorno =
    Ev("UID:t@x\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Ferie\r\nDTSTART;VALUE=DATE:20240506\r\nRRULE:FREQ=DAILY\r\n");

// Turns an hour in Rome into the local time of the machine running the tests, so the expected
// values follow whatever zone that is.
ODataOra Roma(int a, int m, int g, int h) {
  OCalTempo t;
  t.Muro = Muro(a, m, g, h);
  t.Tzid = "Europe/Rome";
  const OCalFusi sistema;
  return t.Assoluto(&sistema).Locale();
}

// The order of the members matters: the service needs the folder and id needs the service.
// Destruction runs the other way, so the service goes before its folder.
struct Banco {
  test::CartellaTemporanea tmp;
  VelCalendario cal{tmp.Percorso()};
  std::string id = cal.Calendari()[0].Id;
  std::string Ics(const std::string& uid) { return OFile::Leggi(cal.Store.FileEvento(id, uid)); }
  bool Esiste(const std::string& uid) { return fs::exists(cal.Store.FileEvento(id, uid)); }
  // "title@start" of every occurrence from `da` for `giorni` days.
  std::vector<std::string> Giorni(ODataOra da, int giorni) {
    std::vector<std::string> r;
    for (const auto& o : cal.Occorrenze(da, da.Aggiungi(ODurata::Giorni(giorni)), true))
      r.push_back(o.Titolo + "@" + o.Inizio.Iso());
    return r;
  }
};

// Builds the same text as Giorni, for the expected side of a comparison.
std::string A(const std::string& titolo, ODataOra inizio) { return titolo + "@" + inizio.Iso(); }

size_t Conta(const std::string& testo, const std::string& pezzo) {
  size_t n = 0;
  for (size_t p = testo.find(pezzo); p != std::string::npos; p = testo.find(pezzo, p + 1)) ++n;
  return n;
}

// Each case loads one of the series above into a new Banco, runs its action and then checks the
// file as well as the occurrences the views would list.
TEST(VelEventoModifica, ModificheConAmbito) {
  struct Caso {
    const char* nome;
    const std::string* serie;
    std::string uid;
    std::function<void(Banco&)> azione;
    std::function<void(Banco&)> verifica;
  };
  // An ASSERT cannot be used in a lambda that returns a value, so a missing model is reported and
  // an empty one lets the case go on.
  auto modello = [](Banco& b, const std::string& uid, ODataOra occ) {
    auto m = b.cal.PerModifica(b.id, uid, occ);
    EXPECT_TRUE(m);
    return m.value_or(VelEventoModifica{});
  };
  const Caso casi[] = {
      {"solo questa, due volte: un override solo", &kGiornaliera, "g@x",
       [&](Banco& b) {
         for (const char* t : {"Prima", "Seconda"}) {
           // The occurrence is named by its start in the series, 8 May at 09:00.
           auto m = modello(b, "g@x", Muro(2024, 5, 8, 9));
           m.Titolo = t;
           EXPECT_EQ(b.cal.Salva(m, VelAmbito::SoloQuesta), "g@x");
         }
       },
       [](Banco& b) {
         const std::string ics = b.Ics("g@x");
         // The second save replaced the override made by the first, while the one for the 12th was
         // left alone.
         EXPECT_EQ(Conta(ics, "RECURRENCE-ID:20240508T090000"), 1u);
         EXPECT_EQ(Conta(ics, "RECURRENCE-ID:20240512T090000"), 1u);
         EXPECT_NE(ics.find("RRULE:FREQ=DAILY;COUNT=10"), std::string::npos);
         EXPECT_NE(ics.find("EXDATE:20240513T090000"), std::string::npos);
         EXPECT_EQ(b.Giorni(L(2024, 5, 7), 2),
                   (std::vector<std::string>{A("Standup", L(2024, 5, 7, 9)), A("Seconda", L(2024, 5, 8, 9))}));
       }},
      {"questa e le successive sulla terza", &kGiornaliera, "g@x",
       [&](Banco& b) {
         // The series starts on the 6th, so the 8th is its third occurrence and two stay in the
         // old series.
         auto m = modello(b, "g@x", Muro(2024, 5, 8, 9));
         m.Titolo = "Nuovo";
         // The answer is the old uid even though the tail gets a new one; the checks find the new
         // series through its occurrence on the 8th.
         EXPECT_EQ(b.cal.Salva(m, VelAmbito::QuestaESuccessive), "g@x");
       },
       [](Banco& b) {
         const std::string ics = b.Ics("g@x");
         // The old series now ends one second before the split, at 08:59:59 local time written in
         // UTC, and UNTIL takes the place of COUNT, since a rule may not have both.
         EXPECT_NE(ics.find("RRULE:FREQ=DAILY;UNTIL=" + Utc(L(2024, 5, 8, 8, 59).Aggiungi(ODurata::Secondi(59)))),
                   std::string::npos)
             << ics;
         EXPECT_EQ(ics.find("COUNT"), std::string::npos);
         EXPECT_EQ(ics.find("RECURRENCE-ID"), std::string::npos);  // the 12th's override went with the tail
         EXPECT_EQ(b.Giorni(L(2024, 5, 6), 4),
                   (std::vector<std::string>{A("Standup", L(2024, 5, 6, 9)), A("Standup", L(2024, 5, 7, 9)),
                                             A("Nuovo", L(2024, 5, 8, 9)), A("Nuovo", L(2024, 5, 9, 9))}));
         const auto v = b.cal.Occorrenze(L(2024, 5, 8), L(2024, 5, 9), true);
         ASSERT_EQ(v.size(), 1u);
         EXPECT_NE(v[0].Uid, "g@x");
         // The new series keeps what the old COUNT had left (8 of 10 from the third on), so the
         // whole ends where the old one did.
         EXPECT_NE(b.Ics(v[0].Uid).find("RRULE:FREQ=DAILY;COUNT=8\r\n"), std::string::npos) << b.Ics(v[0].Uid);
         // Eight from the 8th end on the 15th, so the 16th is empty. The excluded 13th still uses
         // up one of the eight.
         EXPECT_EQ(b.Giorni(L(2024, 5, 15), 2), (std::vector<std::string>{A("Nuovo", L(2024, 5, 15, 9))}));
         // The 13th, deleted from the old tail, stays deleted in the new series.
         EXPECT_EQ(b.Giorni(L(2024, 5, 13), 1), std::vector<std::string>{});
       }},
      {"questa e le successive un'ora dopo: l'esclusione segue", &kSettimanale, "s@x",
       [&](Banco& b) {
         auto m = modello(b, "s@x", Muro(2024, 5, 13, 14));
         m.Inizio = m.Inizio.Aggiungi(ODurata::Ore(1));
         m.Fine = m.Fine.Aggiungi(ODurata::Ore(1));
         b.cal.Salva(m, VelAmbito::QuestaESuccessive);
       },
       [](Banco& b) {
         // The exclusion of the 20th was at 14:00 and still holds at 15:00, so it moved with the
         // series. The override of the 27th did not survive: that day shows the plain title at the
         // new hour.
         EXPECT_EQ(b.Giorni(L(2024, 5, 6), 28),
                   (std::vector<std::string>{A("Riunione", Roma(2024, 5, 6, 14)), A("Riunione", Roma(2024, 5, 13, 15)),
                                             A("Riunione", Roma(2024, 5, 27, 15))}));
       }},
      {"tutte, solo il titolo: override ed esclusioni restano", &kSettimanale, "s@x",
       [&](Banco& b) {
         auto m = modello(b, "s@x", Muro(2024, 5, 13, 14));
         m.Titolo = "Comitato";
         b.cal.Salva(m, VelAmbito::Tutte);
       },
       [](Banco& b) {
         const std::string ics = b.Ics("s@x");
         EXPECT_NE(ics.find("SUMMARY:Comitato"), std::string::npos);
         // The model was opened on the second occurrence, but saving for all must not move the
         // start of the series from the 6th to the 13th.
         EXPECT_NE(ics.find("DTSTART;TZID=Europe/Rome:20240506T140000"), std::string::npos) << ics;
         EXPECT_NE(ics.find("EXDATE;TZID=Europe/Rome:20240520T140000"), std::string::npos);
         // The fixture has no SEQUENCE, so the first change gives 1.
         EXPECT_NE(ics.find("SEQUENCE:1"), std::string::npos);
         // The 20th stays excluded and the 27th keeps the title of its override.
         EXPECT_EQ(b.Giorni(L(2024, 5, 13), 21), (std::vector<std::string>{A("Comitato", Roma(2024, 5, 13, 14)),
                                                                           A("Speciale", Roma(2024, 5, 27, 14))}));
       }},
      {"tutte, un'ora dopo: override ed esclusioni cadono", &kSettimanale, "s@x",
       [&](Banco& b) {
         auto m = modello(b, "s@x", Muro(2024, 5, 13, 14));
         // The model shows the 13th, so what applies to the whole series is the shift of one hour
         // and not the date itself.
         m.Inizio = m.Inizio.Aggiungi(ODurata::Ore(1));
         m.Fine = m.Fine.Aggiungi(ODurata::Ore(1));
         b.cal.Salva(m, VelAmbito::Tutte);
       },
       [](Banco& b) {
         const std::string ics = b.Ics("s@x");
         EXPECT_EQ(ics.find("RECURRENCE-ID"), std::string::npos);
         EXPECT_EQ(ics.find("EXDATE"), std::string::npos);
         EXPECT_EQ(b.Giorni(L(2024, 5, 6), 1), std::vector<std::string>{A("Riunione", Roma(2024, 5, 6, 15))});
         // With the exclusion gone the 20th is back, unlike in the case for this and the following
         // ones, where it stays away.
         EXPECT_EQ(b.Giorni(L(2024, 5, 20), 8), (std::vector<std::string>{A("Riunione", Roma(2024, 5, 20, 15)),
                                                                          A("Riunione", Roma(2024, 5, 27, 15))}));
       }},
      {"elimina solo questa: EXDATE nella forma del master", &kSettimanale, "s@x",
       [](Banco& b) { b.cal.Elimina(b.id, "s@x", Muro(2024, 5, 27, 14), VelAmbito::SoloQuesta); },
       [](Banco& b) {
         const std::string ics = b.Ics("s@x");
         // The exclusion has the same zone form as DTSTART. The override of the 27th must go too,
         // or the deleted occurrence would still be described in the file.
         EXPECT_NE(ics.find("EXDATE;TZID=Europe/Rome:20240527T140000"), std::string::npos) << ics;
         EXPECT_EQ(ics.find("Speciale"), std::string::npos);
         // The range runs from 20 May through 3 June: the 20th was already excluded and the 27th
         // has just been deleted, which leaves 3 June.
         EXPECT_EQ(b.Giorni(L(2024, 5, 20), 15), std::vector<std::string>{A("Riunione", Roma(2024, 6, 3, 14))});
       }},
      {"elimina questa e le successive", &kGiornaliera, "g@x",
       [](Banco& b) { b.cal.Elimina(b.id, "g@x", Muro(2024, 5, 10, 9), VelAmbito::QuestaESuccessive); },
       [](Banco& b) {
         EXPECT_EQ(b.Ics("g@x").find("RECURRENCE-ID"), std::string::npos);
         // The 6th, 7th, 8th and 9th remain; the cut falls on the 10th.
         EXPECT_EQ(b.Giorni(L(2024, 5, 6), 20).size(), 4u);
       }},
      {"elimina tutte", &kGiornaliera, "g@x",
       [](Banco& b) { b.cal.Elimina(b.id, "g@x", Muro(2024, 5, 10, 9), VelAmbito::Tutte); },
       [](Banco& b) { EXPECT_FALSE(b.Esiste("g@x")); }},
      {"tutto il giorno: EXDATE e UNTIL come date", &kTuttoIlGiorno, "t@x",
       [](Banco& b) {
         // An all-day occurrence is named by midnight of its day.
         b.cal.Elimina(b.id, "t@x", Muro(2024, 5, 7), VelAmbito::SoloQuesta);
         b.cal.Elimina(b.id, "t@x", Muro(2024, 5, 9), VelAmbito::QuestaESuccessive);
       },
       [](Banco& b) {
         const std::string ics = b.Ics("t@x");
         EXPECT_NE(ics.find("EXDATE;VALUE=DATE:20240507"), std::string::npos) << ics;
         // Cutting from the 9th makes the 8th the last day, written as a plain date because
         // DTSTART is one.
         EXPECT_NE(ics.find("RRULE:FREQ=DAILY;UNTIL=20240508\r\n"), std::string::npos) << ics;
         EXPECT_EQ(b.Giorni(L(2024, 5, 1), 30),
                   (std::vector<std::string>{A("Ferie", L(2024, 5, 6)), A("Ferie", L(2024, 5, 8))}));
       }},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Banco b;
    Scrivi(b.cal, b.id, *c.serie);
    int cambi = 0;
    // Registered after the series is written, so that only the action counts.
    b.cal.Cambiato([&] { ++cambi; });
    c.azione(b);
    EXPECT_GE(cambi, 1);
    c.verifica(b);
  }
}

TEST(VelEventoModifica, ModelloDiUnEventoSalvato) {
  Banco b;
  Scrivi(b.cal, b.id, kGiornaliera);
  Scrivi(b.cal, b.id,
         Ev("UID:p@x\r\nSUMMARY:Pranzo\r\nLOCATION:Centro\r\nDTSTART:20240506T123000\r\n"
            "DURATION:PT90M\r\nCOLOR:Navy\r\nORGANIZER;CN=Anna:mailto:anna@x\r\n"
            "ATTENDEE;PARTSTAT=ACCEPTED:mailto:bruno@x\r\nATTENDEE;CN=Carla;PARTSTAT=X-ODD:mailto:carla@x\r\n"
            "ATTENDEE:mailto:dario@x\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n"
            "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\n"));
  auto p = b.cal.PerModifica(b.id, "p@x", std::nullopt);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Inizio, L(2024, 5, 6, 12, 30));
  // The event has DURATION instead of DTEND: 12:30 plus 90 minutes is 14:00.
  EXPECT_EQ(p->Fine, L(2024, 5, 6, 14, 0));
  EXPECT_EQ(p->Luogo, "Centro");
  EXPECT_EQ(p->Colore, "#000080");
  // Minutes before the start, and whether it sounds: the AUDIO alarm gives true and the DISPLAY
  // one false. The longest notice comes first, although the file has it second.
  EXPECT_EQ(p->Avvisi, (std::vector<VelAvviso>{{60, true}, {10, false}}));
  EXPECT_EQ(p->Organizzatore, "Anna <anna@x>");
  // A known PARTSTAT is put into words, an unknown one is shown in lower case, and without one
  // nothing follows the address.
  EXPECT_EQ(p->Partecipanti, (std::vector<std::string>{"bruno@x · accettato", "Carla <carla@x> · x-odd", "dario@x"}));
  EXPECT_FALSE(p->Ricorrente);
  EXPECT_FALSE(p->Occorrenza);
  EXPECT_EQ(p->Ripetizione, VelRipetizione::Nessuna);

  // An occurrence of the master starts at that occurrence; an override is the override itself.
  auto g = b.cal.PerModifica(b.id, "g@x", Muro(2024, 5, 9, 9));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Inizio, L(2024, 5, 9, 9));
  EXPECT_EQ(g->Fine, L(2024, 5, 9, 9, 30));
  EXPECT_EQ(g->Occorrenza, Muro(2024, 5, 9, 9));
  EXPECT_TRUE(g->Ricorrente);
  // The simple choices cannot express a COUNT, so the rule is kept as custom text.
  EXPECT_EQ(g->Ripetizione, VelRipetizione::Personalizzata);
  EXPECT_EQ(g->RegolaPersonalizzata, "FREQ=DAILY;COUNT=10");
  // The override is looked up by its original 09:00, while the model shows the 11:00 it was moved
  // to.
  auto o = b.cal.PerModifica(b.id, "g@x", Muro(2024, 5, 12, 9));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->Titolo, "Spostata");
  EXPECT_EQ(o->Inizio, L(2024, 5, 12, 11));
  EXPECT_FALSE(b.cal.PerModifica(b.id, "nessuno@x", std::nullopt));
}

TEST(VelEventoModifica, FineRipetizioneDallUntil) {
  // Daily at 09:00 in Rome (an hour ahead of UTC in January): UNTIL 07:00 UTC is before the start's
  // time of day, so the last day is the one before; 08:00 UTC is the start itself.
  struct {
    const char* until;
    std::optional<ODataOra> fine;
  } casi[] = {
      {"20240110T070000Z", Muro(2024, 1, 9)},
      {"20240110T080000Z", Muro(2024, 1, 10)},
      {"20240110", Muro(2024, 1, 10)},
      {"20240110T090000", Muro(2024, 1, 10)},
  };
  // The last two rows have no zone of their own: a plain date takes in its whole day, and the
  // local 09:00 is exactly the time of the start.
  for (const auto& c : casi) {
    Banco b;
    Scrivi(b.cal, b.id,
           Ev(std::string("UID:u@x\r\nDTSTART;TZID=Europe/Rome:20240101T090000\r\nRRULE:FREQ=DAILY;UNTIL=") + c.until +
              "\r\n"));
    auto m = b.cal.PerModifica(b.id, "u@x", std::nullopt);
    ASSERT_TRUE(m);
    // An UNTIL does not make a rule custom, because the editor has a field for the last day.
    EXPECT_EQ(m->Ripetizione, VelRipetizione::OgniGiorno) << c.until;
    ASSERT_TRUE(m->FineRipetizione) << c.until;
    // Only the clock values are compared, not the kind of time.
    EXPECT_EQ(m->FineRipetizione->Ticks, c.fine->Ticks) << c.until;
  }
}

TEST(VelEventoModifica, RipetizioniSemplici) {
  // Monday 6 May 2024.
  OCalEvento lunedi;
  // The start decides what counts as simple: BYDAY=MO and BYMONTHDAY=6 only repeat what this date
  // already says, whereas BYMONTHDAY=7 does not.
  lunedi.Inizio.Muro = Muro(2024, 5, 6, 9);
  struct {
    const char* regola;
    VelRipetizione scelta;
  } casi[] = {
      {"FREQ=WEEKLY;BYDAY=MO", VelRipetizione::OgniSettimana},
      {"FREQ=WEEKLY", VelRipetizione::OgniSettimana},
      {"FREQ=WEEKLY;BYDAY=MO,WE", VelRipetizione::Personalizzata},
      {"FREQ=WEEKLY;BYDAY=1MO", VelRipetizione::Personalizzata},
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO", VelRipetizione::Personalizzata},
      {"FREQ=DAILY;UNTIL=20240601", VelRipetizione::OgniGiorno},
      {"FREQ=DAILY;COUNT=3", VelRipetizione::Personalizzata},
      {"FREQ=DAILY;BYHOUR=9,15", VelRipetizione::Personalizzata},
      {"FREQ=MONTHLY;BYMONTHDAY=6", VelRipetizione::OgniMese},
      {"FREQ=MONTHLY;BYMONTHDAY=7", VelRipetizione::Personalizzata},
      {"FREQ=YEARLY;BYMONTH=5", VelRipetizione::Personalizzata},
      {"FREQ=YEARLY", VelRipetizione::OgniAnno},
      {"FREQ=HOURLY", VelRipetizione::Personalizzata},
  };
  for (const auto& c : casi) {
    const auto r = *ORecurrenceRule::Analizza(c.regola);
    const auto [testo, scelta] = VelCalendario::Semplice(r, lunedi);
    EXPECT_EQ(scelta, c.scelta) << c.regola;
    // The rule's text comes along only for a custom repetition.
    EXPECT_EQ(testo.has_value(), c.scelta == VelRipetizione::Personalizzata) << c.regola;
    // What the editor saves back is the same rule.
    VelEventoModifica m;
    m.Ripetizione = scelta;
    m.RegolaPersonalizzata = testo;
    auto indietro = VelCalendario::Regola(m);
    ASSERT_TRUE(indietro) << c.regola;
    // A custom rule must return unchanged. For a simple one just the frequency is compared, since
    // parts such as BYDAY=MO or the UNTIL are not carried by the choice itself.
    if (scelta == VelRipetizione::Personalizzata) EXPECT_EQ(*indietro, r) << c.regola;
    else EXPECT_EQ(indietro->Frequenza, r.Frequenza) << c.regola;
  }
  VelEventoModifica m;
  m.Ripetizione = VelRipetizione::OgniSettimana;
  m.FineRipetizione = Muro(2024, 6, 30);
  // A DATE UNTIL only for all-day series; a timed one ends at the last second of that local day.
  for (const auto& [tuttoIlGiorno, atteso] :
       {std::pair<bool, std::string>{true, "FREQ=WEEKLY;UNTIL=20240630"},
        {false, "FREQ=WEEKLY;UNTIL=" + Utc(L(2024, 6, 30, 23, 59).Aggiungi(ODurata::Secondi(59)))}}) {
    m.TuttoIlGiorno = tuttoIlGiorno;
    EXPECT_EQ(VelCalendario::Regola(m)->ToString(), atteso);
  }
  m.Ripetizione = VelRipetizione::Nessuna;
  // The last day is still set on the model, but without a repetition there is no rule to put it
  // in.
  EXPECT_FALSE(VelCalendario::Regola(m));
}

TEST(VelEventoModifica, FineRipetizioneSuUnaSerieConOrario) {
  // Weekly on Mondays at 23:30 until Monday 24 June: saved with a UTC UNTIL, the 24th is still in,
  // the editor reads the same last day back, and the store's text is valid for a server.
  Banco b;
  // The late hour is deliberate input: with an UNTIL at the start of the 24th, the occurrence at
  // 23:30 that day would be lost.
  auto m = b.cal.Nuovo(b.id, L(2024, 6, 3, 23, 30), std::nullopt, false);
  m.Titolo = "Turno";
  m.Ripetizione = VelRipetizione::OgniSettimana;
  m.FineRipetizione = Muro(2024, 6, 24);
  const std::string uid = b.cal.Salva(m, VelAmbito::Tutte);
  const std::string ics = b.Ics(uid);
  EXPECT_NE(ics.find("RRULE:FREQ=WEEKLY;UNTIL=" + Utc(L(2024, 6, 24, 23, 59).Aggiungi(ODurata::Secondi(59)))),
            std::string::npos)
      << ics;
  // The range reaches through 30 June, so it would also show a wrong occurrence after the 24th if
  // that came within the week.
  EXPECT_EQ(b.Giorni(L(2024, 6, 17), 14),
            (std::vector<std::string>{A("Turno", L(2024, 6, 17, 23, 30)), A("Turno", L(2024, 6, 24, 23, 30))}));
  const auto letto = b.cal.PerModifica(b.id, uid, std::nullopt);
  ASSERT_TRUE(letto && letto->FineRipetizione);
  // Data() drops the time of day, because only the last day matters to the editor.
  EXPECT_EQ(letto->FineRipetizione->Data().Ticks, Muro(2024, 6, 24).Ticks);
  EXPECT_EQ(letto->Ripetizione, VelRipetizione::OgniSettimana);
}

TEST(VelEventoModifica, NuovoCampiEAvvisi) {
  Banco b;
  // Set before Nuovo is called, which copies it into the new model as a silent reminder.
  b.cal.PromemoriaPredefinitoMinuti = 15;
  auto n = b.cal.Nuovo(b.id, L(2024, 5, 6, 10), std::nullopt, false);
  // Without an end a timed event lasts one hour; an all-day one ends at the next midnight and gets
  // no default reminder.
  EXPECT_EQ(n.Fine, L(2024, 5, 6, 11));
  EXPECT_EQ(n.Avvisi, (std::vector<VelAvviso>{{15, false}}));
  auto g = b.cal.Nuovo(b.id, L(2024, 5, 6), std::nullopt, true);
  EXPECT_EQ(g.Fine, L(2024, 5, 7));
  EXPECT_TRUE(g.Avvisi.empty());

  n.Titolo = "  Dentista  ";
  // Two entries for 15 minutes become one, and the first, silent one wins; the negative value is
  // dropped. The result is 30 and 15, with sound for 30 only.
  n.Avvisi = {{15, false}, {15, true}, {30, true}, {-5, false}};
  n.Colore = "red";
  OCalEvento e;
  // A duration left over from before, which Campi must clear because the model brings its own end.
  e.Durata = ODurata::Ore(3);
  VelCalendario::Campi(e, n);
  EXPECT_EQ(e.Titolo, "Dentista");
  EXPECT_EQ(e.Avvisi, (std::vector<ODurata>{ODurata::Minuti(30), ODurata::Minuti(15)}));
  EXPECT_EQ(e.AvvisiSonori, (std::set<ODurata>{ODurata::Minuti(30)}));
  EXPECT_FALSE(e.Durata);
  EXPECT_EQ(e.Colore, "#ff0000");
  EXPECT_EQ(e.Inizio.Tzid, VelCalendario::FusoLocale());
  // An end before the start is the start; an all-day end on the start's day is the next day.
  n.Fine = n.Inizio.Aggiungi(ODurata::Ore(-2));
  EXPECT_EQ(VelCalendario::Tempi(n).second.Muro.Ticks, n.Inizio.Ticks);
  g.Fine = g.Inizio;
  EXPECT_EQ(VelCalendario::Tempi(g).second.Valore(), "20240507");

  // A new event gets its UID and its file; saving a model whose series is gone makes a new one.
  n.Avvisi = {{10, false}};
  const std::string uid = b.cal.Salva(n, VelAmbito::Tutte);
  ASSERT_TRUE(b.Esiste(uid));
  auto letto = b.cal.PerModifica(b.id, uid, std::nullopt);
  ASSERT_TRUE(letto);
  EXPECT_EQ(letto->Inizio, n.Inizio);
  EXPECT_EQ(letto->Avvisi, n.Avvisi);
  // An event that does not repeat has no other occurrences, so deleting just this one removes the
  // file.
  b.cal.Elimina(b.id, uid, std::nullopt, VelAmbito::SoloQuesta);
  EXPECT_FALSE(b.Esiste(uid));
  // The model still carries the uid of the deleted event, and the save must not bring that uid
  // back.
  const std::string altro = b.cal.Salva(*letto, VelAmbito::Tutte);
  EXPECT_NE(altro, uid);
  EXPECT_TRUE(b.Esiste(altro));
}

TEST(VelEventoModifica, SpostareEventi) {
  Banco b;
  // Calendars of the subscription type are read-only; this one supplies the refused moves.
  const std::string sola = b.cal.Store.CreaCalendario("Festivi", "#000000", OCalTipo::Abbonamento, std::nullopt).Id;
  Scrivi(b.cal, b.id, kGiornaliera);
  Scrivi(b.cal, b.id, Ev("UID:u@x\r\nSUMMARY:Una\r\nDTSTART:20240506T100000\r\nDTEND:20240506T110000\r\n"));
  Scrivi(b.cal, sola, Ev("UID:f@x\r\nSUMMARY:Festa\r\nDTSTART;VALUE=DATE:20240506\r\n"));
  // The text before the refused move, compared afterwards to show that nothing was written.
  const std::string festa = OFile::Leggi(b.cal.Store.FileEvento(sola, "f@x"));

  // Finds an occurrence by title within one day. A miss is recorded as a failure and an empty
  // occurrence is returned, since an ASSERT cannot be used here.
  auto occorrenza = [&](const std::string& titolo, ODataOra giorno) {
    for (const auto& o : b.cal.Occorrenze(giorno, giorno.Aggiungi(ODurata::Giorni(1)), true))
      if (o.Titolo == titolo) return o;
    ADD_FAILURE() << titolo;
    return VelOccorrenza{};
  };
  const auto f = occorrenza("Festa", L(2024, 5, 6));
  // Sposta answers with a message when it refuses and with nothing on success, which is why
  // successful moves are checked with EXPECT_FALSE.
  EXPECT_EQ(b.cal.Sposta(f, ODurata::Giorni(1), VelAmbito::Tutte),
            "Il calendario è di sola lettura: l'evento non si può spostare.");
  EXPECT_EQ(OFile::Leggi(b.cal.Store.FileEvento(sola, "f@x")), festa);

  EXPECT_FALSE(b.cal.Sposta(occorrenza("Una", L(2024, 5, 6)), ODurata::Minuti(30), VelAmbito::SoloQuesta));
  EXPECT_EQ(b.Giorni(L(2024, 5, 6), 1),
            (std::vector<std::string>{A("Festa", L(2024, 5, 6)), A("Standup", L(2024, 5, 6, 9)),
                                      A("Una", L(2024, 5, 6, 10, 30))}));
  // One occurrence of a series dragged two hours on.
  EXPECT_FALSE(b.cal.Sposta(occorrenza("Standup", L(2024, 5, 7)), ODurata::Ore(2), VelAmbito::SoloQuesta));
  EXPECT_EQ(b.Giorni(L(2024, 5, 7), 2),
            (std::vector<std::string>{A("Standup", L(2024, 5, 7, 11)), A("Standup", L(2024, 5, 8, 9))}));
  // Taken before the event is deleted, like a view that still shows an event already gone.
  auto gone = occorrenza("Una", L(2024, 5, 6));
  b.cal.Elimina(b.id, "u@x", std::nullopt, VelAmbito::Tutte);
  EXPECT_EQ(b.cal.Sposta(gone, ODurata::Ore(1), VelAmbito::Tutte), "L'evento non c'è più.");

  // Between calendars: into a read-only one, from one, to none, then for real.
  const std::string lavoro = b.cal.CreaCalendario("Lavoro", "#112233").Id;
  EXPECT_TRUE(b.cal.SpostaInCalendario(b.id, "g@x", sola));
  EXPECT_TRUE(b.cal.SpostaInCalendario(sola, "f@x", lavoro));
  // An unknown target calendar gives the same message as an unknown event.
  EXPECT_EQ(b.cal.SpostaInCalendario(b.id, "g@x", "nessuno"), "L'evento non c'è più.");
  EXPECT_EQ(b.cal.SpostaInCalendario(b.id, "nessuno@x", lavoro), "L'evento non c'è più.");
  EXPECT_FALSE(b.cal.SpostaInCalendario(b.id, "g@x", lavoro));
  EXPECT_FALSE(b.Esiste("g@x"));
  EXPECT_EQ(b.cal.CalendarioDi("g@x"), lavoro);
  // The whole series moves along with its overrides, including the one made by the drag above.
  // That one is still named by its original 09:00, not by the 11:00 it was dragged to.
  EXPECT_NE(OFile::Leggi(b.cal.Store.FileEvento(lavoro, "g@x")).find("RECURRENCE-ID:20240507T090000"),
            std::string::npos);
}

TEST(VelEventoModifica, ModificheMarcatePerIlServer) {
  Banco b;
  // A CalDAV calendar keeps a list of changes still to be sent, which the checks below read.
  const std::string id = b.cal.Store.CreaCalendario("Remoto", "#000000", OCalTipo::CalDav, "https://x/").Id;
  Scrivi(b.cal, id, kGiornaliera);
  auto m = *b.cal.PerModifica(id, "g@x", Muro(2024, 5, 8, 9));
  m.Titolo = "Dopo";
  b.cal.Salva(m, VelAmbito::QuestaESuccessive);
  b.cal.Elimina(id, "g@x", std::nullopt, VelAmbito::Tutte);
  const auto c = *b.cal.Store.Calendario(id);
  ASSERT_TRUE(c.Pendenti);
  // Splitting the series touched two uids, the old one and the new tail. The deletion then
  // replaced the mark of "g@x" instead of adding a third.
  ASSERT_EQ(c.Pendenti->size(), 2u);
  EXPECT_EQ(*c.Pendenti->Trova("g@x"), "elimina");
}

TEST(VelEventoModifica, EventoDaUnaMail) {
  struct {
    ODataOra adesso;
    ODataOra inizio;
  } casi[] = {
      {L(2024, 5, 10, 17, 45), L(2024, 5, 13, 9)},  // Friday: Monday
      {L(2024, 5, 11, 8), L(2024, 5, 13, 9)},       // Saturday
      {L(2024, 5, 12, 23, 59), L(2024, 5, 13, 9)},  // Sunday
      {L(2024, 5, 13, 0, 1), L(2024, 5, 14, 9)},    // Monday: Tuesday
  };
  // The result is 09:00 on the next working day after today, so Monday at 00:01 gives Tuesday even
  // though nine o'clock is still ahead.
  for (const auto& c : casi) EXPECT_EQ(VelAgendaMail::Quando(c.adesso), c.inizio) << c.adesso.Iso();

  Banco b;
  b.cal.PromemoriaPredefinitoMinuti = 5;
  VelAgendaMail::Messaggio msg{"  Preventivo  ", "Anna <anna@x>", L(2024, 5, 9, 16, 20)};
  // The date of the message goes into the description only; the start is worked out from the last
  // argument, a Friday.
  const auto e = VelAgendaMail::Evento(b.cal, b.id, msg, false, L(2024, 5, 10, 12));
  EXPECT_EQ(e.Inizio, L(2024, 5, 13, 9));
  EXPECT_EQ(e.Fine, L(2024, 5, 13, 9, 30));
  // The subject is trimmed for the title but stays as it came in the description.
  EXPECT_EQ(e.Titolo, "Rispondere: Preventivo");
  EXPECT_EQ(e.Avvisi, (std::vector<VelAvviso>{{5, false}}));
  // Nothing has been saved yet, so the model has no uid.
  EXPECT_FALSE(e.Uid);
  EXPECT_TRUE(e.Descrizione.starts_with("Da: Anna <anna@x>\nData: "));
  EXPECT_NE(e.Descrizione.find("16:20"), std::string::npos);
  EXPECT_TRUE(e.Descrizione.ends_with("\nOggetto:   Preventivo  "));
  msg.Oggetto = "  ";
  msg.Data.reset();
  // A blank subject is replaced by the sender in the title, and the true asks for the other verb.
  EXPECT_EQ(VelAgendaMail::Titolo(msg, true), "Rivedere: Anna <anna@x>");
  // Without a date its line is left out altogether.
  EXPECT_EQ(VelAgendaMail::Descrizione(msg), "Da: Anna <anna@x>\nOggetto:   ");

  std::vector<VelCalendarioVista> v(3);
  // One calendar is hidden but writable, one visible but read-only, and one both visible and
  // writable.
  for (auto [i, id, visibile, sola] : {std::tuple{0, "a", false, false}, {1, "b", true, true}, {2, "c", true, false}}) {
    v[size_t(i)].Id = id;
    v[size_t(i)].Visibile = visibile;
    v[size_t(i)].SoloLettura = sola;
  }
  EXPECT_EQ(VelAgendaMail::CalendarioPredefinito(v), "c");
  v.pop_back();
  // With "c" removed the hidden "a" is chosen over the visible "b": being writable matters more
  // than being visible.
  EXPECT_EQ(VelAgendaMail::CalendarioPredefinito(v), "a");
  EXPECT_FALSE(VelAgendaMail::CalendarioPredefinito({}));
}

}  // namespace
