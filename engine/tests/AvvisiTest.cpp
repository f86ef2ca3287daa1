// Sender warnings and the forgotten attachment on a real archive: who counts as known, when the
// checks run at all, and the texts they give.
#include <gtest/gtest.h>

#include <functional>

#include "core/OTranslate.h"
#include "engine/tests/Banco.h"
#include "protocols/imap/sync/OImapSync.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

// Checks the cautions given around a message: warnings about a doubtful sender, and the reminder
// for an attachment that was announced but not added. Mail stored in a folder marked as Sent
// decides which addresses count as known, and two messages to the same address are enough where
// one is not. That knowledge feeds the warnings, asked for directly on a parsed message or
// obtained by reading a stored one. The tests also change preferences, interface language and Sent
// mail between calls, to show when a result has to be worked out anew.
constexpr const char* kR = "io@prova.test";

class Avvisi : public ::testing::Test {
 public:
  void SetUp() override {
    p = &b.ApriConAccount(kR);
    p->Archivio().Cartella(kR, {"Inviata"});
    OImapSync::Stato s;
    s.Nome = "Inviata";
    // This mark makes the folder count as Sent, which is what lets the mail stored in it teach the
    // engine its known recipients.
    s.Uso = "\\Sent";
    OImapSync::ScriviStato(p->Archivio().PercorsoAssoluto(std::string(kR) + "/Inviata") + "/.omailimap", s);
  }
  // The folder can be changed so that the same message to the same recipient can also land outside
  // Sent, where it must not count.
  OMailRecord Inviata(const std::string& a, const std::string& cartella = "Inviata") {
    std::string m = "From: io@prova.test\r\nTo: " + a + "\r\nSubject: s\r\n\r\nx\r\n";
    return p->Archivio().Salva(kR, {cartella}, m, 0, OMailFlags::Letto, false, {});
  }
  // The extra text goes straight between two headers, so it has to be made of whole header lines,
  // each ending in CRLF.
  static OMailMessage Da(const std::string& da, const std::string& altro = "") {
    return OMailMessage::Analizza("From: " + da + "\r\n" + altro + "Subject: x\r\n\r\nx\r\n");
  }

  BancoPosta b;
  VelPosta* p = nullptr;
};

}  // namespace

TEST_F(Avvisi, MittentiNotiETesti) {
  Inviata("Mario Rossi <mario@banca.example>");
  // The second message brings Mario to the threshold of two. It carries no name, so the name used
  // in the warning below comes from the first.
  Inviata("mario@banca.example");
  Inviata("Luigi Bianchi <luigi@altro.example>");  // written to once: not known
  auto noti = p->Cautele().Noti();
  // The lookup ignores case: the stored address is all lower case.
  EXPECT_TRUE(noti->ConosceIndirizzo("MARIO@banca.example"));
  EXPECT_FALSE(noti->ConosceIndirizzo("luigi@altro.example"));

  EXPECT_EQ(p->Cautele().AvvisiMittente(Da("Mario Rossi <mario.rossi@posta.example>")),
            std::vector<std::string>{
                "Il nome è quello di un tuo contatto, che però di solito scrive da mario@banca.example."});
  EXPECT_EQ(
      p->Cautele().AvvisiMittente(Da("\"servizi@banca.example\" <x@truffa.example>")),
      std::vector<std::string>{
          "Il nome del mittente mostra l'indirizzo servizi@banca.example, ma la mail viene da x@truffa.example."});
  EXPECT_EQ(p->Cautele().AvvisiMittente(Da("a@banca.example", "Authentication-Results: mx.example; dmarc=fail\r\n")),
            std::vector<std::string>{"Il server che ha ricevuto la mail non ha potuto verificare il mittente "
                                     "(dmarc=fail): potrebbe non venire davvero da banca.example."});
  EXPECT_TRUE(p->Cautele().AvvisiMittente(Da("mario@banca.example")).empty());

  // One's own address in any case, a message without sender, or the setting off: no check at all.
  const OMailMessage proprio = Da("\"altro@x.example\" <IO@Prova.Test>");
  // The display name shows a different address, which earns a warning for the other sender above;
  // the result is empty only because the sender is the account itself.
  EXPECT_TRUE(p->Cautele().AvvisiMittente(proprio).empty());
  EXPECT_TRUE(p->Cautele().AvvisiMittente(OMailMessage::Analizza("Subject: x\r\n\r\nx")).empty());
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.AvvisaMittentiSospetti = false; });
  // The same message that gave a warning earlier, so the preference alone explains the empty
  // result.
  EXPECT_TRUE(p->Cautele().AvvisiMittente(Da("\"servizi@banca.example\" <x@truffa.example>")).empty());
}

// The warning reads as a sentence in the other interface languages too.
TEST_F(Avvisi, NomeDiUnContattoInInglese) {
  Inviata("Mario Rossi <mario@banca.example>");
  Inviata("mario@banca.example");
  VelLingua::Imposta("en");
  const auto avvisi = p->Cautele().AvvisiMittente(Da("Mario Rossi <mario.rossi@posta.example>"));
  // The language is set through a static call and is not tied to this engine, so Italian is
  // restored for the tests that expect Italian texts.
  VelLingua::Imposta("it");
  EXPECT_EQ(avvisi, std::vector<std::string>{
                        "The name is that of one of your contacts, who usually writes from mario@banca.example."});
}

TEST_F(Avvisi, MittentiNotiRifattiSoloQuandoCambianoGliInviati) {
  const OMailRecord primo = Inviata("mario@banca.example");
  const OMailRecord secondo = Inviata("mario@banca.example");
  const OMailRecord luigi = Inviata("luigi@altro.example");
  const std::string inbox = p->Archivio().Cartella(kR, {"INBOX"});
  const OMailRecord arrivata = Inviata("io@prova.test", "INBOX");
  struct Caso {
    const char* cosa;
    std::function<void()> cambia;
    bool stessi;  // the same object: nothing rebuilt
    // Expected after the change. The cases share one archive and build on each other, so their
    // order matters: Luigi goes from 1 sent message to 2 and becomes known, Mario drops from 2 to
    // 1 and is forgotten, then Luigi returns to 1.
    bool luigiNoto, marioNoto;
  };
  // The changes are stored as functions so that they run one at a time in the loop, with a check
  // after each.
  const Caso casi[] = {
      {"read mark in Sent", [&] { p->Archivio().ImpostaFlag(primo.Id, OMailFlags::Nessuno); }, true, false, true},
      {"read mark in the inbox", [&] { p->Archivio().ImpostaFlag(arrivata.Id, OMailFlags::Nessuno); }, true, false,
       true},
      {"flag in Sent", [&] { p->Archivio().ImpostaFlag(luigi.Id, OMailFlags::Contrassegnato); }, true, false, true},
      {"new mail in the inbox", [&] { Inviata("luigi@altro.example", "INBOX"); }, true, false, true},
      {"sent again to a recipient", [&] { Inviata("Luigi Bianchi <luigi@altro.example>"); }, false, true, true},
      {"a Sent mail removed", [&] { p->Archivio().RimuoviMail(secondo.Id); }, false, true, false},
      {"a Sent mail moved out", [&] { p->Archivio().Sposta(luigi.Id, inbox, 0); }, false, false, false},
  };
  auto prima = p->Cautele().Noti();
  for (const auto& c : casi) {
    SCOPED_TRACE(c.cosa);
    c.cambia();
    auto dopo = p->Cautele().Noti();
    // Compares object identity, not content. The previous set is still held by prima, so a rebuilt
    // one cannot sit at the same address and pass for it.
    EXPECT_EQ(dopo.get() == prima.get(), c.stessi);
    EXPECT_EQ(dopo->ConosceIndirizzo("luigi@altro.example"), c.luigiNoto);
    EXPECT_EQ(dopo->ConosceIndirizzo("mario@banca.example"), c.marioNoto);
    prima = dopo;
  }
}

// A message opened before its sender's look-alike became known, or while the setting was off, is
// judged again when it opens next; the look-alike text says where the domains differ.
TEST_F(Avvisi, AvvisiRifattiQuandoCambiaCioCheSiSa) {
  const int32_t id = p->Archivio()
                         .Salva(kR, {"INBOX"}, "From: Chiara <ctanaka@fIow.example>\r\nSubject: x\r\n\r\nx\r\n", 0,
                                OMailFlags::Nessuno, false, {})
                         .Id;
  const std::vector<std::string> avviso{
      "Il dominio fIow.example somiglia molto a flow.example, che conosci: I (i maiuscola) al posto di l (L "
      "minuscola). Controlla bene prima di rispondere, aprire link o allegati."};
  // Nothing has been sent to flow.example yet, so there is nothing to resemble. This read also
  // sets up an earlier empty result that the next one must not repeat.
  EXPECT_TRUE(p->Letture().Leggi(id).AvvisiMittente.empty());
  Inviata("ctanaka@flow.example");
  // One message would not make the address known; the second one does.
  Inviata("ctanaka@flow.example");
  EXPECT_EQ(p->Letture().Leggi(id).AvvisiMittente, avviso) << "the sender became known";
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.AvvisaMittentiSospetti = false; });
  EXPECT_TRUE(p->Letture().Leggi(id).AvvisiMittente.empty()) << "the setting turned off";
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.AvvisaMittentiSospetti = true; });
  EXPECT_EQ(p->Letture().Leggi(id).AvvisiMittente, avviso) << "and on again";
}

TEST_F(Avvisi, AllegatoDimenticato) {
  VelBozza b;
  b.Testo = "Ciao, ti mando in allegato il contratto.";
  // The words "in allegato" in the body, with nothing attached, bring up the reminder.
  EXPECT_TRUE(p->Cautele().AllegatoDimenticato(b).has_value());
  VelBozza conFile = b;
  // Listing a path is enough to silence the reminder; the test does not create the file.
  conFile.FileAllegati = std::vector<std::string>{"/tmp/c.pdf"};
  EXPECT_EQ(p->Cautele().AllegatoDimenticato(conFile), std::nullopt);
  VelBozza daMessaggio = b;
  // An attachment carried over from another message counts as well, even as a default-constructed
  // entry.
  daMessaggio.AllegatiDaMessaggio = std::vector<VelAllegatoDaMessaggio>{VelAllegatoDaMessaggio{}};
  EXPECT_EQ(p->Cautele().AllegatoDimenticato(daMessaggio), std::nullopt);
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.ControllaAllegati = false; });
  EXPECT_EQ(p->Cautele().AllegatoDimenticato(b), std::nullopt);
}
