// Message operations and their undo on a real archive: what the archive holds afterwards and
// what waits in its queue for the server.
#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>

#include "core/OAnnullamento.h"
#include "engine/tests/Banco.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "protocols/imap/sync/OImapSync.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;
using T = OMailTipoAzione;

namespace {

constexpr const char* kR = "io@prova.test";

// An account with four folders and the IMAP state of each, but no server: the tests play its part
// by emptying the queue with Completate or setting uids by hand.
class Operazioni : public ::testing::Test {
 public:
  void SetUp() override {
    p = &b.Apri();
    // The handle is the last member, so it is destroyed first, before the counter its callback
    // changes.
    iscrizione = p->PostaCambiata.Iscrivi([this] { ++eventi; });
    for (const char* c : {"INBOX", "Archivio", "Cestino", "Lavoro"}) Cartella(c, 1000);
    // Must come after the loop: Cartella writes a state without a use, which would wipe the mark
    // that makes this folder the Trash.
    Stato("Cestino", "\\Trash", 1000);
  }
  // Creates the folder if needed and resets its saved state, so calling it again also restores the
  // validity. Returns the folder's path in the archive.
  std::string Cartella(const std::string& nome, uint32_t validita) {
    std::string k = p->Archivio().Cartella(kR, {nome});
    Stato(nome, std::nullopt, validita);
    return k;
  }
  void Stato(const std::string& nome, std::optional<std::string> uso, uint32_t validita) {
    OImapSync::Stato s;
    s.Nome = nome;
    s.Uso = std::move(uso);
    s.Validita = validita;
    OImapSync::ScriviStato(p->Archivio().PercorsoAssoluto(std::string(kR) + "/" + nome) + "/.omailimap", s);
  }
  // Uid 0 means the server has no known copy. The counter gives each message its own subject and
  // Message-ID, so no two are alike.
  int32_t Mail(const std::string& cartella, uint32_t uid, OMailFlags f = OMailFlags::Nessuno,
               const std::string& radice = kR) {
    static int n = 0;
    ++n;
    std::string m = "From: a@prova.test\r\nSubject: m" + std::to_string(n) + "\r\nMessage-ID: <" + std::to_string(n) +
                    "@prova.test>\r\n\r\ntesto\r\n";
    return p->Archivio().Salva(radice, {cartella}, m, uid, f, false, {}).Id;
  }
  // The result of Trova is dereferenced unchecked, so the id must still be in the archive.
  OMailRecord Rec(int32_t id) { return *p->Archivio().Tabella().Trova(id); }
  std::vector<OMailAzione> Coda() { return p->Archivio().Azioni().Tutte(); }
  static std::string K(const std::string& c) { return std::string(kR) + "/" + c; }
  // Builds an expected queue entry from short folder names; both source and destination get the
  // account in front.
  static OMailAzione Az(T t, const std::string& c, uint32_t uid, int32_t id, OMailFlags f = OMailFlags::Nessuno,
                        std::optional<std::string> dest = std::nullopt) {
    return {t, K(c), uid, f, dest ? std::optional<std::string>(K(*dest)) : std::nullopt, id};
  }

  BancoPosta b;
  VelPosta* p = nullptr;
  int eventi = 0;
  VelIscrizione iscrizione;
};

}  // namespace

TEST_F(Operazioni, FlagSoloSuCiòCheCambiaEAnnullaSoloLettoEContrassegno) {
  int32_t a = Mail("INBOX", 5), locale = Mail("INBOX", 0), letto = Mail("INBOX", 6, OMailFlags::Letto);
  // Four ids, four cases: on the server, only local, already read, and 999, which does not exist.
  p->Operazioni().CambiaFlag({a, locale, letto, 999}, OMailFlags::Letto, true,
                             "Mail segnata come letta|{0} mail segnate come lette");
  // Only the first needs telling the server. The local message changes too, but has no uid to send
  // a change for.
  EXPECT_EQ(Coda(), (std::vector<OMailAzione>{Az(T::AggiungiFlag, "INBOX", 5, a, OMailFlags::Letto)}));
  // The count is of messages really changed, a and locale, not of the four ids passed.
  EXPECT_EQ(p->Operazioni().DaAnnullare(), "2 mail segnate come lette");
  EXPECT_EQ(eventi, 1);

  // Nothing to change: no action, no event, the earlier record stays.
  p->Operazioni().CambiaFlag({a, letto}, OMailFlags::Letto, true, "altro");
  EXPECT_EQ(Coda().size(), 1u);
  EXPECT_EQ(eventi, 1);
  EXPECT_EQ(p->Operazioni().DaAnnullare(), "2 mail segnate come lette");

  // Flagged and answered meanwhile: undo brings read and flagged back, the answered bit stays.
  p->Archivio().ImpostaFlag(a, OMailFlags::Letto | OMailFlags::Contrassegnato | OMailFlags::Risposto);
  // Empties the queue as if the server had received the change, so undo must queue the opposite
  // instead of just dropping it.
  p->Archivio().Azioni().Completate(Coda());
  EXPECT_EQ(p->Operazioni().AnnullaAsync({}), "2 mail segnate come lette");
  // Undo restores read and flagged as they were before the operation. Answered is outside its
  // reach and survives.
  EXPECT_EQ(Rec(a).Flag, OMailFlags::Risposto);
  EXPECT_EQ(Rec(locale).Flag, OMailFlags::Nessuno);
  EXPECT_EQ(Rec(letto).Flag, OMailFlags::Letto);
  // One queue entry for each flag removed, not a single one with both bits.
  EXPECT_EQ(Coda(), (std::vector<OMailAzione>{Az(T::TogliFlag, "INBOX", 5, a, OMailFlags::Letto),
                                              Az(T::TogliFlag, "INBOX", 5, a, OMailFlags::Contrassegnato)}));
  EXPECT_EQ(p->Operazioni().AnnullaAsync({}), std::nullopt) << "one level only";
  // One event for the change and one for the undo. Neither the direct ImpostaFlag nor the empty
  // second undo adds any.
  EXPECT_EQ(eventi, 2);
}

TEST_F(Operazioni, SegnaCartellaLettaSoloQuellaCartella) {
  p->Archivio().Cartella(kR, {"INBOX", "Sotto"});
  int32_t a = Mail("INBOX", 1), c = Mail("INBOX", 2);
  int32_t sotto =
      p->Archivio().Salva(kR, {"INBOX", "Sotto"}, "Subject: s\r\n\r\nx", 3, OMailFlags::Nessuno, false, {}).Id;
  Mail("INBOX", 4, OMailFlags::Letto);
  // Returns how many messages changed: the one already read and the one in the subfolder are not
  // counted.
  EXPECT_EQ(p->Operazioni().SegnaCartellaLetta(K("INBOX")), 2);
  EXPECT_TRUE(Ha(Rec(a).Flag, OMailFlags::Letto) && Ha(Rec(c).Flag, OMailFlags::Letto));
  EXPECT_FALSE(Ha(Rec(sotto).Flag, OMailFlags::Letto));
  EXPECT_EQ(p->Operazioni().SegnaCartellaLetta(K("INBOX")), 0);
  // A path that climbs out of the account is an error, not an empty folder with 0 changes.
  EXPECT_THROW(p->Operazioni().SegnaCartellaLetta(K("../../etc")), OArchivioException);
}

TEST_F(Operazioni, SpostaSoloVersoCartelleEsistentiDelloStessoAccount) {
  int32_t a = Mail("INBOX", 7);
  p->Archivio().Cartella("altro@prova.test", {"INBOX"});
  struct Caso {
    std::string destinazione;
    // Two kinds of refusal: an existing folder of another account, or the one the message is
    // already in, moves nothing and returns 0. A missing or malformed path throws.
    bool errore;
  } casi[] = {{"altro@prova.test/INBOX", false},
              {K("Manca"), true},
              {K("../Archivio"), true},
              {"/tmp", true},
              {K("INBOX"), false},
              {std::string(kR) + "/.omail", true},
              {K("Archivio\\..\\..\\x"), true}};
  for (const auto& c : casi) {
    if (c.errore) EXPECT_THROW(p->Operazioni().Sposta({a}, c.destinazione), OArchivioException) << c.destinazione;
    else EXPECT_EQ(p->Operazioni().Sposta({a}, c.destinazione), 0) << c.destinazione;
  }
  // Refused moves must leave no trace: same folder, empty queue, no event, and no "Manca" folder
  // created on the way.
  EXPECT_EQ(Rec(a).Cartella, K("INBOX"));
  EXPECT_TRUE(Coda().empty());
  EXPECT_EQ(eventi, 0);
  EXPECT_FALSE(fs::exists(p->Archivio().PercorsoAssoluto(kR) + "/Manca"));
}

TEST_F(Operazioni, AnnullaSpostamenti) {
  // Each case: a move of one message from INBOX to Archivio, what happens before the undo, and
  // where the message, its uid and the queue end.
  struct Caso {
    const char* nome;
    uint32_t uid;
    // Runs between the move and its undo, and stands for what the server or the disk did
    // meanwhile.
    std::function<void(Operazioni&, int32_t)> intanto;
    std::string cartella;
    uint32_t uidDopo;
    // The entries are written with id 0, since the real id is known only once the message is
    // saved; the loop fills it in.
    std::vector<OMailAzione> coda;
    bool soloLocale;
  };
  const std::vector<Caso> casi = {
      {"non ancora sul server", 7, [](Operazioni&, int32_t) {}, "INBOX", 7, {}, false},
      {"già sul server",
       7,
       [](Operazioni& o, int32_t id) {
         // The move reached the server, which gave the copy in Archivio uid 99. Undo can therefore
         // queue a move back from there, and the uid in INBOX is unknown until that is done.
         o.p->Archivio().Azioni().Completate(o.Coda());
         o.p->Archivio().ImpostaUid(id, 99);
       },
       "INBOX",
       0,
       {Az(T::Sposta, "Archivio", 99, 0, OMailFlags::Nessuno, "INBOX")},
       false},
      {"spostata dal server senza uid noto",
       7,
       [](Operazioni& o, int32_t) { o.p->Archivio().Azioni().Completate(o.Coda()); },
       "INBOX",
       0,
       {},
       true},
      {"solo locale", 0, [](Operazioni&, int32_t) {}, "INBOX", 0, {}, true},
      {"cartella ricostruita dal server",
       7,
       [](Operazioni& o, int32_t) { o.Stato("INBOX", std::nullopt, 2000); },
       "INBOX",
       0,
       {},
       false},
      {"cartella di partenza sparita",
       7,
       [](Operazioni& o, int32_t) { fs::remove_all(o.p->Archivio().PercorsoAssoluto(K("INBOX"))); },
       "Archivio",
       0,
       {Az(T::Sposta, "INBOX", 7, 0, OMailFlags::Nessuno, "Archivio")},
       false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // Clears what the previous row left in the queue, so that each row compares only its own
    // entries.
    p->Archivio().Azioni().Completate(Coda());
    // Restores INBOX and its validity 1000 for every row, because some rows change the validity or
    // delete the folder.
    Cartella("INBOX", 1000);
    int32_t id = Mail("INBOX", c.uid);
    ASSERT_EQ(p->Operazioni().Sposta({id}, K("Archivio")), 1);
    // A uid belongs to one folder, so the old 7 means nothing in Archivio and the record goes to
    // 0.
    EXPECT_EQ(Rec(id).Uid, 0u);
    c.intanto(*this, id);
    EXPECT_EQ(p->Operazioni().AnnullaAsync({}), "Mail spostata");
    EXPECT_EQ(Rec(id).Cartella, K(c.cartella));
    // Uid 7 returns only while it still names the message: the move was never sent and the
    // validity is still 1000. With validity 2000 the server has renumbered the folder, so the uid
    // stays 0.
    EXPECT_EQ(Rec(id).Uid, c.uidDopo);
    auto attese = c.coda;
    for (auto& a : attese) a.Id = id;
    EXPECT_EQ(Coda(), attese);
  }
  auto righe = b.Righe();
  int soloLocale = 0, sparita = 0;
  for (const auto& r : righe) {
    soloLocale += r.find("senza UID nella cartella di arrivo, rimessa solo in locale") != std::string::npos;
    sparita += r.find("la cartella di partenza non c'è più") != std::string::npos;
  }
  // The two rows are the one moved by the server without a known uid and the one that was local
  // from the start.
  EXPECT_EQ(soloLocale, 2);
  EXPECT_EQ(sparita, 1);
}

TEST_F(Operazioni, UnaSecondaMossaRiscriveQuellaInCoda) {
  int32_t id = Mail("INBOX", 7);
  p->Operazioni().Sposta({id}, K("Archivio"));
  p->Operazioni().CambiaFlag({id}, OMailFlags::Contrassegnato, true, std::nullopt);
  // The flag entry carries uid 0 and the new folder, because the message has no uid there yet.
  EXPECT_EQ(Coda().back(), Az(T::AggiungiFlag, "Archivio", 0, id, OMailFlags::Contrassegnato))
      << "held by the push until the move brings the uid";
  p->Operazioni().Sposta({id}, K("Lavoro"));
  // Still one move, from where the server has the message straight to Lavoro. The waiting flag
  // entry follows to the new folder.
  EXPECT_EQ(Coda(), (std::vector<OMailAzione>{Az(T::Sposta, "INBOX", 7, id, OMailFlags::Nessuno, "Lavoro"),
                                              Az(T::AggiungiFlag, "Lavoro", 0, id, OMailFlags::Contrassegnato)}));
  // Undo of the second move: back into Archivio, still one move from INBOX.
  p->Operazioni().AnnullaAsync({});
  EXPECT_EQ(Rec(id).Cartella, K("Archivio"));
  EXPECT_EQ(Coda(), (std::vector<OMailAzione>{Az(T::Sposta, "INBOX", 7, id, OMailFlags::Nessuno, "Archivio"),
                                              Az(T::AggiungiFlag, "Archivio", 0, id, OMailFlags::Contrassegnato)}));
  // Back home: the move goes, the uid comes back, the flag is sent there.
  p->Operazioni().Sposta({id}, K("INBOX"));
  // The server never saw either move, so the queued one is dropped and the original uid is valid
  // again.
  EXPECT_EQ(Rec(id).Uid, 7u);
  EXPECT_EQ(Coda(), (std::vector<OMailAzione>{Az(T::AggiungiFlag, "INBOX", 7, id, OMailFlags::Contrassegnato)}));
}

TEST_F(Operazioni, EliminaNelCestinoOPerSempre) {
  int32_t fuori = Mail("INBOX", 3), dentro = Mail("Cestino", 4), altra = Mail("INBOX", 5);
  // Counts in advance what would be deleted for good: only the message already in the Trash. The
  // unknown 999 is ignored.
  EXPECT_EQ(p->Operazioni().Definitivi({fuori, dentro, altra, 999}), 1);
  // The return value counts permanent deletions, so moving two messages to the Trash gives 0.
  EXPECT_EQ(p->Operazioni().Elimina(std::vector<int32_t>{fuori, altra}), 0);
  EXPECT_EQ(p->Operazioni().DaAnnullare(), "2 mail nel Cestino");
  EXPECT_EQ(Rec(fuori).Cartella, K("Cestino"));

  // A mix: one goes for good, so nothing can be undone.
  p->Archivio().Azioni().Completate(Coda());
  int32_t nuova = Mail("INBOX", 6);
  EXPECT_EQ(p->Operazioni().Elimina(std::vector<int32_t>{nuova, dentro}), 1);
  EXPECT_FALSE(p->Archivio().Tabella().Trova(dentro));
  // Even the older "2 mail nel Cestino" record is gone, so a later undo cannot bring back
  // something from before the deletion.
  EXPECT_EQ(p->Operazioni().DaAnnullare(), std::nullopt);
  EXPECT_EQ(Coda(), (std::vector<OMailAzione>{Az(T::Sposta, "INBOX", 6, nuova, OMailFlags::Nessuno, "Cestino"),
                                              Az(T::Elimina, "Cestino", 4, dentro)}));

  // Deleted for good while its move to the Trash is queued: the server copy is where the move
  // starts, and it is deleted there instead of coming back at the next cycle.
  EXPECT_EQ(p->Operazioni().Elimina(std::vector<int32_t>{nuova}), 1);
  // The queued move of uid 6 is replaced by a deletion in INBOX, the only place where the server
  // has that message.
  EXPECT_EQ(Coda(),
            (std::vector<OMailAzione>{Az(T::Elimina, "Cestino", 4, dentro), Az(T::Elimina, "INBOX", 6, nuova)}));

  // A local archive without Trash deletes at once and queues nothing.
  p->Archivio().Cartella("Locale", {"Posta"});
  int32_t locale = Mail("Posta", 0, OMailFlags::Nessuno, "Locale");
  EXPECT_EQ(p->Operazioni().Definitivi({locale}), 1);
  EXPECT_EQ(p->Operazioni().Elimina(std::vector<int32_t>{locale}), 1);
  // The same two entries as before: with uid 0 there is no server copy to delete.
  EXPECT_EQ(Coda().size(), 2u);
}

TEST(Ricorda, TestoSingolareOPlurale) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  p.Archivio().Cartella(kR, {"INBOX"});
  std::vector<int32_t> ids;
  for (int i = 0; i < 3; ++i)
    ids.push_back(p.Archivio().Salva(kR, {"INBOX"}, "Subject: x\r\n\r\n", 0, OMailFlags::Nessuno, false, {}).Id);
  // The text before "|" is for one message and the text after it for more. Only {0} is replaced,
  // with the count; {1} is left as it stands.
  struct Caso {
    std::string testo;
    size_t quante;
    std::string atteso;
  } casi[] = {{"Mail spostata|{0} mail spostate", 1, "Mail spostata"},
              {"Mail spostata|{0} mail spostate", 3, "3 mail spostate"},
              {"Etichetta «{1}» tolta|{0} da {1}", 2, "2 da {1}"},
              {"senza plurale {0}", 2, "senza plurale 2"}};
  for (const auto& c : casi) {
    // Fotografa copies the present state of the first messages, as many as the row asks for.
    // Ricorda later compares such a copy with the archive.
    auto prima = p.Operazioni().Fotografa(std::vector<int32_t>(ids.begin(), ids.begin() + long(c.quante)));
    for (auto& e : prima) e.Flag = OMailFlags::Letto;  // each differs from its record now
    p.Operazioni().Ricorda(c.testo, prima, false);
    EXPECT_EQ(p.Operazioni().DaAnnullare(), c.atteso);
  }
  // Nothing differs: the record stays as it was.
  p.Operazioni().Ricorda("altro", p.Operazioni().Fotografa(ids), false);
  // The copy equals the archive, so nothing was done that could be undone, and the text of the
  // last row is still there.
  EXPECT_EQ(p.Operazioni().DaAnnullare(), "senza plurale 2");
}

TEST_F(Operazioni, AnnullaAttendeIlMotoreEUnaRinunciaLoConsuma) {
  EXPECT_EQ(p->Operazioni().AnnullaAsync({}), std::nullopt);
  // An undo with nothing to undo raises no event.
  EXPECT_EQ(eventi, 0);
  int32_t id = Mail("INBOX", 1);
  p->Operazioni().Sposta({id}, K("Archivio"));
  // Holds the engine's lock as a running synchronisation would, so that the undo below has to
  // wait.
  ASSERT_TRUE(p->ProvaBloccoMotore());
  std::stop_source s;
  // The stop is requested before the call, so the wait ends at once and the test needs no second
  // thread.
  s.request_stop();
  EXPECT_THROW(p->Operazioni().AnnullaAsync(s.get_token()), OperazioneAnnullata);
  // With the lock free again, the empty result of the next call can only come from the record.
  p->RilasciaBloccoMotore();
  // Giving up the wait used up the record: the move is not undone later, and the message stays in
  // Archivio.
  EXPECT_EQ(p->Operazioni().AnnullaAsync({}), std::nullopt);
  EXPECT_EQ(Rec(id).Cartella, K("Archivio"));
}
