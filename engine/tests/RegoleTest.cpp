// Mail rules on a real archive: which conditions hold, which rules run and in what order, and
// what the actions leave in the archive and its queue.
#include <gtest/gtest.h>

#include <map>

#include "engine/tests/Banco.h"
#include "protocols/imap/sync/OImapSync.h"

using namespace vel;
using vel::prova::BancoPosta;
using C = VelCampoRegola;
using Q = VelConfrontoRegola;
using A = VelAzioneRegola;

namespace {

constexpr const char* kR = "io@prova.test";

VelRegola Regola(std::vector<VelCondizioneRegola> c, std::vector<VelAzioneDiRegola> a, bool ferma = false,
                 bool tutte = true) {
  VelRegola r;
  r.Nome = "r";
  r.Condizioni = std::move(c);
  r.Azioni = std::move(a);
  r.Ferma = ferma;
  r.Tutte = tutte;
  return r;
}

class Regole : public ::testing::Test {
 public:
  void SetUp() override {
    p = &b.ApriConAccount(kR);
    for (const char* c : {"INBOX", "Lavoro", "Cestino", "INBOX/Sotto"}) {
      auto livelli = testo::Dividi(c, '/');
      p->Archivio().Cartella(kR, std::vector<std::string>(livelli.begin(), livelli.end()));
    }
    OImapSync::Stato s;
    s.Nome = "Cestino";
    s.Uso = "\\Trash";
    OImapSync::ScriviStato(p->Archivio().PercorsoAssoluto(K("Cestino")) + "/.omailimap", s);
    p->Archivio().Cartella("Altro", {"Lavoro"});
  }
  static std::string K(const std::string& c) { return std::string(kR) + "/" + c; }
  int32_t Mail(const std::string& intestazioni, const std::string& corpo = "testo",
               const std::string& cartella = "INBOX", uint32_t uid = 1, const std::string& radice = kR) {
    auto livelli = testo::Dividi(cartella, '/');
    std::string m = intestazioni + "\r\n\r\n" + corpo + "\r\n";
    return p->Archivio()
        .Salva(radice, std::vector<std::string>(livelli.begin(), livelli.end()), m, uid, OMailFlags::Nessuno, false, {})
        .Id;
  }
  OMailRecord Rec(int32_t id) { return *p->Archivio().Tabella().Trova(id); }

  BancoPosta b;
  VelPosta* p = nullptr;
};

}  // namespace

TEST_F(Regole, Condizioni) {
  int32_t id = Mail(
      "From: Banca Più <Avvisi@Banca.example>\r\nTo: Anna <anna@x.example>, bob@y.example\r\n"
      "Subject:  Città   \r\n",
      "Il conto è bloccato");
  int32_t soloA = Mail("From: a@b\r\nTo: anna@x.example\r\nSubject: s\r\n");
  int32_t locale = Mail("From: a@b\r\nSubject: s\r\n", "t", "Lavoro", 0, "Altro");
  struct Caso {
    int32_t id;
    C campo;
    Q confronto;
    const char* valore;
    bool vale;
  } casi[] = {
      {id, C::Oggetto, Q::Contiene, "citta", true},  // accents folded
      {id, C::Oggetto, Q::Uguale, "CITTÀ", true},    // the field trimmed
      {id, C::Oggetto, Q::IniziaCon, "cit", true},
      {id, C::Oggetto, Q::FinisceCon, "tà", true},
      {id, C::Oggetto, Q::NonContiene, "città", false},
      {id, C::Da, Q::Uguale, "avvisi@banca.example", true},  // one address of the field
      {id, C::Da, Q::Contiene, "banca piu", true},
      {id, C::Da, Q::IniziaCon, "banca.example", false},
      {id, C::A, Q::Uguale, "BOB@y.example", true},
      {id, C::A, Q::FinisceCon, "bob@y.example", true},
      {soloA, C::A, Q::FinisceCon, "anna@x.example", true},  // no ", " left over without Cc
      {soloA, C::A, Q::Uguale, "anna@x.example", true},
      {id, C::Testo, Q::Contiene, "E BLOCCATO", true},
      {id, C::Testo, Q::Contiene, "sbloccato", false},
      {id, C::Account, Q::Uguale, kR, true},
      {locale, C::Account, Q::NonContiene, "@", true},  // outside the accounts: empty
      {locale, C::Account, Q::Uguale, kR, false},
      // An empty (or blank) value holds only for NonContiene.
      {id, C::Oggetto, Q::Contiene, "  ", false},
      {id, C::Oggetto, Q::Uguale, "", false},
      {id, C::Oggetto, Q::IniziaCon, "", false},
      {id, C::Oggetto, Q::FinisceCon, "", false},
      {id, C::Oggetto, Q::NonContiene, " ", true},
      // Numbers no version knows: the condition does not hold, nothing is thrown.
      {id, C(9), Q::Contiene, "x", false},
      {id, C::Oggetto, Q(42), "citta", false},
  };
  for (const auto& c : casi) {
    VelRegolePosta::DatiRegola dati(p->Regole(), Rec(c.id));
    EXPECT_EQ(VelRegolePosta::Vale(VelCondizioneRegola{c.campo, c.confronto, std::string(c.valore)}, dati), c.vale)
        << int(c.campo) << " " << int(c.confronto) << " «" << c.valore << "» mail " << c.id;
  }
  // One message's data kept across all its conditions, as a pass over many rules does: the fields
  // worked out once (plain, trimmed at either end, folded) give the same answers, backwards too.
  std::map<int32_t, VelRegolePosta::DatiRegola> condivisi;
  for (int32_t m : {id, soloA, locale}) condivisi.emplace(m, VelRegolePosta::DatiRegola(p->Regole(), Rec(m)));
  for (auto it = std::rbegin(casi); it != std::rend(casi); ++it)
    EXPECT_EQ(VelRegolePosta::Vale(VelCondizioneRegola{it->campo, it->confronto, std::string(it->valore)},
                                   condivisi.at(it->id)),
              it->vale)
        << "condivisi: " << int(it->campo) << " " << int(it->confronto) << " «" << it->valore << "» mail " << it->id;
  VelRegolePosta::DatiRegola dati(p->Regole(), Rec(soloA));
  EXPECT_EQ(dati.Destinatari(), "anna@x.example");
  VelRegolePosta::DatiRegola nessuno(p->Regole(), std::nullopt);
  EXPECT_EQ(nessuno.Campo(C::Da), "");
  EXPECT_EQ(nessuno.Messaggio(), nullptr);
}

TEST_F(Regole, TutteOUnaSola) {
  int32_t id = Mail("From: a@b.example\r\nSubject: fattura\r\n");
  const VelCondizioneRegola si{C::Oggetto, Q::Contiene, std::string("fatt")},
      no{C::Oggetto, Q::Contiene, std::string("zz")};
  struct Caso {
    std::vector<VelCondizioneRegola> c;
    bool tutte, vale;
  } casi[] = {{{si, si}, true, true}, {{si, no}, true, false}, {{no, si}, false, true}, {{no, no}, false, false}};
  for (const auto& c : casi) {
    VelRegolePosta::DatiRegola dati(p->Regole(), Rec(id));
    EXPECT_EQ(VelRegolePosta::Vale(Regola(c.c, {}, false, c.tutte), dati), c.vale);
  }
}

TEST_F(Regole, CateneDiRegole) {
  const VelCondizioneRegola tutto{C::Da, Q::Contiene, std::string("@")};
  const VelAzioneDiRegola etichetta{A::Etichetta, std::string("fatture")}, letta{A::SegnaLetta, std::string()},
      sposta{A::Sposta, K("Lavoro")}, stella{A::Stella, std::string()};
  struct Caso {
    const char* nome;
    std::vector<VelRegola> regole;
    std::string cartella;
    std::vector<std::string> etichette;
    OMailFlags flag;
  } casi[] = {
      {"due che etichettano",
       {Regola({tutto}, {etichetta}), Regola({tutto}, {letta})},
       K("INBOX"),
       {"fatture"},
       OMailFlags::Letto},
      {"Ferma",
       {Regola({tutto}, {etichetta}, true), Regola({tutto}, {letta})},
       K("INBOX"),
       {"fatture"},
       OMailFlags::Nessuno},
      // The move stops the chain, after the rule's own later actions ran.
      {"spostamento",
       {Regola({tutto}, {sposta, stella}), Regola({tutto}, {letta})},
       K("Lavoro"),
       {},
       OMailFlags::Contrassegnato},
      {"cestino",
       {Regola({tutto}, {{A::Cestino, std::string()}}), Regola({tutto}, {letta})},
       K("Cestino"),
       {},
       OMailFlags::Nessuno},
      // Moves that may not happen are skipped and the rest runs.
      {"altro account",
       {Regola({tutto}, {{A::Sposta, std::string("Altro/Lavoro")}, letta})},
       K("INBOX"),
       {},
       OMailFlags::Letto},
      {"cartella assente", {Regola({tutto}, {{A::Sposta, K("Nessuna")}, letta})}, K("INBOX"), {}, OMailFlags::Letto},
      {"chiave rifiutata",
       {Regola({tutto}, {{A::Sposta, K("../../fuori")}, letta})},
       K("INBOX"),
       {},
       OMailFlags::Letto},
      // An action no version knows does nothing (the message is not put in the Trash).
      {"azione sconosciuta", {Regola({tutto}, {{A(17), std::string()}, letta})}, K("INBOX"), {}, OMailFlags::Letto},
      // Rules that are not kept: disabled, without conditions, without actions.
      {"non tenute",
       [&] {
         auto spenta = Regola({tutto}, {letta});
         spenta.Attiva = false;
         return std::vector<VelRegola>{spenta, Regola({}, {letta}, false, true), Regola({}, {letta}, false, false),
                                       Regola({tutto}, {})};
       }(),
       K("INBOX"),
       {},
       OMailFlags::Nessuno},
  };
  for (const auto& c : casi) {
    int32_t id = Mail("From: a@b.example\r\nSubject: s\r\n");
    p->Regole().ApplicaRegole({id}, c.regole);
    auto r = Rec(id);
    EXPECT_EQ(r.Cartella, c.cartella) << c.nome;
    EXPECT_EQ(r.Etichette, c.etichette) << c.nome;
    EXPECT_EQ(r.Flag, c.flag) << c.nome;
  }
  EXPECT_EQ(p->Operazioni().DaAnnullare(), std::nullopt);  // rules record no undo
}

TEST_F(Regole, NuovePostaSoloDopoIlPrimoGiroESoloInArrivo) {
  std::vector<VelRegola> regole = {
      Regola({{C::Oggetto, Q::Contiene, std::string("x")}}, {{A::SegnaLetta, std::string()}})};
  int32_t vecchia = Mail("Subject: x\r\n");
  EXPECT_EQ(p->Regole().RegoleSuNuove(regole), 0);  // the first pass only sets the mark
  EXPECT_FALSE(Ha(Rec(vecchia).Flag, OMailFlags::Letto));
  int32_t nuova = Mail("Subject: x\r\n"), sotto = Mail("Subject: x\r\n", "t", "INBOX/Sotto"),
          lavoro = Mail("Subject: x\r\n", "t", "Lavoro"), altra = Mail("Subject: y\r\n");
  EXPECT_EQ(p->Regole().RegoleSuNuove(regole), 1);
  EXPECT_TRUE(Ha(Rec(nuova).Flag, OMailFlags::Letto));
  for (int32_t id : {vecchia, sotto, lavoro, altra}) EXPECT_FALSE(Ha(Rec(id).Flag, OMailFlags::Letto)) << id;
  EXPECT_EQ(p->Regole().RegoleSuNuove(regole), 0);  // each message once
  // The folder pass on request takes every message of that folder, not its subfolders.
  EXPECT_EQ(p->Regole().ApplicaRegoleACartella(K("INBOX"), regole), 1);
  EXPECT_TRUE(Ha(Rec(vecchia).Flag, OMailFlags::Letto));
  EXPECT_FALSE(Ha(Rec(sotto).Flag, OMailFlags::Letto));
  EXPECT_TRUE(VelRegolePosta::InArrivoDiUnAccount("a/inbox"));
  EXPECT_FALSE(VelRegolePosta::InArrivoDiUnAccount("/INBOX"));
  EXPECT_FALSE(VelRegolePosta::InArrivoDiUnAccount("INBOX"));
}
