// Drafts: the account of a folder, replies and forwards from stored messages, reopened drafts,
// signature blocks and their swap, subject prefixes and quotes.
#include <gtest/gtest.h>

#include "engine/tests/Banco.h"
#include "mailstore/mime/OMailComposer.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

// Covers how a draft comes into being and what it carries. Messages are stored in the archive of a
// throwaway engine, then the writing service turns their ids into replies, forwards or reopened
// drafts, whose recipients, subject, references, text and attachments are compared with exact
// values. The account chosen for a draft decides the signature block, which later steps find again
// in the text when the account changes. Subject prefixes and quotes need no engine and are tested
// on their own.
constexpr const char* kIo = "io@prova.test";

VelAccount Conto(const std::string& indirizzo, const std::string& nome = "") {
  VelAccount a = BancoPosta::Account(indirizzo);
  a.Nome = nome;
  return a;
}

// Builds the expected address text with the composer's own formatter, so the checks are about who
// is addressed and not about how an address is written.
std::string L(const std::string& nome, const std::string& indirizzo) {
  return OMailComposer::IndirizzoLeggibile(OMailAddress(nome, indirizzo));
}

struct Bozze : ::testing::Test {
  void SetUp() override {
    p = &b.Apri();
    p->GestioneAccount().Salva(io, std::string("x"));
  }
  int32_t Metti(const std::string& m, const std::string& cartella = "INBOX") {
    return p->Archivio().Salva(kIo, {cartella}, m, 0, OMailFlags::Nessuno, false, {}).Id;
  }
  BancoPosta b;
  VelPosta* p = nullptr;
  // Saved by SetUp before the accounts that tests add, which makes it the fallback when no other
  // account fits.
  VelAccount io = Conto(kIo, "Io Stesso");
};

}  // namespace

TEST(BozzeTesto, ConPrefisso) {
  struct {
    const char* prefisso;
    const char* oggetto;
    const char* atteso;
  } casi[] = {
      {"Re: ", "ciao", "Re: ciao"},           {"Re: ", "RE: ciao", "RE: ciao"},      {"Re: ", "re:ciao", "re:ciao"},
      {"Re: ", "R: ciao", "Re: R: ciao"},  // the Italian "r:" never stops a prefix
      {"Re: ", "Fwd: ciao", "Re: Fwd: ciao"}, {"Fwd: ", "  FW: ciao  ", "FW: ciao"}, {"Fwd: ", "fwd: x", "fwd: x"},
      {"Fwd: ", "Re: x", "Fwd: Re: x"},       {"Fwd: ", "I: x", "Fwd: I: x"},        {"Re: ", "   ", "Re: "},
  };
  // Re: and Fwd: are each recognised in any case, with FW: counting as a forward, and a recognised
  // prefix is not repeated. The subject is trimmed first, so "  FW: ciao  " becomes "FW: ciao" and
  // a blank one leaves just "Re: ".
  for (const auto& c : casi) EXPECT_EQ(VelScrittura::ConPrefisso(c.prefisso, c.oggetto), c.atteso) << c.oggetto;
}

TEST(BozzeTesto, CitazioneSenzaDataEConRigheGiaCitate) {
  OMailMessage m = OMailMessage::Analizza("From: Anna <a@prova.test>\r\nSubject: x\r\n\r\nuno\r\n> due\r\n\r\n  \r\n");
  // A plain line gets "> " while a line already quoted gets a bare ">", so "> due" becomes ">>
  // due". Blank lines at the end are dropped, and without a Date header the heading has no date.
  EXPECT_EQ(VelScrittura::Citazione(m), "Anna ha scritto:\n> uno\n>> due\n");
  OMailMessage senzaNome = OMailMessage::Analizza("From: a@prova.test\r\n\r\nx");
  EXPECT_EQ(VelScrittura::Citazione(senzaNome), "a@prova.test ha scritto:\n> x\n");
  OMailMessage datato =
      OMailMessage::Analizza("From: Anna <a@prova.test>\r\nDate: Tue, 05 Mar 2024 09:07:00 +0000\r\n\r\nx");
  // Only the start and the end of the heading are checked, so the form of the date and the time
  // zone do not affect the result.
  EXPECT_TRUE(VelScrittura::Citazione(datato).starts_with("Il ")) << VelScrittura::Citazione(datato);
  EXPECT_NE(VelScrittura::Citazione(datato).find(", Anna ha scritto:\n> x\n"), std::string::npos);
}

TEST_F(Bozze, AccountPerCartella) {
  VelAccount altro = Conto("altro@prova.test"), spento = Conto("spento@prova.test");
  spento.Attivo = false;
  p->GestioneAccount().Salva(altro, std::string("x"));
  p->GestioneAccount().Salva(spento, std::string("x"));
  // The first part of the folder key is the account's address and selects the account.
  EXPECT_EQ(p->Scrittura().AccountPer(std::string("altro@prova.test/INBOX"))->Id, altro.Id);
  EXPECT_EQ(p->Scrittura().AccountPer(std::string("spento@prova.test/INBOX"))->Id,
            io.Id);  // disabled: the first enabled
  EXPECT_EQ(p->Scrittura().AccountPer(std::nullopt)->Id, io.Id);
  // A root that belongs to no account is treated like no folder at all.
  EXPECT_EQ(p->Scrittura().AccountPer(std::string("nessuno/INBOX"))->Id, io.Id);
}

TEST_F(Bozze, FirmeEBlocchi) {
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.Firma = "Mario\n  "; });
  // Blank space at the end of the signature is cut before the block is built behind its "-- "
  // separator line.
  EXPECT_EQ(p->Scrittura().BloccoFirma(io), "\n\n-- \nMario");
  // Changed on the local object without saving it again: the block is made from the account passed
  // in.
  io.FirmaPropria = std::string("");
  EXPECT_EQ(p->Scrittura().BloccoFirma(io), "");  // its own empty signature wins over the global one
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.Firma = ""; });
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.FirmaHtml = "<img src=\"data:image/png;base64,AAAA\">"; });
  // With the plain signature empty the HTML one is used. An image alone leaves no text, so a
  // placeholder stands in and the block can still be found.
  EXPECT_EQ(p->Scrittura().BloccoFirma(std::nullopt), "\n\n-- \n(firma)");
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.FirmaHtml = "<p>Anna <b>B</b></p>"; });
  EXPECT_EQ(p->Scrittura().BloccoFirma(std::nullopt), "\n\n-- \nAnna B");
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.FirmaHtml = ""; });
  EXPECT_EQ(p->Scrittura().BloccoFirma(std::nullopt), "");
}

TEST_F(Bozze, CambiaFirma) {
  VelAccount con = Conto("con@prova.test"), senza = Conto("senza@prova.test");
  con.FirmaPropria = std::string("Con");
  senza.FirmaPropria = std::string("");
  p->GestioneAccount().Salva(con, std::string("x"));
  p->GestioneAccount().Salva(senza, std::string("x"));
  const std::string c = *con.Id, s = *senza.Id;
  struct {
    std::string testo, da, a, atteso;
  } casi[] = {
      {"ciao\n\n-- \nCon", c, s, "ciao"},
      {"ciao\n\n-- \nCon\n> q", c, s, "ciao\n> q"},
      {"ciao, firma cancellata", c, s, "ciao, firma cancellata"},
      {"", s, c, "\n\n-- \nCon"},
      {"\n\n> citato", s, c, "\n\n-- \nCon\n\n> citato"},
      {"già scritto", s, c, "già scritto"},  // the user typed: nothing is put in front
      {"x", c, c, "x"},
  };
  // The old account's block is cut out where it stands, keeping a quote that follows; if it is not
  // found the text stays as it is. When the old account had no signature, the new block goes in
  // front only of an empty text or one that begins with a quote.
  for (const auto& k : casi) EXPECT_EQ(p->Scrittura().CambiaFirma(k.testo, k.da, k.a), k.atteso) << k.testo;
}

TEST_F(Bozze, RisposteATuttiEAlProprioMessaggio) {
  // The own address appears twice in different case and Bea appears in both To and Cc, to test the
  // filtering of recipients.
  const std::string dallAltro =
      "From: Anna <anna@prova.test>\r\nReply-To: lista@prova.test\r\nTo: io@prova.test, Bea <bea@prova.test>\r\n"
      "Cc: IO@PROVA.TEST, bea@prova.test, Carlo <carlo@prova.test>\r\nSubject: Re: piano\r\n"
      "Message-ID: <m1@prova.test>\r\nReferences: <m0@prova.test>\r\n\r\ntesto\r\n";
  const std::string mio =
      "From: Io <io@prova.test>\r\nReply-To: altro@prova.test\r\nTo: Bea <bea@prova.test>\r\nSubject: mio\r\n\r\nx\r\n";
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.Firma = "Io"; });
  int32_t a = Metti(dallAltro), m = Metti(mio);

  VelBozza r = p->Scrittura().Rispondi(a, false);
  EXPECT_EQ(r.AccountId, io.Id);
  // Reply-To takes the place of From.
  EXPECT_EQ(r.A, L("", "lista@prova.test"));
  EXPECT_EQ(r.Cc, "");
  EXPECT_EQ(r.Oggetto, "Re: piano");
  EXPECT_EQ(r.InRispostaA, "m1@prova.test");
  // The chain is the original's References followed by its own id, all without angle brackets.
  EXPECT_EQ(r.Riferimenti, (std::vector<std::string>{"m0@prova.test", "m1@prova.test"}));
  EXPECT_EQ(r.Risposta, a);
  // The signature comes above the quote, leaving the empty lines at the top for the answer.
  EXPECT_TRUE(r.Testo->starts_with("\n\n-- \nIo\n\nAnna ha scritto:\n> testo")) << *r.Testo;

  VelBozza t = p->Scrittura().Rispondi(a, true);
  // Anna is absent too: Reply-To replaced her as the recipient, and she is not added back as a
  // copy.
  EXPECT_EQ(t.Cc, L("Bea", "bea@prova.test") + ", " + L("Carlo", "carlo@prova.test"));  // once, never the own address

  VelBozza proprio = p->Scrittura().Rispondi(m, false);
  EXPECT_EQ(proprio.A, L("Bea", "bea@prova.test"));  // one's own message: to its recipients, Reply-To or not

  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.CitaNelleRisposte = false; });
  // Without a quote only the signature block remains.
  EXPECT_EQ(*p->Scrittura().Rispondi(a, false).Testo, "\n\n-- \nIo");
  EXPECT_THROW(p->Scrittura().Rispondi(9999, false), OMailNonInArchivio);
}

TEST_F(Bozze, InoltroConAllegati) {
  const std::string m =
      "From: Anna <anna@prova.test>\r\nTo: Bea <bea@prova.test>\r\nSubject:  fw: foto \r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"E\"\r\n\r\n--E\r\nContent-Type: text/plain\r\n\r\ncorpo\r\n"
      "--E\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n\r\n12345\r\n"
      "--E--\r\n";
  int32_t id = Metti(m);
  VelBozza f = p->Scrittura().Inoltra(id);
  EXPECT_EQ(f.Oggetto, "fw: foto");
  EXPECT_EQ(f.Inoltro, id);
  EXPECT_EQ(f.A, "");
  ASSERT_EQ(f.AllegatiDaMessaggio->size(), 1u);
  // The attachment is a reference to the stored message, not a copy of its data. The index counts
  // attachments and not MIME parts, so the PDF is 0 although the text part precedes it; 5 is the
  // length of "12345".
  EXPECT_EQ(f.AllegatiDaMessaggio->at(0), (VelAllegatoDaMessaggio{id, 0, std::string("a.pdf"), 5}));
  // No date line appears because the original has no Date header, and no signature because none is
  // set.
  EXPECT_EQ(*f.Testo,
            "\n\n---------- Messaggio inoltrato ----------\nDa: Anna <anna@prova.test>\nOggetto: fw: foto\n"
            "A: Bea <bea@prova.test>\n\ncorpo");
  EXPECT_FALSE(f.Cifra);
}

TEST_F(Bozze, ApriBozzaEBozzaTolta) {
  VelAccount secondo = Conto("secondo@prova.test");
  p->GestioneAccount().Salva(secondo, std::string("x"));
  const std::string m =
      "From: SECONDO@prova.test\r\nTo: a@prova.test\r\nCc: b@prova.test\r\nBcc: c@prova.test\r\nSubject: s\r\n"
      "In-Reply-To: <r@x>\r\nReferences: <q@x> <r@x>\r\n\r\nriga\r\n\r\n";
  // Stored under the first account but written from the second, so the two ways of finding the
  // account disagree. The uid 7 is what the deletion must carry later.
  int32_t id = p->Archivio().Salva(kIo, {"Drafts"}, m, 7, OMailFlags::Letto | OMailFlags::Bozza, false, {}).Id;
  EXPECT_TRUE(p->Scrittura().EBozza(id));
  EXPECT_FALSE(p->Scrittura().EBozza(Metti("From: x@y.z\r\n\r\nx")));
  VelBozza d = p->Scrittura().ApriBozza(id);
  EXPECT_EQ(d.AccountId, secondo.Id);  // by the From address, before the folder
  EXPECT_EQ(d.Ccn, L("", "c@prova.test"));
  // Of the blank lines closing the stored body, just one line end survives.
  EXPECT_EQ(d.Testo, "riga\n");
  EXPECT_EQ(d.InRispostaA, "r@x");
  // Links the draft to its stored copy; removing the draft relies on it.
  EXPECT_EQ(d.BozzaId, id);

  p->Scrittura().TogliBozza(d);
  // The id is cleared in the caller's draft, so a second removal finds nothing to do and queues no
  // second deletion.
  EXPECT_FALSE(d.BozzaId);
  EXPECT_FALSE(p->Archivio().Tabella().Trova(id));
  auto azioni = p->Archivio().Azioni().Tutte();
  ASSERT_EQ(azioni.size(), 1u);
  EXPECT_EQ(azioni[0].Tipo, OMailTipoAzione::Elimina);
  EXPECT_EQ(azioni[0].Uid, 7u);
  p->Scrittura().TogliBozza(d);  // nothing left to remove
  EXPECT_EQ(p->Archivio().Azioni().Tutte().size(), 1u);
}

TEST_F(Bozze, NuovaBozzaSenzaAccount) {
  p->GestioneAccount().Elimina(*io.Id);
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.Firma = "Globale"; });
  VelBozza n = p->Scrittura().NuovaBozza(std::nullopt);
  // No account is left, so the id is empty and the signature comes from the preferences; the check
  // before sending then asks for an account.
  EXPECT_EQ(n.AccountId, "");
  EXPECT_EQ(n.Testo, "\n\n-- \nGlobale");
  EXPECT_EQ(p->Scrittura().Controlla(n), "Scegli l'account con cui inviare.");
}
