// Labels on a real archive: what the records hold, what waits in the queue for the server, and the
// undo text.
#include <gtest/gtest.h>

#include "engine/tests/Banco.h"
#include "protocols/imap/sync/OImapSync.h"

using namespace vel;
using vel::prova::BancoPosta;
using T = OMailTipoAzione;

namespace {

// Used directly as the root of the folder paths, so the expected actions can be written as this
// address followed by /INBOX.
constexpr const char* kR = "io@prova.test";

class Etichette : public ::testing::Test {
 public:
  // The folders are made here because one test moves mail to Archivio. Creating folders and
  // storing mail raise no change event: the first labelling in the tests finds eventi at exactly
  // 1.
  void SetUp() override {
    p = &b.Apri();
    iscrizione = p->PostaCambiata.Iscrivi([this] { ++eventi; });
    for (const char* c : {"INBOX", "Archivio"}) p->Archivio().Cartella(kR, {c});
  }
  // A uid of 0 stands for a message the server does not know, for which no action is queued. The
  // counter is static, so the messages differ from each other across tests as well.
  int32_t Mail(uint32_t uid, std::vector<std::string> etichette = {}, const std::string& radice = kR) {
    static int n = 0;
    std::string m = "From: a@prova.test\r\nSubject: e" + std::to_string(++n) + "\r\n\r\ntesto\r\n";
    return p->Archivio().Salva(radice, {"INBOX"}, m, uid, OMailFlags::Nessuno, false, etichette).Id;
  }
  std::vector<std::string> Di(int32_t id) { return p->Archivio().Tabella().Trova(id)->Etichette; }
  std::vector<OMailAzione> Coda() { return p->Archivio().Azioni().Tutte(); }
  static OMailAzione Az(T t, uint32_t uid, int32_t id, const std::string& e) {
    return {t, std::string(kR) + "/INBOX", uid, OMailFlags::Nessuno, e, id};
  }

  BancoPosta b;
  VelPosta* p = nullptr;
  int eventi = 0;
  // Declared last and so destroyed first, while the engine and the counter that its callback
  // increments still exist.
  VelIscrizione iscrizione;
};

}  // namespace

TEST_F(Etichette, MettereTogliereInvertireConCodaEAnnulla) {
  int32_t a = Mail(5, {"viaggi"}), locale = Mail(0);
  // Id 999 does not exist. It is skipped without failing the others, and the undo text counts the
  // 2 messages really changed.
  p->EtichettePosta().Etichetta({a, locale, 999}, "$label1", true, "Importante");
  EXPECT_EQ(Di(a), (std::vector<std::string>{"viaggi", "$label1"}));
  EXPECT_EQ(Di(locale), (std::vector<std::string>{"$label1"}));
  // Only the message the server knows queues an action.
  EXPECT_EQ(Coda(), (std::vector<OMailAzione>{Az(T::AggiungiEtichetta, 5, a, "$label1")}));
  EXPECT_EQ(p->Operazioni().DaAnnullare(), "Etichetta «Importante» messa a 2 mail");
  EXPECT_EQ(eventi, 1);

  // Already there, in another case: nothing changes, no undo, no event.
  p->EtichettePosta().Etichetta({a}, "$LABEL1", true, "Importante");
  EXPECT_EQ(Di(a).size(), 2u);
  EXPECT_EQ(eventi, 1);

  // Toggle on a selection where one lacks it puts it on all; then every one has it: it comes off.
  int32_t c = Mail(7);
  // The toggle decides for the whole selection and not message by message: a has the label and c
  // lacks it, so both end up with it. Flipping each one separately would have taken it off a.
  p->EtichettePosta().InvertiEtichetta({a, c}, "$label1", "Importante");
  EXPECT_EQ(Di(c), (std::vector<std::string>{"$label1"}));
  p->EtichettePosta().InvertiEtichetta({a, c}, "$Label1", "Importante");
  EXPECT_EQ(Di(a), (std::vector<std::string>{"viaggi"}));
  EXPECT_EQ(Di(c), std::vector<std::string>{});
  EXPECT_EQ(p->Operazioni().DaAnnullare(), "Etichetta «Importante» tolta da 2 mail");
  // The call wrote $Label1, but the queued removal carries $label1, the spelling stored on the
  // message.
  EXPECT_EQ(Coda().back(), Az(T::TogliEtichetta, 7, c, "$label1"));

  // Undo brings both labels back and tells the server.
  p->Operazioni().AnnullaAsync({});
  EXPECT_EQ(Di(a), (std::vector<std::string>{"viaggi", "$label1"}));
  EXPECT_EQ(Coda().back(), Az(T::AggiungiEtichetta, 7, c, "$label1"));

  p->EtichettePosta().TogliEtichette({a});
  EXPECT_EQ(Di(a), std::vector<std::string>{});
  EXPECT_EQ(p->Operazioni().DaAnnullare(), "Etichette tolte da una mail");
}

TEST_F(Etichette, IlNomeNelTestoDiAnnullaRestaComE) {
  // Braces and bars mean something to text templates. A label name must come through as plain text
  // and not be taken for a placeholder.
  for (const char* nome : {"{x}", "a}b", "{0}", "a|b", "{1}"}) {
    int32_t id = Mail(0);
    p->EtichettePosta().Etichetta({id}, "k", true, nome);
    EXPECT_EQ(p->Operazioni().DaAnnullare(), std::string("Etichetta «") + nome + "» messa a una mail");
  }
}

TEST_F(Etichette, OvunqueESenzaDefinizione) {
  int32_t a = Mail(1, {"Viaggi", "$label2"}), b2 = Mail(2, {"viaggi"}), c = Mail(0, {"zeta", "Alfa"});
  // Viaggi and viaggi count as one label and are reported once. $label2 is left out because the
  // predefined list defines it.
  EXPECT_EQ(p->EtichettePosta().EtichetteSenzaDefinizione(VelEtichette::Predefinite()),
            (std::vector<std::string>{"Alfa", "Viaggi", "zeta"}));
  // The result is the number of messages changed. Each queued action repeats the spelling its own
  // message had, Viaggi for one and viaggi for the other.
  EXPECT_EQ(p->EtichettePosta().TogliEtichettaOvunque("VIAGGI"), 2);
  EXPECT_EQ(Di(a), (std::vector<std::string>{"$label2"}));
  EXPECT_EQ(Di(b2), std::vector<std::string>{});
  EXPECT_EQ(Di(c).size(), 2u);
  EXPECT_EQ(Coda(),
            (std::vector<OMailAzione>{Az(T::TogliEtichetta, 1, a, "Viaggi"), Az(T::TogliEtichetta, 2, b2, "viaggi")}));
  // Removing a label everywhere leaves nothing to undo, unlike the removals from a selection.
  EXPECT_EQ(p->Operazioni().DaAnnullare(), std::nullopt);
  EXPECT_EQ(p->EtichettePosta().TogliEtichettaOvunque("viaggi"), 0);
}

TEST_F(Etichette, DuranteUnoSpostamentoInCodaAspettanoIlNuovoUid) {
  int32_t a = Mail(5);
  // The move is still queued, so the message has no uid in the new folder yet. The label action is
  // therefore addressed to Archivio with uid 0 and finds its message by id; keeping uid 5 would
  // point at a number from the old folder.
  p->Operazioni().SpostaSenzaRicordare({a}, std::string(kR) + "/Archivio");
  p->EtichettePosta().Etichetta({a}, "urgente", true, "Urgente");
  auto coda = Coda();
  ASSERT_EQ(coda.size(), 2u);
  EXPECT_EQ(coda[1], (OMailAzione{T::AggiungiEtichetta, std::string(kR) + "/Archivio", 0, OMailFlags::Nessuno,
                                  std::string("urgente"), a}));
}

TEST_F(Etichette, LaSyncTraduceConLeDefinizioniCorrenti) {
  std::vector<VelEtichetta> d = VelEtichette::Predefinite();
  d.push_back(VelEtichetta{"inviate", std::string("Sent"), "#000000"});
  prova::Preferisci(*p, [&d](VelPreferenzePosta& v) { v.Etichette = d; });
  OImapClient client;
  OImapSync sync(client, p->Archivio(), kR);
  // The translation is connected once and consults the preferences when it is used. After the
  // definition is removed below, the same sync returns Velmaris/Sent unchanged because no label
  // claims it any more.
  p->EtichettePosta().EtichetteGmail(sync);
  EXPECT_EQ(sync.AGmail("inviate"), "Velmaris/Sent");
  EXPECT_EQ(sync.DaGmail("Velmaris/Sent"), "inviate");
  // A later list is seen by the same synchroniser.
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.Etichette = VelEtichette::Predefinite(); });
  EXPECT_EQ(sync.DaGmail("Velmaris/Sent"), "Velmaris/Sent");
}
