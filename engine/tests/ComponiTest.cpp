// The check before sending and the composed message, read back by our parser and by Python's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/tests/TestUtil.h"
#include "engine/comune/VelComune.h"
#include "engine/tests/Banco.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh bench with one saved account. The name is set before saving, so the saved
// account has it too. Neither certificates nor OpenPGP keys are imported here, and the refusals
// expected for signing and encrypting rest on that.
struct Componi : ::testing::Test {
  void SetUp() override {
    p = &b.Apri();
    io.Nome = "Io Stesso";
    p->GestioneAccount().Salva(io, std::string("x"));
  }
  // The accented subject has to be encoded in the header and come back whole. The line that starts
  // with a dot must stay as written in the composed message, with no second dot added.
  VelBozza Bozza(const std::string& a) {
    VelBozza d;
    d.AccountId = io.Id;
    d.A = a;
    d.Oggetto = "Oggetto è";
    d.Testo = "ciao\n.punto";
    return d;
  }
  BancoPosta b;
  VelPosta* p = nullptr;
  VelAccount io = BancoPosta::Account("io@prova.test");
};

}  // namespace

TEST(ComponiTesto, IndirizzoValido) {
  // The table asks for exactly one @ with something before it, and a domain with a dot that
  // neither starts nor ends it. Spaces, tabs and line breaks are refused wherever they stand, even
  // at the end. One letter after the last dot is enough.
  struct {
    const char* indirizzo;
    bool valido;
  } casi[] = {
      {"a@b.c", true},     {"nome.cognome@prova.it", true},
      {"@b.c", false},     {"ab.c", false},
      {"a@bc", false},     {"a@.bc", false},
      {"a@b.c.", false},   {"a b@c.d", false},
      {"a@b@c.d", false},  {"a@b.", false},
      {"a\r@b.cd", false}, {"a@b.c\n", false},
      {"a@b.cd\t", false}, {"", false},
      {"a@bb.c", true},
  };
  for (const auto& c : casi) EXPECT_EQ(VelScrittura::IndirizzoValido(c.indirizzo), c.valido) << c.indirizzo;
}

TEST(ComponiTesto, TipoMediaEDestinatari) {
  // The extension counts without regard to case, and only in the file's name: in "a.b/c" the dot
  // belongs to the folder, so the type falls back to the generic one.
  EXPECT_EQ(TipoMedia("/tmp/RELAZIONE.PDF"), "application/pdf");
  EXPECT_EQ(TipoMedia("senza"), "application/octet-stream");
  EXPECT_EQ(TipoMedia("a.b/c"), "application/octet-stream");
  EXPECT_EQ(TipoMedia("x.docx"), "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  VelBozza d;
  d.A = "A <a@x.it>, b@x.it";
  d.Cc = "B@X.IT";
  d.Ccn = "c@x.it";
  EXPECT_EQ(VelScrittura::Destinatari(d), (std::vector<std::string>{"a@x.it", "b@x.it", "c@x.it"}));
}

// Controlla returns the message for the user, or nullopt when the draft can go out. An address
// error quotes the bare address, "anna@b", without the display name.
TEST_F(Componi, Controlla) {
  const std::string file = (b.dir / "allegato.txt").string();
  test::ScriviFile(file, "x");
  struct Caso {
    std::string a, cc;
    std::vector<std::string> file;
    std::optional<std::string> atteso;
  } casi[] = {
      {"", "", {}, "Indica almeno un destinatario."},
      {"a@b.it", "", {}, std::nullopt},
      {"a@b.it", "Anna <anna@b>", {}, "Indirizzo non valido: anna@b"},
      {"a@b.it", "", {file}, std::nullopt},
      {"a@b.it", "", {file + ".manca"}, "Allegato non trovato: " + file + ".manca"},
      {"a@b.it", "", {b.dir.string()}, "Allegato non trovato: " + b.dir.string()},  // a folder is no file
  };
  for (const auto& c : casi) {
    VelBozza d = Bozza(c.a);
    d.Cc = c.cc;
    d.FileAllegati = c.file;
    EXPECT_EQ(p->Scrittura().Controlla(d), c.atteso) << c.a << " " << c.cc;
  }
  VelBozza firmata = Bozza("a@b.it");
  firmata.Firma = true;
  EXPECT_EQ(p->Scrittura().Controlla(firmata),
            "Per firmare serve un tuo certificato per io@prova.test: importalo in Impostazioni → Sicurezza.");
  // Every recipient without a key is listed, in the order written, not just the first.
  VelBozza cifrata = Bozza("a@b.it, c@d.it");
  cifrata.Cifra = true;
  EXPECT_EQ(
      p->Scrittura().Controlla(cifrata),
      "Per cifrare serve la chiave OpenPGP o il certificato S/MIME di ogni destinatario. Manca per: a@b.it, c@d.it");
  EXPECT_FALSE(p->Scrittura().PuoCifrare(cifrata));
}

// A FIFO exists on disk but is no regular file, and opening it to read would wait for a writer.
// Componi is called even though Controlla refused, so it has to refuse by itself.
TEST_F(Componi, AllegatoNonRegolareRifiutato) {
  const std::string fifo = (b.dir / "tubo.txt").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  VelBozza d = Bozza("a@b.it");
  d.FileAllegati = std::vector<std::string>{fifo};
  EXPECT_EQ(p->Scrittura().Controlla(d), "Allegato non trovato: " + fifo);
  EXPECT_ANY_THROW(p->Scrittura().Componi(d, false));  // never blocks on a FIFO
}

// One attachment comes from a file, the other is taken out of an archived message. The result is
// read by our parser and then by Python's, so an error made alike in our writing and reading would
// still show.
TEST_F(Componi, MessaggioLettoDaNoiEDaPython) {
  const std::string file = (b.dir / "Dati.PDF").string();
  test::ScriviFile(file, "%PDF-1.4 dati");
  int32_t orig = p->Archivio()
                     .Salva("io@prova.test", {"INBOX"},
                            "From: a@b.it\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"E\"\r\n\r\n"
                            "--E\r\nContent-Type: text/plain\r\n\r\nx\r\n--E\r\nContent-Type: image/png\r\n"
                            "Content-Disposition: attachment; filename=\"f.png\"\r\n\r\nPNG\r\n--E--\r\n",
                            0, OMailFlags::Nessuno, false, {})
                     .Id;
  VelBozza d = Bozza("Anna <a@b.it>");
  d.Ccn = "nascosto@b.it";
  d.FileAllegati = std::vector<std::string>{file};
  // The new name replaces "f.png", while the type and the bytes still come from the archived part.
  d.AllegatiDaMessaggio = std::vector<VelAllegatoDaMessaggio>{{orig, 0, std::string("foto.png"), 3}};
  d.InRispostaA = "r@b.it";
  d.Riferimenti = std::vector<std::string>{"q@b.it", "r@b.it"};
  auto c = p->Scrittura().Componi(d, false);
  EXPECT_EQ(c.Mittente, "io@prova.test");
  // The Bcc address must be in the envelope, or it would get no mail, but not in the headers that
  // the others read. Passing true keeps the Bcc line.
  EXPECT_EQ(c.Destinatari, (std::vector<std::string>{"a@b.it", "nascosto@b.it"}));
  EXPECT_EQ(c.Byte.find("Bcc:"), std::string::npos);
  EXPECT_NE(p->Scrittura().Componi(d, true).Byte.find("Bcc: nascosto@b.it"), std::string::npos);

  OMailMessage m = OMailMessage::Analizza(c.Byte);
  EXPECT_EQ(m.Oggetto, "Oggetto è");
  EXPECT_EQ(m.InRispostaA, "r@b.it");
  // Files from disk come first, then those taken from messages.
  ASSERT_EQ(m.Allegati.size(), 2u);
  EXPECT_EQ(m.Allegati[0].Nome, "Dati.PDF");
  EXPECT_EQ(m.Allegati[0].Tipo, "application/pdf");
  EXPECT_EQ(m.Allegati[1].Dati, "PNG");
  EXPECT_EQ(m.Allegati[1].Tipo, "image/png");

  const fs::path eml = b.dir / "m.eml";
  test::ScriviFile(eml, c.Byte);
  // The default policy makes Python decode headers and bodies, so the asserts compare readable
  // text. Line ends are normalised before the body is compared.
  const std::string script =
      "import email, email.policy, sys\n"
      "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
      "assert m['Subject'] == 'Oggetto è', m['Subject']\n"
      "assert m['To'].addresses[0].addr_spec == 'a@b.it'\n"
      "assert m.get_body(('plain',)).get_content().replace('\\r\\n', '\\n').startswith('ciao\\n.punto')\n"
      "names = [a.get_filename() for a in m.iter_attachments()]\n"
      "assert names == ['Dati.PDF', 'foto.png'], names\n"
      "assert [a for a in m.iter_attachments()][0].get_content() == b'%PDF-1.4 dati'\n";
  test::ScriviFile(b.dir / "leggi.py", script);
  const std::string cmd = "/usr/bin/python3 '" + (b.dir / "leggi.py").string() + "' '" + eml.string() + "'";
  // A failed assert ends Python with a non-zero status, so 0 means that all of them held.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << c.Byte;
}

TEST_F(Componi, ChatSenzaHtmlEFirmaHtml) {
  prova::Preferisci(*p,
                    [](VelPreferenzePosta& v) { v.FirmaHtml = "<b>Io</b> <img src=\"data:image/png;base64,UE5H\">"; });
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.Firma = "Io"; });
  VelBozza d = Bozza("a@b.it");
  // The draft ends with the "-- " separator and the plain signature. In the HTML part the HTML
  // signature must stand in its place.
  d.Testo = "ciao\n\n-- \nIo";
  OMailMessage html = OMailMessage::Analizza(p->Scrittura().Componi(d, false).Byte);
  ASSERT_TRUE(html.Html);
  EXPECT_NE(html.Html->find("<div class=\"velmaris-firma\">-- <br><b>Io</b> <img src=\"cid:firma1."), std::string::npos)
      << *html.Html;
  // The image given as a data: address becomes one MIME part that the HTML names by cid:. The sum
  // accepts it in either list, but only once.
  ASSERT_EQ(html.Inline.size() + html.Allegati.size(), 1u);

  // The same draft as chat: the HTML part goes, even with an HTML signature set, and the group's
  // name is written as an encoded word because of its accent.
  d.Chat = true;
  d.ChatGruppo = "g1";
  d.ChatNomeGruppo = "Gruppo è";
  const std::string chat = p->Scrittura().Componi(d, false).Byte;
  OMailMessage m = OMailMessage::Analizza(chat);
  EXPECT_FALSE(m.Html);
  EXPECT_NE(chat.find("Chat-Version: 1.0\r\n"), std::string::npos);
  EXPECT_NE(chat.find("Chat-Group-ID: g1\r\n"), std::string::npos);
  EXPECT_NE(chat.find("Chat-Group-Name: =?"), std::string::npos) << chat;
}

TEST_F(Componi, IndirizzoConAcapoRifiutato) {
  VelBozza d = Bozza("a@b.it");
  // Written as it is, this value would end its header line and start a Bcc line of its own.
  // Componi must throw instead of returning a message.
  d.InRispostaA = "x@y\r\nBcc: spia@z.it";
  EXPECT_ANY_THROW(p->Scrittura().Componi(d, false));
}
