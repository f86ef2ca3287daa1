// Invitations in mail: the record the reader shows, answers mailed through the send path, and
// cancellations; REQUEST, REPLY, CANCEL and PUBLISH fixtures, and a broken one.
#include <gtest/gtest.h>

#include <filesystem>

#include "calendar/ical/OCalInvito.h"
#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

// Builds invitation mails as text, stores them and checks three things: the record read back, the
// answer placed in the outbox, and which account counts as the invited one. Ics writes the
// calendar, Mail wraps it in a message, Metti stores that and returns its id, and Di opens it and
// asks for its invitation. Answers start from the id, so the message must be in the archive first.
// Organiser and attendee lines are inserted whole, so each must end with its own line break or be
// empty.
std::string Ics(const std::string& metodo, const std::string& organizzatore, const std::string& partecipanti) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//prova//prova//IT\r\n" +
         (metodo.empty() ? std::string() : "METHOD:" + metodo + "\r\n") +
         "BEGIN:VEVENT\r\nUID:ev1@prova.test\r\nDTSTAMP:20240301T100000Z\r\nDTSTART:20240305T090000Z\r\n"
         "DTEND:20240305T103000Z\r\nSUMMARY:Riunione\r\nLOCATION:Sala A\r\n" +
         organizzatore + partecipanti + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

const std::string kOrg = "ORGANIZER;CN=Olga:mailto:olga@prova.test\r\n";
// The first attendee has a name and a status and the second has neither, so one fixture covers
// both the plain case and the fallbacks.
const std::string kPart =
    "ATTENDEE;CN=Io;PARTSTAT=NEEDS-ACTION:mailto:io@prova.test\r\nATTENDEE:mailto:bea@prova.test\r\n";

// The calendar part as a generic attachment whose name ends in ".ICS".
std::string Mail(const std::string& ics, const std::string& da = "Olga <olga@prova.test>") {
  return "From: " + da +
         "\r\nTo: io@prova.test\r\nSubject: Invito\r\nMessage-ID: <inv@prova.test>\r\n"
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"E\"\r\n\r\n"
         "--E\r\nContent-Type: text/plain\r\n\r\nvieni\r\n"
         "--E\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
         "filename=\"INVITO.ICS\"\r\n\r\n" +
         ics + "\r\n--E--\r\n";
}

struct Inviti : ::testing::Test {
  void SetUp() override {
    p = &b.Apri();
    io.Nome = "Io Stesso";
    // The sending server is this machine; the tests read the queued message and do not depend on a
    // delivery.
    io.ServerSmtp = "127.0.0.1";
    io.SicurezzaSmtp = OImapSicurezza::Nessuna;
    p->GestioneAccount().Salva(io, std::string("x"));
  }
  int32_t Metti(const std::string& m, const std::string& account = "io@prova.test") {
    return p->Archivio().Salva(account, {"INBOX"}, m, 0, OMailFlags::Nessuno, false, {}).Id;
  }
  // Opens the message first and then looks for its invitation; empty when there is none to show.
  std::optional<VelInvito> Di(int32_t id) { return p->Inviti().InvitoDi(id, p->Letture().Apri(id).first); }
  BancoPosta b;
  VelPosta* p = nullptr;
  VelAccount io = BancoPosta::Account("io@prova.test");
};

}  // namespace

TEST_F(Inviti, RecordDaOgniMetodo) {
  auto richiesta = Di(Metti(Mail(Ics("REQUEST", kOrg, kPart))));
  ASSERT_TRUE(richiesta);
  // The position counts attachments only, so the text part before the calendar does not shift it.
  EXPECT_EQ(richiesta->Allegato, 0);
  EXPECT_EQ(richiesta->Metodo, "REQUEST");
  EXPECT_EQ(richiesta->Uid, "ev1@prova.test");
  EXPECT_EQ(richiesta->Titolo, "Riunione");
  EXPECT_EQ(richiesta->Luogo, "Sala A");
  EXPECT_EQ(richiesta->Organizzatore, "Olga <olga@prova.test>");
  EXPECT_EQ(richiesta->MioIndirizzo, "io@prova.test");
  ASSERT_TRUE(richiesta->Inizio && richiesta->Fine);
  // The start is given in UTC, so comparing UTC milliseconds keeps the check independent of the
  // machine's time zone.
  EXPECT_EQ(richiesta->Inizio->Utc().UnixMs(), ODataOra::Da(2024, 3, 5, 9, 0)->UnixMs());
  // From 09:00 to 10:30, with the difference in ticks turned into minutes.
  EXPECT_EQ((richiesta->Fine->Ticks - richiesta->Inizio->Ticks) / kTicksPerMinuto, 90);
  // The request lists attendees with a status too, but these are not reported as answers.
  EXPECT_TRUE(richiesta->Risposte.empty());

  auto risposta = Di(Metti(Mail(Ics("REPLY", kOrg, kPart))));
  ASSERT_TRUE(risposta);
  // Each answer shows the name, or the address when there is no name, then the status, or "?" when
  // the line has no PARTSTAT.
  EXPECT_EQ(risposta->Risposte, (std::vector<std::string>{"Io: NEEDS-ACTION", "bea@prova.test: ?"}));

  EXPECT_EQ(Di(Metti(Mail(Ics("CANCEL", kOrg, kPart))))->Metodo, "CANCEL");
  EXPECT_FALSE(Di(Metti(Mail(Ics("PUBLISH", kOrg, kPart)))));
  EXPECT_FALSE(Di(Metti(Mail(Ics("", kOrg, kPart)))));  // no METHOD: a published event
  // This calendar breaks off without its END lines; the result is no record, not an exception.
  EXPECT_FALSE(Di(Metti(Mail("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:rotto"))));
  EXPECT_FALSE(Di(Metti("From: a@b.it\r\nSubject: niente\r\n\r\nx")));
}

// Without an organiser there is nobody to write to, so the answer only updates the calendar and
// the outbox stays empty, yet the outcome is Inviato. A message without an answerable invitation
// gives an error result, while an id that is not in the archive throws.
TEST_F(Inviti, RispostaSenzaOrganizzatoreSoloNelCalendario) {
  int32_t id = Metti(Mail(Ics("REQUEST", "", kPart)));
  auto r = p->Inviti().RispondiInvitoAsync(id, "ACCEPTED", {});
  EXPECT_EQ(r, VelRisultatoInvio(VelEsitoInvio::Inviato, "Evento aggiornato nel calendario."));
  EXPECT_EQ(p->Uscita().InUscita(), 0);
  EXPECT_EQ(p->Inviti().RispondiInvitoAsync(Metti(Mail(Ics("PUBLISH", kOrg, kPart))), "ACCEPTED", {}),
            VelRisultatoInvio(VelEsitoInvio::Errore, "Nessun invito in questo messaggio."));
  EXPECT_THROW(p->Inviti().RispondiInvitoAsync(9999, "ACCEPTED", {}), OMailNonInArchivio);
}

TEST_F(Inviti, RispostaProgrammataConLaReplyNelMessaggio) {
  // The delay keeps each answer in the outbox long enough to read its file and then withdraw it.
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.RitardoInvioSecondi = 10; });
  struct {
    std::string risposta, oggetto, partstat;
  } casi[] = {
      {"ACCEPTED", "Accettato: Riunione", "ACCEPTED"},
      {"TENTATIVE", "Forse: Riunione", "TENTATIVE"},
      {"DECLINED", "Rifiutato: Riunione", "DECLINED"},
      {"DELEGATED", "Rifiutato: Riunione", "DECLINED"},  // only the three answers a REPLY carries
  };
  int32_t id = Metti(Mail(Ics("REQUEST", kOrg, kPart)));
  for (const auto& c : casi) {
    auto r = p->Inviti().RispondiInvitoAsync(id, c.risposta, {});
    ASSERT_EQ(r.Esito, VelEsitoInvio::Programmato) << r;
    ASSERT_TRUE(r.Coda);
    // Coda is the name of the outbox entry, which is also its file name without ".eml".
    const std::string eml = test::LeggiFile(fs::path(p->Uscita().CartellaUscita()) / (*r.Coda + ".eml"));
    OMailMessage m = OMailMessage::Analizza(eml);
    EXPECT_EQ(m.Oggetto, c.oggetto);
    EXPECT_EQ(m.InRispostaA, "inv@prova.test");
    ASSERT_EQ(m.A.size(), 1u);
    EXPECT_EQ(m.A[0].Indirizzo, "olga@prova.test");
    std::optional<OCalInvito> reply;
    for (const auto& a : m.Allegati)
      if (a.Tipo == "text/calendar") reply = OCalInvito::Analizza(a.Dati);
    // The REPLY may travel as a calendar attachment or as the message's text, and either will do.
    if (!reply && m.Testo) reply = OCalInvito::Analizza(*m.Testo);
    ASSERT_TRUE(reply) << eml;
    EXPECT_EQ(reply->Metodo, "REPLY");
    // The answer carries only the person answering; bea, also invited, is left out.
    ASSERT_EQ(reply->Evento().Partecipanti.size(), 1u);
    EXPECT_EQ(reply->Evento().Partecipanti[0].Email, "io@prova.test");
    EXPECT_EQ(reply->Evento().Partecipanti[0].Partecipazione, c.partstat);
    EXPECT_TRUE(p->Uscita().Ritira(*r.Coda));  // withdrawn like any delayed message
  }
}

TEST_F(Inviti, AccountDelDestinatarioFuoriDalleCartelle) {
  VelAccount altro = BancoPosta::Account("altro@prova.test");
  p->GestioneAccount().Salva(altro, std::string("x"));
  std::string ics = Ics("REQUEST", kOrg, "ATTENDEE:mailto:altro@prova.test\r\n");
  // "Archivio locale" belongs to no account, so the attendee line decides. In the next check the
  // folder belongs to io, who wins although only altro is listed.
  EXPECT_EQ(Di(Metti(Mail(ics), "Archivio locale"))->MioIndirizzo, "altro@prova.test");
  EXPECT_EQ(Di(Metti(Mail(ics)))->MioIndirizzo, "io@prova.test");  // the folder's account first
}
