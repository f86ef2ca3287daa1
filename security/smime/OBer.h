#pragma once
// The BER reader and DER writer of CMS: indefinite lengths and segmented OCTET STRINGs are read,
// everything is written under DER (a SET OF sorted by encoding). The reader never trusts a
// length: each one is checked against the bytes there are, and nesting is bounded.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// A structure the reader cannot follow; the message says where it broke.
class OBerErrore : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace ber {
constexpr uint8_t kUniversale = 0x00, kContesto = 0x80;
constexpr uint32_t kIntero = 2, kBitString = 3, kOctetString = 4, kNull = 5, kOid = 6, kUtf8 = 12, kSequenza = 16,
                   kSet = 17, kIa5 = 22, kUtcTime = 23, kGeneralizedTime = 24;
constexpr int kProfonditaMassima = 48;
}  // namespace ber

struct OBerElemento {
  uint8_t Classe = 0;  // the two top bits of the identifier octet
  bool Costruito = false;
  uint32_t Numero = 0;
  bool Indefinito = false;
  std::string_view Intero;     // the whole encoding, end-of-contents octets included
  std::string_view Contenuto;  // the contents (without the end-of-contents octets)

  bool E(uint8_t classe, uint32_t numero) const { return Classe == classe && Numero == numero; }
  bool Universale(uint32_t numero) const { return E(ber::kUniversale, numero); }
  bool Contesto(uint32_t numero) const { return E(ber::kContesto, numero); }
};

class OBerLettore {
 public:
  explicit OBerLettore(std::string_view dati, int profondita = 0) : dati_(dati), profondita_(profondita) {}

  bool Fine() const { return pos_ >= dati_.size(); }
  // The next element without moving on; false at the end.
  bool Guarda(OBerElemento& e) const;
  OBerElemento Leggi();
  // The next element, which must have that class and number.
  OBerElemento Leggi(uint8_t classe, uint32_t numero, std::string_view cosa);
  // A reader over the contents of a constructed element.
  OBerLettore Dentro(const OBerElemento& e) const;

  // The typed readers below move on past the element they read.
  std::string Oid();
  std::string IntBytes();  // an INTEGER's content octets
  // An OCTET STRING (or an element read as one, whatever its tag): primitive, or the segments of
  // a constructed one joined.
  std::string Ottetti();
  static std::string Ottetti(const OBerElemento& e, int profondita);
  static std::string TestoOid(std::string_view contenuto);

 private:
  OBerElemento LeggiDa(size_t& pos) const;
  size_t FineIndefinito(size_t inizio) const;

  std::string_view dati_;
  size_t pos_ = 0;
  int profondita_ = 0;
};

// DER writing: each function returns one complete element.
namespace der {
std::string Tlv(uint8_t identificatore, std::string_view contenuto);
std::string Sequenza(std::initializer_list<std::string_view> parti);
// The elements sorted by their encodings.
std::string Set(std::vector<std::string> elementi, uint8_t identificatore = 0x31);
std::string Oid(std::string_view punti);
std::string Intero(int64_t v);
// Unsigned big-endian magnitude; a 0x00 goes in front when the first bit is set.
std::string InteroSenzaSegno(std::string_view byte);
std::string Null();
std::string Ottetti(std::string_view byte);
std::string UtcTime(int64_t unixSecondi);
}  // namespace der

}  // namespace vel
