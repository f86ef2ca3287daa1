// Requests that meet a running cycle, on a cycle held at the start of its first pass. The
// accounts point at a loopback port where nothing listens, so each one synchronised shows as
// its own "connessione..." status.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/Testi.h"
#include "engine/comune/VelComune.h"
#include "engine/tests/Banco.h"
#include "protocols/imap/OImapException.h"
#include "protocols/net/ONetException.h"
#include "tests/peers/Attese.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

// Runs synchronisation cycles on an engine with two accounts and checks what becomes of requests,
// interruptions, suspension and disposal that arrive while one is in progress. The fixture listens
// to progress and status: the first "receiving" report raised on the cycle's thread parks that
// thread inside the callback, Esegui runs the test's action in that window and then lets the cycle
// go on. What the callbacks gather is guarded by one mutex, and the plain fields are read only
// after Esegui has joined the cycle's thread. Other tests call the engine directly, for merging
// requests, wording failures and account state.
struct Giro {
  BancoPosta b;
  // Apri is called on b, so b has to stay declared above p: members are built in declaration
  // order.
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("a@prova.test"), c = BancoPosta::Account("c@prova.test");
  std::mutex m;
  std::condition_variable cv;
  // The held cycle sets dentro and the test sets via. Both are waited for through cv, so both are
  // written with m held.
  bool dentro = false, via = false;
  // A default-constructed id matches no running thread, so until Esegui stores the real one the
  // progress callback ignores every report.
  std::thread::id filoGiro;
  int passi = 0;
  std::vector<std::vector<std::string>> sincronizzati;  // per pass, the accounts that connected
  std::vector<std::string> stati;
  // Declared last and therefore destroyed first, before the mutex and the vectors that the
  // callbacks use.
  VelIscrizione i1, i2;

  Giro() {
    p.GestioneAccount().Salva(a, std::string("pw"));
    p.GestioneAccount().Salva(c, std::string("pw"));
    // An empty value means the progress display has ended, so it starts no pass. Only the first
    // pass is held; later ones are counted and run straight through.
    i1 = p.Avanzamento.Iscrivi([this](const std::optional<VelAvanzamento>& v) {
      std::unique_lock lk(m);
      // A pass starts on the cycle's own thread; accounts report from theirs.
      if (!v || v->Testo != Testi::Ricevi() || std::this_thread::get_id() != filoGiro) return;
      ++passi;
      // Opens the list for this pass. The status callback appends to the last list, so it must
      // exist before an account of the pass connects.
      sincronizzati.emplace_back();
      if (passi > 1) return;
      dentro = true;
      cv.notify_all();
      // Waiting releases m, so the status callback and the test can take it while the cycle is
      // parked. The predicate sends a spurious wake-up back to sleep.
      cv.wait(lk, [&] { return via; });
    });
    i2 = p.Stato.Iscrivi([this](const std::string& s) {
      std::lock_guard lk(m);
      stati.push_back(s);
      auto f = s.find(": connessione...");
      if (f != std::string::npos && !sincronizzati.empty()) sincronizzati.back().push_back(s.substr(0, f));
    });
  }
  // Runs a whole cycle, calls `durante` while it is held, then lets it go and waits for its end.
  void Esegui(const std::function<void()>& durante) {
    // A local jthread joins when Esegui returns. That join is the wait for the cycle's end, and
    // lets callers read passi and sincronizzati afterwards without the lock.
    std::jthread giro([this] {
      {
        std::lock_guard lk(m);
        // Must be stored before GiroAsync starts: without a matching id the callback would not
        // hold the pass, and the wait for dentro below would never end.
        filoGiro = std::this_thread::get_id();
      }
      p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
    });
    {
      std::unique_lock lk(m);
      cv.wait(lk, [&] { return dentro; });
    }
    // Called without m held, because the engine calls made here may raise signals whose callbacks
    // take m.
    durante();
    {
      std::lock_guard lk(m);
      // Set under m so that the held thread cannot test the predicate, miss the notification and
      // then go to sleep for good.
      via = true;
    }
    cv.notify_all();
  }
  // True only when the text was raised exactly once, so a message shown twice fails a check just
  // as a missing one does.
  bool Stato(const std::string& t) {
    std::lock_guard lk(m);
    return std::count(stati.begin(), stati.end(), t) == 1;
  }
  static bool HaRiga(const std::vector<std::string>& righe, const std::string& t) {
    return std::find(righe.begin(), righe.end(), t) != righe.end();
  }
};

// Each case adds the account's address and, in brackets, the folder asked for, or "intero" for the
// whole account.
const std::string kRipetuto = "giro ripetuto per le richieste arrivate durante il giro: ";

}  // namespace

// Each case sends its requests while the first pass is held. A request whose last argument is
// false is refused with a status message; one with true is queued and served by one more pass of
// the same cycle, however many were queued.
TEST(Giro, RichiesteDuranteUnGiro) {
  struct Caso {
    const char* nome;
    std::function<void(Giro&)> durante;
    // Addresses are sorted within a pass. An empty inner list is a pass that took place but
    // synchronised no account.
    std::vector<std::vector<std::string>> passi;  // accounts synchronised per pass
    std::string riga;                             // a log line that must be there ("" none)
  };
  const std::vector<std::string> tutti{"a@prova.test", "c@prova.test"};
  const std::vector<Caso> casi{
      {"rifiuto",
       [](Giro& g) { g.p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false); },
       {tutti},
       ""},
      {"INBOX da IDLE",
       [](Giro& g) { g.p.Sincronizzazione().GiroAsync(*g.a.Id, std::string("INBOX"), {}, true); },
       {tutti, {"a@prova.test"}},
       kRipetuto + "a@prova.test (INBOX)"},
      {"due cartelle: intero",
       [](Giro& g) {
         // One account's queued request names a single folder or none. Two different folders
         // therefore widen it to the whole account, still in a single extra pass.
         g.p.Sincronizzazione().GiroAsync(*g.a.Id, std::string("INBOX"), {}, true);
         g.p.Sincronizzazione().GiroAsync(*g.a.Id, std::string("Archivio"), {}, true);
       },
       {tutti, {"a@prova.test"}},
       kRipetuto + "a@prova.test (intero)"},
      {"INBOX poi inbox",
       [](Giro& g) {
         // Names that differ only in case count as the same folder, so the request stays on INBOX
         // and keeps the first spelling.
         g.p.Sincronizzazione().GiroAsync(*g.a.Id, std::string("INBOX"), {}, true);
         g.p.Sincronizzazione().GiroAsync(*g.a.Id, std::string("inbox"), {}, true);
       },
       {tutti, {"a@prova.test"}},
       kRipetuto + "a@prova.test (INBOX)"},
      {"giro intero assorbe le richieste",
       [](Giro& g) {
         // The request for c alone is swallowed by the one for all accounts that follows: one
         // extra pass, and a log line that names no address.
         g.p.Sincronizzazione().GiroAsync(*g.c.Id, std::nullopt, {}, true);
         g.p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, true);
       },
       {tutti, tutti},
       "giro ripetuto: tutti gli account (chiesto durante il giro)"},
      {"account disattivato (anche nel giro in corso, non ancora avviato)",
       [](Giro& g) {
         // c is asked for and then switched off while the first pass is held, before any account
         // has connected. The first pass then synchronises only a, and the second still runs but
         // finds nobody to serve, although the log names c.
         g.p.Sincronizzazione().GiroAsync(*g.c.Id, std::nullopt, {}, true);
         g.p.GestioneAccount().ImpostaAttivo(*g.c.Id, false);
       },
       {{"a@prova.test"}, {}},
       kRipetuto + "c@prova.test (intero)"},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    // A new engine for each case: via stays true after the release, so one fixture can hold a
    // cycle only once.
    Giro g;
    g.Esegui([&] { k.durante(g); });
    for (auto& passo : g.sincronizzati) std::sort(passo.begin(), passo.end());  // accounts run in parallel
    EXPECT_EQ(g.sincronizzati, k.passi);
    // Only the first case may show the refusal; queued requests must not raise it.
    EXPECT_EQ(g.Stato("Sto già scaricando la posta: aspetta la fine del giro in corso"),
              std::string(k.nome) == "rifiuto");
    EXPECT_TRUE(g.p.ProvaBloccoMotore()) << "the lock is free after the cycle";
    // A try that succeeds takes the lock, so it is given back at once.
    g.p.RilasciaBloccoMotore();
    // Account a connects in every case and nothing listens on its port. The failure is recorded as
    // the account's problem and does not make the cycle throw.
    EXPECT_EQ(g.p.StatoAccount().Problema(*g.a.Id), "Server 127.0.0.1 non raggiungibile.");
    auto righe = g.b.Righe();
    if (!k.riga.empty()) {
      EXPECT_TRUE(Giro::HaRiga(righe, k.riga)) << k.riga;
    }
  }
}

TEST(Giro, InterruzioneESospensione) {
  {
    Giro g;
    g.Esegui([&] {
      // Two requests are queued first so that the interruption has something to drop; if they
      // survived, a second pass would follow.
      g.p.Sincronizzazione().GiroAsync(*g.a.Id, std::string("INBOX"), {}, true);
      g.p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, true);
      g.p.Sincronizzazione().InterrompiSincronizzazione();
    });
    EXPECT_EQ(g.passi, 1) << "nothing queued survives an interruption";
    EXPECT_TRUE(g.Stato("Sincronizzazione interrotta: riparte al prossimo controllo."));
    EXPECT_EQ(g.p.Sincronizzazione().Ancora().first, false);
    EXPECT_FALSE(g.p.StatoAccount().Problema(*g.a.Id)) << "an interrupted account has no problem";
  }
  {
    Giro g;
    // Filled by the other thread. sospendi is declared after it, so it is joined before s is
    // destroyed.
    std::optional<VelPosta::Sospensione> s;
    std::jthread sospendi;
    g.Esegui([&] {
      // The suspension waits for the cycle, and the cycle is held until this callback returns.
      // Called on this thread it would deadlock, so it gets its own.
      sospendi = std::jthread([&] { s.emplace(g.p.SospendiSincronizzazione()); });
      // Gives a suspension that wrongly did not wait the time to finish and be noticed.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_FALSE(s) << "the suspension waits for the cycle to let go";
    });
    // Esegui waited only for the cycle; the suspending thread must also finish storing its result
    // before s is read.
    sospendi.join();
    ASSERT_TRUE(s);
    EXPECT_TRUE(g.Stato("Sincronizzazione interrotta: riparte al prossimo controllo."));
    g.p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
    EXPECT_EQ(g.passi, 1) << "no cycle while suspended";
    s->Dispose();
    // The second call must change nothing, which the lock and the single "ripresa" line below
    // confirm.
    s->Dispose();
    // The first try takes the lock and the second must find it taken. Had the double Dispose
    // released it twice, both could succeed.
    EXPECT_TRUE(g.p.ProvaBloccoMotore());
    EXPECT_FALSE(g.p.ProvaBloccoMotore()) << "released once";
    g.p.RilasciaBloccoMotore();
    // Destroying a suspension that was already disposed must not log another resume, and the
    // engine has to accept a second Dispose as well. The log is read only after all of this.
    s.reset();
    g.p.Dispose();
    g.p.Dispose();
    auto righe = g.b.Righe();
    EXPECT_EQ(std::count(righe.begin(), righe.end(), "sincronizzazione ripresa"), 1);
    EXPECT_EQ(std::count(righe.begin(), righe.end(), "sincronizzazione sospesa"), 1);
  }
}

// Requests merge by account key. Folders equal apart from case keep the first spelling; two
// different folders, or an empty value on either side, give an empty value, which means the whole
// account. Key "b" shows that other accounts are left alone.
TEST(Giro, AggiungiUnisceLeRichieste) {
  struct Caso {
    std::optional<std::string> prima, poi, esito;
  };
  const std::vector<Caso> casi{{"INBOX", "INBOX", "INBOX"},
                               {"INBOX", "inbox", "INBOX"},
                               {"INBOX", "Archivio", std::nullopt},
                               {std::nullopt, "INBOX", std::nullopt},
                               {"INBOX", std::nullopt, std::nullopt}};
  for (const auto& k : casi) {
    VelSincronizzazione::Richieste_t r;
    VelSincronizzazione::Aggiungi(r, "a", k.prima);
    VelSincronizzazione::Aggiungi(r, "a", k.poi);
    VelSincronizzazione::Aggiungi(r, "b", std::string("Posta"));
    EXPECT_EQ(r.at("a"), k.esito);
    EXPECT_EQ(r.at("b"), "Posta");
  }
}

TEST(Giro, SpiegaUnaFrasePerGuasto) {
  auto acc = [](const char* server, VelAutenticazione aut) {
    VelAccount a;
    a.ServerImap = std::string(server);
    a.Autenticazione = aut;
    return a;
  };
  // One login refusal shared by four cases, so only the account's server and kind of sign-in can
  // change the sentence.
  auto rifiuto = std::make_exception_ptr(OImapException(OGenereErrore::Accesso, "LOGIN rifiutato",
                                                        std::string("[AUTHENTICATIONFAILED] Authentication failed.")));
  struct Caso {
    // Held as a pointer so that different exception classes fit in one table without losing their
    // type.
    std::exception_ptr e;
    VelAccount a;
    std::string testo;
  };
  // The server's own reply is quoted when the exception carries one ("Mailbox doesn't exist", not
  // "SELECT"); otherwise the exception's message is ("risposta strana").
  const std::vector<Caso> casi{
      {rifiuto, acc("imap.prova.test", VelAutenticazione::Password), "Utente o password non corretti."},
      {rifiuto, acc("imap-mail.outlook.com", VelAutenticazione::Password),
       "Microsoft non accetta più la password per IMAP: usa \"Accedi con Microsoft\"."},
      {rifiuto, acc("imap.gmail.com", VelAutenticazione::Password),
       "Gmail rifiuta la password: usa \"Accedi con Google\" (o una password per le app)."},
      {rifiuto, acc("imap.gmail.com", VelAutenticazione::Google),
       "Google ha rifiutato l'accesso: ripeti \"Accedi con Google\"."},
      {std::make_exception_ptr(
           OImapException(OGenereErrore::Permanente, "SELECT", std::string("Mailbox doesn't exist"))),
       acc("s", VelAutenticazione::Password), "Il server ha risposto: Mailbox doesn't exist"},
      {std::make_exception_ptr(OImapException(OGenereErrore::Protocollo, "risposta strana")),
       acc("s", VelAutenticazione::Password), "Il server ha risposto: risposta strana"},
      {std::make_exception_ptr(ONetTempoScaduto()), acc("s", VelAutenticazione::Password), "Il server non risponde."},
      {std::make_exception_ptr(ONetException(OGenereErrore::IO, "rifiutata")), acc("srv", VelAutenticazione::Password),
       "Server srv non raggiungibile."},
      {std::make_exception_ptr(OTlsException("handshake")), acc("s", VelAutenticazione::Password),
       "Connessione sicura non riuscita: certificato del server non valido."},
      {std::make_exception_ptr(OTlsAssente("la porta non parla TLS")), acc("srv", VelAutenticazione::Password),
       "Il server srv non parla TLS su questa porta: scegli STARTTLS o la porta per TLS."},
      {std::make_exception_ptr(ONetException(OGenereErrore::Chiusa, "connessione chiusa dal server")),
       acc("s", VelAutenticazione::Password), "connessione chiusa dal server"},
  };
  for (const auto& k : casi) EXPECT_EQ(Spiega(k.e, k.a), k.testo);
}

TEST(Giro, StatoDegliAccount) {
  auto ora = std::chrono::system_clock::now();
  BancoPosta b;
  // Set before Apri so that the engine is opened with this clock. It captures ora by reference, so
  // the additions below move the engine's time without real waiting.
  b.opzioni.Tempo.Adesso = [&ora] { return ora; };
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("a@prova.test");
  EXPECT_TRUE(p.StatoAccount().ProntaRicarica());
  EXPECT_FALSE(p.StatoAccount().ProntaRicarica()) << "one reload per 3000 ms";

  EXPECT_FALSE(p.StatoAccount().EcoDelleNostreAzioni(a));
  p.StatoAccount().SegnaAzioni(a);
  EXPECT_TRUE(p.StatoAccount().EcoDelleNostreAzioni(a));
  ora += std::chrono::seconds(59);
  EXPECT_TRUE(p.StatoAccount().EcoDelleNostreAzioni(a)) << "within the minute: still our echo";
  // 59 + 2 makes 61 seconds since SegnaAzioni, just past the minute.
  ora += std::chrono::seconds(2);
  EXPECT_FALSE(p.StatoAccount().EcoDelleNostreAzioni(a));

  int cambiata = 0;
  auto iscr = p.PostaCambiata.Iscrivi([&] { ++cambiata; });
  p.StatoAccount().SegnaProblema(a, std::string("guasto"));
  p.StatoAccount().SegnaProblema(a, std::string("guasto"));
  EXPECT_EQ(cambiata, 1) << "raised only on a change";
  // Clearing a problem is a change too, so the count goes from 1 to 2.
  p.StatoAccount().SegnaProblema(a, std::nullopt);
  EXPECT_EQ(cambiata, 2);
  EXPECT_FALSE(p.StatoAccount().Problema(*a.Id));

  // A missing secret is the account's problem; the cycle itself ends normally.
  p.GestioneAccount().Salva(a, std::nullopt);
  EXPECT_NO_THROW(p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false));
  EXPECT_EQ(p.StatoAccount().Problema(*a.Id), "Credenziali mancanti: riapri l'account nelle Impostazioni.");

  // The attributes decide, whatever their case. "\HasNoChildren" comes first in each sample, so
  // the telling one has to be looked for beyond the first position. A folder marked "\Sent" is a
  // real one.
  for (const auto& [attr, virt] : std::vector<std::pair<std::string, bool>>{
           {"\\All", true}, {"\\all", true}, {"\\Important", true}, {"\\FLAGGED", true}, {"\\Sent", false}})
    EXPECT_EQ(VelAccountImap::Virtuale(OImapCartella{"x", "/", {"\\HasNoChildren", attr}}), virt) << attr;
}

TEST(Giro, DisposeAspettaIlGiroPrimaDiChiudereLArchivio) {
  Giro g;
  std::atomic<bool> chiuso{false};
  std::jthread chiudi;
  g.Esegui([&] {
    // Dispose waits for the cycle, which is held until this callback returns, so it needs a thread
    // of its own.
    chiudi = std::jthread([&] {
      g.p.Dispose();
      chiuso = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(chiuso.load()) << "the archive stays open while the cycle holds it";
  });
  chiudi.join();
  EXPECT_TRUE(g.Stato("Sincronizzazione interrotta: riparte al prossimo controllo."));
  g.p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  EXPECT_EQ(g.passi, 1) << "a closed engine runs no cycle";
}

// Every stop before the first wait: while the close waits for the cycle to let go, the archive's
// walks that a quit drops have been told already.
TEST(Giro, DisposeFermaLeVisiteDellArchivioPrimaDiAspettareIlGiro) {
  Giro g;
  std::jthread chiudi;
  g.Esegui([&] {
    // Not yet requested here, so the stop seen below comes from Dispose.
    EXPECT_FALSE(g.p.Archivio().Interruzione().stop_requested());
    chiudi = std::jthread([&] { g.p.Dispose(); });
    // Polled because Dispose runs on another thread. The cycle is still held, so a Dispose that
    // waited for it first would never request the stop in this window.
    EXPECT_TRUE(prova::Finche([&] { return g.p.Archivio().Interruzione().stop_requested(); }));
    EXPECT_FALSE(g.p.ProvaBloccoMotore()) << "the cycle still holds the engine";
  });
  chiudi.join();
}

// A logic_error is not a connection failure to be noted on the account: it reaches the caller of
// GiroAsync. Before that the cycle still finishes the other account, merges the index, ends the
// progress display and frees the lock.
TEST(Giro, ErroreDelProgrammaInUnAccount) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("a@prova.test"), c = BancoPosta::Account("c@prova.test");
  p.GestioneAccount().Salva(a, std::string("pw"));
  p.GestioneAccount().Salva(c, std::string("pw"));
  // A fault inside one account's synchronisation (here a status handler that throws).
  auto iscr = p.Stato.Iscrivi([](const std::string& s) {
    if (s == "a@prova.test: connessione...") throw std::logic_error("guasto del programma");
  });
  // One entry for each progress report, true for the empty value that closes the display.
  std::vector<bool> fine;
  auto i2 = p.Avanzamento.Iscrivi([&](const std::optional<VelAvanzamento>& v) { fine.push_back(!v); });
  std::string inverso = p.Archivio().Indice().Cartella() + "/inverso.dat";
  // With the old file gone, finding it again at the end proves that a merge wrote it.
  std::filesystem::remove(inverso);
  // Any delta is due for a merge, and there is one.
  const size_t soglia = OMailIndex::SogliaFusione, rapporto = OMailIndex::RapportoFusione;
  OMailIndex::SogliaFusione = 0;
  OMailIndex::RapportoFusione = size_t(1) << 30;
  p.Archivio().Indice().Aggiungi(1, {});
  EXPECT_THROW(p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false), std::logic_error);
  EXPECT_EQ(p.StatoAccount().Problema(*c.Id), "Server 127.0.0.1 non raggiungibile.")
      << "the other account ran to its end";
  // The merge may outlast the cycle, so it is awaited before the limits are restored and the file
  // is looked for.
  EXPECT_TRUE(p.Archivio().Indice().AttendiFusione(std::chrono::seconds(30)));
  OMailIndex::SogliaFusione = soglia;
  OMailIndex::RapportoFusione = rapporto;
  EXPECT_TRUE(std::filesystem::exists(inverso)) << "the index is merged before the failure goes on";
  ASSERT_FALSE(fine.empty());
  EXPECT_TRUE(fine.back()) << "the progress display ends";
  EXPECT_TRUE(p.ProvaBloccoMotore());
  p.RilasciaBloccoMotore();
}
