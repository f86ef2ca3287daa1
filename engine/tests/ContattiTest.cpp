// The contact list and the completion list on a real archive: merging rules, weights and order,
// what never enters the list, prefix matching, the cache and a damaged file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"
#include "protocols/imap/sync/OImapSync.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

constexpr const char* kR = "io@prova.test";

VelContattoRubrica C(std::string nome, std::vector<std::string> email, std::vector<std::string> telefoni = {},
                     bool raccolto = false, StringaN rubrica = std::nullopt, std::string origine = "") {
  VelContattoRubrica c;
  c.Nome = std::move(nome);
  c.Email = std::move(email);
  c.Telefoni = std::move(telefoni);
  c.Raccolto = raccolto;
  c.Rubrica = std::move(rubrica);
  c.Origine = std::move(origine);
  return c;
}

// "<prima>0@x.example" … (or "<prima>0" … when it has a blank: phones).
std::vector<std::string> Serie(const std::string& prima, int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(prima + std::to_string(i) + (prima.ends_with(' ') ? "" : "@x.example"));
  return v;
}

std::vector<std::string> Unite(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> Indirizzi(const std::vector<VelContatto>& v) {
  std::vector<std::string> out;
  for (const auto& c : v) out.push_back(c.Email);
  return out;
}

class Contatti : public ::testing::Test {
 public:
  void SetUp() override {
    b.opzioni.Tempo.Adesso = [this] { return adesso; };
    p = &b.ApriConAccount(kR);
    p->Archivio().Cartella(kR, {"Inviata"});
    OImapSync::Stato s;
    s.Nome = "Inviata";
    s.Uso = "\\Sent";
    OImapSync::ScriviStato(p->Archivio().PercorsoAssoluto(std::string(kR) + "/Inviata") + "/.omailimap", s);
  }
  void Mail(const std::vector<std::string>& livelli, const std::string& intestazioni, int giorno = 1) {
    std::string m =
        intestazioni + "Date: " + std::to_string(giorno) + " Mar 2030 10:00:00 +0000\r\nSubject: s\r\n\r\nx\r\n";
    p->Archivio().Salva(kR, livelli, m, 0, OMailFlags::Letto, false, {});
  }
  void Ricevuta(const std::string& da, int giorno = 1) { Mail({"INBOX"}, "From: " + da + "\r\n", giorno); }
  void Inviata(const std::string& a, const std::string& cc = "", int giorno = 1) {
    Mail({"Inviata"}, "From: io@prova.test\r\nTo: " + a + "\r\n" + (cc.empty() ? "" : "Cc: " + cc + "\r\n"), giorno);
  }

  BancoPosta b;
  VelPosta* p = nullptr;
  std::chrono::system_clock::time_point adesso{std::chrono::hours(500000)};
};

}  // namespace

TEST_F(Contatti, RegoleDiFusione) {
  struct Caso {
    const char* nome;
    ListVelContattoRubrica presenti, nuovi;
    std::pair<int32_t, int32_t> conti;
    ListVelContattoRubrica attesi;
  };
  const ListVelContattoRubrica anna{C("Anna", {"anna@x.example"}, {"+39 1"})};
  const std::vector<Caso> casi = {
      {"addresses trimmed, equal ones in another case dropped, the first kept",
       {},
       {C("Bea", {" bea@x.example ", "BEA@X.example", "senza-chiocciola"})},
       {1, 0},
       {C("Bea", {"bea@x.example"})}},
      {"a contact left without addresses is ignored", {}, {C("Nessuno", {"  ", "nome"})}, {0, 0}, {}},
      {"another case of a stored address merges; new address and new phone gained",
       anna,
       {C("Anna Rossi", {"ANNA@x.example", "anna@y.example"}, {"+39 1", "+391"})},
       {0, 1},
       {C("Anna", {"anna@x.example", "anna@y.example"}, {"+39 1", "+391"})}},
      {"the same data again changes nothing", anna, {C("Anna", {"anna@x.example"}, {"+39 1"})}, {0, 0}, anna},
      {"an empty name is filled",
       {C("", {"c@x.example"})},
       {C("Carla", {"c@x.example"})},
       {0, 1},
       {C("Carla", {"c@x.example"})}},
      {"a contact of a linked book is never merged with an imported one",
       {C("Dario", {"d@x.example"}, {}, false, std::string("rub1"))},
       {C("Dario B", {"d@x.example"})},
       {1, 0},
       {C("Dario", {"d@x.example"}, {}, false, std::string("rub1")), C("Dario B", {"d@x.example"})}},
      {"a gathered contact takes the imported name and origin and stops being gathered",
       {C("dario", {"d@x.example"}, {}, true, std::nullopt, "raccolto")},
       {C("Dario Verdi", {"d@x.example"}, {}, false, std::nullopt, "Thunderbird")},
       {0, 1},
       {C("Dario Verdi", {"d@x.example"}, {}, false, std::nullopt, "Thunderbird")}},
      {"the first incoming address the index knows names the match",
       {C("E", {"e@x.example"}), C("F", {"f@x.example"})},
       {C("", {"nuovo@x.example", "f@x.example", "e@x.example"})},
       {0, 1},
       {C("E", {"e@x.example"}), C("F", {"f@x.example", "nuovo@x.example", "e@x.example"})}},
      {"an imported contact stays within bounds: long texts cut, overlong addresses and phones left out",
       {},
       {C(std::string(2'000'000, 'n'), {std::string(250, 'a') + "@x.example", "h@x.example"},
          {std::string(65, '1'), "+39 1"}, false, std::nullopt, std::string(300, 'o'))},
       {1, 0},
       {C(std::string(256, 'n'), {"h@x.example"}, {"+39 1"}, false, std::nullopt, std::string(256, 'o'))}},
      {"the lists of a merged contact stop at fifty",
       {C("I", Serie("i", 49), Serie("+1 ", 49))},
       {C("I", Unite({"i0@x.example"}, Serie("j", 3)), Serie("+2 ", 3))},
       {0, 1},
       {C("I", Unite(Serie("i", 49), Serie("j", 1)), Unite(Serie("+1 ", 49), Serie("+2 ", 1)))}},
      {"contacts appended in one call merge with each other",
       {},
       {C("G", {"g@x.example"}), C("", {"G@x.example", "g2@x.example"}, {"1"})},
       {1, 1},
       {C("G", {"g@x.example", "g2@x.example"}, {"1"})}},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    BancoPosta banco;
    VelPosta& posta = banco.Apri();
    if (!caso.presenti.empty()) {
      EXPECT_EQ(posta.Contatti().AggiungiContatti(caso.presenti).first, int32_t(caso.presenti.size()));
    }
    EXPECT_EQ(posta.Contatti().AggiungiContatti(caso.nuovi), caso.conti);
    EXPECT_EQ(posta.Contatti().Contatti(), caso.attesi);
    // What was written reads back the same in a new engine.
    banco.posta.reset();
    EXPECT_EQ(banco.Apri().Contatti().Contatti(), caso.attesi);
  }
}

TEST_F(Contatti, PesiOrdineEEsclusi) {
  // Written to twice and received from once: 5, before one received from four times.
  Inviata("Cinque <cinque@x.example>", "", 2);
  Inviata("cinque@x.example", "", 3);
  Ricevuta("Cinque C <CINQUE@x.example>", 1);
  for (int i = 0; i < 4; ++i) Ricevuta("quattro@x.example", 10 + i);
  // Equal weights: the more recent first.
  Ricevuta("vecchio@x.example", 1);
  Ricevuta("recente@x.example", 20);
  // Never from the mail: an own address (any case), noreply, a too-short or address-less sender.
  Ricevuta("IO@Prova.Test");
  Ricevuta("NoReply@servizio.example");
  Ricevuta("avvisi-no-reply@servizio.example");
  Ricevuta("a@");
  Ricevuta("Solo Nome");
  // Cc of a sent message counts too.
  Inviata("cinque@x.example", "Terzo <cc@x.example>", 4);
  // A stored contact adds 3 (a gathered one 1), keeps its name, and is proposed even with noreply.
  p->Contatti().AggiungiContatti({C("Servizio", {"noreply@servizio.example"}),
                                  C("racc", {"vecchio@x.example"}, {}, true), C("Io", {"io@prova.test"})});

  const auto r = p->Contatti().Rubrica();
  EXPECT_EQ(Indirizzi(r), (std::vector<std::string>{"cinque@x.example", "quattro@x.example", "noreply@servizio.example",
                                                    "cc@x.example", "vecchio@x.example", "recente@x.example"}));
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].Volte, 7);
  EXPECT_EQ(r[0].Nome, "Cinque C");  // the latest non-empty name in archive order wins
  EXPECT_EQ(r[0].Ultima, *ODataOra::Da(2030, 3, 4, 10, 0, 0, 0, ODataOraTipo::Utc));
  EXPECT_EQ(r[1].Volte, 4);
  EXPECT_EQ(r[2].Testo(), "Servizio <noreply@servizio.example>");
  EXPECT_EQ(r[2].Ultima, ODataOra::Minimo());
  EXPECT_EQ(r[3].Volte, 2);
  EXPECT_EQ(r[3].Nome, "Terzo");
  EXPECT_EQ(r[4].Volte, 2);      // 1 received + 1 gathered
  EXPECT_EQ(r[4].Nome, "racc");  // no name from the mail: the gathered contact's
  EXPECT_EQ(r[5].Volte, 1);
}

TEST_F(Contatti, Suggerimenti) {
  p->Contatti().AggiungiContatti({C("Mario Rossi", {"mario.rossi@x.example"}), C("José Núñez", {"jn@y.example"}),
                                  C("Zoe", {"zeta@z.example"}), C("Élodie d'Àrc", {"e@w.example"}),
                                  C("Marco Bianchi", {"mb@b.example"})});
  struct Caso {
    const char* testo;
    int32_t massimo;
    std::vector<std::string> attesi;
  };
  const std::vector<Caso> casi = {
      {"mar", 10, {"mario.rossi@x.example", "mb@b.example"}},  // equal weights: order of first appearance
      {"mar", 1, {"mario.rossi@x.example"}},
      {"  ROS ", 10, {"mario.rossi@x.example"}},   // second word of the name, trimmed, any case
      {"mario r", 10, {"mario.rossi@x.example"}},  // first name, blank, start of the family name
      {"mario x", 10, {}},
      {"nunez", 10, {"jn@y.example"}},  // without the accent
      {"NÚÑ", 10, {"jn@y.example"}},    // with it
      {"jn@", 10, {"jn@y.example"}},    // the address
      {"elo", 10, {"e@w.example"}},
      {"z", 10, {"zeta@z.example"}},
      {"e", 10, {"e@w.example"}},  // the rest of an address is no word
      {"d'a", 10, {"e@w.example"}},
      {"   ", 10, {}},
      {"xyz", 10, {}},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.testo);
    EXPECT_EQ(Indirizzi(p->Contatti().Suggerimenti(caso.testo, caso.massimo)), caso.attesi);
  }
}

// Senders that imitate someone the user writes to are not offered beside them; the same address
// written to, or in the user's own contacts, is.
TEST_F(Contatti, ImpostoriNonSuggeriti) {
  Inviata("Chiara Tanaka <ctanaka@flow.example>");
  Inviata("ctanaka@flow.example");
  Ricevuta("Chiara Tanaka <ctanaka@flow.example>");
  Ricevuta("Chiara Tanaka <ctanaka@fIow.example>");  // a look-alike domain
  Ricevuta("ctanaka@fl0w.example");
  Ricevuta("\"ctanaka@flow.example\" <support@evil-login.example>");  // another address in the name
  Ricevuta("Chiara Tanaka <chiara.t@altrove.example>");               // a known person's name, another address
  Ricevuta("ctanaka@ufficio.example");                                // a stranger: offered
  Ricevuta("ctanaka@fiow-partner.example");
  p->Contatti().AggiungiContatti({C("Socio", {"ctanaka@fl0w.example"}, {}, true)});  // gathered: vouches for nothing
  EXPECT_EQ(
      Indirizzi(p->Contatti().Suggerimenti("ctanaka", 10)),
      (std::vector<std::string>{"ctanaka@flow.example", "ctanaka@ufficio.example", "ctanaka@fiow-partner.example"}));
  EXPECT_EQ(Indirizzi(p->Contatti().Suggerimenti("chiara", 10)), std::vector<std::string>{"ctanaka@flow.example"});

  // Written to, or a contact the user made: the address is theirs to pick.
  Inviata("ctanaka@fl0w.example");
  p->Contatti().AggiungiContatti({C("Supporto", {"support@evil-login.example"})});
  EXPECT_EQ(Indirizzi(p->Contatti().Suggerimenti("ctanaka@fl0", 10)), std::vector<std::string>{"ctanaka@fl0w.example"});
  EXPECT_EQ(Indirizzi(p->Contatti().Suggerimenti("support", 10)),
            std::vector<std::string>{"support@evil-login.example"});
}

TEST_F(Contatti, CacheDieciMinutiEFusioneLaSvuota) {
  Ricevuta("primo@x.example");
  EXPECT_EQ(p->Contatti().Rubrica().size(), 1u);
  Ricevuta("secondo@x.example");
  adesso += std::chrono::seconds(599);
  EXPECT_EQ(p->Contatti().Rubrica().size(), 1u);  // cached
  adesso += std::chrono::seconds(1);
  EXPECT_EQ(p->Contatti().Rubrica().size(), 2u);
  Ricevuta("terzo@x.example");
  p->Contatti().AggiungiContatti({C("Q", {"quarto@x.example"})});
  EXPECT_EQ(p->Contatti().Rubrica().size(), 4u);  // a merge drops the cache
}

TEST_F(Contatti, FileIlleggibileMessoDaParte) {
  p->Contatti().AggiungiContatti({C("A", {"a@x.example"})});
  const std::string file = p->Contatti().FileContatti();
  b.posta.reset();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "[{\"Nome\": 12";
  VelPosta& q = b.Apri();
  EXPECT_TRUE(q.Contatti().Contatti().empty());
  EXPECT_EQ(test::LeggiFile(file + ".bak"), "[{\"Nome\": 12");
  EXPECT_EQ(q.Contatti().AggiungiContatti({C("B", {"b@x.example"})}), (std::pair<int32_t, int32_t>{1, 0}));
  b.posta.reset();
  EXPECT_EQ(b.Apri().Contatti().Contatti(), (ListVelContattoRubrica{C("B", {"b@x.example"})}));
  // A file of the wrong types is just as unreadable.
  b.posta.reset();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "{\"Nome\": []}";
  EXPECT_TRUE(b.Apri().Contatti().Contatti().empty());
}

// The file damaged or removed while the program runs: the list held is kept and written again
// (a damaged file set aside first); a later merge still sees every contact.
TEST_F(Contatti, FileRovinatoDuranteLaCorsa) {
  p->Contatti().AggiungiContatti({C("A", {"a@x.example"}), C("B", {"b@x.example"})});
  const ListVelContattoRubrica prima = p->Contatti().Contatti();
  const std::string file = p->Contatti().FileContatti();
  const std::string intero = test::LeggiFile(file);
  struct Caso {
    const char* nome;
    bool bak;
  } casi[] = {{"tagliato", true}, {"tolto", false}};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove(file + ".bak");
    if (c.bak) fs::resize_file(file, intero.size() / 2);
    else fs::remove(file);
    EXPECT_EQ(p->Contatti().Contatti(), prima);
    EXPECT_EQ(test::LeggiFile(file), intero);
    EXPECT_EQ(fs::exists(file + ".bak"), c.bak);
  }
  fs::resize_file(file, intero.size() - 3);
  EXPECT_EQ(p->Contatti().AggiungiContatti({C("A2", {"a@x.example"}), C("C", {"c@x.example"})}),
            (std::pair<int32_t, int32_t>{1, 0}));
  b.posta.reset();
  EXPECT_EQ(b.Apri().Contatti().Contatti().size(), 3u);
}

TEST_F(Contatti, DurataDellaCacheDalleOpzioni) {
  using namespace std::chrono_literals;
  for (const auto durata : {0s, 3600s}) {
    SCOPED_TRACE(durata.count());
    b.posta.reset();
    b.opzioni.Contatti.DurataRubrica = durata;
    p = &b.Apri();
    const size_t prima = p->Contatti().Rubrica().size();
    Ricevuta("nuovo" + std::to_string(durata.count()) + "@x.example");
    if (durata > 0s) {
      adesso += durata - 1s;
      EXPECT_EQ(p->Contatti().Rubrica().size(), prima);  // the list built before
      adesso += 1s;
    }
    EXPECT_EQ(p->Contatti().Rubrica().size(), prima + 1);
  }
}
