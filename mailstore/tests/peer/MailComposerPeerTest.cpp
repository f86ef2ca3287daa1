// Composed messages through real servers: accepted by an SMTP server byte for byte, and stored by
// dovecot (APPEND, then FETCH gives the same bytes). The clients are Python's, so nothing of ours
// stands on both ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "VelPercorsiProva.h"
#include "core/tests/TestUtil.h"
#include "mailstore/mime/OMailComposer.h"
#include "mailstore/mime/OMailMessage.h"
#include "tests/peers/Porte.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps CRLF as it is. A file that cannot be opened reads as "", so a message that was
// not stored shows up as a mismatch in the comparison.
std::string Leggi(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Runs one peer server out of a temporary folder for the length of a test. The constructor does
// not throw when the script fails to start, so check Pronto before using Porte. The destructor
// body runs before dir_ is destroyed, so the stop command still finds the folder.
class Server {
 public:
  Server(const std::string& script, const std::vector<std::string>& variabili) {
    // Opens the folder to other accounts, so a server process running under another user can enter
    // and read it.
    fs::permissions(dir_.Percorso(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    script_ = std::string(VELMARIS_SOURCE_DIR) + "/tests/peers/" + script;
    // Porte is filled in the order of the variable names: with "SUBMIT_PORT" first, Porte[0] is
    // the submission port.
    Pronto = prova::AvviaScript(script_, dir_.Percorso().string(), variabili, Porte, "",
                                dir_.Percorso().string() + "/avvio.log");
  }
  ~Server() {
    [[maybe_unused]] int r =
        std::system(("PEERS='" + dir_.Percorso().string() + "' '" + script_ + "' stop > /dev/null 2>&1").c_str());
  }
  const fs::path& Cartella() const { return dir_.Percorso(); }
  bool Pronto = false;
  std::vector<uint16_t> Porte;

 private:
  test::CartellaTemporanea dir_;
  std::string script_;
};

// The result is a shell command line, so callers quote the paths they put in the arguments.
std::string Python(const std::string& argomenti) {
  return std::string("/usr/bin/python3 '") + VELMARIS_SOURCE_DIR + "/mailstore/tests/peer/MailPeer.py' " + argomenti;
}

std::vector<std::string> Messaggi() {
  std::vector<std::string> r;
  OMailComposer c;
  c.Da = OMailAddress("Mario Rossi", "mario@example.org");
  c.A = {OMailAddress("Anna Bianchi", "anna@example.net")};
  c.Oggetto = "Prova di invio: citt\xC3\xA0 e caff\xC3\xA8";
  // Lines that transports tend to alter: a lone "." ends SMTP DATA when sent unescaped, "From " at
  // a line start is special in mbox files, and trailing blanks are easily trimmed.
  c.Testo = ".\nFrom the start\n.. due punti\n" + std::string(300, 'x') + "\nfine \n";
  r.push_back(c.Componi());
  // The same composer is reused, so the second message keeps the addresses, subject and text of
  // the first and adds HTML and attachments to them.
  c.Html = "<p>Con <b>HTML</b> e immagine</p><img src=\"cid:img@x\">";
  // The length of 12 is needed because the data holds NUL bytes: 8 bytes of signature and 4 zeros.
  // Without it the string would end at the first NUL. "img@x" is the id the HTML refers to with
  // "cid:".
  c.Allegati = {{"img.png", "image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12), "img@x"},
                {"dati.bin", "application/octet-stream", std::string(5000, '\x00'), std::nullopt},
                {"inoltro.eml", "message/rfc822", "Subject: x\r\n\r\n.\r\nriga\r\n", std::nullopt}};
  r.push_back(c.Componi());
  return r;
}

}  // namespace

TEST(MailComposerPeer, SmtpAccettaIByteComposti) {
  Server smtp("smtp.sh", {"SUBMIT_PORT", "SUBMITS_PORT"});
  ASSERT_TRUE(smtp.Pronto) << Leggi(smtp.Cartella() / "avvio.log");
  const uint16_t porta = smtp.Porte[0];
  auto messaggi = Messaggi();
  for (size_t i = 0; i < messaggi.size(); ++i) {
    const fs::path f = smtp.Cartella() / ("m" + std::to_string(i) + ".eml");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Python reads it.
    std::ofstream(f, std::ios::binary) << messaggi[i];
    ASSERT_EQ(
        std::system(Python("smtp " + std::to_string(porta) + " mario@example.org anna@example.net '" + f.string() + "'")
                        .c_str()),
        0);
    char nome[32];
    // The spool numbers messages from 1 in order of arrival: i = 0 is read from "0001.eml". This
    // holds because each server starts with a fresh folder and messages go one at a time.
    std::snprintf(nome, sizeof nome, "%04zu.eml", i + 1);
    const std::string ricevuto = Leggi(smtp.Cartella() / "smtp" / "spool" / nome);
    EXPECT_EQ(ricevuto, messaggi[i]);
    EXPECT_TRUE(OMailMessage::Analizza(ricevuto).Errori.empty());
  }
}

TEST(MailComposerPeer, DovecotRestituisceIByteComposti) {
  Server dovecot("dovecot.sh", {"IMAP_PORT", "IMAPS_PORT", "POP3_PORT", "POP3S_PORT"});
  ASSERT_TRUE(dovecot.Pronto) << Leggi(dovecot.Cartella() / "avvio.log");
  const uint16_t imap = dovecot.Porte[0];
  auto messaggi = Messaggi();
  for (size_t i = 0; i < messaggi.size(); ++i) {
    const fs::path f = dovecot.Cartella() / ("m" + std::to_string(i) + ".eml");
    const fs::path out = dovecot.Cartella() / ("f" + std::to_string(i) + ".eml");
    std::ofstream(f, std::ios::binary) << messaggi[i];
    // The client writes what it fetched to the second path, which is compared with the original
    // below.
    ASSERT_EQ(
        std::system(Python("imap " + std::to_string(imap) + " '" + f.string() + "' '" + out.string() + "'").c_str()),
        0);
    EXPECT_EQ(Leggi(out), messaggi[i]);
  }
}
