/*
 * Converts between binary OpenPGP data and its base64 text form, and splits a cleartext-signed
 * message into text and signature. Decoding finds a BEGIN line, takes everything up to the END
 * line of the same type, drops header lines and checksum, and decodes the rest. The cleartext path
 * cuts out the signed text itself and hands the remainder to that same decoder. No state is kept
 * between calls.
 */
#include "security/openpgp/OPgpArmatura.h"

#include <vector>

#include "core/OBase64.h"
#include "core/OTesto.h"
#include "security/openpgp/OPgpException.h"

namespace vel {

namespace {

constexpr std::string_view kInizio = "-----BEGIN PGP ";
constexpr std::string_view kTrattini = "-----";

std::string SenzaCr(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r') out.push_back(c);
  return out;
}

}  // namespace

OPgpBlocco OPgpArmatura::Decodifica(std::string_view testo, std::optional<std::string_view> tipoAtteso) {
  size_t da = 0;
  for (;;) {
    size_t inizio = testo.find(kInizio, da);
    if (inizio == std::string_view::npos) throw OPgpException("nessun blocco OpenPGP");
    size_t tipoDa = inizio + kInizio.size();
    size_t tipoA = testo.find(kTrattini, tipoDa);
    if (tipoA == std::string_view::npos) throw OPgpException("nessun blocco OpenPGP");
    std::string_view tipo = testo.substr(tipoDa, tipoA - tipoDa);
    size_t dopo = tipoA + kTrattini.size();
    // A cleartext-signed block is passed over even when it is the expected type, because its body
    // is text and not base64. The search resumes on the next line, so the signature block that
    // follows can still be found.
    if (tipo == "SIGNED MESSAGE" || (tipoAtteso && tipo != *tipoAtteso)) {
      size_t fineRiga = testo.find('\n', dopo);
      if (fineRiga == std::string_view::npos) throw OPgpException("nessun blocco OpenPGP");
      da = fineRiga + 1;
      continue;
    }
    std::string fine = "-----END PGP " + std::string(tipo) + "-----";
    size_t fineAt = testo.find(fine, dopo);
    if (fineAt == std::string_view::npos) throw OPgpException("blocco OpenPGP senza fine");
    std::string corpo = SenzaCr(testo.substr(dopo, fineAt - dopo));

    std::string_view resto = corpo;
    size_t vuota = resto.find("\n\n");
    // Lines before the blank one are dropped only if each holds a colon; otherwise the whole body
    // is decoded as data. Without headers the body begins with two line feeds, so vuota is 0 and
    // just those two go.
    if (vuota != std::string_view::npos) {
      auto righe = testo::Dividi(resto.substr(0, vuota), '\n');
      bool intestazioni = true;
      // The first "line" is what is left of the BEGIN line.
      for (size_t i = 1; i < righe.size(); ++i)
        if (righe[i].find(':') == std::string_view::npos) intestazioni = false;
      if (intestazioni) resto.remove_prefix(vuota + 2);
    }
    std::string b64;
    for (auto r : testo::Dividi(resto, '\n')) {
      r = testo::Trim(r);
      // In base64 '=' is only padding and cannot open a line of data, so a five-character line
      // starting with it is the checksum.
      if (r.empty() || (r.size() == 5 && r[0] == '=')) continue;
      b64.append(r);
    }
    auto dati = base64::Decodifica(b64);
    if (!dati) throw OPgpException("armatura non valida");
    return {std::string(tipo), std::move(*dati)};
  }
}

std::string OPgpArmatura::Codifica(std::string_view tipo, std::string_view dati) {
  std::string out = "-----BEGIN PGP " + std::string(tipo) + "-----\r\n\r\n";
  std::string b64 = base64::Codifica(dati);
  out.reserve(out.size() + b64.size() + b64.size() / 32 + 64 + tipo.size());
  for (size_t i = 0; i < b64.size(); i += 64) {
    out.append(b64, i, 64);
    out.append("\r\n");
  }
  uint32_t crc = Crc24(dati);
  // Three octets, high one first, become four base64 characters; with '=' in front they form the
  // five-character line Decodifica skips. Empty data gives 0xB704CE, written "=twTO".
  char c[3] = {static_cast<char>(crc >> 16), static_cast<char>(crc >> 8), static_cast<char>(crc)};
  out += "=" + base64::Codifica(std::string_view(c, 3)) + "\r\n";
  out += "-----END PGP " + std::string(tipo) + "-----\r\n";
  return out;
}

uint32_t OPgpArmatura::Crc24(std::string_view dati) {
  uint32_t crc = 0xB704CE;
  for (unsigned char o : dati) {
    crc ^= static_cast<uint32_t>(o) << 16;
    for (int i = 0; i < 8; ++i) {
      crc <<= 1;
      // The constant has bit 24 set itself, so the XOR also clears the bit just shifted out of the
      // 24-bit register.
      if (crc & 0x1000000) crc ^= 0x1864CFB;
    }
  }
  return crc & 0xFFFFFF;
}

OPgpInChiaro OPgpArmatura::InChiaro(std::string_view testo) {
  constexpr std::string_view kFirmato = "-----BEGIN PGP SIGNED MESSAGE-----";
  constexpr std::string_view kFirma = "\n-----BEGIN PGP SIGNATURE-----";
  OPgpInChiaro esito;
  size_t at = testo.find(kFirmato);
  if (at == std::string_view::npos) return esito;
  std::string s;
  std::string_view dopo = testo.substr(at + kFirmato.size());
  s.reserve(dopo.size());
  for (size_t i = 0; i < dopo.size(); ++i) {
    if (dopo[i] == '\r' && i + 1 < dopo.size() && dopo[i + 1] == '\n') continue;
    s.push_back(dopo[i]);
  }
  size_t vuota = s.find("\n\n");
  size_t firma = s.find(kFirma);
  if (vuota == std::string::npos || firma == std::string::npos || firma < vuota + 1) return esito;
  // The line feed before the signature marker belongs to the marker, not to the text. In "\nHash:
  // SHA256\n\nhi\n-----BEGIN..." vuota is 13 and firma 17, so two characters are taken from 15:
  // "hi". A marker right after the blank line means an empty text.
  std::string_view firmato = firma >= vuota + 2 ? std::string_view(s).substr(vuota + 2, firma - vuota - 2) : "";
  std::string testoFirmato;
  testoFirmato.reserve(firmato.size());
  bool primo = true;
  for (auto r : testo::Dividi(firmato, '\n')) {
    if (!primo) testoFirmato.push_back('\n');
    primo = false;
    if (r.size() > 1 && r.substr(0, 2) == "- ") r.remove_prefix(2);
    testoFirmato.append(r);
  }
  // A damaged signature block throws from here, so Trovato is set only once the signature has been
  // decoded.
  esito.Firma = Decodifica(std::string_view(s).substr(firma + 1), "SIGNATURE").Dati;
  esito.Trovato = true;
  esito.Testo = std::move(testoFirmato);
  return esito;
}

}  // namespace vel
