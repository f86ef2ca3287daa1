/*
 * Checks how a typed mail query is parsed, how its filters judge a record, and whether searches
 * return the right messages. Parsing is compared with expected canonical text, warnings and dates.
 * The filter tests then run the same query over full records, over their fixed fields and through
 * the store, and require one answer. The last test saves a generated archive, removes part of it
 * and compares the index and the store with a plain scan written here. Expected id lists are built
 * newest first, because the order of the results is compared too.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>

#include "ArchivioTestUtil.h"
#include "mailstore/archive/OMailQuery.h"
#include "mailstore/archive/OMailStore.h"
#include "mailstore/archive/OMailTable.h"
#include "mailstore/archive/OTokenizer.h"

using namespace vel;

// Each row gives the typed text, the canonical form from ToString, the first warning and whether
// nothing is left to search for. The canonical form shows what the parser decided: `da:` and `a:`
// become the fields Mittente and Destinatari, stop words vanish outside phrases, and an OR with no
// plain word on both sides is dropped. So `mario OR "luigi verdi"` requires all three words plus
// the phrase, while `mario OR luigi` forms one group of alternatives.
TEST(Query, LanguageTable) {
  struct {
    const char* testo;
    const char* forma;
    const char* avviso;
    bool vuota;
  } casi[] = {
      {"mario rossi", "mario rossi", "", false},
      {"mario OR luigi rossi", "(mario OR luigi) rossi", "", false},
      {"OR mario", "mario", "", false},
      {"mario OR OR luigi", "(mario OR luigi)", "", false},
      {"mario OR \"luigi verdi\"", "mario luigi verdi \"luigi verdi\"", "", false},
      {"Da:Mario", "Mittente:mario", "", false},
      {"da:", "", "da: senza valore", true},
      {"da:Mario.Rossi@Esempio.it", "Mittente:mario.rossi@esempio.it", "", false},
      {"a:<Luigi@X.it>", "Destinatari:luigi@x.it", "", false},
      {"-spam", "-spam", "", false},
      {"-\"offerta speciale\"", "-offerta -speciale", "", false},
      {"fatt*", "fatt*", "", false},
      {"con*", "con*", "", false},  // a stop word as a prefix still begins other words
      {"oggetto:the*", "Oggetto:the*", "", false},
      {"*", "", "", true},
      {"\"fatt*\"", "fatt", "", false},
      {"the", "", "", true},
      {"\"the end\"", "end \"the end\"", "", false},
      {"cartella:\"Posta in arrivo\" non:LETTO", "cartella:Posta in arrivo non:letto", "", false},
      {"-cartella:x OR account:y", "cartella:x account:y", "", false},
      {"non:visto", "visto", "", false},  // an ordinary piece; "non" is a stop word
      {"dopo:2024/02/01", "", "data non valida: 2024/02/01 (usa gg/mm/aaaa)", true},
      {"ha:Allegati", "Corpo:allegato", "", false},
      {"ha:foto", "foto", "", false},
      {"x:y", "", "", true},
      {"\"abc", "abc", "virgolette non chiuse", false},
      {"oggetto:casa -da:mario \"a b c\" dopo:2024-02-01 non:letti",
       "Oggetto:casa -Mittente:mario \"a b c\" dopo:2024-02-01 non:letto", "", false},
      {"   ", "", "", true},
      {"corpo:\"rosso verde\"", "Corpo:rosso Corpo:verde", "", false},
      // Quoted stop words: a phrase, of a field when one is named (the index holds none of them).
      {"oggetto:\"The a\"", "Oggetto:\"the a\"", "", false},
      {"corpo:\"of the\"", "Corpo:\"of the\"", "", false},
      {"\"of the\"", "\"of the\"", "", false},
      {"\"the\"", "\"the\"", "", false},
      {"oggetto:\"the end\"", "Oggetto:end", "", false},
      {"\"x a y\"", "\"x a y\"", "", false},  // single letters count in a phrase as in the texts
      {"-oggetto:\"the a\"", "-Oggetto:the", "", false},
  };
  for (const auto& c : casi) {
    auto q = OMailQuery::Analizza(c.testo);
    EXPECT_EQ(q.ToString(), c.forma) << c.testo;
    // Only the first warning is compared; a row with an empty one expects no warning text at all.
    // A warning does not imply an empty query: the unclosed quote in `"abc` warns and still
    // searches for abc.
    EXPECT_EQ(q.Avvisi.empty() ? "" : q.Avvisi[0], std::string(c.avviso)) << c.testo;
    EXPECT_EQ(q.Vuota(), c.vuota) << c.testo;
  }
}

TEST(Query, Dates) {
  auto a = OMailQuery::Analizza("dopo:1/2/2024"), b = OMailQuery::Analizza("dopo:2024-02-01");
  // Both dates are dereferenced below, so a failed parse has to stop the test here.
  ASSERT_TRUE(a.Dopo && b.Dopo);
  EXPECT_EQ(a.Dopo->Ticks, b.Dopo->Ticks);
  EXPECT_EQ(a.Dopo->Ticks, ODataOra::Da(2024, 2, 1)->Ticks);
  // Slash, dash and dot all separate day, month and year, with or without leading zeros, and must
  // give the same tick.
  for (const char* t : {"dopo:01/02/2024", "dopo:1-2-2024", "dopo:1.2.2024"})
    EXPECT_EQ(OMailQuery::Analizza(t).Dopo->Ticks, a.Dopo->Ticks) << t;
  auto p = OMailQuery::Analizza("prima:31.12.2024");
  ASSERT_TRUE(p.Prima);
  // `prima` includes the named day: its bound is the last tick before the next midnight, so
  // 31.12.2024 becomes the start of 2025-01-01 minus one tick. `dopo` starts at midnight of its
  // own day.
  EXPECT_EQ(p.Prima->Ticks, ODataOra::Da(2025, 1, 1)->Ticks - 1);
  // A day that the month does not have gives no bound instead of rolling over into March.
  EXPECT_FALSE(OMailQuery::Analizza("dopo:31/02/2024").Dopo);
  // A space after the colon separates the value from its filter, so no date is set.
  EXPECT_FALSE(OMailQuery::Analizza("dopo: 1/2/2024").Dopo);
}

TEST(Query, FilterOnRecords) {
  OMailRecord r;
  r.Cartella = "Lavoro/Posta in arrivo%!2";
  r.Flag = OMailFlags::Letto;
  r.Data = ODataOraOffset{ODataOra::Da(2024, 3, 1, 12)->Ticks, 0};
  // Both filters match part of a name and ignore case: ARRIVO is found in "Posta in arrivo", and
  // lav in the account part "Lavoro".
  EXPECT_TRUE(OMailQuery::Analizza("cartella:ARRIVO account:lav").Accetta(r));
  EXPECT_FALSE(OMailQuery::Analizza("cartella:%!2").Accetta(r));  // the clash suffix is not part of the name
  EXPECT_FALSE(OMailQuery::Analizza("non:letto").Accetta(r));
  // The record is dated noon on 1 March. The same day given as both bounds accepts it, since the
  // range runs from that midnight to the last tick of the day.
  EXPECT_TRUE(OMailQuery::Analizza("dopo:1/3/2024 prima:1/3/2024").Accetta(r));
  EXPECT_FALSE(OMailQuery::Analizza("dopo:2/3/2024").Accetta(r));
  r.Data.reset();
  // A record without a date fails a date filter, however wide its range.
  EXPECT_FALSE(OMailQuery::Analizza("prima:2/3/2030").Accetta(r));
}

// The filters read from a record's fixed fields (as the lists filter search results) decide as on
// the whole record, for records of several folders, flags and dates, undated among them.
TEST(Query, FilterOnFixedFieldsAsOnRecords) {
  test::CartellaTemporanea c;
  OMailTable t(c / "tabella.log");
  const char* cartelle[] = {"Lavoro/Posta in arrivo%!2", "Casa/INBOX", "Lavoro/Inviata"};
  for (int32_t id = 1; id <= 30; ++id) {
    OMailRecord r;
    r.Id = id;
    // The moduli 3, 2, 7, 5 and 4 vary folder, flag, missing date, day and offset out of step with
    // one another, so the 30 records mix these properties.
    r.Cartella = cartelle[id % 3];
    r.Flag = id % 2 ? OMailFlags::Letto : OMailFlags::Nessuno;
    r.Da = "x" + std::to_string(id);
    // Ids 7, 14, 21 and 28 stay undated. The others fall at 23:00 on 1 to 5 March with offsets of
    // -60, 0, 60 or 120 minutes; that close to midnight, treating the offset differently on the
    // two paths could move a record to another day.
    if (id % 7) r.Data = ODataOraOffset{ODataOra::Da(2024, 3, 1 + id % 5, 23)->Ticks, int16_t(id % 4 * 60 - 60)};
    t.Scrivi(r);
  }
  for (const char* testo :
       {"cartella:arrivo", "account:casa", "non:letto", "dopo:3/3/2024", "prima:2/3/2024",
        "dopo:2/3/2024 prima:3/3/2024 non:letto account:lavoro", "cartella:inviata dopo:1/3/2024"}) {
    const auto q = OMailQuery::Analizza(testo);
    int accettati = 0;
    // Id 31 was never written. ConFissi must return false for it and leave the callback uncalled,
    // so daiFissi stays empty just as Trova finds nothing.
    for (int32_t id = 1; id <= 31; ++id) {
      std::optional<bool> daiFissi;
      EXPECT_EQ(t.ConFissi(id, [&](const OMailFissi& f) { daiFissi = q.Accetta(f); }), id <= 30);
      const auto r = t.Trova(id);
      ASSERT_EQ(daiFissi.has_value(), r.has_value());
      if (!r) continue;
      EXPECT_EQ(*daiFissi, q.Accetta(*r)) << testo << " " << id;
      accettati += *daiFissi;
    }
    // A filter that accepted everything or nothing would make the comparison above prove little,
    // so each query must split the records.
    EXPECT_GT(accettati, 0) << testo;
    EXPECT_LT(accettati, 30) << testo;
  }
}

// The store's search decides the account and folder filters once per folder: over folders of two
// accounts, names the archive encodes on disk, records of the folders interleaved, and after a
// move and a rename, it gives what the filters give on each record.
TEST(Query, FolderFiltersInSearchAsOnRecords) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  // Several accounts and folders share names on purpose: INBOX exists in both accounts, and
  // Contratti is a nested folder in one and a top-level folder in the other. A decision kept under
  // the folder name alone would mix them up.
  const std::pair<const char*, std::vector<std::string>> cartelle[] = {
      {"Lavoro", {"INBOX"}},         {"Lavoro", {"Clienti", "Contratti"}}, {"Casa", {"INBOX"}},
      {"Casa", {"Posta in arrivo"}}, {"Casa", {"Città/Milano"}},           {"Casa", {"Contratti"}}};
  std::vector<int32_t> ids;
  for (int k = 0; k < 60; ++k) {
    // One folder after the other, each round of them with and without the word, read and unread.
    const auto& [account, livelli] = cartelle[size_t(k % 6)];
    // The round is k / 6: even rounds contain "fattura", and every third round from 0 is unread.
    // For k = 13 the folder is number 1 and the round is 2, giving a read message with the word.
    auto r = s.Salva(account, livelli,
                     prova::Messaggio("a@b.it", "c@d.it", "nota " + std::to_string(k),
                                      k / 6 % 2 ? "solo saluti" : "fattura del mese"),
                     0, k / 6 % 3 ? OMailFlags::Letto : OMailFlags::Nessuno, true, std::nullopt);
    ids.push_back(r.Id);
  }
  auto verifica = [&](bool rinominata) {
    const char* quando = rinominata ? "after the move and the rename" : "as saved";
    const struct {
      const char* testo;
      bool trovate, trovateDopo;  // whether any is found before and after the rename
    } casi[] = {{"cartella:inbox", true, true},
                {"cartella:INBOX fattura", true, true},
                {"cartella:contratti", true, true},
                {"account:casa cartella:arrivo", true, false},
                {"cartella:città", true, true},
                {"cartella:milano", true, true},
                {"non:letto cartella:contratti account:lavoro", true, true},
                {"account:casa fattura", true, true},
                {"cartella:zzz fattura", false, false},
                {"cartella:nuova", false, true}};
    // The same table serves both passes. Renaming "Posta in arrivo" to "Nuova" turns `account:casa
    // cartella:arrivo` from found to not found, and `cartella:nuova` the other way round.
    for (const auto& [testo, trovate, trovateDopo] : casi) {
      const auto q = OMailQuery::Analizza(testo);
      std::vector<int32_t> attesi;
      // Walking the ids backwards gives the newest-first order that Cerca must return.
      for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        auto r = s.Tabella().Trova(*it);
        // Only the queries with the word "fattura" have groups, so a plain substring test stands
        // in for the index here. A new search word in the table would need this condition
        // extended.
        if (r && q.Accetta(*r) && (q.Gruppi.empty() || s.TestoPerFrase(*it)->find("fattura") != std::string::npos))
          attesi.push_back(*it);
      }
      // The limit of 50000 is far above the 60 messages, so it cannot cut the result short.
      EXPECT_EQ(s.Cerca(q, 50000), attesi) << testo << " " << quando;
      EXPECT_EQ(!attesi.empty(), rinominata ? trovateDopo : trovate) << testo << " " << quando;
      EXPECT_LT(attesi.size(), ids.size()) << testo << " " << quando;
    }
  };
  verifica(false);
  // A record moved to another account's folder, and a folder renamed: the new names decide.
  s.Sposta(ids[0], s.Cartella("Casa", {"Contratti"}), 0);
  s.Sposta(ids[1], s.Cartella("Lavoro", {"INBOX"}), 0);
  s.RinominaCartella(s.Cartella("Casa", {"Posta in arrivo"}), "Nuova");
  verifica(true);
}

// Searches over a generated archive give what a scan of every message gives.
TEST(Query, SearchEqualsBruteForceScan) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  // The words overlap deliberately: "fattura" and "fatturato" tell a whole word from a prefix,
  // "mare", "marco" and "mario" share `mar*`, and "the" is a stop word that only phrases can ask
  // for.
  const std::vector<std::string> voc = {"fattura", "fatturato", "ordine",   "mare",     "marco", "mario",
                                        "luna",    "sole",      "the",      "end",      "banca", "treno",
                                        "porto",   "casa",      "ricevuta", "pagamento"};
  const std::vector<std::string> persone = {"Mario Rossi <mario.rossi@esempio.it>", "luna@cielo.org",
                                            "Banca Centrale <info@banca.it>", "\"Treno Veloce\" <treno@ferrovie.it>"};
  // A fixed seed keeps the data repeatable, though draws within one argument list happen in
  // unspecified order. The checks therefore compute their expected answers from the messages
  // instead of listing ids.
  std::mt19937 rng(11);
  auto frase = [&](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += (i ? " " : "") + voc[rng() % voc.size()];
    return t;
  };
  struct Dati {
    int32_t id;
    OMessaggioArchivio m;
  };
  std::vector<Dati> tutti;
  for (int k = 0; k < 300; ++k) {
    std::string msg = prova::Messaggio(persone[rng() % persone.size()], persone[rng() % persone.size()], frase(3),
                                       frase(12), rng() % 4 == 0 ? frase(1) + ".pdf" : "");
    auto r = s.Salva("Acct", {rng() % 2 ? "INBOX" : "Archivio"}, msg, 0,
                     rng() % 2 ? OMailFlags::Letto : OMailFlags::Nessuno, true, std::nullopt);
    tutti.push_back({r.Id, OMessaggioArchivio::Analizza(msg)});
  }
  // Every seventh message from 0 to 203 is removed but stays in `tutti`, so an index that still
  // returned a removed message would differ from the scan, which skips ids the table lacks.
  for (int k = 0; k < 30; ++k) s.RimuoviMail(tutti[size_t(k * 7)].id);

  // Builds the words of a message per field: 0 sender, 1 recipients, 2 subject, 3 body with
  // attachment names. The positions must follow the numeric values of the query's field type,
  // because `termine` compares them directly. Words come from the same tokenizer class that the
  // code under test offers, so this checks the searching and not the splitting into words.
  auto campi = [](const OMessaggioArchivio& m) {
    std::array<std::set<std::string>, 4> f;
    std::vector<std::string> w;
    if (m.Da) OTokenizer::Indirizzo(m.Da->Nome, m.Da->Indirizzo, w);
    f[0].insert(w.begin(), w.end());
    // The buffer is shared by the fields; without clearing it, the sender's words would also count
    // as recipients.
    w.clear();
    for (const auto& a : m.A) OTokenizer::Indirizzo(a.Nome, a.Indirizzo, w);
    f[1].insert(w.begin(), w.end());
    w.clear();
    OTokenizer::Parole(m.Oggetto, w, true, 2);
    f[2].insert(w.begin(), w.end());
    w.clear();
    OTokenizer::Parole(m.TestoPerIndice, w, true, 2);
    for (const auto& n : m.NomiAllegati) OTokenizer::Parole(n, w, true, 2);
    // `ha:allegato` is parsed as the body word "allegato", so a message with attachments carries
    // that word even when its text lacks it.
    if (m.HaAllegati()) w.push_back("allegato");
    f[3].insert(w.begin(), w.end());
    return f;
  };
  // A term without a field may match in any of the four sets; one with a field looks only at its
  // own.
  auto termine = [&](const OTermineQuery& t, const std::array<std::set<std::string>, 4>& f) {
    for (int k = 0; k < 4; ++k) {
      if (t.Campo && int(*t.Campo) != k) continue;
      for (const auto& x : f[size_t(k)])
        if (t.Prefisso ? x.starts_with(t.Testo) : x == t.Testo) return true;
    }
    return false;
  };
  const char* query[] = {"fattura",
                         "fatt*",
                         "mar*",
                         "fattura ordine",
                         "fattura OR treno",
                         "-fattura",
                         "mario -banca",
                         "da:mario",
                         "a:luna@cielo.org",
                         "oggetto:sole",
                         "corpo:porto casa",
                         "\"the end\"",
                         "\"luna sole\" mare",
                         "ha:allegato",
                         "ha:allegato non:letto",
                         "cartella:inbox treno",
                         "account:acct -ordine -casa",
                         "oggetto:mar* OR da:banca",
                         "\"the\"",
                         "zzz",
                         "da:rossi"};
  for (const char* testo : query) {
    auto q = OMailQuery::Analizza(testo);
    auto filtro = [&](int32_t id) {
      auto r = s.Tabella().Trova(id);
      return r && q.Accetta(*r);
    };
    // Here the index is called directly, so the caller supplies the record filter, or none when
    // the query has no filters, and the text used to confirm phrases.
    auto ids = s.Indice().Cerca(q, 50000, q.HaFiltri() ? OMailIndex::Filtro(filtro) : nullptr,
                                [&](int32_t id) { return s.TestoPerFrase(id); });
    std::vector<int32_t> attesi;
    for (auto it = tutti.rbegin(); it != tutti.rend(); ++it) {
      auto r = s.Tabella().Trova(it->id);
      if (!r) continue;
      auto f = campi(it->m);
      bool ok = q.Accetta(*r);
      // Groups are joined by AND and the terms inside a group by OR. `fattura ordine` gives two
      // groups that must both match, `fattura OR treno` a single one; with no groups the loop
      // changes nothing, and filters, exclusions and phrases decide.
      for (const auto& g : q.Gruppi) {
        bool uno = false;
        for (const auto& t : g) uno = uno || termine(t, f);
        ok = ok && uno;
      }
      for (const auto& e : q.Esclusi) ok = ok && !termine(e, f);
      // Phrases are looked for in the subject and the indexed text, not in addresses or attachment
      // names.
      for (const auto& fr : q.Frasi)
        ok = ok && OTokenizer::ContieneFrase(it->m.Oggetto + "\n" + it->m.TestoPerIndice, fr);
      if (ok) attesi.push_back(it->id);
    }
    EXPECT_EQ(ids, attesi) << testo;
    // The store's own search answers phrases from the words kept at saving: the same answer.
    EXPECT_EQ(s.Cerca(q, 50000, q.HaFiltri() ? OMailIndex::Filtro(filtro) : nullptr), attesi) << testo;
    EXPECT_EQ(s.Cerca(q, 50000), attesi) << testo << " (the query's filters applied by the store)";
    if (std::string(testo) == "\"the end\"") {
      // "the" is not indexed as a word, so this phrase depends on checking the text. Equal but
      // empty lists would prove nothing about it.
      EXPECT_FALSE(attesi.empty());
    }
  }
}
