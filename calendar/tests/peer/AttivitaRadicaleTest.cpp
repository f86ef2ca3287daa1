// Task lists on radicale (tests/peers/radicale.sh): linking, tasks written by another client and
// edited here, new tasks, changes on both sides, deletions, an overlapping pass and an unchanged
// list, as the server and another client see them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "calendar/VelCalendario.h"
#include "calendar/ical/OCalTempo.h"
#include "calendar/ical/tests/TestoAperto.h"
#include "calendar/tests/SegretiInMemoria.h"
#include "core/Testi.h"
#include "core/tests/TestUtil.h"
#include "tests/peers/Peer.h"

using namespace vel;

namespace {

// Wraps `righe` in a calendar with one task. END:VTODO is glued straight on, so `righe` must be
// whole content lines, each ending in CRLF.
std::string Vtodo(const std::string& righe) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Altro//IT\r\nBEGIN:VTODO\r\n" + righe +
         "END:VTODO\r\nEND:VCALENDAR\r\n";
}

using prova::Aperto;

// One radicale process serves the whole suite, while each test gets its own store, secrets and
// clients. Collections made by one test stay on the server for the next, so each test uses its own
// names and finds its lists by address, not by position.
class AttivitaRadicale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer_ = std::make_unique<prova::Peer>("radicale.sh", std::initializer_list<const char*>{"DAV_PORT", "DAVS_PORT"});
  }
  static void TearDownTestSuite() { peer_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(peer_->Pronto) << peer_->Log();
    cal_ = std::make_unique<VelCalendario>(tmp_.Percorso());
    segreti_ = std::make_shared<prova::SegretiInMemoria>();
    cal_->Segreti = segreti_;
    rete_.TempoLimite = std::chrono::seconds(60);
    // Each request of the calendar is noted as "METHOD url" before it is sent, so one that fails
    // counts too.
    cal_->GestoreHttp = [this](const net::ORichiestaHttp& q, std::stop_token t) {
      {
        // The lock covers only the note; it is released before the request runs, so a slow answer
        // holds up nobody who reads the list.
        std::lock_guard g(blocco_);
        richieste_.push_back(q.Metodo + " " + q.Url);
      }
      return rete_.Esegui(q, t);
    };
    // The second client goes straight to the network and not through GestoreHttp, so what the
    // tests read or write as another client never enters the counts. It is assigned after the time
    // limit was set and so has it too.
    altroHttp_.Cliente = rete_;
    altro_ = std::make_unique<OCalDavClient>(altroHttp_, [](std::stop_token) {
      return std::optional<std::string>(OCalDavClient::Basic("testuser", "testpass"));
    });
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(peer_->Porta("DAV_PORT")); }
  // A calendar collection of `utente` holding the components named.
  std::string Collezione(const std::string& nome, const std::string& componenti, const std::string& utente = "testuser",
                         const std::string& password = "testpass") {
    // The closing slash matters: callers append resource names directly, and the same text is
    // compared with the Url of the linked list.
    std::string url = Base() + "/" + utente + "/" + nome + "/";
    net::ORichiestaHttp r;
    r.Metodo = "MKCALENDAR";
    r.Url = url;
    r.Intestazioni = {{"Authorization", OCalDavClient::Basic(utente, password)}};
    r.Corpo =
        "<?xml version=\"1.0\"?><c:mkcalendar xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:set>"
        "<d:prop><d:displayname>" +
        nome + "</d:displayname><c:supported-calendar-component-set>" + componenti +
        "</c:supported-calendar-component-set></d:prop></d:set></c:mkcalendar>";
    // A name can be used once per suite, since MKCALENDAR only makes new collections. EXPECT and
    // not ASSERT, because a fatal assertion cannot return from a function that gives back a
    // string.
    EXPECT_EQ(rete_.Esegui(r).Stato, 201);
    return url;
  }
  // A third party's PUT, with curl.
  void Curl(const std::string& indirizzo, const std::string& testo) {
    const std::string file = tmp_.Percorso().string() + "/put.ics";
    // The unnamed stream is closed at the end of this statement, so curl finds the whole file.
    // Binary mode keeps the CRLFs as they are.
    std::ofstream(file, std::ios::binary) << testo;
    // The body goes to /dev/null and -w prints the status, so the pipe carries just the three
    // digits. --data-binary sends the line ends unchanged.
    const std::string cmd =
        "curl -s -o /dev/null -w '%{http_code}' -u testuser:testpass -X PUT -H 'Content-Type: "
        "text/calendar' --data-binary @" +
        file + " '" + indirizzo + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char buf[16] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    ::pclose(p);
    EXPECT_EQ(std::string(buf, n), "201") << indirizzo;
  }
  // Reads as the other client, so the result is what the server holds and not what the calendar
  // believes.
  std::string Leggi(const std::string& risorsa) {
    return altro_->InviaAsync("GET", risorsa, std::nullopt, std::nullopt, std::nullopt, {}, {}).Corpo;
  }
  // Takes the tag from a fresh listing of the collection. A resource that is not there gives "",
  // so the tests also use this to ask whether it exists.
  std::string Etag(const std::string& collezione, const std::string& risorsa) {
    for (const auto& r : altro_->EtagAsync(collezione, {}))
      if (r.Href == risorsa) return r.Etag;
    return "";
  }
  std::string ElencoCon(const std::string& url) {
    for (const auto& e : cal_->ElenchiAttivita())
      if (e.Url == url) return *e.Id;
    return "";
  }
  // Gives a copy: a change to it counts only once it is passed to SalvaAttivita, and a copy taken
  // before a pass does not show what the pass did.
  std::optional<VelAttivita> Compito(const std::string& elenco, const std::string& uid) {
    for (const auto& t : cal_->Attivita(elenco))
      if (t.Uid == uid) return t;
    return std::nullopt;
  }
  // No value means the list is in order. A list that is gone gives a marker text instead, so a
  // check for "no problem" fails for it as well.
  std::optional<std::string> Problema(const std::string& elenco) {
    for (const auto& e : cal_->ElenchiAttivita())
      if (e.Id == elenco) return e.Problema;
    return "<nessun elenco>";
  }
  // Matches from the start of the note only. "PROPFIND " plus a collection's address therefore
  // also counts requests for resources below it.
  size_t Conta(const std::string& prefisso) {
    std::lock_guard g(blocco_);
    return size_t(std::count_if(richieste_.begin(), richieste_.end(),
                                [&](const std::string& r) { return r.rfind(prefisso, 0) == 0; }));
  }
  size_t Richieste() {
    std::lock_guard g(blocco_);
    return richieste_.size();
  }
  void Azzera() {
    std::lock_guard g(blocco_);
    richieste_.clear();
  }

  static inline std::unique_ptr<prova::Peer> peer_;
  test::CartellaTemporanea tmp_;
  std::unique_ptr<VelCalendario> cal_;
  std::shared_ptr<prova::SegretiInMemoria> segreti_;
  net::OClienteHttp rete_;
  std::mutex blocco_;
  std::vector<std::string> richieste_;
  OCalHttp altroHttp_;
  std::unique_ptr<OCalDavClient> altro_;
};

// XML for the component set of MKCALENDAR. A collection offering only VEVENT is not taken as a
// task list when linking.
const char* kVevent = "<c:comp name=\"VEVENT\"/>";
const char* kEntrambi = "<c:comp name=\"VEVENT\"/><c:comp name=\"VTODO\"/>";

// Has to run before the other tests of the suite: it expects testuser to end up with a single task
// list, and their collections would be linked as well.
TEST_F(AttivitaRadicale, Collegamento) {
  Collezione("solo-eventi", kVevent, "otheruser", "otherpass");
  struct {
    std::string indirizzo, utente, password, atteso;
  } rifiuti[] = {
      {Base() + "/", "testuser", "sbagliata", Testi::UtentePasswordErrati()},
      {Base() + "/", "otheruser", "otherpass", "Sul server non c'è nessun elenco di attività per questo utente."},
      {"127.0.0.1:" + std::to_string(peer_->Porta("DAV_PORT")) + "/testuser/", "testuser", "testpass",
       "Indirizzo del server non valido."},
      {"ftp://127.0.0.1/testuser/", "testuser", "testpass", "Indirizzo del server non valido."},
      {"http://192.0.2.1/testuser/", "testuser", "testpass",
       "Il server non usa una connessione protetta (https): la password viaggerebbe in chiaro."},
  };
  // A refused link must leave no credentials behind, whether it fails on the address, the sign-in
  // or the search for lists.
  for (const auto& r : rifiuti) {
    EXPECT_EQ(cal_->CollegaAttivitaCalDavAsync(r.indirizzo, r.utente, r.password, {}), r.atteso) << r.indirizzo;
    EXPECT_TRUE(segreti_->voci.empty()) << r.indirizzo;
  }
  // One list is there without any link, so five refusals added none.
  EXPECT_EQ(cal_->ElenchiAttivita().size(), 1u);

  const std::string compiti = Collezione("compiti", kEntrambi);
  Collezione("agenda", kVevent);
  // Blanks around the address are dropped, and the server's root is enough: the user's collections
  // are found from there. Of the two just made only "compiti" takes tasks, hence two lists in all.
  ASSERT_EQ(cal_->CollegaAttivitaCalDavAsync(" " + Base() + "/ ", "testuser", "testpass", {}), std::nullopt);
  const auto elenchi = cal_->ElenchiAttivita();
  ASSERT_EQ(elenchi.size(), 2u);
  EXPECT_EQ(elenchi[1].Url, compiti);
  EXPECT_EQ(elenchi[1].Nome, "compiti");
  EXPECT_EQ(elenchi[1].Tipo, VelTipoElencoAttivita::CalDav);
  EXPECT_EQ(elenchi[1].Problema, std::nullopt);
  ASSERT_EQ(segreti_->voci.size(), 1u);
  EXPECT_EQ(segreti_->voci.begin()->first, elenchi[1].Account);
  EXPECT_EQ(segreti_->voci.begin()->first.size(), 7u + 32u);
  // User and password are kept as one secret, parted by a newline, under the key that the list
  // holds in Account.
  EXPECT_EQ(segreti_->voci.begin()->second, "testuser\ntestpass");
}

// One continuous story: each part starts from the server and store as the part before left them,
// so the parts cannot be reordered.
TEST_F(AttivitaRadicale, UnAltroClientEModificheDiQui) {
  const std::string url = Collezione("lavori", kEntrambi);
  const std::string risorsa = url + "altrui.ics";
  Curl(risorsa, Vtodo("UID:altrui-1\r\nDTSTAMP:20261201T080000Z\r\nSUMMARY:Relazione\r\n"
                      "DTSTART;TZID=America/New_York:20270101T080000\r\nDUE;TZID=America/New_York:20270715T090000\r\n"
                      "RRULE:FREQ=WEEKLY;COUNT=5\r\nCATEGORIES:lavoro,urgente\r\nPERCENT-COMPLETE:40\r\n"
                      "STATUS:IN-PROCESS\r\nPRIORITY:2\r\nX-ALTRO-CLIENT;P=1:da tenere\r\n"
                      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Promemoria\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"));
  // Linking also reads the tasks: the one written above is here without a separate pass.
  ASSERT_EQ(cal_->CollegaAttivitaCalDavAsync(Base() + "/testuser/", "testuser", "testpass", {}), std::nullopt);
  const std::string id = ElencoCon(url);
  ASSERT_FALSE(id.empty());
  auto t = Compito(id, "altrui-1");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Href, risorsa);
  EXPECT_EQ(t->Priorita, 2);
  // 09:00 in New York is 13:00 UTC in July, whatever this machine's zone.
  OCalTempo utc;
  utc.Utc = true;
  utc.Muro = *ODataOra::Da(2027, 7, 15, 13, 0);
  // Scadenza is held in local time, so the expected moment is built in UTC and then converted.
  EXPECT_EQ(t->Scadenza, utc.Assoluto(nullptr).Locale());

  // Edited here: the server copy keeps all the model does not hold.
  t->Titolo = "Relazione finale";
  cal_->SalvaAttivita(*t);
  cal_->SincronizzaAttivitaAsync({});
  const std::string server = Aperto(Leggi(risorsa));
  // Each line is searched with the CRLF before and after it, so it must match whole: "PRIORITY:2"
  // would not be found in "PRIORITY:20".
  for (const char* riga :
       {"SUMMARY:Relazione finale", "DTSTART;TZID=America/New_York:20270101T080000",
        "DUE;TZID=America/New_York:20270715T090000", "RRULE:FREQ=WEEKLY;COUNT=5", "CATEGORIES:lavoro,urgente",
        "PERCENT-COMPLETE:40", "STATUS:IN-PROCESS", "PRIORITY:2", "X-ALTRO-CLIENT;P=1:da tenere", "TRIGGER:-PT15M"})
    EXPECT_NE(server.find(std::string("\r\n") + riga + "\r\n"), std::string::npos) << riga << "\n" << server;
  t = Compito(id, "altrui-1");
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->DaMandare);
  EXPECT_EQ(t->Titolo, "Relazione finale");
  // The stored tag must be the one the server has after our write; an older one would make the
  // next edit look like a change on both sides.
  EXPECT_EQ(t->Etag, Etag(url, risorsa));
  EXPECT_EQ(Problema(id), std::nullopt);

  // A new task goes to its own address, created only where it is free.
  VelAttivita nuova;
  nuova.Uid = "n1@velmaris";
  nuova.Elenco = id;
  nuova.Titolo = "Nuova";
  nuova.MailOggetto = "Oggetto della mail";
  cal_->SalvaAttivita(nuova);
  Azzera();
  cal_->SincronizzaAttivitaAsync({});
  // The address comes from the Uid with "@" turned into "-": n1@velmaris gives n1-velmaris.ics.
  const std::string indirizzoNuova = url + "n1-velmaris.ics";
  EXPECT_EQ(Conta("PUT " + indirizzoNuova), 1u);
  EXPECT_NE(Etag(url, indirizzoNuova), "");
  t = Compito(id, "n1@velmaris");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Href, indirizzoNuova);
  EXPECT_FALSE(t->DaMandare);
  EXPECT_EQ(t->MailOggetto, "Oggetto della mail");

  // Changed on both sides: the server wins, no problem shown.
  ASSERT_TRUE(altro_->ScriviAsync(indirizzoNuova, Vtodo("UID:n1@velmaris\r\nSUMMARY:Dal server\r\n"),
                                  Etag(url, indirizzoNuova), {}));
  // `t` still carries the tag of the last pass, while the server has just moved on. The edit is
  // thus based on an old version, and "Da qui" is given up.
  t->Titolo = "Da qui";
  cal_->SalvaAttivita(*t);
  cal_->SincronizzaAttivitaAsync({});
  t = Compito(id, "n1@velmaris");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Titolo, "Dal server");
  EXPECT_FALSE(t->DaMandare);
  EXPECT_EQ(Problema(id), std::nullopt);

  // Deleted here after another client deleted it first: 404, and the deletion leaves the queue.
  altro_->EliminaAsync(indirizzoNuova, std::nullopt, {});
  cal_->TogliAttivita("n1@velmaris");
  cal_->SincronizzaAttivitaAsync({});
  EXPECT_FALSE(Compito(id, "n1@velmaris"));
  EXPECT_EQ(Problema(id), std::nullopt);
  {
    // Dati() is the live data, so it is read under its lock; the block ends the hold before the
    // next pass.
    std::lock_guard g(cal_->BloccoAttivita);
    EXPECT_TRUE(cal_->Dati().DaTogliere->empty());
  }

  // An unchanged list costs one request (the server's other lists, one each).
  Azzera();
  cal_->SincronizzaAttivitaAsync({});
  // The local list has no server and costs nothing. With the local list, "compiti" and "lavori",
  // for instance, three lists make two requests.
  EXPECT_EQ(Richieste(), cal_->ElenchiAttivita().size() - 1);
  EXPECT_EQ(Conta("PROPFIND " + url), 1u);
  EXPECT_TRUE(Compito(id, "altrui-1"));

  // A pass started while one runs returns at once: nothing sent, read or written.
  ASSERT_TRUE(cal_->Sincronizzazione.try_acquire());
  struct stat prima {
  }, dopo{};
  ASSERT_EQ(::stat(cal_->FileAttivita().c_str(), &prima), 0);
  int cambi = 0;
  cal_->Cambiato([&] { ++cambi; });
  t = Compito(id, "altrui-1");
  Azzera();
  cal_->SincronizzaAttivitaAsync({});
  EXPECT_EQ(Richieste(), 0u);
  EXPECT_EQ(cambi, 0);
  ASSERT_EQ(::stat(cal_->FileAttivita().c_str(), &dopo), 0);
  // The same inode shows that the file was not replaced by a new one.
  EXPECT_EQ(prima.st_ino, dopo.st_ino);
  cal_->Sincronizzazione.release();
}

TEST_F(AttivitaRadicale, DatiCattiviRestanoNelLoroElenco) {
  const std::string url = Collezione("strani", kEntrambi);
  const std::string buono = Collezione("buoni", kEntrambi);
  // (radicale itself refuses a VTODO without UID and a UID used by another resource)
  Curl(url + "evento.ics",
       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Altro//IT\r\nBEGIN:VEVENT\r\nUID:e\r\n"
       "DTSTAMP:20261201T080000Z\r\nDTSTART:20270101T080000Z\r\nSUMMARY:E\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  Curl(url + "priorita.ics", Vtodo("UID:p\r\nSUMMARY:P\r\nPRIORITY:+5\r\n"));
  Curl(buono + "b.ics", Vtodo("UID:b\r\nSUMMARY:B\r\n"));
  // A task of the local list, saved before linking, must come through both the link and the
  // failing pass untouched.
  VelAttivita locale;
  locale.Uid = "mia";
  locale.Elenco = "locale";
  cal_->SalvaAttivita(locale);
  ASSERT_EQ(cal_->CollegaAttivitaCalDavAsync(Base() + "/testuser/", "testuser", "testpass", {}), std::nullopt);
  const std::string id = ElencoCon(url), idBuono = ElencoCon(buono);
  // The collection holds an event and a task; only the task counts. Its "+5" is not accepted as a
  // priority and reads as 0, without a problem for the list.
  EXPECT_EQ(cal_->Attivita(id).size(), 1u);
  EXPECT_EQ(Compito(id, "p")->Priorita, 0);
  EXPECT_TRUE(Compito(idBuono, "b"));
  EXPECT_TRUE(Compito("locale", "mia"));
  EXPECT_EQ(Problema(id), std::nullopt);

  // A list whose server went away gets its problem; the others go on, nothing is lost here.
  {
    std::lock_guard g(cal_->BloccoAttivita);
    // Points the list at a collection that does not exist, under the lock because ElencoDi gives
    // the live entry. The Id stays, so the list is still found by it.
    cal_->ElencoDi(id)->Url = Base() + "/testuser/sparito/";
  }
  auto b = *Compito(idBuono, "b");
  b.Titolo = "B cambiato";
  cal_->SalvaAttivita(b);
  cal_->SincronizzaAttivitaAsync({});
  EXPECT_NE(Problema(id), std::nullopt);
  // A failed read is not taken for an empty list: the task read earlier stays.
  EXPECT_EQ(cal_->Attivita(id).size(), 1u);
  EXPECT_EQ(Problema(idBuono), std::nullopt);
  EXPECT_NE(Aperto(Leggi(buono + "b.ics")).find("SUMMARY:B cambiato"), std::string::npos);
  EXPECT_TRUE(Compito("locale", "mia"));
}

// Two tasks that cannot be sent wait beside one that can: the pass must keep the first two whole
// and still send the third.
TEST_F(AttivitaRadicale, TestiTroppoLunghiNonSiPerdono) {
  const std::string url = Collezione("lunghi", kEntrambi);
  // 5 << 20 is 5,242,880 characters.
  const std::string enorme(5 << 20, 'd');
  Curl(url + "enorme.ics", Vtodo("UID:enorme\r\nSUMMARY:Enorme\r\nDESCRIPTION:" + enorme + "\r\n"));
  ASSERT_EQ(cal_->CollegaAttivitaCalDavAsync(Base() + "/testuser/", "testuser", "testpass", {}), std::nullopt);
  const std::string id = ElencoCon(url);
  auto t = Compito(id, "enorme");
  ASSERT_TRUE(t);
  // Edited here: the write would drop the other client's description, so it is refused.
  t->Titolo = "Enorme, cambiata";
  cal_->SalvaAttivita(*t);
  VelAttivita lunga;
  lunga.Uid = "lunga@velmaris";
  lunga.Elenco = id;
  lunga.Titolo = "Lunga";
  lunga.Note = std::string(2 << 20, 'n');
  cal_->SalvaAttivita(lunga);
  VelAttivita corta;
  corta.Uid = "corta@velmaris";
  corta.Elenco = id;
  corta.Titolo = "Corta";
  // Saved last, so it shows that the refusals before it do not stop the rest.
  cal_->SalvaAttivita(corta);
  cal_->SincronizzaAttivitaAsync({});
  EXPECT_NE(Problema(id), std::nullopt);
  EXPECT_NE(Aperto(Leggi(url + "enorme.ics")).find("DESCRIPTION:" + enorme + "\r\n"), std::string::npos);
  // The refused edit is not rolled back: the new title stays here, still marked to be sent.
  EXPECT_EQ(Compito(id, "enorme")->Titolo, "Enorme, cambiata");
  EXPECT_TRUE(Compito(id, "enorme")->DaMandare);
  // The text is kept at its full 2,097,152 characters, not cut to a length that could be sent.
  EXPECT_EQ(Compito(id, "lunga@velmaris")->Note->size(), size_t(2 << 20));
  EXPECT_TRUE(Compito(id, "lunga@velmaris")->DaMandare);
  EXPECT_NE(Etag(url, url + "corta-velmaris.ics"), "");
}

}  // namespace
