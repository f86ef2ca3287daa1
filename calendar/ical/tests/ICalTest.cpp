// The text layer: unfolding, content-line syntax, nesting, writing with quoting and folding, TEXT
// escapes, and the bounds that keep outside text from costing unbounded time or memory.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "calendar/ical/OICal.h"

using namespace vel;

namespace {

// A tree as one line: NAME{PROP;PARAM=V:VALUE|...}[CHILD...]
std::string Forma(const OICalComponente& c) {
  std::string s = c.Nome;
  if (!c.Proprieta.empty()) {
    s += "{";
    for (size_t i = 0; i < c.Proprieta.size(); ++i) {
      auto& p = c.Proprieta[i];
      if (i) s += "|";
      s += p.Nome;
      for (auto& [n, v] : p.Parametri) s += ";" + n + "=" + v;
      s += ":" + p.Valore;
    }
    s += "}";
  }
  if (!c.Figli.empty()) {
    s += "[";
    for (size_t i = 0; i < c.Figli.size(); ++i) s += (i ? " " : "") + Forma(c.Figli[i]);
    s += "]";
  }
  return s;
}

std::string Forma(const std::vector<OICalComponente>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + Forma(v[i]);
  return s;
}

template <class S>
std::ptrdiff_t Quanti(const S& sequenza) {
  return std::distance(sequenza.begin(), sequenza.end());
}

std::string Unisci(const std::vector<std::string>& v) {
  std::string s;
  for (auto& x : v) s += (s.empty() ? "" : "\n") + x;
  return s;
}

struct CasoLettura {
  const char* testo;
  const char* albero;
  const char* diagnostica;
};

TEST(ICalLettura, AssemblaComponentiConLaLoroDiagnostica) {
  const CasoLettura casi[] = {
      {"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n", "VCALENDAR[VEVENT]", ""},
      {"END:VEVENT\r\n", "", "END senza BEGIN: VEVENT"},
      {"BEGIN:A\r\nEND:B\r\nX:1\r\nEND:A\r\n", "A{X:1}", "END senza BEGIN: B"},
      {"begin:vevent\r\nend:VEVENT\r\n", "VEVENT", ""},
      {"BEGIN;X=1: vtodo \r\nEND: Vtodo\r\n", "VTODO", ""},
      {"UID:1\r\nBEGIN:A\r\nEND:A\r\n", "A", "proprieta' fuori da un componente: UID"},
      {"uid;x=1:1\r\n", "", "proprieta' fuori da un componente: UID"},
      {"BEGIN:A\r\nparola\r\nEND:A\r\n", "A", "riga non valida: parola"},
      {"BEGIN:A\r\n:valore\r\nEND:A\r\n", "A", "riga non valida: :valore"},
      {"BEGIN:A\r\nBEGIN:B\r\nX:1\r\n", "A[B{X:1}]", "componenti non chiusi: 2"},
      {"BEGIN:A\r\n\r\n\r\nX:1\r\nEND:A", "A{X:1}", ""},
      {"BEGIN:A\r\nEND:A\r\nBEGIN:B\r\nEND:B\r\n", "A B", ""},
      {"\x01\xff\xfe garbage\r\n", "", "riga non valida: \x01\xff\xfe garbage"},
  };
  for (auto& c : casi) {
    std::vector<std::string> diag;
    auto albero = OICal::Analizza(c.testo, &diag);
    EXPECT_EQ(Forma(albero), c.albero) << c.testo;
    EXPECT_EQ(Unisci(diag), c.diagnostica) << c.testo;
    EXPECT_EQ(Forma(OICal::Analizza(c.testo)), c.albero) << "the result is the same without a list";
  }
}

TEST(ICalLettura, RigaNonValidaMostraSoloISuoiPrimi60Caratteri) {
  std::string riga(59, 'x');
  riga +=
      "\xC3\xA8"
      "coda";  // the 60th character is two octets and stays whole
  std::vector<std::string> diag;
  OICal::Analizza(riga, &diag);
  ASSERT_EQ(diag.size(), 1u);
  EXPECT_EQ(diag[0], "riga non valida: " + std::string(59, 'x') + "\xC3\xA8");
}

TEST(ICalLettura, RiunisceLeRigheContinuate) {
  const std::pair<const char*, const char*> casi[] = {
      {"BEGIN:A\r\nX:ab\r\n\tcd\r\nEND:A\r\n", "abcd"},
      {"BEGIN:A\r\nX:ab\r\n cd\r\n  ef\r\nEND:A\r\n", "abcd ef"},
      {"BEGIN:A\nX:ab\n cd\nEND:A\n", "abcd"},
      {"BEGIN:A\rX:ab\r cd\rEND:A\r", "abcd"},
      {"BEGIN:A\r\nX:ab\n cd\r e\r\nEND:A", "abcde"},
      {"BEGIN:A\r\nX;P=\"a\r\n b\":v\r\nEND:A\r\n", "v"},
      {"BEGIN:A\r\nX:fine senza a capo", "fine senza a capo"},
  };
  for (auto& [testo, valore] : casi) {
    auto albero = OICal::Analizza(testo);
    ASSERT_EQ(albero.size(), 1u) << testo;
    ASSERT_EQ(albero[0].Proprieta.size(), 1u) << testo;
    EXPECT_EQ(albero[0].Proprieta[0].Valore, valore) << testo;
  }
  // Continuations before the first line are dropped.
  EXPECT_EQ(Forma(OICal::Analizza(" X:1\r\n\tY:2\r\nBEGIN:A\r\nEND:A\r\n")), "A");
}

struct CasoRiga {
  const char* riga;
  const char* forma;  // "" when the line is not a property
};

TEST(ICalLettura, SintassiDellaRiga) {
  const CasoRiga casi[] = {
      {"DTSTART:20240101T090000Z", "DTSTART:20240101T090000Z"},
      {" dtstart :  valore ", "DTSTART:  valore "},
      {"X:a:b;c", "X:a:b;c"},
      {"X:", "X:"},
      {"ATTENDEE;CN=\"Rossi, Mario\":mailto:m@x.it", "ATTENDEE;CN=Rossi, Mario:mailto:m@x.it"},
      {"X;P=a,b:v", "X;P=a,b:v"},
      {"X;P=\"a\",\"b;c\":v", "X;P=a,b;c:v"},
      {"X;P=a\"b:v", "X;P=a\"b:v"},
      {"X; Nome =1;nome=2:v", "X;Nome=2:v"},
      {"X;P=1;Q=\"::\":v", "X;P=1;Q=:::v"},
      {"X;P=\"a\"b:v", ""},
      {"X;P=\"senza fine:v", ""},
      {"X;P:v", ""},
      {"X;P=1", ""},
      {"X;P=:v", "X;P=:v"},
      {";P=1:v", ""},
      {"  :v", ""},
      {"soltanto", ""},
      {"X;A=1:b=2", "X;A=1:b=2"},
  };
  for (auto& c : casi) {
    auto p = OICal::Proprieta(c.riga);
    std::string forma;
    if (p) {
      forma = p->Nome;
      for (auto& [n, v] : p->Parametri) forma += ";" + n + "=" + v;
      forma += ":" + p->Valore;
    }
    EXPECT_EQ(forma, c.forma) << c.riga;
  }
}

TEST(ICalLettura, IParametriSiCercanoIgnorandoLeMaiuscole) {
  auto p = OICal::Proprieta("X;TzId=Europe/Rome:v");
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Parametri.Trova("TZID"));
  EXPECT_EQ(*p->Parametri.Trova("tzid"), "Europe/Rome");
  EXPECT_EQ(OICal::Scrivi([&] {
              OICalComponente c("A");
              c.Proprieta.push_back(*p);
              return c;
            }()),
            "BEGIN:A\r\nX;TZID=Europe/Rome:v\r\nEND:A\r\n");
}

TEST(ICalScrittura, QuotaIValoriDeiParametri) {
  struct Caso {
    const char* letta;
    const char* scritta;   // "" when the line does not read
    bool stessiParametri;  // what is written reads back to the same parameters
  };
  const Caso casi[] = {
      {"ATTENDEE;CN=\"Rossi, Mario\":mailto:m@x.it", "ATTENDEE;CN=\"Rossi, Mario\":mailto:m@x.it", true},
      {"X;P=a,b:v", "X;P=\"a,b\":v", true},
      {"X;P=a\"b:v", "X;P=a'b:v", false},
      {"X;P=\"x:y\";Q=plain:v", "X;P=\"x:y\";Q=plain:v", true},
      {"X;p=1:v", "X;P=1:v", true},
      {"ATTENDEE;MEMBER=\"mailto:a@x\",\"mailto:b@x\":mailto:c@x",
       "ATTENDEE;MEMBER=\"mailto:a@x\",\"mailto:b@x\":mailto:c@x", true},
      {"ATTENDEE;DELEGATED-TO=\"mailto:a@x\":mailto:c@x", "ATTENDEE;DELEGATED-TO=\"mailto:a@x\":mailto:c@x", true},
      {"ATTENDEE;delegated-from=mailto:a@x:mailto:c@x", "ATTENDEE;DELEGATED-FROM=\"mailto\":a@x:mailto:c@x", true},
      {"ATTENDEE;DELEGATED-FROM=\"mailto:a@x\",\"mailto:b@x\":mailto:c@x",
       "ATTENDEE;DELEGATED-FROM=\"mailto:a@x\",\"mailto:b@x\":mailto:c@x", true},
  };
  for (auto& c : casi) {
    auto p = OICal::Proprieta(c.letta);
    if (!*c.scritta) {
      EXPECT_FALSE(p) << c.letta;
      continue;
    }
    ASSERT_TRUE(p) << c.letta;
    OICalComponente comp("A");
    comp.Proprieta.push_back(*p);
    EXPECT_EQ(OICal::Scrivi(comp), std::string("BEGIN:A\r\n") + c.scritta + "\r\nEND:A\r\n") << c.letta;
    auto di_nuovo = OICal::Analizza(OICal::Scrivi(comp));
    ASSERT_EQ(di_nuovo.size(), 1u);
    EXPECT_EQ(di_nuovo[0].Proprieta[0].Parametri == p->Parametri, c.stessiParametri) << c.letta;
  }
}

// Physical lines of a written line, without their CRLF.
std::vector<std::string> Fisiche(const std::string& scritto) {
  std::vector<std::string> righe;
  size_t pos = 0;
  while (pos < scritto.size()) {
    size_t fine = scritto.find("\r\n", pos);
    EXPECT_NE(fine, std::string::npos);
    righe.push_back(scritto.substr(pos, fine - pos));
    pos = fine + 2;
  }
  return righe;
}

TEST(ICalScrittura, PiegaA75Ottetti) {
  struct Caso {
    std::string valore;  // after "X:"
    std::vector<size_t> lunghezze;
  };
  const std::string due = "\xC3\xA8";              // two octets
  const std::string quattro = "\xF0\x9F\x98\x80";  // four octets, a surrogate pair in UTF-16
  const Caso casi[] = {
      {std::string(73, 'a'), {75}},
      {std::string(198, 'a'), {75, 75, 52}},
      {std::string(72, 'a') + due, {74, 3}},
      {std::string(71, 'a') + due, {75}},
      {std::string(72, 'a') + quattro, {74, 5}},
      {std::string(73, 'a') + "\xff" + "b", {75, 3}},
  };
  for (auto& c : casi) {
    OICalComponente comp;
    comp.Proprieta.emplace_back("X", c.valore);
    auto righe = Fisiche(OICal::Scrivi(comp));
    ASSERT_EQ(righe.size(), c.lunghezze.size() + 2) << c.valore;
    std::string unita;
    for (size_t i = 0; i < c.lunghezze.size(); ++i) {
      auto& r = righe[i + 1];
      EXPECT_EQ(r.size(), c.lunghezze[i]) << c.valore << " line " << i;
      if (i) {
        EXPECT_EQ(r[0], ' ');
      }
      unita += i ? r.substr(1) : r;
    }
    EXPECT_EQ(unita, "X:" + c.valore);
    EXPECT_EQ(OICal::Analizza(OICal::Scrivi(comp))[0].Proprieta[0].Valore, c.valore);
  }
}

TEST(ICalScrittura, ScriveComponentiSenzaNomeECompostiInOrdine) {
  OICalComponente cal("VCALENDAR");
  cal.Proprieta.emplace_back("VERSION", "2.0");
  auto& ev = cal.Figli.emplace_back("VEVENT");
  ev.Proprieta.emplace_back("UID", "1");
  ev.Figli.emplace_back("VALARM").Proprieta.emplace_back("ACTION", "DISPLAY");
  cal.Figli.emplace_back();
  EXPECT_EQ(OICal::Scrivi(cal),
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:1\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
            "END:VALARM\r\nEND:VEVENT\r\nBEGIN:\r\nEND:\r\nEND:VCALENDAR\r\n");
}

TEST(ICalScrittura, UnCalendarioLettoESrittoSiRilegge) {
  const std::string testo =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Folvane//Velmaris//IT\r\nX-WR-CALNAME:Lavoro\r\n"
      "BEGIN:VTIMEZONE\r\nTZID:Europe/Rome\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
      "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
      "BEGIN:VEVENT\r\nUID:abc@velmaris\r\nDTSTART;TZID=Europe/Rome:20240102T090000\r\n"
      "SUMMARY:Riunione\\, prima parte\\; poi pranzo\r\nDESCRIPTION:" +
      std::string(120, 'd') +
      "\r\n"
      "ATTENDEE;CN=\"Rossi, Mario\";ROLE=REQ-PARTICIPANT;X-ALTRO=1:mailto:mario@example.it\r\n"
      "X-SCONOSCIUTO;Y=z:resta com'e'\r\nBEGIN:X-COSA\r\nX:1\r\nEND:X-COSA\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  std::vector<std::string> diag;
  auto albero = OICal::Analizza(testo, &diag);
  EXPECT_TRUE(diag.empty());
  ASSERT_EQ(albero.size(), 1u);
  std::string scritto = OICal::Scrivi(albero[0]);
  EXPECT_EQ(OICal::Analizza(scritto), albero);
  EXPECT_EQ(OICal::Scrivi(OICal::Analizza(scritto)[0]), scritto);
  for (auto& r : Fisiche(scritto)) EXPECT_LE(r.size(), 75u);
}

TEST(ICalEscape, ApplicaEdAnnullaGliEscape) {
  const std::pair<const char*, const char*> con[] = {
      {"a\\b;c,d:e", "a\\\\b\\;c\\,d:e"},
      {"uno\r\ndue\nuno\rtre", "uno\\ndue\\nuno\\ntre"},
      {"", ""},
  };
  for (auto& [testo, escape] : con) EXPECT_EQ(OICal::ConEscape(testo), escape) << testo;
  const std::pair<const char*, const char*> senza[] = {
      {"nessuno", "nessuno"},   {"a\\nb\\Nc", "a\nb\nc"}, {"\\\\\\;\\,\\:\\x", "\\;,:x"},
      {"finale\\", "finale\\"}, {"\\\\n", "\\n"},
  };
  for (auto& [valore, testo] : senza) EXPECT_EQ(OICal::SenzaEscape(valore), testo) << valore;
  const std::pair<const char*, const char*> giro[] = {
      {"a\\b;c,d\ne", "a\\b;c,d\ne"},
      {"x\r\ny\rz", "x\ny\nz"},
      {"\\n letterale", "\\n letterale"},
  };
  for (auto& [testo, ritorno] : giro) EXPECT_EQ(OICal::SenzaEscape(OICal::ConEscape(testo)), ritorno) << testo;
}

TEST(ICalComponente, CercaToglieEImposta) {
  auto albero = OICal::Analizza(
      "BEGIN:VEVENT\r\nUID:1\r\nEXDATE:a\r\nSUMMARY:vecchio\r\nexdate:b\r\nDTSTART:x\r\n"
      "BEGIN:VALARM\r\nEND:VALARM\r\nBEGIN:X\r\nEND:X\r\nBEGIN:valarm\r\nEND:VALARM\r\nEND:VEVENT\r\n");
  ASSERT_EQ(albero.size(), 1u);
  auto& ev = albero[0];
  ASSERT_TRUE(ev.Prima("exdate"));
  EXPECT_EQ(ev.Prima("Exdate")->Valore, "a");
  EXPECT_FALSE(ev.Prima("RRULE"));
  std::string visti;
  for (auto& p : ev.Tutte("EXDATE")) visti += p.Valore;
  EXPECT_EQ(visti, "ab");
  EXPECT_EQ(Quanti(ev.FigliDi("VAlarm")), 2);
  for (auto& p : ev.Tutte("EXDATE")) p.Valore += "!";  // edited in place
  EXPECT_EQ(ev.Prima("EXDATE")->Valore, "a!");

  ev.ImpostaTesto("summary", "nuovo; con, virgola");
  ev.Imposta("dtstart", "20240101T090000", {{"TZID", "Europe/Rome"}, {"x-a", "1"}, {"tzid", "Europe/Paris"}});
  ev.TogliProprieta("exdate");
  EXPECT_EQ(Forma(ev),
            "VEVENT{UID:1|SUMMARY:nuovo\\; con\\, virgola|DTSTART;TZID=Europe/Paris;x-a=1:20240101T090000}"
            "[VALARM X VALARM]");
  EXPECT_EQ(OICal::SenzaEscape(ev.Prima("SUMMARY")->Valore), "nuovo; con, virgola");
}

TEST(ICalLimiti, IComponentiTroppoAnnidatiSonoScartati) {
  std::string testo;
  const size_t n = 200000;
  for (size_t i = 0; i < n; ++i) testo += "BEGIN:A\r\nX:" + std::to_string(i) + "\r\n";
  for (size_t i = 0; i < n; ++i) testo += "END:A\r\n";
  testo += "BEGIN:B\r\nEND:B\r\n";
  std::vector<std::string> diag;
  auto albero = OICal::Analizza(testo, &diag);
  ASSERT_EQ(albero.size(), 2u);
  EXPECT_EQ(albero[1].Nome, "B");
  size_t profondita = 0;
  for (const OICalComponente* c = &albero[0]; c; c = c->Figli.empty() ? nullptr : &c->Figli[0]) {
    EXPECT_EQ(c->Proprieta.size(), 1u);
    EXPECT_LE(c->Figli.size(), 1u);
    ++profondita;
  }
  EXPECT_EQ(profondita, OICal::kProfonditaMassima);
  EXPECT_EQ(Unisci(diag), "componente annidato troppo a fondo, scartato: A");
  // A tree built deeper than the reader allows is still written, without recursion.
  OICalComponente radice("R");
  OICalComponente* c = &radice;
  const size_t fondo = 5000;
  for (size_t i = 0; i < fondo; ++i) c = &c->Figli.emplace_back("A");
  std::string scritto = OICal::Scrivi(radice);
  EXPECT_EQ(scritto.size(),
            std::string("BEGIN:R\r\nEND:R\r\n").size() + fondo * std::string("BEGIN:A\r\nEND:A\r\n").size());
  // Dropped components deeper down close by their END, unclosed ones count among the open ones.
  diag.clear();
  OICal::Analizza(std::string(testo, 0, testo.find("END:A")), &diag);
  EXPECT_EQ(Unisci(diag), "componente annidato troppo a fondo, scartato: A\ncomponenti non chiusi: 64");
}

TEST(ICalLimiti, UnaRigaLogicaOltreIlLimiteEScartata) {
  std::string testo = "BEGIN:A\r\nX:";
  for (size_t i = 0; i < 40000; ++i) testo += "\r\n " + std::string(100, 'c');  // 4 MB of continuations
  testo += "\r\nY:" + std::string(OICal::kRigaMassima - 2, 'y') + "\r\nZ:dopo\r\nEND:A\r\n";
  std::vector<std::string> diag;
  auto albero = OICal::Analizza(testo, &diag);
  ASSERT_EQ(albero.size(), 1u);
  ASSERT_EQ(albero[0].Proprieta.size(), 2u);
  EXPECT_EQ(albero[0].Proprieta[0].Valore.size(), OICal::kRigaMassima - 2);
  EXPECT_EQ(albero[0].Proprieta[1].Testo(), "Z:dopo");
  EXPECT_EQ(Unisci(diag), "riga troppo lunga, scartata: X:" + std::string(58, 'c'));
}

TEST(ICalLimiti, MoltiParametriEProprietaDiUnNome) {
  std::string riga = "X";
  for (int i = 0; i < 50000; ++i) riga += ";P" + std::to_string(i % 20000) + "=" + std::to_string(i);
  riga += ":v";
  auto p = OICal::Proprieta(riga);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Parametri.size(), 20000u);
  EXPECT_EQ(*p->Parametri.Trova("p19999"), "39999");
  EXPECT_EQ((*p->Parametri.begin()).second, "40000");  // replaced in place, first position kept
  EXPECT_TRUE(p->Parametri.Togli("P0"));
  EXPECT_FALSE(p->Parametri.Trova("P0"));
  EXPECT_EQ(*p->Parametri.Trova("P1"), "40001");

  std::string testo = "BEGIN:VEVENT\r\n";
  for (int i = 0; i < 100000; ++i) testo += "EXDATE:20240101T000000Z\r\n";
  testo += "END:VEVENT\r\n";
  auto albero = OICal::Analizza(testo);
  ASSERT_EQ(albero.size(), 1u);
  EXPECT_EQ(Quanti(albero[0].Tutte("EXDATE")), 100000);
}

}  // namespace
