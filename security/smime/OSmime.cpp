#include "security/smime/OSmime.h"

#include "core/OBase64.h"
#include "core/OHex.h"
#include "core/OTesto.h"
#include "mailstore/mime/OMimeParser.h"
#include "security/smime/OCms.h"
#include "security/smime/OCmsException.h"

namespace vel {

namespace {

constexpr std::string_view kCRLF = "\r\n";

}  // namespace

std::string OCmsFirma::Testo() const {
  return "OCmsFirma { Valida = " + std::string(Valida ? "true" : "false") + ", Problema = " + Problema.value_or("") +
         ", Certificato = " + (Certificato ? Certificato->Impronta() : "") +
         ", Quando = " + (Quando ? Quando->Iso() : "") + ", Attendibile = " + (Attendibile ? "true" : "false") +
         ", ProblemaCertificato = " + ProblemaCertificato.value_or("") +
         ", CertificatiInclusi = " + std::to_string(CertificatiInclusi.size()) + " }";
}

std::string OSmimeEsito::Testo() const {
  return "OSmimeEsito { Eml = " + std::to_string(Eml.size()) + " byte, Cifrato = " + (Cifrato ? "true" : "false") +
         ", Decifrato = " + (Decifrato ? "true" : "false") + ", Firma = " + (Firma ? Firma->Testo() : "") +
         ", Errore = " + Errore.value_or("") + ", Protetto = " + (Protetto() ? "true" : "false") + " }";
}

bool OSmime::Firmata(std::string_view tipo, const OMimeParametri& parametri) {
  if (tipo != "multipart/signed") return false;
  auto p = parametri.find("protocol");
  if (p == parametri.end()) return false;
  std::string protocollo = testo::Minuscolo(p->second);
  return protocollo == "application/pkcs7-signature" || protocollo == "application/x-pkcs7-signature";
}

bool OSmime::Pkcs7(std::string_view tipo) {
  return tipo == "application/pkcs7-mime" || tipo == "application/x-pkcs7-mime";
}

bool OSmime::Protetta(std::string_view messaggio) {
  auto fine = OMimeParser::FineIntestazioni(messaggio);
  auto h = OMimeHeaders::Analizza(messaggio.substr(0, fine.Lunghezza));
  OMimeParametri parametri;
  std::string tipo = testo::Minuscolo(OMimeHeaders::Parametri(h.Valore("Content-Type"), parametri));
  return Firmata(tipo, parametri) || Pkcs7(tipo);
}

std::tuple<std::string, std::string, std::string_view> OSmime::Dividi(std::string_view messaggio) {
  auto fine = OMimeParser::FineIntestazioni(messaggio);
  std::string_view blocco = messaggio.substr(0, fine.Lunghezza);
  std::string esterne, contenuto;
  std::string* lato = nullptr;
  size_t p = 0;
  while (p < blocco.size()) {
    size_t lf = blocco.find('\n', p);
    std::string_view riga = blocco.substr(p, lf == std::string_view::npos ? std::string_view::npos : lf - p);
    p = lf == std::string_view::npos ? blocco.size() : lf + 1;
    if (riga.ends_with('\r')) riga.remove_suffix(1);
    if (riga.empty()) continue;
    if (riga[0] == ' ' || riga[0] == '\t') {
      if (!lato) continue;
    } else {
      lato = riga.size() >= 8 && testo::UgualeIgnoraCase(riga.substr(0, 8), "content-") ? &contenuto : &esterne;
    }
    lato->append(riga);
    lato->append(kCRLF);
  }
  if (contenuto.empty()) contenuto = "Content-Type: text/plain; charset=us-ascii\r\n";
  return {std::move(esterne), std::move(contenuto), messaggio.substr(fine.InizioCorpo)};
}

std::string OSmime::Riassembla(std::string_view messaggio, std::string_view entita) {
  return Concatena({std::get<0>(Dividi(messaggio)), entita});
}

std::string OSmime::Crlf(std::string_view byte) {
  size_t soli = 0;
  for (size_t i = 0; i < byte.size(); ++i)
    if (byte[i] == '\n' && (i == 0 || byte[i - 1] != '\r')) ++soli;
  if (!soli) return std::string(byte);
  std::string out;
  out.reserve(byte.size() + soli);
  for (size_t i = 0; i < byte.size(); ++i) {
    if (byte[i] == '\n' && (i == 0 || byte[i - 1] != '\r')) out.push_back('\r');
    out.push_back(byte[i]);
  }
  return out;
}

std::string OSmime::Concatena(const std::vector<std::string_view>& parti) {
  size_t n = 0;
  for (auto p : parti) n += p.size();
  std::string out;
  out.reserve(n);
  for (auto p : parti) out.append(p);
  return out;
}

std::string OSmime::Base64Righe(std::string_view byte) {
  std::string b = base64::Codifica(byte);
  std::string out;
  out.reserve(b.size() + b.size() / 38 + 2);
  for (size_t i = 0; i < b.size(); i += 76) {
    out.append(b, i, 76);
    out += kCRLF;
  }
  return out;
}

std::string OSmime::Ascii(std::string testo) {
  for (char& c : testo)
    if (uint8_t(c) >= 0x80) c = '?';
  return testo;
}

bool OSmime::SetteBit(std::string_view entita) {
  size_t riga = 0;
  for (char c : entita) {
    if (uint8_t(c) >= 0x80 || c == '\0') return false;
    if (c == '\n') {
      riga = 0;
    } else if (c != '\r' && ++riga > 998) {
      return false;
    }
  }
  return true;
}

OSmimeEsito OSmime::Apri(std::string_view messaggio, const std::vector<OX509>& miei,
                         std::optional<ODataOraOffset> controllo, const std::vector<OX509>& autorita) {
  OSmimeEsito esito;
  esito.Eml.assign(messaggio);
  try {
    for (int strato = 0; strato < kStratiMassimi; ++strato) {
      std::vector<std::string> avvisi;
      OMimePart top = OMimeParser::Analizza(esito.Eml, avvisi);
      std::string entita;
      if (Firmata(top.Tipo, top.ParametriTipo) && top.Parti.size() >= 2) {
        entita = Crlf(top.Parti[0].Grezzo);
        const OMimePart* firma = &top.Parti[1];
        for (auto& p : top.Parti)
          if (p.Tipo.find("pkcs7-signature") != std::string::npos) {
            firma = &p;
            break;
          }
        std::string cms = firma->CorpoDecodificato();
        esito.Firma = OCms::Verifica(cms, std::string_view(entita), controllo, &autorita).first;
      } else if (Pkcs7(top.Tipo)) {
        // Said to be encrypted: whatever happens next it never shows as unprotected mail.
        auto smime = top.ParametriTipo.find("smime-type");
        if (smime != top.ParametriTipo.end() && testo::Minuscolo(smime->second).find("enveloped") != std::string::npos)
          esito.Cifrato = true;
        std::string cms = top.CorpoDecodificato();
        auto tipo = OCms::Tipo(cms);
        if (tipo == OCms::kIdEnvelopedData || tipo == OCms::kIdAuthEnvelopedData) {
          esito.Cifrato = true;
          std::string chiaro = OCms::Decifra(cms, miei);
          esito.Decifrato = true;
          entita = Crlf(chiaro);
        } else if (tipo == OCms::kIdSignedData) {
          auto [firma, contenuto] = OCms::Verifica(cms, std::nullopt, controllo, &autorita);
          esito.Firma = std::move(firma);
          entita = Crlf(contenuto);
        } else {
          if (esito.Cifrato && !esito.Decifrato) esito.Errore = "contenuto cifrato non riconosciuto";
          break;
        }
      } else {
        break;
      }
      esito.Eml = Riassembla(esito.Eml, entita);
    }
  } catch (const std::exception& e) {
    // Received mail never makes the caller fail: the reason goes with what was opened so far.
    esito.Errore = e.what();
  }
  return esito;
}

std::string OSmime::Proteggi(std::string_view messaggio, const OX509* firmatario, const std::vector<OX509>* altri,
                             const std::vector<OX509>* destinatari) {
  if (!firmatario && !destinatari) return std::string(messaggio);
  std::string intero = Crlf(messaggio);
  auto [esterne, contenuto, corpo] = Dividi(intero);
  esterne = Ascii(std::move(esterne));
  contenuto = Ascii(std::move(contenuto));
  std::string entita = Concatena({contenuto, kCRLF, corpo});
  if (firmatario) {
    if (!SetteBit(entita)) throw OCmsException("il messaggio da firmare non è a 7 bit o ha righe oltre 998 ottetti");
    std::string firma = OCms::Firma(entita, *firmatario, altri);
    std::string confine = "----=_Firma_" + OGuid::Nuovo().N();
    std::string tipo =
        "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256;\r\n"
        " boundary=\"" +
        confine + "\"\r\n";
    std::string multipart =
        Concatena({"This is an S/MIME signed message\r\n\r\n--", confine, kCRLF, entita, kCRLF, "--", confine, kCRLF,
                   "Content-Type: application/pkcs7-signature; name=\"smime.p7s\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n"
                   "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n\r\n",
                   Base64Righe(firma), "--", confine, "--\r\n"});
    if (!destinatari) return Concatena({esterne, tipo, kCRLF, multipart});
    entita = Concatena({tipo, kCRLF, multipart});
  }
  std::string cifrato = OCms::Cifra(entita, *destinatari);
  entita.clear();
  return Concatena({esterne,
                    "Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=\"smime.p7m\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n"
                    "Content-Disposition: attachment; filename=\"smime.p7m\"\r\n\r\n",
                    Base64Righe(cifrato)});
}

}  // namespace vel
