/*
 * Runs the Outlook import on PST files generated by the tests, against an engine with a throwaway
 * archive. Most tests follow one path: generate folders and messages, write the file, ask
 * Contenuto for the folders, pass their ids to Importa, then compare the outcome with the archive
 * and the recorded state. That state lets a later run skip what was done, so several tests import
 * the same file again after a stop, a kill, a move or a reset. The others cover finding files,
 * contacts, the texts shown to the user and large offsets.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "core/OTesto.h"
#include "engine/tests/Banco.h"
#include "import/VelImportaOutlook.h"
#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/tests/PstProva.h"
#include "import/tests/CartellePst.h"
#include "import/tests/UccisoDopo.h"

using namespace vel;
using namespace vel::prova;
namespace fs = std::filesystem;

namespace {

// Everything that tells one message from another comes from i, so equal numbers give the same
// message, which is how the tests make duplicates. Without conId the Message-ID property is left
// out, and the import can then recognise the message only by its place in the file.
PstMessaggioGen Mail(int i, bool conId = true) {
  PstMessaggioGen m = Posta("Messaggio " + std::to_string(i), "m" + std::to_string(i), "corpo " + std::to_string(i));
  if (conId) m.Props[0x1035] = Testo("<msg" + std::to_string(i) + "@example.org>");
  return m;
}

// A file with one mail folder of `n` messages (every tenth without Message-ID).
std::string Cento(int n = 100, const std::string& chiave = std::string(16, '\x11'), int base = 0) {
  // In 100 messages the numbers 9, 19, up to 99 have no Message-ID, ten in all. A different base
  // gives two files with no message in common, and the record key is what tells apart two files of
  // the same name.
  PstCartellaGen in("Posta in arrivo");
  for (int i = 0; i < n; ++i) in.Messaggi.push_back(Mail(base + i, i % 10 != 9));
  PstOpzioni o;
  o.RecordKey = chiave;
  return GeneraPst(o, {in});
}

int32_t InArchivio(VelPosta& p) { return int32_t(p.Archivio().Tabella().Tutti().size()); }

}  // namespace

TEST(ImportaOutlook, InterrottaARiprendeESecondaVoltaNonSalvaNulla) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  test::CartellaTemporanea t;
  auto file = ScriviIn(t, "archivio.pst", Cento());
  VelImportaOutlook j(VelPartiImporta::Di(p));
  auto contenuto = j.Contenuto(file);
  ASSERT_EQ(contenuto.Cartelle.size(), 1u);
  EXPECT_EQ(contenuto.Cartelle[0].Percorso, "Posta in arrivo");
  EXPECT_EQ(contenuto.Cartelle[0].Elementi, 100);
  EXPECT_EQ(contenuto.Cartelle[0].Tipo, "posta");
  EXPECT_TRUE(contenuto.Cartelle[0].Scelta);
  EXPECT_EQ(contenuto.Cartelle[0].Nota, "");
  EXPECT_EQ(contenuto.Mail, 100);

  // Stop once 40 messages have been counted.
  j.IntervalloAvanzamento = std::chrono::milliseconds(0);
  // The interval set to zero makes progress arrive for each message; with a longer one the call at
  // exactly 40 could be missed and the stop never requested.
  std::stop_source stop;
  std::vector<int64_t> fatti;
  auto esito = j.Importa(
      file, TutteLeCartelle(contenuto),
      [&](const VelAvanzamentoTb& a) {
        // Despite its name, ByteFatti counts messages here, and ByteTotali is the 100 messages of
        // the file.
        fatti.push_back(a.ByteFatti);
        EXPECT_EQ(a.ByteTotali, 100);
        if (a.ByteFatti == 40) stop.request_stop();
      },
      stop.get_token());
  EXPECT_TRUE(esito.Interrotto);
  EXPECT_EQ(esito.Importati, 40);
  EXPECT_EQ(esito.Cartelle, 1);
  EXPECT_EQ(fatti.back(), 40);
  // The archive holds as many messages as the outcome claims, so nothing is stored after the stop
  // and left uncounted.
  EXPECT_EQ(InArchivio(p), 40);
  EXPECT_NE(esito.ToString().find("(interrotta: la prossima volta riparte da qui)"), std::string::npos);

  auto dopo = j.Contenuto(file);
  EXPECT_EQ(dopo.Cartelle[0].Nota, "importata in parte: riprende da dove era rimasta");
  EXPECT_TRUE(dopo.Cartelle[0].Scelta);

  // The next run goes on with message 41.
  fatti.clear();
  auto seconda =
      j.Importa(file, TutteLeCartelle(dopo), [&](const VelAvanzamentoTb& a) { fatti.push_back(a.Importati); }, {});
  EXPECT_FALSE(seconda.Interrotto);
  // All 100 are accounted for: the 40 recorded in the first run are counted as already present,
  // the other 60 are stored.
  EXPECT_EQ(seconda.Importati, 60);
  EXPECT_EQ(seconda.GiaPresenti, 40);
  EXPECT_EQ(InArchivio(p), 100);
  EXPECT_EQ(fatti[40], 0);  // the 41st message is the first one stored
  auto tutti = p.Archivio().Tabella().Tutti();
  std::set<std::string> oggetti;
  for (const auto& r : tutti) oggetti.insert(r.Oggetto);
  // The row count alone would not show one message stored twice and another lost; 100 different
  // subjects do.
  EXPECT_EQ(oggetti.size(), 100u);
  EXPECT_EQ(tutti[0].Cartella.rfind("Outlook/archivio/", 0), 0u) << tutti[0].Cartella;

  // The list read before the second run is still good here: it supplies only folder ids, and what
  // is already done is looked up in the recorded state.
  auto terza = j.Importa(file, TutteLeCartelle(dopo), nullptr, {});
  EXPECT_EQ(terza.Importati, 0);
  EXPECT_EQ(terza.GiaPresenti, 100);
  EXPECT_EQ(j.Contenuto(file).Cartelle[0].Nota, "già importata");
  EXPECT_FALSE(j.Contenuto(file).Cartelle[0].Scelta);

  // Forgotten: only the messages without a Message-ID come in again.
  j.DimenticaImportazioni();
  EXPECT_FALSE(fs::exists(j.FileImpronte()));
  // With the state gone, the Message-IDs in the archive still identify 90 messages. The ten
  // without one cannot be recognised and are stored a second time.
  auto quarta = j.Importa(file, TutteLeCartelle(dopo), nullptr, {});
  EXPECT_EQ(quarta.Importati, 10);
  EXPECT_EQ(quarta.GiaPresenti, 90);
}

TEST(ImportaOutlook, DoppioniAppuntamentiContattiEMessaggiDanneggiati) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  test::CartellaTemporanea t;
  PstCartellaGen a("A"), bb("B"), cal("Calendario"), rubrica("Contatti");
  a.Messaggi = {Mail(1), Mail(2)};
  bb.Messaggi = {Mail(1)};  // the same message in a second folder
  PstMessaggioGen appuntamento = Mail(3);
  // Property 0x001A is the message class. This item sits in a mail folder, so its own class, not
  // the folder's, must keep it out.
  appuntamento.Props[0x001A] = Testo("IPM.Appointment");
  a.Messaggi.push_back(appuntamento);
  PstMessaggioGen rotto = Mail(4);
  rotto.Danneggiato = true;
  a.Messaggi.push_back(rotto);
  a.Messaggi.push_back(Mail(5));
  cal.Classe = "IPF.Appointment";
  cal.Messaggi = {appuntamento};
  rubrica.Classe = "IPF.Contact";
  PstMessaggioGen c;
  c.Props[0x001A] = Testo("IPM.Contact");
  c.Props[0x3001] = Testo("Anna Rossi");
  PstMessaggioGen lista;
  lista.Props[0x001A] = Testo("IPM.DistList");
  rubrica.Messaggi = {c, lista};
  bb.Figli = {PstCartellaGen("Sotto")};
  auto file = ScriviIn(t, "x.pst", GeneraPst({}, {a, bb, cal, rubrica}));
  VelImportaOutlook j(VelPartiImporta::Di(p));
  std::vector<VelContattoRubrica> ricevuti;
  // Replaces the engine's contact list, so the test sees exactly what is handed over. The first
  // number returned becomes ContattiNuovi.
  j.AggiungiContatti = [&](const std::vector<VelContattoRubrica>& v) {
    ricevuti = v;
    return std::make_pair(int32_t(v.size()), 0);
  };
  auto contenuto = j.Contenuto(file);
  // A subfolder comes right after its parent: A, B, B/Sotto, Calendario, Contatti.
  ASSERT_EQ(contenuto.Cartelle.size(), 5u);
  EXPECT_EQ(contenuto.Cartelle[2].Percorso, "B/Sotto");
  EXPECT_EQ(contenuto.Cartelle[2].Nota, "vuota");
  EXPECT_FALSE(contenuto.Cartelle[2].Scelta);
  EXPECT_EQ(contenuto.Cartelle[3].Tipo, "altro");
  EXPECT_EQ(contenuto.Cartelle[3].Nota, "non importata (calendario)");
  EXPECT_FALSE(contenuto.Cartelle[3].Scelta);
  EXPECT_EQ(contenuto.Cartelle[4].Tipo, "contatti");
  // The totals count a folder's items before any is read: the distribution list is among the two
  // contacts, and the appointment and the damaged message are among the six mails, five in A and
  // one in B.
  EXPECT_EQ(contenuto.Contatti, 2);
  EXPECT_EQ(contenuto.Mail, 6);

  // All folders are requested, even those that are not preselected, so the calendar has to be
  // refused by the import itself.
  auto esito = j.Importa(file, TutteLeCartelle(contenuto), nullptr, {});
  EXPECT_EQ(esito.Importati, 3);    // 1, 2 and 5; the appointment and the damaged one are not stored
  EXPECT_EQ(esito.GiaPresenti, 1);  // message 1 the second time
  EXPECT_EQ(esito.Errori, 1);
  EXPECT_EQ(esito.ContattiNuovi, 1);
  // The distribution list is not a person and is not handed over.
  ASSERT_EQ(ricevuti.size(), 1u);
  EXPECT_EQ(ricevuti[0].Nome, "Anna Rossi");
  EXPECT_EQ(ricevuti[0].Origine, "Outlook · x");
  EXPECT_EQ(InArchivio(p), 3);
  // Stored under the file's name and the folder's path.
  EXPECT_NE(p.Archivio().Tabella().Tutti()[0].Cartella.find("x"), std::string::npos);
  // The appointment is not recorded; both contact-folder items and the stored mail are.
  auto stato = j.Impronte();
  size_t nid = 0;
  for (const auto& r : stato) nid += r.rfind("nid:", 0) == 0;
  // Three stored mails, the copy of message 1 in B and the two items of the contacts folder. The
  // copy has its own record because a nid names an item of the file, not a message.
  EXPECT_EQ(nid, 3u + 1u + 2u);
  // After the bar comes the message's date as year, month, day, hour, minute and second.
  EXPECT_TRUE(stato.count("id:<msg1@example.org>|20231114221320"));
  // Without an address book the contacts folder's items stay unrecorded.
  {
    // A second engine with its own archive, so nothing recorded above can affect the result.
    BancoPosta b2;
    VelImportaOutlook senza(VelPartiImporta::Di(b2.Apri()));
    senza.AggiungiContatti = nullptr;
    auto e2 = senza.Importa(file, TutteLeCartelle(contenuto), nullptr, {});
    EXPECT_EQ(e2.ContattiNuovi, 0);
    size_t contattiRegistrati = 0;
    for (const auto& r : senza.Impronte()) contattiRegistrati += r.rfind("nid:", 0) == 0;
    // The three stored mails and the copy in B. The two contact items are missing, so a later run
    // that has an address book can still take them.
    EXPECT_EQ(contattiRegistrati, 4u);
  }
  // The damaged message is tried again next time.
  auto seconda = j.Importa(file, TutteLeCartelle(contenuto), nullptr, {});
  EXPECT_EQ(seconda.Errori, 1);
  EXPECT_EQ(seconda.Importati, 0);
}

// Out of the box contacts go into the engine's contact list, once, and stay after a restart.
TEST(ImportaOutlook, ContattiNellaRubricaDelMotore) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  test::CartellaTemporanea t;
  // The length is given explicitly because the bytes contain zeros, at which a plain literal would
  // end.
  const std::string psetid("\x04\x20\x06\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
  const std::vector<PstNomeGen> nomi = {{psetid, 0x8083u}};  // the first e-mail address, property 0x8000
  PstCartellaGen rubrica("Contatti");
  rubrica.Classe = "IPF.Contact";
  const std::pair<const char*, const char*> persone[] = {{"Anna Rossi", "anna@example.org"},
                                                         {"Bruno Neri", "bruno@example.org"}};
  for (const auto& [nome, indirizzo] : persone) {
    PstMessaggioGen c;
    c.Props[0x001A] = Testo("IPM.Contact");
    c.Props[0x3001] = Testo(nome);
    c.Props[0x8000] = Testo(indirizzo);
    rubrica.Messaggi.push_back(c);
  }
  const auto file = ScriviIn(t, "rubrica.pst", GeneraPst({}, {rubrica}, nomi));
  VelContattoRubrica noto;
  // An entry with an address in upper case and no name: the file's second person must be merged
  // into it, not added beside it.
  noto.Email = std::vector<std::string>{"BRUNO@example.org"};
  p.Contatti().AggiungiContatti({noto});

  VelImportaOutlook j(VelPartiImporta::Di(p));
  const auto contenuto = j.Contenuto(file);
  const auto esito = j.Importa(file, TutteLeCartelle(contenuto), nullptr, {});
  EXPECT_EQ(esito.ContattiNuovi, 1);
  EXPECT_EQ(esito.ContattiUniti, 1);
  const auto elenco = [](VelPosta& q) {
    std::vector<std::pair<std::string, std::string>> v;
    for (const auto& c : q.Contatti().Contatti()) v.emplace_back(c.Nome.value_or(""), c.Origine.value_or(""));
    return v;
  };
  // The known entry keeps its place and its empty origin and gains only the name; the new person
  // follows, with the file's name as origin.
  const std::vector<std::pair<std::string, std::string>> attesi = {{"Bruno Neri", ""},
                                                                   {"Anna Rossi", "Outlook · rubrica"}};
  EXPECT_EQ(elenco(p), attesi);
  // Recorded: a second run hands nothing over.
  const auto seconda = j.Importa(file, TutteLeCartelle(contenuto), nullptr, {});
  EXPECT_EQ(seconda.ContattiNuovi, 0);
  EXPECT_EQ(seconda.ContattiUniti, 0);
  // The engine is closed before another is opened on the same files. The reference p is dangling
  // from here on, so the last check takes the engine returned by Apri.
  b.posta.reset();
  EXPECT_EQ(elenco(b.Apri()), attesi);
}

TEST(ImportaOutlook, FileConLoStessoNomeEFileSpostati) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  test::CartellaTemporanea t;
  fs::create_directories(t.Percorso() / "uno");
  fs::create_directories(t.Percorso() / "due");
  // Five messages with a Message-ID in each file, numbered from 0 and from 100, so a wrong
  // "already present" could come only from mixing up the two files' states.
  auto primo = ScriviIn(t, "uno/archive.pst", Cento(5, std::string(16, '\x01'), 0));
  auto secondo = ScriviIn(t, "due/archive.pst", Cento(5, std::string(16, '\x02'), 100));
  VelImportaOutlook j(VelPartiImporta::Di(p));
  EXPECT_EQ(j.Importa(primo, TutteLeCartelle(j.Contenuto(primo)), nullptr, {}).Importati, 5);
  // A different file of the same name has its own state.
  EXPECT_EQ(j.Contenuto(secondo).Cartelle[0].Nota, "");
  EXPECT_EQ(j.Importa(secondo, TutteLeCartelle(j.Contenuto(secondo)), nullptr, {}).Importati, 5);
  EXPECT_EQ(InArchivio(p), 10);
  // The first file moved and renamed in case keeps its state.
  fs::create_directories(t.Percorso() / "tre");
  fs::copy_file(primo, t.Percorso() / "tre" / "ARCHIVE.PST");
  // The copy has another folder and a name in capitals but the same record key, and that is enough
  // to find the state again.
  EXPECT_EQ(j.Contenuto(t.Percorso() / "tre" / "ARCHIVE.PST").Cartelle[0].Nota, "già importata");
  // The folder is dropped, the name is put in lower case and the colon becomes "_". With an empty
  // record key nothing else is left in the key.
  EXPECT_EQ(VelImportaOutlook::ChiaveFile("/a/Arch:ivio.PST", ""), "arch_ivio.pst");
}

TEST(ImportaOutlook, RigheDelloStato) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  test::CartellaTemporanea t;
  PstCartellaGen in("In");
  PstMessaggioGen senzaData = Mail(1);
  // Removes both the sent and the received time, so no date is left; the record then ends in a
  // bare bar.
  for (uint16_t id : {0x0039, 0x0E06}) senzaData.Props.erase(id);
  PstMessaggioGen forgiato = Mail(2);
  // The state file holds one record per line, so an id with a line break, written as it is, would
  // add a second, false record.
  forgiato.Props[0x1035] = Testo("<a@b>\r\nnid:falso:1");
  in.Messaggi = {senzaData, forgiato};
  auto file = ScriviIn(t, "s.pst", GeneraPst({}, {in}));
  VelImportaOutlook j(VelPartiImporta::Di(p));
  EXPECT_EQ(j.Importa(file, TutteLeCartelle(j.Contenuto(file)), nullptr, {}).Importati, 2);
  auto stato = j.Impronte();
  EXPECT_TRUE(stato.count("id:<msg1@example.org>|"));
  for (const auto& r : stato) EXPECT_EQ(r.find("falso"), std::string::npos) << r;
  // One nid record for each of the two messages and one id record for the first; the id with the
  // line break leaves none.
  EXPECT_EQ(stato.size(), 3u);
  std::ifstream in2(j.FileImpronte(), std::ios::binary);
  std::string tutto((std::istreambuf_iterator<char>(in2)), {});
  // The first line feed must belong to the first CRLF. An empty file fails too: both searches give
  // npos, and npos plus one wraps to 0.
  EXPECT_EQ(tutto.find('\n'), tutto.find("\r\n") + 1);
}

TEST(ImportaOutlook, FileTrovatiECerca) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  test::CartellaTemporanea t;
  auto dir = t.Percorso() / "Outlook";
  fs::create_directories(dir);
  std::string piccolo = Cento(3);
  // Zero bytes after the end make the sizes differ, and the reader still finds the three messages.
  piccolo.resize(2 * 1024 * 1024, '\0');
  std::string grande = Cento(3);
  grande.resize(5 * 1024 * 1024, '\0');
  ScriviIn(t, "Outlook/a.PST", piccolo);
  ScriviIn(t, "Outlook/b.ost", grande);
  ScriviIn(t, "Outlook/note.txt", "x");
  // A FIFO and a directory with the right suffix: only regular files may be listed, and opening
  // the FIFO could block.
  ASSERT_EQ(::mkfifo((dir / "tubo.pst").c_str(), 0600), 0);
  fs::create_directory(dir / "cartella.pst");
  VelImportaOutlook j(VelPartiImporta::Di(p));
  auto trovati = j.FileTrovati(dir);
  ASSERT_EQ(trovati.size(), 2u);
  // "b" comes before "a", so the list is not in name order; "a.PST" shows that the suffix is
  // matched in any case.
  EXPECT_EQ(trovati[0].Nome, "b");
  EXPECT_EQ(trovati[1].Nome, "a");
  EXPECT_EQ(trovati[1].Byte, 2 * 1024 * 1024);
  EXPECT_FALSE(trovati[1].Aperto);
  auto [trovato, file, contenuto] = j.Cerca(dir);
  ASSERT_TRUE(trovato);
  // Cerca does not simply take the head of the list, which is b. The file and its content are
  // dereferenced only after the check that something was found.
  EXPECT_EQ(file->Nome, "a");
  EXPECT_EQ(contenuto->Mail, 3);
  ::setenv("VELMARIS_OUTLOOK", (t.Percorso() / "manca").c_str(), 1);
  // Without an argument the folder comes from VELMARIS_OUTLOOK; one that does not exist gives an
  // empty list, not an error.
  EXPECT_TRUE(j.FileTrovati().empty());
  ::setenv("VELMARIS_OUTLOOK", dir.c_str(), 1);
  EXPECT_EQ(j.FileTrovati().size(), 2u);
  ::unsetenv("VELMARIS_OUTLOOK");
  // A damaged file is not offered; the content of one raises the reader's error.
  fs::create_directories(t.Percorso() / "Rotti");
  auto rotto = ScriviIn(t, "Rotti/r.pst", std::string(600, 'x'));
  EXPECT_FALSE(std::get<0>(j.Cerca(rotto.parent_path())));
  EXPECT_THROW(j.Contenuto(rotto), OPstException);
}

TEST(ImportaOutlook, UccisoAMetaNienteDuplicatiNellaRipresa) {
  test::CartellaTemporanea t;
  auto file = ScriviIn(t, "k.pst", Cento(300));
  const fs::path archivio = t.Percorso() / "archivio";
  // Both processes use an engine over the same throwaway profile and archive.
  ::setenv("VELMARIS_PROFILO", (t.Percorso() / "profilo").c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // Called after the fork in both processes, so each builds its own engine; one built before would
  // reach the child without its threads, since fork copies only the calling thread.
  auto motore = [&] {
    return std::make_unique<VelPosta>((t.Percorso() / "accounts.json").string(), archivio.string(),
                                      std::make_shared<VelSegretiDpapi>(t.Percorso() / "segreti"));
  };
  // The recorded state, watched from outside to choose the moment of the kill.
  const fs::path stato = archivio / ".omail" / "outlook.id";
  pid_t figlio = ::fork();
  ASSERT_GE(figlio, 0);
  if (figlio == 0) {
    auto p = motore();
    VelImportaOutlook j(VelPartiImporta::Di(*p));
    j.Importa(file, TutteLeCartelle(j.Contenuto(file)), nullptr, {});
    ::_exit(0);
  }
  // Killed once some messages are recorded.
  UccisoDopo(figlio, stato, 100);
  auto p = motore();
  VelImportaOutlook j(VelPartiImporta::Di(*p));
  auto esito = j.Importa(file, TutteLeCartelle(j.Contenuto(file)), nullptr, {});
  // Each of the 300 messages is either stored now or recognised from the killed run, with none
  // unreadable.
  EXPECT_EQ(esito.Importati + esito.GiaPresenti, 300);
  // Nothing lost; at most the message in flight (one without Message-ID) stored twice.
  int32_t n = InArchivio(*p);
  EXPECT_GE(n, 300);
  // A message is stored before it is recorded, so a kill between the two leaves one without a
  // record. If it has a Message-ID the archive recognises it; if not, it is stored again, which
  // gives 301.
  EXPECT_LE(n, 301);
  p.reset();
  ::unsetenv("VELMARIS_PROFILO");
}

TEST(ImportaOutlook, TipiDescrizioniEdEsito) {
  // Class, expected type, expected description. A folder without a class counts as mail, case is
  // ignored, and a class without a description of its own is returned as it stands.
  const std::tuple<std::string, std::string, std::string> casi[] = {
      {"", "posta", ""},
      {"IPF.Note", "posta", "IPF.Note"},
      {"ipf.imap", "posta", "ipf.imap"},
      {"IPF.Contact", "contatti", "IPF.Contact"},
      {"IPF.Appointment", "altro", "calendario"},
      {"ipf.task", "altro", "attività"},
      {"IPF.StickyNote", "altro", "note"},
      {"IPF.Journal", "altro", "diario"},
      {"IPF.Altro", "altro", "IPF.Altro"},
  };
  for (const auto& [classe, tipo, descrizione] : casi) {
    EXPECT_EQ(VelImportaOutlook::Tipo(classe), tipo) << classe;
    EXPECT_EQ(VelImportaOutlook::Descrizione(classe), descrizione) << classe;
  }
  // What lies between "<" and ">" is taken and trimmed, whatever surrounds it. With no closing
  // bracket the text stays as it is.
  const std::pair<std::string, std::string> id[] = {
      {"  <a@b>  ", "a@b"}, {"a@b", "a@b"}, {"x < c@d > y", "c@d"}, {"   ", ""}, {"<a@b", "<a@b"}};
  for (const auto& [in, out] : id) EXPECT_EQ(VelArchiviLocali::NormalizzaMessageId(in), out) << in;
  VelEsitoTb e;
  e.Importati = 1234;
  e.Cartelle = 3;
  e.Durata = std::chrono::milliseconds(2500);
  e.GiaPresenti = 2;
  e.Errori = 1;
  e.ContattiNuovi = 4;
  e.Interrotto = true;
  // Numbers are written the Italian way: 1234 becomes "1.234" and 2500 ms "2,5 s". ContattiUniti
  // was left at 0 and is still printed, because there are new contacts.
  EXPECT_EQ(e.ToString(),
            "Messaggi importati: 1.234 da 3 cartelle in 2,5 s, già presenti: 2, illeggibili: 1, contatti: 4 nuovi, 0 "
            "uniti a quelli già presenti (interrotta: la prossima volta riparte da qui)");
}

// A file whose blocks all lie past 4 GiB (a sparse hole before them): every message imported.
TEST(ImportaOutlook, FileConBlocchiOltreQuattroGigabyte) {
  test::CartellaTemporanea t;
  const auto file = t.Percorso() / "grande.pst";
  // Without sparse files the hole would really take up more than 4 GiB of disk.
  if (!TieneBuchi(t.Percorso())) GTEST_SKIP() << "the temporary folder keeps no holes";
  PstCartellaGen in("Posta in arrivo");
  in.Generati = 30;
  // Messages are made on demand by index rather than kept in a list.
  in.Genera = [](size_t i) { return Mail(int(i)); };
  PstOpzioni o;
  o.Codifica = 2;
  // 4,294,967,296 plus 512: no offset of a block fits in 32 bits, and one cut to that width would
  // point into the front of the file.
  o.Buco = (uint64_t(1) << 32) + 512;
  GeneraPstSuFile(file.string(), o, {in});
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelImportaOutlook j(VelPartiImporta::Di(p));
  const auto contenuto = j.Contenuto(file);
  ASSERT_EQ(contenuto.Mail, 30);
  const auto esito = j.Importa(file, TutteLeCartelle(contenuto), nullptr, {});
  EXPECT_EQ(esito.Importati, 30);
  EXPECT_EQ(esito.Errori, 0);
  EXPECT_EQ(InArchivio(p), 30);
}

// The import analyses each message on its converting thread and stores it on another: its archive
// is byte for byte what the plain save of the same messages, in the same order, leaves.
TEST(ImportaOutlook, ArchivioComeIlSalvataggioSemplice) {
  test::CartellaTemporanea t;
  PstCartellaGen in("Posta in arrivo"), sotto("Sotto");
  for (int i = 0; i < 40; ++i) {
    PstMessaggioGen m = Mail(i, i % 10 != 9);
    if (i % 4 == 0) {
      PstAllegatoGen a;
      a.Props[0x3707] = Testo("conto" + std::to_string(i) + ".pdf");
      // Size and letter both depend on i, for example 3004 times "e" for message 4, so an
      // attachment given to the wrong message changes the stored files.
      a.Props[0x3701] = Binario(std::string(size_t(3000 + i), char('a' + i % 26)));
      m.Allegati.push_back(std::move(a));
    }
    if (i % 3 == 0) m.Props[0x0E07] = I32(0);  // unread
    (i < 30 ? in : sotto).Messaggi.push_back(std::move(m));
  }
  sotto.Messaggi.push_back(Mail(2));  // one message in two folders, stored once
  in.Figli = {sotto};
  const auto file = ScriviIn(t, "x.pst", GeneraPst({}, {in}));

  BancoPosta b;
  VelPosta& p = b.Apri();
  VelImportaOutlook j(VelPartiImporta::Di(p));
  // The file holds 41 messages, and the copy of message 2 in the subfolder is recognised by its
  // Message-ID.
  EXPECT_EQ(j.Importa(file, TutteLeCartelle(j.Contenuto(file)), nullptr, {}).Importati, 40);
  const auto avuti = p.Archivio().Tabella().Tutti();
  ASSERT_EQ(avuti.size(), 40u);

  // The messages the import stored (a message without Message-ID gets a new one at each
  // conversion), saved again in the same order through the plain save.
  const fs::path semplice = t.Percorso() / "semplice";
  {
    OMailStore s(semplice.string());
    for (const auto& r : avuti) {
      // The first part of the stored path is the account and the rest are the folder levels, the
      // form in which Salva takes them.
      const auto parti = testo::Dividi(r.Cartella, '/');
      const std::vector<std::string> livelli(parti.begin() + 1, parti.end());
      const std::string account(parti.front());
      // The attachment flag is masked out, so the plain save has to find it from the message
      // itself; the comparison of the rows then checks it against what the import's converting
      // thread found.
      auto x = s.Salva(account, livelli, p.Archivio().Leggi(r.Id), r.Uid, r.Flag & ~OMailFlags::Allegati, false,
                       r.Etichette);
      x.ModificaTick = r.ModificaTick;  // the files' times alone differ
      EXPECT_EQ(x, r) << r.ToString();
    }
    // Writes the index to disk, so that it is among the files compared below.
    s.Indice().Salva();
  }
  // Messages 0, 3, 6 up to 39 are unread, 14 of them, which leaves 26 of the 40 read.
  EXPECT_EQ(std::count_if(avuti.begin(), avuti.end(), [](const auto& r) { return Ha(r.Flag, OMailFlags::Letto); }), 26);
  // Every file of the plain save, the same in the import's archive (which also holds the import's
  // state and the engine's own files).
  const fs::path archivio = p.Archivio().Radice();
  int confrontati = 0;
  // Walks the plain store, not the import's, because extra files are allowed only on the import's
  // side.
  for (const auto& e : fs::recursive_directory_iterator(semplice)) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = fs::relative(e.path(), semplice);
    if (rel == ".omail/tabella.log") continue;
    EXPECT_TRUE(test::LeggiFile(archivio / rel) == test::LeggiFile(e.path())) << rel;
    ++confrontati;
  }
  // Guards against a walk that compared little or nothing: 40 stored messages have to give more
  // than 40 files.
  EXPECT_GT(confrontati, 40);
}
