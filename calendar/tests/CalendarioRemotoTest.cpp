// Linking and synchronising remote calendars against a scripted CalDAV server: credentials,
// link outcomes, the pass's requests and its answers to conflicts, refusals and bad input.
#include <gtest/gtest.h>

#include <thread>

#include "calendar/VelCalendario.h"
#include "calendar/ical/OICal.h"
#include "calendar/remote/tests/IcsProva.h"
#include "calendar/remote/tests/TrasportoFinto.h"
#include "calendar/tests/DavScritto.h"
#include "calendar/tests/SegretiInMemoria.h"
#include "core/OFile.h"
#include "core/tests/TestUtil.h"
#include "protocols/graph/OGraphException.h"
#include "protocols/oauth2/OOAuth2Exception.h"

using namespace vel;
using prova::CTag;
using prova::Dati;
using prova::Elenco;
using prova::Multistatus;
using prova::TrasportoFinto;

namespace {

const std::string kBase = "https://dav.example.test";
const std::string kCal = kBase + "/cal/";

// Gives each test a calendar store in a fresh folder, with an in-memory secret store and a
// scripted transport in place of the network. Tests queue server answers in f_, run a pass and
// then look at the stored data and at the requests f_ recorded.
class CalendarioRemoto : public ::testing::Test {
 protected:
  CalendarioRemoto() : cal_(tmp_.Percorso()) {
    segreti_ = std::make_shared<prova::SegretiInMemoria>();
    cal_.Segreti = segreti_;
    cal_.GestoreHttp = f_.Gestore();
    // Without a Google registration, a secret starting with "google" cannot yield a token; the
    // credentials table below relies on this.
    cal_.ClientGoogle.reset();
  }
  // A linked calendar at `url` with credentials, as linking leaves it.
  std::string Collegato(const std::string& url = kCal, const std::string& nome = "Remoto") {
    // Goes straight through the store rather than CollegaCalDavAsync, so no discovery request is
    // recorded and the first request of a test belongs to its pass.
    auto c = cal_.Store.CreaCalendario(nome, "#7F77DD", OCalTipo::CalDav, url);
    c.Account = "caldav-" + c.Id;
    cal_.Store.SalvaCalendario(c);
    // The secret is filed under the calendar's Account and holds user name and password separated
    // by a newline.
    segreti_->Salva(*c.Account, "utente\nsegreta");
    return c.Id;
  }
  // Returns a copy, so tests that edit it write it back with SalvaCalendario and call this again
  // after a pass. The id must exist, because the result is dereferenced unchecked.
  OCalCalendario Meta(const std::string& id) { return *cal_.Store.Calendario(id); }
  std::vector<std::string> Uid(const std::string& id) {
    std::vector<std::string> v;
    for (const auto& s : cal_.Store.Serie(std::string_view(id))) v.push_back(s.Uid);
    // Sorted so that the expected lists do not depend on the order in which the store returns the
    // series.
    std::sort(v.begin(), v.end());
    return v;
  }
  std::string Titolo(const std::string& id, const std::string& uid) {
    auto s = cal_.Store.Serie(id, uid);
    // A missing series gives a text that matches no expected title, so the check fails with a
    // readable value instead of dereferencing nothing.
    return s ? (*s->Eventi)[0]->Titolo : "<none>";
  }
  // Stores a series as if it were already on this machine. Tests that want it uploaded add the
  // "scrivi" mark themselves.
  void Locale(const std::string& id, const std::string& uid, const std::string& titolo) {
    auto albero = OICal::Analizza(prova::Ics(uid, titolo));
    cal_.Store.SalvaSerie(id, OCalendarStore::EventiConUid(*OCalendarStore::Vcalendar(albero)));
  }

  // Requests wait, once one has arrived (`dentro`), until `via` is set.
  void Trattieni(std::atomic<bool>& dentro, std::atomic<bool>& via) {
    // The flags are captured by reference and the gate stays installed, so the threads that send
    // requests must be joined before the flags go out of scope. `via` must be set before the join,
    // or the held request never returns.
    auto interno = f_.Gestore();
    cal_.GestoreHttp = [&dentro, &via, interno](const net::ORichiestaHttp& q, std::stop_token t) {
      dentro = true;
      while (!via) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return interno(q, t);
    };
  }

  // Members are built in this order and destroyed in reverse: the folder must exist before cal_
  // opens it, and cal_ must be gone before the folder is.
  test::CartellaTemporanea tmp_;
  TrasportoFinto f_;
  std::shared_ptr<prova::SegretiInMemoria> segreti_;
  VelCalendario cal_;
};

// The message depends on both the exception and the calendar's address: a 401 means a wrong
// password without an address, but a lapsed permission with a Google one. A 403 from an ordinary
// server keeps the exception's own text.
TEST_F(CalendarioRemoto, SpiegaCalDavTable) {
  cal_.BaseGoogleCalDav = "https://apidata.googleusercontent.com/caldav/v2/";
  const std::string google = "https://apidata.googleusercontent.com/caldav/v2/a%40b/events/";
  const std::string graph = "https://graph.microsoft.com/v1.0/me/calendars/x";
  struct Caso {
    std::function<void()> lancia;
    std::optional<std::string> indirizzo;
    std::string inizio;
  } casi[] = {
      {[] { throw OCalDavException("x", 401); }, std::nullopt, "Utente o password non corretti."},
      {[] { throw OCalDavException("x", 401); }, google, "Il permesso di Google"},
      {[] { throw OCalDavException("x", 403); }, google, "Google ha rifiutato"},
      {[] { throw OCalDavException("PUT: 403", 403); }, kCal, "Calendario non scaricato: PUT: 403"},
      {[] { throw oauth2::OOAuth2Exception("revocato"); }, std::nullopt, "Calendario non scaricato: revocato"},
      {[] { throw oauth2::OOAuth2Exception("revocato"); }, google, "Il permesso di Google"},
      {[] { throw oauth2::OOAuth2Exception("revocato"); }, graph, "Il permesso di Microsoft"},
      {[] { throw OGraphException("g", 401); }, graph, "Il permesso di Microsoft"},
      {[] { throw OGraphException("g", 403); }, graph, "Microsoft ha rifiutato"},
      {[] { throw std::runtime_error("rotto"); }, kCal, "Calendario non scaricato: rotto"},
  };
  for (const auto& c : casi) {
    // Throwing and catching hands SpiegaCalDav a std::exception reference to the real derived
    // type, as a failed request would.
    try {
      c.lancia();
    } catch (const std::exception& e) {
      auto t = cal_.SpiegaCalDav(e, c.indirizzo);
      // rfind with position 0 can match only at the start, so 0 means the text begins with
      // c.inizio. The same idiom is used throughout these tests.
      EXPECT_EQ(t.rfind(c.inizio, 0), 0u) << t;
    }
  }
}

// The secret is split at its first newline, so "utente\nse\ngreta" gives the password "se\ngreta".
// With no newline, an empty user name or no secret at all, the request still goes out but carries
// no Authorization.
TEST_F(CalendarioRemoto, ClientCredentialsFromTheSecret) {
  struct Caso {
    std::optional<std::string> segreto;
    std::string autorizzazione;
  } casi[] = {
      {"utente\nsegreta", OCalDavClient::Basic("utente", "segreta")},
      {"utente\nse\ngreta", OCalDavClient::Basic("utente", "se\ngreta")},
      {"senzaacapo", ""},
      {"\nsegreta", ""},
      {"google\nrinnovo", ""},  // no Google registration: not a user name and password either
      {std::nullopt, ""},
  };
  auto http = cal_.NuovoHttp();
  for (const auto& c : casi) {
    TrasportoFinto f;
    f.Aggiungi("PROPFIND", kCal, 207, CTag("1"));
    // Each row has its own transport, so Richieste().at(0) is that row's request.
    http.Gestore = f.Gestore();
    // The key is the same for all rows, so the row without a secret has to remove the one left by
    // the row before.
    if (c.segreto) segreti_->Salva("k", *c.segreto);
    else segreti_->Elimina("k");
    cal_.Client(http, "k", kCal).CTagAsync(kCal, {});
    EXPECT_EQ(TrasportoFinto::Intestazione(f.Richieste().at(0), "Authorization"), c.autorizzazione)
        << c.segreto.value_or("<none>");
  }
}

// An address that is refused must be refused before anything is sent, since the first request
// would already carry the password. Plain http passes with consent, or without it for the loopback
// address, and blanks around an address are ignored.
TEST_F(CalendarioRemoto, LinkRefusesBadAddressesAndPlainHttp) {
  struct Caso {
    std::string indirizzo;
    bool consenso;
    std::string atteso;  // empty: discovery goes ahead (and meets an empty server)
  } casi[] = {
      {"ftp://dav.example.test/", false, "Indirizzo del server non valido."},
      {"dav.example.test/dav", false, "Indirizzo del server non valido."},
      {"", false, "Indirizzo del server non valido."},
      {"http://dav.example.test/", false, "Il server non usa una connessione protetta (https)"},
      {"http://dav.example.test/", true, ""},
      {"http://127.0.0.1:1/", false, ""},
      {"  https://dav.example.test/  ", false, ""},
  };
  for (const auto& c : casi) {
    TrasportoFinto f;
    cal_.GestoreHttp = f.Gestore();
    auto esito = cal_.CollegaCalDavAsync(c.indirizzo, "u", "p", {}, c.consenso);
    ASSERT_TRUE(esito) << c.indirizzo;
    if (c.atteso.empty()) {
      // Nothing is scripted, so the first PROPFIND fails; reaching that failure proves that the
      // address passed the checks.
      EXPECT_EQ(esito->rfind("Collegamento non riuscito: PROPFIND", 0), 0u) << *esito;
      EXPECT_FALSE(f.Richieste().empty());
    } else {
      EXPECT_EQ(esito->rfind(c.atteso, 0), 0u) << *esito;
      EXPECT_TRUE(f.Richieste().empty());
    }
  }
  // Attempts that got as far as the server must leave no secret behind either.
  EXPECT_TRUE(segreti_->voci.empty());
  cal_.Segreti.reset();
  EXPECT_EQ(cal_.CollegaCalDavAsync(kBase, "u", "p", {}), "Deposito delle credenziali non disponibile.");
}

TEST_F(CalendarioRemoto, LinkWithWrongPasswordDeletesTheSecret) {
  // The refusal comes at the first discovery request, before any calendar is known.
  f_.Aggiungi("PROPFIND", kBase + "/", 401);
  EXPECT_EQ(cal_.CollegaCalDavAsync(kBase + "/", "u", "p", {}), "Utente o password non corretti.");
  EXPECT_TRUE(segreti_->voci.empty());
  // Only the calendar that a fresh store already has remains.
  EXPECT_EQ(cal_.Store.Calendari().size(), 1u);
}

// Discovery goes from the root to the principal /p/, whose answer names the calendar /cal/.
// Linking then runs a first pass on it, so one call uses all five scripted answers.
TEST_F(CalendarioRemoto, LinkCreatesCalendarsAndSyncsThem) {
  f_.Aggiungi("PROPFIND", kBase + "/", 207,
              Multistatus("<d:response><d:href>/</d:href><d:propstat><d:prop><d:current-user-principal><d:href>/p/"
                          "</d:href></d:current-user-principal></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
                          "</d:propstat></d:response>"));
  // Only the read privilege is granted, which is what makes the calendar SoloLettura below.
  f_.Aggiungi("PROPFIND", kBase + "/p/", 207,
              Multistatus("<d:response><d:href>/cal/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>"
                          "<c:calendar/></d:resourcetype><d:displayname>Lavoro</d:displayname>"
                          "<d:current-user-privilege-set><d:privilege><d:read/></d:privilege>"
                          "</d:current-user-privilege-set></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
                          "</d:response>"));
  f_.Aggiungi("PROPFIND", kCal, 207, CTag("7"));
  f_.Aggiungi("PROPFIND", kCal, 207, Elenco({{"/cal/a.ics", "\"1\""}}));
  f_.Aggiungi("REPORT", kCal, 207, Dati({{"/cal/a.ics", "\"1\"", prova::Ics("a", "Dal server")}}));
  int cambi = 0;
  cal_.Cambiato([&] { ++cambi; });
  EXPECT_EQ(cal_.CollegaCalDavAsync(kBase + "/", "u", "p", {}), std::nullopt);
  // Only a minimum is checked, because linking and the first pass may each raise the signal.
  EXPECT_GE(cambi, 1);
  ASSERT_EQ(segreti_->voci.size(), 1u);
  const auto& [chiave, segreto] = *segreti_->voci.begin();
  EXPECT_EQ(chiave.rfind("caldav-", 0), 0u);
  // The prefix "caldav-" is 7 characters long and the id after it 32.
  EXPECT_EQ(chiave.size(), 7u + 32u);
  EXPECT_EQ(segreto, "u\np");
  std::optional<OCalCalendario> c;
  for (const auto& x : cal_.Store.Calendari())
    if (x.Tipo == OCalTipo::CalDav) c = x;
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Nome, "Lavoro");
  EXPECT_EQ(c->Colore, "#7F77DD");
  EXPECT_EQ(c->Url, kCal);
  EXPECT_EQ(c->Account, chiave);
  EXPECT_TRUE(c->SoloLettura);
  // The collection tag is kept in the calendar's Etag, for the next pass to compare.
  EXPECT_EQ(c->Etag, "7");
  EXPECT_EQ(Titolo(c->Id, "a"), "Dal server");
  for (const auto& q : f_.Richieste())
    EXPECT_EQ(TrasportoFinto::Intestazione(q, "Authorization"), OCalDavClient::Basic("u", "p"));
}

// When the server's collection tag equals the stored one, the pass stops after asking for it: no
// listing and no REPORT.
TEST_F(CalendarioRemoto, UnchangedCTagCostsOneRequestAndNoSave) {
  auto id = Collegato();
  auto c = Meta(id);
  c.Etag = "5";
  cal_.Store.SalvaCalendario(c);
  f_.Aggiungi("PROPFIND", kCal, 207, CTag("5"));
  EXPECT_EQ(cal_.SincronizzaCalDavAsync({}), 0);
  EXPECT_EQ(f_.Richieste().size(), 1u);
  // The whole record is compared, so even a new Aggiornato time would fail here.
  EXPECT_EQ(Meta(id), c);
}

TEST_F(CalendarioRemoto, WithoutCTagEveryPassListsAndFetchesOnlyChanges) {
  auto id = Collegato();
  // Answers are queued per method and address: the four PROPFINDs serve as tag, listing, tag,
  // listing, while the REPORTs are used up in a queue of their own.
  f_.Aggiungi("PROPFIND", kCal, 207, Multistatus(""));  // the collection tag: none
  f_.Aggiungi("PROPFIND", kCal, 207, Elenco({{"/cal/a.ics", "\"1\""}, {"/cal/b.ics", "\"1\""}}));
  f_.Aggiungi("PROPFIND", kCal, 207, Multistatus(""));
  f_.Aggiungi("PROPFIND", kCal, 207, Elenco({{"/cal/a.ics", "\"1\""}, {"/cal/b.ics", "\"2\""}}));
  f_.Aggiungi("REPORT", kCal, 207,
              Dati({{"/cal/a.ics", "\"1\"", prova::Ics("a", "A")}, {"/cal/b.ics", "\"1\"", prova::Ics("b", "B")}}));
  f_.Aggiungi("REPORT", kCal, 207, Dati({{"/cal/b.ics", "\"2\"", prova::Ics("b", "B2")}}));
  // The result counts the changed events: a and b in the first pass, then only b, whose tag went
  // from "1" to "2".
  EXPECT_EQ(cal_.SincronizzaCalDavAsync({}), 2);
  EXPECT_EQ(cal_.SincronizzaCalDavAsync({}), 1);
  EXPECT_EQ(Titolo(id, "b"), "B2");
  auto r = f_.Richieste();
  ASSERT_EQ(r.size(), 6u);
  // Each pass sends two PROPFINDs and a REPORT, so index 5 is the second REPORT; it must not ask
  // again for the unchanged a.
  EXPECT_EQ(r[5].Corpo.find("/cal/a.ics"), std::string::npos);
  // With no collection tag to store, the next pass cannot take the short way out, yet the pass
  // still counts as done and sets Aggiornato.
  EXPECT_EQ(Meta(id).Etag, std::nullopt);
  EXPECT_TRUE(Meta(id).Aggiornato);
}

TEST_F(CalendarioRemoto, ServerSideDeleteAndUidChangeAndUntaggedListing) {
  auto id = Collegato();
  Locale(id, "a", "A");
  Locale(id, "b", "B");
  Locale(id, "c", "C");
  Locale(id, "d", "D");
  auto c = Meta(id);
  // Remoti maps a UID to the address and tag of the server copy last seen; the listing is compared
  // with these.
  c.Remoti->Imposta("a", {kCal + "a.ics", "\"1\""});
  c.Remoti->Imposta("b", {kCal + "b.ics", "\"1\""});
  c.Remoti->Imposta("c", {kCal + "c.ics", "\"1\""});
  c.Remoti->Imposta("d", {kCal + "d.ics", "\"1\""});
  c.Pendenti->Imposta("d", "scrivi");
  cal_.Store.SalvaCalendario(c);
  // Pending writes go out before the listing is read. The PUT returns "d2", the listing shows the
  // same tag, and so d needs no fetching.
  f_.Aggiungi("PUT", kCal + "d.ics", 204, "", {{"ETag", "\"d2\""}});
  f_.Aggiungi("PROPFIND", kCal, 207, CTag("9"));
  // a is gone; b now holds another UID; c is listed without a tag; d is gone but just written.
  f_.Aggiungi("PROPFIND", kCal, 207, Elenco({{"/cal/b.ics", "\"2\""}, {"/cal/c.ics", ""}, {"/cal/d.ics", "\"d2\""}}));
  // c has no tag to compare and is therefore fetched again; b is fetched because its tag changed
  // from "1" to "2".
  f_.Aggiungi("REPORT", kCal, 207,
              Dati({{"/cal/b.ics", "\"2\"", prova::Ics("b-nuovo", "Bn")}, {"/cal/c.ics", "", prova::Ics("c", "C2")}}));
  cal_.SincronizzaCalDavAsync({});
  // a was known on the server and is no longer listed, so the local copy goes. The file that held
  // b now holds b-nuovo, which replaces it.
  EXPECT_EQ(Uid(id), (std::vector<std::string>{"b-nuovo", "c", "d"}));
  EXPECT_EQ(Titolo(id, "c"), "C2");
  auto m = Meta(id);
  EXPECT_TRUE(m.Pendenti->empty());
  EXPECT_EQ(*m.Remoti->Trova("d"), (std::vector<std::string>{kCal + "d.ics", "\"d2\""}));
  EXPECT_EQ(m.Remoti->Trova("b"), nullptr);
  EXPECT_EQ(cal_.Problema(id), std::nullopt);
}

// A 412 says that the server copy changed since tag "1". The local edit and its mark are given up,
// and the rest of the pass brings in the server's version.
TEST_F(CalendarioRemoto, ConflictLetsTheServerWinInTheSamePass) {
  auto id = Collegato();
  Locale(id, "a", "Locale");
  auto c = Meta(id);
  c.Remoti->Imposta("a", {kCal + "a.ics", "\"1\""});
  c.Pendenti->Imposta("a", "scrivi");
  cal_.Store.SalvaCalendario(c);
  f_.Aggiungi("PUT", kCal + "a.ics", 412);
  f_.Aggiungi("PROPFIND", kCal, 207, CTag("2"));
  f_.Aggiungi("PROPFIND", kCal, 207, Elenco({{"/cal/a.ics", "\"2\""}}));
  f_.Aggiungi("REPORT", kCal, 207, Dati({{"/cal/a.ics", "\"2\"", prova::Ics("a", "Server")}}));
  cal_.SincronizzaCalDavAsync({});
  EXPECT_EQ(Titolo(id, "a"), "Server");
  // The PUT is conditional on the remembered tag; without it the newer server copy would be
  // overwritten unnoticed.
  EXPECT_EQ(TrasportoFinto::Intestazione(f_.Richieste()[0], "If-Match"), "\"1\"");
  EXPECT_TRUE(Meta(id).Pendenti->empty());
}

// A 403 would come back at every retry, so the mark is dropped and the server's version restored.
// Neither the next pending write, n, nor the second calendar may suffer from it.
TEST_F(CalendarioRemoto, PermanentRefusalIsShownDropsTheMarkAndTheWalkGoesOn) {
  auto primo = Collegato(kCal, "Primo");
  auto secondo = Collegato(kBase + "/due/", "Secondo");
  Locale(primo, "a", "Rifiutato");
  Locale(primo, "n", "Nuovo");
  auto c = Meta(primo);
  c.Remoti->Imposta("a", {kCal + "a.ics", "\"1\""});
  c.Pendenti->Imposta("a", "scrivi");
  c.Pendenti->Imposta("n", "scrivi");
  cal_.Store.SalvaCalendario(c);
  f_.Aggiungi("PUT", kCal + "a.ics", 403);
  f_.Aggiungi("PUT", kCal + "n.ics", 201, "", {{"ETag", "\"n1\""}});
  f_.Aggiungi("PROPFIND", kCal, 207, CTag("2"));
  // a is listed with the tag already remembered, "1". The title check passes only if the refusal
  // also makes the pass fetch it again.
  f_.Aggiungi("PROPFIND", kCal, 207, Elenco({{"/cal/a.ics", "\"1\""}, {"/cal/n.ics", "\"n1\""}}));
  f_.Aggiungi("REPORT", kCal, 207, Dati({{"/cal/a.ics", "\"1\"", prova::Ics("a", "Server")}}));
  f_.Aggiungi("PROPFIND", kBase + "/due/", 207, CTag("1"));
  f_.Aggiungi("PROPFIND", kBase + "/due/", 207, Multistatus(""));
  cal_.SincronizzaCalDavAsync({});
  EXPECT_EQ(Titolo(primo, "a"), "Server");
  auto m = Meta(primo);
  EXPECT_TRUE(m.Pendenti->empty());
  EXPECT_EQ(*m.Remoti->Trova("n"), (std::vector<std::string>{kCal + "n.ics", "\"n1\""}));
  // The refusal must still be reported although the remaining steps of the pass succeeded.
  auto problema = cal_.Problema(primo);
  ASSERT_TRUE(problema);
  EXPECT_NE(problema->find("PUT: 403"), std::string::npos) << *problema;
  // The stored tag shows that the second calendar was carried through to the end.
  EXPECT_EQ(Meta(secondo).Etag, "1");
  EXPECT_EQ(cal_.Problema(secondo), std::nullopt);
}

// Unlike a 403, a 503 may pass, so the mark stays for a later pass to send the event again.
TEST_F(CalendarioRemoto, TransientFailureKeepsTheMarkAndShowsTheProblem) {
  auto id = Collegato();
  Locale(id, "a", "A");
  cal_.Pendente(id, "a", "scrivi");
  f_.Aggiungi("PUT", kCal + "a.ics", 503);
  cal_.SincronizzaCalDavAsync({});
  EXPECT_TRUE(Meta(id).Pendenti->Contiene("a"));
  EXPECT_EQ(cal_.Problema(id), "Calendario non scaricato: PUT: 503");
  // The event has no entry in Remoti, so it is sent as new: "If-None-Match: *" lets the PUT create
  // a file but not replace one. Its address is the collection's followed by the UID and ".ics".
  EXPECT_EQ(TrasportoFinto::Intestazione(f_.Richieste()[0], "If-None-Match"), "*");
  EXPECT_EQ(f_.Richieste()[0].Url, kCal + "a.ics");
}

// A 207 whose body is not valid XML must count as a failure; read as an empty listing, it would
// look as if the server had deleted everything.
TEST_F(CalendarioRemoto, BadAnswersBecomeTheCalendarsProblem) {
  struct Caso {
    long stato;
    std::string corpo;
    std::string problema;
  } casi[] = {
      {401, "", "Utente o password non corretti."},
      {404, "", "Calendario non scaricato: PROPFIND " + kCal + ": 404"},
      {405, "", "Calendario non scaricato: PROPFIND " + kCal + ": 405"},
      {207, "<html>no", "Calendario non scaricato: risposta XML non valida"},
      {207, "{\"json\": true}", "Calendario non scaricato: risposta XML non valida"},
  };
  for (const auto& c : casi) {
    TrasportoFinto f;
    cal_.GestoreHttp = f.Gestore();
    auto id = Collegato();
    f.Aggiungi("PROPFIND", kCal, c.stato, c.corpo);
    EXPECT_EQ(cal_.SincronizzaCalDavAsync({}), 0);
    EXPECT_EQ(cal_.Problema(id), c.problema);
    // Removed so that the next row's pass meets only its own calendar.
    cal_.EliminaCalendario(id);
  }
}

// The foreign address appears both in the listing and in the REPORT's answer. It must be neither
// requested nor stored, since requests carry the calendar's credentials.
TEST_F(CalendarioRemoto, HrefsToOtherHostsAreNeverAsked) {
  auto id = Collegato();
  f_.Aggiungi("PROPFIND", kCal, 207, CTag("1"));
  f_.Aggiungi("PROPFIND", kCal, 207, Elenco({{"https://evil.test/cal/x.ics", "\"1\""}, {"/cal/a.ics", "\"1\""}}));
  f_.Aggiungi("REPORT", kCal, 207,
              Dati({{"https://evil.test/cal/x.ics", "\"1\"", prova::Ics("x", "X")},
                    {"/cal/a.ics", "\"1\"", prova::Ics("a", "A")}}));
  cal_.SincronizzaCalDavAsync({});
  EXPECT_EQ(Uid(id), (std::vector<std::string>{"a"}));
  for (const auto& q : f_.Richieste()) {
    EXPECT_EQ(q.Url.rfind(kBase, 0), 0u);
    EXPECT_EQ(q.Corpo.find("evil"), std::string::npos);
  }
}

TEST_F(CalendarioRemoto, OnlyLocalCalendarsSendNothing) {
  cal_.CreaCalendario("Altro", "#000000");
  EXPECT_EQ(cal_.SincronizzaCalDavAsync({}), 0);
  EXPECT_TRUE(f_.Richieste().empty());
}

// The pass works on the calendar's record while the user can mark an event in it. Saving the new
// tag must not overwrite that mark with an older copy of the record.
TEST_F(CalendarioRemoto, MarkMadeDuringAPassSurvivesIt) {
  auto id = Collegato();
  Locale(id, "nuovo", "Nuovo");
  std::atomic<bool> dentro{false}, via{false};
  Trattieni(dentro, via);
  f_.Aggiungi("PROPFIND", kCal, 207, CTag("1"));
  f_.Aggiungi("PROPFIND", kCal, 207, Elenco({}));
  std::thread giro([&] { cal_.SincronizzaCalDavAsync({}); });
  while (!dentro) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Runs on its own thread because Pendente may have to wait for the pass; called from here, it
  // could keep `via` from ever being set.
  std::thread segna([&] { cal_.Pendente(id, "nuovo", "scrivi"); });
  // Gives the mark time to start while the request is held. This does not fix the order, but the
  // checks below must hold in either.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  via = true;
  giro.join();
  segna.join();
  auto m = Meta(id);
  EXPECT_EQ(m.Etag, "1");
  EXPECT_TRUE(m.Pendenti->Contiene("nuovo"));
}

TEST_F(CalendarioRemoto, AUserAgentOnEveryRequest) {
  auto http = cal_.NuovoHttp();
  EXPECT_EQ(http.UserAgent.rfind("Velmaris/", 0), 0u);
  // "Velmaris/" is 9 characters long, so something must follow the slash.
  EXPECT_GT(http.UserAgent.size(), 9u);
  auto id = Collegato();
  f_.Aggiungi("PROPFIND", kCal, 207, CTag("1"));
  f_.Aggiungi("PROPFIND", kCal, 207, Elenco({}));
  cal_.SincronizzaCalDavAsync({});
  for (const auto& q : f_.Richieste()) EXPECT_EQ(TrasportoFinto::Intestazione(q, "User-Agent"), http.UserAgent);
  (void)id;
}

TEST_F(CalendarioRemoto, CycleSummaryAndSkippedCycle) {
  std::vector<std::string> testi;
  cal_.StatoSincronizzazione([&](const std::string& t) { testi.push_back(t); });
  EXPECT_TRUE(cal_.SincronizzaTuttoAsync({}));  // only local calendars: nothing at all
  EXPECT_TRUE(testi.empty());
  EXPECT_TRUE(f_.Richieste().empty());

  auto rotto = Collegato(kBase + "/rotto/", "Rotto");
  auto buono = Collegato(kCal, "Buono");
  // The first cycle meets the 500. The second takes the tag queued after it and then the listing
  // added further down.
  f_.Aggiungi("PROPFIND", kBase + "/rotto/", 500);
  f_.Aggiungi("PROPFIND", kBase + "/rotto/", 207, CTag("1"));
  f_.Aggiungi("PROPFIND", kCal, 207, CTag("1"));
  f_.Aggiungi("PROPFIND", kCal, 207, Elenco({{"/cal/a.ics", "\"1\""}}));
  // For the second cycle: the tag is the one just stored, so this calendar has nothing new.
  f_.Aggiungi("PROPFIND", kCal, 207, CTag("1"));
  f_.Aggiungi("REPORT", kCal, 207, Dati({{"/cal/a.ics", "\"1\"", prova::Ics("a", "A")}}));
  int cambi = 0;
  cal_.Cambiato([&] { ++cambi; });
  // True means that the cycle ran, not that every calendar succeeded; failures show in the summary
  // and in Problema.
  EXPECT_TRUE(cal_.SincronizzaTuttoAsync({}));
  ASSERT_FALSE(testi.empty());
  EXPECT_EQ(testi.back(), "Calendari: 1 non sincronizzati (il motivo è nel triangolo accanto al nome)");
  EXPECT_EQ(std::count(testi.begin(), testi.end(), "Calendario «Buono»: sincronizzazione…"), 1);
  EXPECT_TRUE(cal_.Problema(rotto));
  // The next cycle: the broken calendar answers (its problem goes, Cambiato is raised), nothing else changed.
  cambi = 0;
  f_.Aggiungi("PROPFIND", kBase + "/rotto/", 207, Elenco({}));
  EXPECT_TRUE(cal_.SincronizzaTuttoAsync({}));
  EXPECT_EQ(cal_.Problema(rotto), std::nullopt);
  EXPECT_EQ(testi.back(), "Calendari aggiornati: niente di nuovo");
  EXPECT_GE(cambi, 1);
  (void)buono;

  // A cycle asked while one runs is skipped.
  std::atomic<bool> dentro{false}, via{false};
  Trattieni(dentro, via);
  std::thread primo([&] { cal_.SincronizzaTuttoAsync({}); });
  while (!dentro) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Must return at once: if it waited for the running cycle, `via` would never be set and the test
  // would hang.
  EXPECT_FALSE(cal_.SincronizzaTuttoAsync({}));
  via = true;
  primo.join();
}

}  // namespace
