// What the corpus messages are there to show, beyond what the cross-check compares.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "VelPercorsiProva.h"
#include "mailstore/mime/OMime.h"

using namespace vel;

namespace {

// Binary mode keeps the CRLFs as stored. A file that cannot be opened gives an empty string, and
// the checks of the caller fail on that.
std::string Leggi(const std::string& nome) {
  std::ifstream f(std::filesystem::path(VELMARIS_TEST_DATA) / "mime" / nome, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

}  // namespace

// A signature covers exact bytes, so the signed part must equal the slice of the file from its
// first header up to, but without, the CRLF before the delimiter: that line break belongs to the
// delimiter.
TEST(MimeCorpus, FirmaSuiByteEsatti) {
  const std::string b = Leggi("12-firmato.eml");
  auto m = OMailMessage::Analizza(b);
  ASSERT_EQ(m.Radice->Parti.size(), 2u);
  const std::string_view firmato = m.Radice->Parti[0].Grezzo;
  const size_t inizio = b.find("Content-Type: text/plain");
  const size_t fine = b.find("\r\n--firma\r\nContent-Type: application/pgp-signature");
  EXPECT_EQ(firmato, std::string_view(b).substr(inizio, fine - inizio));
  EXPECT_EQ(m.Radice->ParametriTipo.at("protocol"), "application/pgp-signature");
  EXPECT_EQ(m.Allegati.at(0).Nome, "signature.asc");
}

// Damage is reported in Errori and the content is still delivered: the cut attachment keeps the
// bytes that arrived, and a multipart without boundary becomes one text with its would-be
// delimiter lines left in.
TEST(MimeCorpus, MessaggiRotti) {
  auto troncato = OMailMessage::Analizza(Leggi("08-troncato.eml"));
  EXPECT_EQ(troncato.Errori, std::vector<std::string>{"manca il boundary di chiusura \"=_foto--\""});
  ASSERT_EQ(troncato.Allegati.size(), 1u);
  EXPECT_EQ(troncato.Allegati[0].Dati.substr(0, 3), "\xFF\xD8\xFF");
  auto senza = OMailMessage::Analizza(Leggi("15-senza-boundary.eml"));
  EXPECT_EQ(senza.Errori, std::vector<std::string>{"multipart senza boundary"});
  EXPECT_EQ(*senza.Testo,
            "--qualcosa\r\nContent-Type: text/plain\r\n\r\nTesto che nessuno delimita.\r\n--qualcosa--\r\n");
  // Declared UTF-8, written in Windows-1252: still text, with the euro sign.
  auto auguri = OMailMessage::Analizza(Leggi("05-utf8-dichiarato-ma-1252.eml"));
  EXPECT_NE(auguri.Testo->find("5 \xE2\x82\xAC"), std::string::npos);
}

TEST(MimeCorpus, ListeEInoltri) {
  auto n = OMailMessage::Analizza(Leggi("04-html-con-immagine.eml"));
  auto d = OMailDisiscrizione::Da(n.Radice->Intestazioni);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d->Https, "https://rivista.example/esci?u=42");
  EXPECT_EQ(*d->Indirizzo, "esci@rivista.example");
  EXPECT_TRUE(d->UnClic);
  // The image goes to Inline under its Content-ID without angle brackets, which is the form to
  // look it up by.
  EXPECT_EQ(n.Inline.at(0).ContentId, "logo@rivista");
  EXPECT_EQ(n.TestoPerIndice(), "Il numero di febbraio e' online.");
  auto f = OMailMessage::Analizza(Leggi("07-messaggio-inoltrato.eml"));
  EXPECT_EQ(f.Riferimenti, (std::vector<std::string>{"pren.4@hotel.example", "pren.5@hotel.example"}));
  EXPECT_EQ(*f.InRispostaA, "pren.5@hotel.example");
  ASSERT_EQ(f.Allegati.size(), 1u);
  EXPECT_EQ(f.Allegati[0].Nome, "messaggio.eml");
  // The forwarded message is kept as one attachment whose data is a complete message: analysed
  // again, it gives its own subject.
  EXPECT_EQ(OMailMessage::Analizza(f.Allegati[0].Dati).Oggetto, "Conferma prenotazione");
}
