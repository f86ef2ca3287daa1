/*
 * Checks the store of secrets: one sealed ".bin" file per key in the config folder, opened with a
 * master key kept apart in the state folder. The environment is looked at on each use, so changing
 * XDG_STATE_HOME or VELMARIS_PROFILO switches the master key under the same s_. Two kinds of
 * failure are kept apart: a secret that cannot be opened reads as absent, while a key file that is
 * too open or damaged throws and stays as it is.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>
#include <thread>

#include "platform/OPiattaforma.h"
#include "platform/OProtezioneDati.h"
#include "platform/VelSegreti.h"
#include "platform/tests/Ambiente.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

class SegretiTest : public test::Ambiente {
 protected:
  fs::path Cartella() const { return t_ / "config" / "Velmaris" / "segreti"; }
  // The base class is built first, so t_ is ready when this initializer uses it.
  VelSegretiDpapi s_{t_ / "config" / "Velmaris" / "segreti"};

  // The folder must exist, since the iterator throws otherwise; the first Salva creates it.
  static std::vector<std::string> File(const fs::path& d) {
    std::vector<std::string> r;
    for (auto& e : fs::directory_iterator(d)) r.push_back(e.path().filename().string());
    return r;
  }
  static unsigned Modo(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask keeps the set-id and sticky bits too, so a comparison with 0600 also rules those
    // out.
    return st.st_mode & 07777;
  }
};

TEST_F(SegretiTest, TestiQualsiasiTornanoUguali) {
  // The empty text matters most: it must come back as an empty value, not as an absent one. Line
  // endings must pass unchanged.
  const std::vector<std::string> testi = {
      "perché è già lì: àèìòù ÀÉ",
      "utente\npassword\r\nterza riga\n",
      "fuori dal piano di base: \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E",
      "",
      std::string(200'000, 'x') + "fine",
  };
  for (size_t i = 0; i < testi.size(); ++i) {
    std::string k = "account-" + std::to_string(i);
    s_.Salva(k, testi[i]);
    auto letto = s_.Leggi(k);
    ASSERT_TRUE(letto.has_value()) << i;
    EXPECT_EQ(*letto, testi[i]) << i;
  }
  s_.Salva("account-0", "sostituito");
  EXPECT_EQ(s_.Leggi("account-0"), "sostituito");
  s_.Elimina("account-0");
  EXPECT_EQ(s_.Leggi("account-0"), std::nullopt);
  // Five keys were saved and one deleted, so four files remain; saving "account-0" twice adds
  // none.
  EXPECT_EQ(File(Cartella()).size(), testi.size() - 1);  // one ".bin" per key, no temporary file
  for (auto& n : File(Cartella())) {
    EXPECT_TRUE(n.ends_with(".bin")) << n;
    EXPECT_EQ(Modo(Cartella() / n), 0600u) << n;
  }
  EXPECT_EQ(Modo(Cartella()), 0700u);
}

TEST_F(SegretiTest, LaChiaveMaestraStaFuoriDaCiòCheSiCopia) {
  // Building s_ touches no key; the first Salva is what picks a deposit.
  EXPECT_EQ(OProtezioneDati::DepositoInUso(), OProtezioneDati::Deposito::Nessuno);
  s_.Salva("pgp-ABCDEF", "frase");
  EXPECT_EQ(OProtezioneDati::DepositoInUso(), OProtezioneDati::Deposito::File);
  fs::path chiave = t_ / "state" / "Velmaris" / "chiave-segreti";
  ASSERT_TRUE(fs::exists(chiave));
  EXPECT_EQ(Modo(chiave), 0600u);
  EXPECT_EQ(fs::file_size(chiave), 36u);
  EXPECT_EQ(OProtezioneDati::FileChiave(), chiave);

  // With a profile the key has a folder of its own in the profile, apart from "config" and "dati".
  Imposta("VELMARIS_PROFILO", (t_ / "profilo").string());
  VelSegretiDpapi p(t_ / "profilo" / "config" / "segreti");
  p.Salva("irc-1", "x");
  EXPECT_TRUE(fs::exists(t_ / "profilo" / "stato" / "chiave-segreti"));
  EXPECT_EQ(p.Leggi("irc-1"), "x");
  EXPECT_EQ(p.Leggi("irc-1"), "x");
  // s_ still points at its own folder, but the profile is set, so its file is tried with the
  // profile's key and does not open.
  EXPECT_EQ(s_.Leggi("pgp-ABCDEF"), std::nullopt) << "the profile's key is not the user's";
}

TEST_F(SegretiTest, AssentiENonValidi) {
  EXPECT_EQ(s_.Leggi("account-mai"), std::nullopt);
  EXPECT_NO_THROW(s_.Elimina("account-mai"));
  // Reading and deleting must not create the folder as a side effect.
  EXPECT_FALSE(fs::exists(Cartella()));

  // The key becomes a file name, so separators and ".." could lead out of the folder. All three
  // operations refuse them, and Salva does so before creating anything.
  for (std::string k : {"a/b", "a.b", "a b", "città", "", "..", "a\\b", "k\n"}) {
    try {
      s_.Salva(k, "x");
      ADD_FAILURE() << k;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "chiave non valida: " + k);
    }
    EXPECT_THROW(s_.Leggi(k), std::invalid_argument) << k;
    EXPECT_THROW(s_.Elimina(k), std::invalid_argument) << k;
  }
  EXPECT_FALSE(fs::exists(Cartella()));
  EXPECT_EQ(VelSegreti::NomeFile("caldav-google-X_9"), "caldav-google-X_9.bin");
}

TEST_F(SegretiTest, BlobNonApribiliSiLegginoComeAssenti) {
  s_.Salva("account-1", "segreto");
  std::string blob = test::LeggiFile(Cartella() / "account-1.bin");
  // Makes sure the cuts and changes below fall inside the blob.
  ASSERT_GT(blob.size(), 29u);
  std::string altroByte = blob;
  // Flips a single bit in the middle; even that must keep the blob from opening.
  altroByte[blob.size() / 2] ^= 1;
  std::string altraVersione = blob;
  altraVersione[0] = 2;
  const std::vector<std::pair<const char*, std::string>> casi = {
      {"byte cambiato", altroByte},
      {"tag tagliato", blob.substr(0, blob.size() - 1)},
      {"versione sconosciuta", altraVersione},
      {"vuoto", ""},
      {"corto", blob.substr(0, 10)},
  };
  for (auto& [nome, b] : casi) {
    // Written straight to the file under a valid key, past Salva. Truncating stops a longer
    // earlier case from showing through.
    std::ofstream(Cartella() / "account-2.bin", std::ios::binary | std::ios::trunc) << b;
    EXPECT_EQ(s_.Leggi("account-2"), std::nullopt) << nome;
  }

  // The entropy is authenticated: the same key with another entropy opens nothing.
  auto k = OProtezioneDati::ChiaveMaestra(false);
  ASSERT_TRUE(k);
  // The matching entropy opens the blob, so the refusal on the next line is due to the entropy
  // alone.
  EXPECT_EQ(OProtezioneDati::SproteggiCon(*k, blob, VelSegretiDpapi::kEntropia), "segreto");
  EXPECT_EQ(OProtezioneDati::SproteggiCon(*k, blob, "Velmaris/segreti/2"), std::nullopt);
}

TEST_F(SegretiTest, UnFileCopiatoSottoUnAltraChiaveMaestraSiLeggeComeAssente) {
  s_.Salva("account-1", "segreto");
  // Another user, or another computer: another state folder, another master key.
  Imposta("XDG_STATE_HOME", (t_ / "altro-stato").string());
  EXPECT_EQ(s_.Leggi("account-1"), std::nullopt);
  EXPECT_FALSE(fs::exists(t_ / "altro-stato")) << "reading creates no key";
  s_.Salva("account-2", "nuovo");
  // Saving does create a key in the new state folder. Going back to the old folder makes the first
  // secret readable again and the second one absent.
  EXPECT_EQ(s_.Leggi("account-2"), "nuovo");
  Imposta("XDG_STATE_HOME", (t_ / "state").string());
  EXPECT_EQ(s_.Leggi("account-1"), "segreto");
  EXPECT_EQ(s_.Leggi("account-2"), std::nullopt);
}

TEST_F(SegretiTest, UnFileDellaChiaveNonPrivatoVieneRifiutatoENonSostituito) {
  s_.Salva("account-1", "segreto");
  fs::path chiave = t_ / "state" / "Velmaris" / "chiave-segreti";
  std::string prima = test::LeggiFile(chiave);
  ::chmod(chiave.c_str(), 0644);
  // Another state folder so that the key is read from the file again.
  Imposta("XDG_STATE_HOME", (t_ / "s2").string());
  fs::create_directories(t_ / "s2" / "Velmaris");
  // The content is a good key; only the mode is wrong.
  fs::copy_file(chiave, t_ / "s2" / "Velmaris" / "chiave-segreti");
  ::chmod((t_ / "s2" / "Velmaris" / "chiave-segreti").c_str(), 0644);
  // Neither saving nor reading may replace the file with a fresh key, since the secrets sealed
  // with the old one would then be lost.
  EXPECT_THROW(s_.Salva("account-1", "altro"), OPiattaformaException);
  EXPECT_THROW(s_.Leggi("account-1"), OPiattaformaException);
  EXPECT_EQ(test::LeggiFile(t_ / "s2" / "Velmaris" / "chiave-segreti"), prima);

  // Now the mode is right and the content is not. Truncating keeps the old mode, hence the chmod
  // after it.
  std::ofstream(t_ / "s2" / "Velmaris" / "chiave-segreti", std::ios::trunc) << "corto";
  ::chmod((t_ / "s2" / "Velmaris" / "chiave-segreti").c_str(), 0600);
  EXPECT_THROW(s_.Leggi("account-1"), OPiattaformaException);
  EXPECT_EQ(test::LeggiFile(t_ / "s2" / "Velmaris" / "chiave-segreti"), "corto");
}

TEST_F(SegretiTest, NessunTestoSegretoNelLogONeiFile) {
  AvviaLog();
  // A text found nowhere else, so a match can only be a leak. Its last letter takes two bytes.
  const std::string segreto = "Pw-unica-7f3a9c2e-\xC3\xA8";
  s_.Salva("account-1", segreto);
  ASSERT_EQ(s_.Leggi("account-1"), segreto);
  Imposta("XDG_STATE_HOME", (t_ / "altro").string());
  // A failed read and a second master key are included so that their log lines and files are
  // searched too.
  EXPECT_EQ(s_.Leggi("account-1"), std::nullopt);
  s_.Salva("account-2", segreto);
  std::string log = TestoLog();
  EXPECT_EQ(log.find(segreto), std::string::npos);
  for (auto& e : fs::recursive_directory_iterator(t_.Percorso())) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(test::LeggiFile(e.path()).find(segreto), std::string::npos) << e.path();
  }
}

TEST_F(SegretiTest, UnBusCheNonRispondeNonBloccaISegreti) {
  // A session bus that accepts connections and never says a word.
  fs::path bus = t_ / "bus";
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", bus.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Nothing ever accepts: the kernel completes the connections from its queue and then stays
  // silent, so the client has to give up by itself.
  ASSERT_EQ(::listen(s, 8), 0);
  // Set before the first Salva, because that call looks for the key.
  Imposta("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.string());
  AvviaLog();
  s_.Salva("account-1", "segreto");
  EXPECT_EQ(s_.Leggi("account-1"), "segreto");
  EXPECT_TRUE(fs::exists(t_ / "state" / "Velmaris" / "chiave-segreti")) << "the key file stood in";
  EXPECT_EQ(OProtezioneDati::DepositoInUso(), OProtezioneDati::Deposito::File);
  // The change of deposit must leave a trace in the log, as the secrets themselves work just the
  // same.
  EXPECT_NE(TestoLog().find("segreti: servizio dei segreti non raggiungibile; si usa il file della chiave"),
            std::string::npos);
  ::close(s);
}

}  // namespace
