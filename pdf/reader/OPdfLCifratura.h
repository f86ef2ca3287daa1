#pragma once
// Standard security handler: opens files whose user password is empty, never tries any other
// password, and decrypts strings and streams object by object.
#include <cstdint>
#include <string>
#include <string_view>

namespace vel {

class OPdfLDocumento;
class OPdfLDiz;

class OPdfLCifratura {
 public:
  OPdfLCifratura(OPdfLDocumento& doc, const OPdfLDiz& encrypt, std::string idFile);

  std::string ChiaveFile;
  int Revisione = 0;
  bool AesFlussi = false;
  bool AesStringhe = false;
  bool FlussiIdentita = false;
  bool StringheIdentita = false;

  std::string Flusso(std::string_view dati, int32_t numero, int32_t generazione) const;
  std::string Stringa(std::string_view dati, int32_t numero, int32_t generazione) const;
  std::string Decifra(std::string_view dati, int32_t numero, int32_t generazione, bool aes) const;

  static std::string Rc4(std::string_view chiave, std::string_view dati);
  static std::string Md5(std::string_view dati);

 private:
  std::string O_, U_, UE_, id_;
  int32_t P_ = 0;
  size_t n_ = 5;
  bool encryptMetadata_ = true;

  std::string ChiaveRc4() const;
  bool UtenteVuoto() const;
  std::string ChiaveAes256(OPdfLDocumento& doc, const OPdfLDiz& encrypt);
  std::string Hash(std::string_view password, std::string_view salt) const;
};

}  // namespace vel
