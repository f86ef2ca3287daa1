// Subscriptions against published files on the HTTP fake (tests/peers/http/ics.py): conditional
// refreshes, files without a tag, what is not a calendar, redirects, and files too big to take.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "calendar/VelCalendario.h"
#include "calendar/remote/OCalAbbonamento.h"
#include "calendar/remote/tests/IcsProva.h"
#include "core/OUrl.h"
#include "core/tests/TestUtil.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// Files are published by writing them into the folder of a local HTTP fake, and a real calendar
// then subscribes to their addresses and refreshes them. One server serves the whole suite, so its
// files and request log outlast a test, and each test publishes under names of its own. Calendar
// and folder are new for each test. The checks look at both ends: what the calendar stored, and
// which headers the server received.
std::string Molti(int n) {
  std::string t = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Prova//IT\r\n";
  for (int i = 0; i < n; ++i)
    t += "BEGIN:VEVENT\r\nUID:u" + std::to_string(i) + "\r\nDTSTART:20260110T090000Z\r\nSUMMARY:E\r\nEND:VEVENT\r\n";
  return t + "END:VCALENDAR\r\n";
}

class Abbonamento : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<prova::HttpFinto>("ics"); }
  static void TearDownTestSuite() { server_.reset(); }
  Abbonamento() : cal_(tmp_.Percorso()) {}
  void SetUp() override { ASSERT_TRUE(server_->Pronto()) << server_->Log(); }

  // An old tag is removed before a new one is written, so publishing again without a tag really
  // serves none. The temporary streams close at the end of their statements, so the file is
  // complete before its address is returned.
  static std::string Pubblica(const std::string& nome, const std::string& testo,
                              const std::optional<std::string>& etag = std::nullopt) {
    std::ofstream(server_->Cartella() + "/ics-" + nome, std::ios::binary) << testo;
    fs::remove(server_->Cartella() + "/ics-" + nome + ".etag");
    if (etag) std::ofstream(server_->Cartella() + "/ics-" + nome + ".etag") << *etag;
    return server_->Url("/ics/" + nome);
  }
  // Returns a copy taken at this moment; after a refresh, call it again to see the new tag or
  // time.
  std::optional<OCalCalendario> Di(const std::string& url) {
    for (const auto& c : cal_.Store.Calendari())
      if (c.Url == url) return c;
    return std::nullopt;
  }
  static size_t Richieste(const std::string& percorso) {
    size_t n = 0;
    for (const auto& r : server_->Richieste()) n += r["percorso"] == percorso;
    return n;
  }

  static inline std::unique_ptr<prova::HttpFinto> server_;
  // Declared before cal_, so the folder exists when the calendar opens and is removed only after
  // the calendar is destroyed.
  test::CartellaTemporanea tmp_;
  VelCalendario cal_;
};

TEST_F(Abbonamento, RefusedAddressesCreateNothing) {
  for (const char* a : {"webcal:h.test/f", "ftp://h.test/f.ics", "h.test/f.ics", ""})
    EXPECT_EQ(cal_.AbbonatiAsync(a, "", {}), "Indirizzo non valido (serve http, https o webcal).") << a;
  // The one left is the calendar a new folder starts with.
  EXPECT_EQ(cal_.Store.Calendari().size(), 1u);
}

TEST_F(Abbonamento, EntityTagMakesRefreshesConditional) {
  auto url = Pubblica("festivi", prova::Ics("a", "A"), "\"v1\"");
  ASSERT_EQ(cal_.AbbonatiAsync(url, "", {}), std::nullopt);
  auto c = Di(url);
  ASSERT_TRUE(c);
  // Subscribing with an empty name falls back to the host of the address.
  EXPECT_EQ(c->Nome, "127.0.0.1");
  EXPECT_EQ(c->Colore, "#F5A524");
  EXPECT_TRUE(c->SoloLettura);
  EXPECT_EQ(c->Etag, "\"v1\"");
  auto prima = c->Aggiornato;
  // An unchanged file counts as zero updates, yet the refresh time checked below still moves.
  EXPECT_EQ(cal_.AggiornaAbbonamentiAsync({}), 0);  // 304
  auto r = server_->Richieste().back();
  EXPECT_EQ(r["percorso"], "/ics/festivi");
  bool condizionale = false;
  for (const auto& h : r["intestazioni"]) condizionale |= h[0] == "If-None-Match" && h[1] == "\"v1\"";
  EXPECT_TRUE(condizionale);
  EXPECT_NE(Di(url)->Aggiornato, prima);
  Pubblica("festivi", prova::Ics("b", "B"), "\"v2\"");
  EXPECT_EQ(cal_.AggiornaAbbonamentiAsync({}), 1);
  EXPECT_EQ(Di(url)->Etag, "\"v2\"");
  // The new file replaces the old content: "a" is gone and only "b" remains.
  auto serie = cal_.Store.Serie(std::string_view(c->Id));
  ASSERT_EQ(serie.size(), 1u);
  EXPECT_EQ(serie[0].Uid, "b");
}

TEST_F(Abbonamento, WithoutEntityTagASecondRefreshRewritesNoFile) {
  auto url = Pubblica("senza", prova::Ics("a", "A"));
  ASSERT_EQ(cal_.AbbonatiAsync(url, "Senza", {}), std::nullopt);
  auto c = *Di(url);
  EXPECT_EQ(c.Nome, "Senza");
  EXPECT_EQ(c.Etag, std::nullopt);
  const auto file = cal_.Store.FileEvento(c.Id, "a");
  // Moved an hour back so that a rewrite shows even where file times are coarse. The value is then
  // read back, since the file system may round it.
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  const auto ora = fs::last_write_time(file);
  // Without a tag each refresh downloads in full and counts as one update, but identical events
  // leave their files untouched.
  EXPECT_EQ(cal_.AggiornaAbbonamentiAsync({}), 1);
  EXPECT_EQ(cal_.AggiornaAbbonamentiAsync({}), 1);
  EXPECT_EQ(fs::last_write_time(file), ora);
}

TEST_F(Abbonamento, WhatIsNotACalendarIsRefused) {
  OCalHttp http = cal_.NuovoHttp();
  const std::string bom = "\xEF\xBB\xBF\r\n\r\n  ";
  // A byte order mark and blank lines before BEGIN are accepted and returned unchanged in Testo.
  // The stored tag has no quotes, so it is not sent as If-None-Match and the download is
  // unconditional.
  auto s = OCalAbbonamento::ScaricaAsync(http, Pubblica("bom", bom + prova::Ics("a", "A")), "senza-virgolette", {});
  EXPECT_TRUE(s.Cambiato);
  EXPECT_EQ(s.Testo->rfind(bom, 0), 0u);
  EXPECT_EQ(s.Etag, std::nullopt);
  bool condizionale = false;
  // Held in a variable because, before C++23, a range-for does not keep alive the temporaries
  // inside its expression.
  const auto richieste = server_->Richieste();
  for (const auto& h : richieste.back()["intestazioni"]) condizionale |= h[0] == "If-None-Match";
  EXPECT_FALSE(condizionale);

  struct Caso {
    std::string url;
    std::string errore;
  } casi[] = {
      {Pubblica("html", "<html><body>Non trovato</body></html>"), "l'indirizzo non e' un calendario .ics"},
      {Pubblica("vuoto", ""), "l'indirizzo non e' un calendario .ics"},
      {server_->Url("/ics/manca"), "il server ha risposto 404"},
      {server_->Url("/vai?a=") + url::Codifica(server_->Url("/ics/html")), ""},  // to plain http: refused
      {server_->Url("/enorme"), ""},                                             // beyond 64 MiB
  };
  for (const auto& c : casi) {
    auto esito = cal_.AbbonatiAsync(c.url, "", {});
    ASSERT_TRUE(esito) << c.url;
    // A prefix comparison: where errore is empty, whatever reason follows the common opening is
    // accepted.
    EXPECT_EQ(esito->rfind("Calendario non scaricato: " + c.errore, 0), 0u) << *esito;
  }
  EXPECT_EQ(cal_.Store.Calendari().size(), 1u);
}

TEST_F(Abbonamento, RedirectsToHttpsAreFollowed) {
  // Must be set before subscribing, so that the connection to the fake accepts its certificate.
  cal_.ConvalidaHttp = prova::SoloCertificato(server_->CertificatoPem());
  Pubblica("sicuro", prova::Ics("s", "S"));
  // The variable does not hide the namespace of the same name, because a name before :: is looked
  // up only among namespaces and types.
  auto url = server_->Url("/vai?a=") + url::Codifica(server_->UrlTls("/ics/sicuro"));
  ASSERT_EQ(cal_.AbbonatiAsync(url, "", {}), std::nullopt);
  // The subscription keeps the address the user gave, not the target of the redirect.
  auto c = Di(url);
  ASSERT_TRUE(c);
  EXPECT_EQ(cal_.Store.Serie(std::string_view(c->Id)).size(), 1u);
}

TEST_F(Abbonamento, OversizeFileIsThatCalendarsProblem) {
  auto grande = Pubblica("cresce", prova::Ics("a", "A"));
  auto altro = Pubblica("altro", prova::Ics("x", "X"));
  ASSERT_EQ(cal_.AbbonatiAsync(grande, "Grande", {}), std::nullopt);
  ASSERT_EQ(cal_.AbbonatiAsync(altro, "Altro", {}), std::nullopt);
  // One series over the limit, each with its own UID. The file is refused whole rather than cut,
  // so the calendar keeps the single event it had.
  Pubblica("cresce", Molti(int(VelCalendario::kMassimoSerieAbbonamento) + 1));
  Pubblica("altro", prova::Ics("y", "Y"));
  // Only "altro" is counted: the refusal is recorded as a problem of its own calendar and does not
  // stop the refresh of the others.
  EXPECT_EQ(cal_.AggiornaAbbonamentiAsync({}), 1);
  auto g = *Di(grande), a = *Di(altro);
  auto problema = cal_.Problema(g.Id);
  ASSERT_TRUE(problema);
  EXPECT_NE(problema->find("troppi eventi"), std::string::npos) << *problema;
  EXPECT_EQ(cal_.Store.Serie(std::string_view(g.Id)).size(), 1u);
  EXPECT_EQ(cal_.Store.Serie(std::string_view(a.Id))[0].Uid, "y");
  EXPECT_EQ(cal_.Problema(a.Id), std::nullopt);
}

}  // namespace
