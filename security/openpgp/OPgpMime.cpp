#include "security/openpgp/OPgpMime.h"

#include <algorithm>

#include "core/OBase64.h"
#include "core/OHex.h"
#include "core/OTesto.h"
#include "mailstore/mime/OMimeCharset.h"
#include "mailstore/mime/OMimeParser.h"
#include "security/openpgp/OPgpArmatura.h"
#include "security/openpgp/OPgpException.h"
#include "security/openpgp/OPgpFlusso.h"
#include "security/smime/OSmime.h"

namespace vel {

namespace {

constexpr std::string_view kCRLF = "\r\n";

bool Spazio(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The layer's own outcome, or the error that stops the opening.
struct Strato {
  std::string dati;
  std::optional<OPgpVerifica> firma;
  std::optional<std::string> errore;
};

Strato ApriBlocco(std::string_view testo, const std::vector<OPgpChiave>& mie, const std::vector<OPgpChiave>& note) {
  Strato s;
  try {
    std::string pacchetti = OPgpArmatura::Decodifica(testo, "MESSAGE").Dati;
    OPgpEsito r = OPgp::Apri(pacchetti, mie, note);
    if (r.Errore) {
      s.errore = r.Errore;
      return s;
    }
    s.dati = std::move(r.Dati);
    s.firma = std::move(r.Firma);
  } catch (const OPgpException& e) {
    s.errore = e.what();
  }
  return s;
}

}  // namespace

std::string OPgpMimeEsito::Testo() const {
  return "OPgpMimeEsito { Eml = " + std::to_string(Eml.size()) + " byte, Cifrato = " + (Cifrato ? "true" : "false") +
         ", Decifrato = " + (Decifrato ? "true" : "false") + ", Firma = " + (Firma ? Firma->Testo() : "") +
         ", Errore = " + Errore.value_or("") + ", Protetto = " + (Protetto() ? "true" : "false") + " }";
}

std::pair<std::string, OMimeParametri> OPgpMime::Tipo(std::string_view messaggio) {
  auto fine = OMimeParser::FineIntestazioni(messaggio);
  auto h = OMimeHeaders::Analizza(messaggio.substr(0, fine.Lunghezza));
  OMimeParametri parametri;
  std::string tipo = testo::Minuscolo(OMimeHeaders::Parametri(h.Valore("Content-Type"), parametri));
  return {std::move(tipo), std::move(parametri)};
}

bool OPgpMime::Protocollo(const OMimeParametri& parametri, std::string_view atteso) {
  auto p = parametri.find("protocol");
  return p != parametri.end() && testo::UgualeIgnoraCase(p->second, atteso);
}

bool OPgpMime::Protetta(std::string_view messaggio) {
  auto [tipo, parametri] = Tipo(messaggio);
  if (tipo == "multipart/encrypted") return Protocollo(parametri, "application/pgp-encrypted");
  if (tipo == "multipart/signed") return Protocollo(parametri, "application/pgp-signature");
  if (tipo == "text/plain")
    return messaggio.find("-----BEGIN PGP MESSAGE-----") != std::string_view::npos ||
           messaggio.find("-----BEGIN PGP SIGNED MESSAGE-----") != std::string_view::npos;
  return false;
}

bool OPgpMime::PareMime(std::string_view byte) {
  size_t lf = byte.find('\n');
  std::string_view r = lf == std::string_view::npos ? byte.substr(0, 200) : byte.substr(0, lf);
  if (r.empty() || !std::isalpha(static_cast<unsigned char>(r[0]))) return false;
  size_t i = 1;
  while (i < r.size() && (std::isalnum(static_cast<unsigned char>(r[i])) || r[i] == '-')) ++i;
  return i + 1 < r.size() + (lf == std::string_view::npos ? 0 : 1) && r[i] == ':' &&
         (i + 1 < r.size() ? Spazio(r[i + 1]) : lf != std::string_view::npos);
}

std::string OPgpMime::Testo(std::string_view messaggio, std::string_view testo) {
  std::string t = testo::Sostituisci(testo, "\r\n", "\n");
  t = testo::Sostituisci(t, "\n", "\r\n");
  return OSmime::Riassembla(
      messaggio,
      OSmime::Concatena({"Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n", t}));
}

OPgpMimeEsito OPgpMime::Apri(std::string_view messaggio, const std::vector<OPgpChiave>& mie,
                             const std::vector<OPgpChiave>& note) {
  OPgpMimeEsito e;
  e.Eml.assign(messaggio);
  try {
    for (int strato = 0; strato < kStratiMassimi; ++strato) {
      std::vector<std::string> avvisi;
      OMimePart top = OMimeParser::Analizza(e.Eml, avvisi);
      auto prendi = [&](Strato& s) {
        e.Decifrato = true;
        if (!e.Firma) e.Firma = std::move(s.firma);
      };
      if (top.Tipo == "multipart/encrypted" && Protocollo(top.ParametriTipo, "application/pgp-encrypted") &&
          top.Parti.size() > 1) {
        e.Cifrato = true;
        Strato s = ApriBlocco(top.Parti[1].CorpoDecodificato(), mie, note);
        if (s.errore) {
          e.Errore = s.errore;
          return e;
        }
        prendi(s);
        e.Eml = PareMime(s.dati) ? OSmime::Riassembla(e.Eml, OSmime::Crlf(s.dati))
                                 : Testo(e.Eml, OMimeCharset::Indovina(s.dati));
      } else if (top.Tipo == "multipart/signed" && Protocollo(top.ParametriTipo, "application/pgp-signature") &&
                 top.Parti.size() > 1) {
        std::string entita = OSmime::Crlf(top.Parti[0].Grezzo);
        const OMimePart* firma = &top.Parti[1];
        for (auto& p : top.Parti)
          if (p.Tipo == "application/pgp-signature") {
            firma = &p;
            break;
          }
        e.Firma = OPgp::Verifica(entita, firma->CorpoDecodificato(), note);
        e.Eml = OSmime::Riassembla(e.Eml, entita);
      } else if (top.Tipo == "text/plain") {
        std::string testo = OMimeCharset::Decodifica(top.CorpoDecodificato(), top.Charset());
        if (testo.find("-----BEGIN PGP MESSAGE") == std::string::npos) {
          OPgpInChiaro ic = OPgpArmatura::InChiaro(testo);
          if (ic.Trovato) {
            e.Firma = OPgp::VerificaInChiaro(ic.Testo, ic.Firma, note);
            e.Eml = Testo(e.Eml, ic.Testo);
          }
          break;
        }
        e.Cifrato = true;
        Strato s = ApriBlocco(testo, mie, note);
        if (s.errore) {
          e.Errore = s.errore;
          return e;
        }
        prendi(s);
        e.Eml = Testo(e.Eml, OMimeCharset::Indovina(s.dati));
      } else {
        break;
      }
    }
  } catch (const std::exception& x) {
    // Received mail never makes the caller fail, a broken cleartext block included.
    e.Errore = x.what();
  }
  return e;
}

std::string OPgpMime::Copie(std::string_view esterne, const std::vector<std::string>& nomi) {
  std::string out;
  bool copia = false;
  for (std::string_view riga : testo::Dividi(esterne, '\n')) {
    if (riga.ends_with('\r')) riga.remove_suffix(1);
    if (riga.empty()) continue;
    if (riga[0] == ' ' || riga[0] == '\t') {
      if (copia) {
        out.append(riga);
        out.append(kCRLF);
      }
      continue;
    }
    size_t due = riga.find(':');
    std::string_view nome = due == std::string_view::npos || due == 0 ? std::string_view() : riga.substr(0, due);
    copia = !nome.empty() && std::any_of(nomi.begin(), nomi.end(), [&](const std::string& n) {
      return n.ends_with('-') ? nome.size() >= n.size() && testo::UgualeIgnoraCase(nome.substr(0, n.size()), n)
                              : testo::UgualeIgnoraCase(nome, n);
    });
    if (copia) {
      out.append(riga);
      out.append(kCRLF);
    }
  }
  return out;
}

std::string OPgpMime::Proteggi(std::string_view messaggio, const OPgpChiave* firma,
                               const std::vector<OPgpChiave>* destinatari, const std::vector<std::string>* copie) {
  if (!firma && !destinatari) return std::string(messaggio);
  std::string intero = OSmime::Crlf(messaggio);
  auto [esterne, contenuto, corpo] = OSmime::Dividi(intero);
  esterne = OSmime::Ascii(std::move(esterne));
  std::string copiate = destinatari && copie && !copie->empty() ? Copie(esterne, *copie) : std::string();
  std::string interna = OSmime::Concatena({OSmime::Ascii(copiate + contenuto + "\r\n"), corpo});
  if (firma && !OSmime::SetteBit(interna))
    throw OPgpException("il messaggio da firmare non è a 7 bit o ha righe oltre 998 ottetti");
  std::string confine = "----=_OpenPGP_" + OGuid::Nuovo().N();
  if (destinatari) {
    std::string armato = OSmime::Crlf(OPgpArmatura::Codifica("MESSAGE", OPgp::Cifra(interna, *destinatari, firma)));
    return OSmime::Concatena(
        {esterne, "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\";\r\n boundary=\"", confine,
         "\"\r\n\r\nThis is an OpenPGP/MIME encrypted message (RFC 4880 and 3156)\r\n--", confine,
         "\r\nContent-Type: application/pgp-encrypted\r\nContent-Description: PGP/MIME version identification\r\n\r\n"
         "Version: 1\r\n\r\n--",
         confine,
         "\r\nContent-Type: application/octet-stream; name=\"encrypted.asc\"\r\n"
         "Content-Description: OpenPGP encrypted message\r\n"
         "Content-Disposition: inline; filename=\"encrypted.asc\"\r\n\r\n",
         armato, "\r\n--", confine, "--\r\n"});
  }
  std::string armata = OSmime::Crlf(OPgpArmatura::Codifica("SIGNATURE", OPgp::FirmaStaccata(interna, *firma)));
  return OSmime::Concatena(
      {esterne,
       "Content-Type: multipart/signed; micalg=pgp-sha256; protocol=\"application/pgp-signature\";\r\n boundary=\"",
       confine, "\"\r\n\r\nThis is an OpenPGP/MIME signed message (RFC 4880 and 3156)\r\n--", confine, kCRLF, interna,
       "\r\n--", confine,
       "\r\nContent-Type: application/pgp-signature; name=\"OpenPGP_signature.asc\"\r\n"
       "Content-Description: OpenPGP digital signature\r\n"
       "Content-Disposition: attachment; filename=\"OpenPGP_signature.asc\"\r\n\r\n",
       armata, "\r\n--", confine, "--\r\n"});
}

std::string OPgpMime::IntestazioneAutocrypt(std::string_view indirizzo, const OPgpChiave& chiave, bool mutual) {
  std::string b = base64::Codifica(OPgpArmatura::Decodifica(chiave.EsportaPubblica()).Dati);
  std::string out =
      "Autocrypt: addr=" + std::string(indirizzo) + (mutual ? "; prefer-encrypt=mutual" : "") + "; keydata=";
  for (size_t i = 0; i < b.size(); i += 72) {
    out += "\r\n ";
    out.append(b, i, 72);
  }
  return out;
}

OPgpMime::Autocrypt OPgpMime::LeggiAutocrypt(std::string_view valore) {
  Autocrypt a;
  if (testo::Trim(valore).empty()) return a;
  std::map<std::string, std::string> attributi;
  for (std::string_view pezzo : testo::Dividi(valore, ';')) {
    size_t uguale = pezzo.find('=', 1);
    if (pezzo.empty() || uguale == std::string_view::npos) continue;
    attributi[testo::Minuscolo(testo::Trim(pezzo.substr(0, uguale)))] =
        std::string(testo::Trim(pezzo.substr(uguale + 1)));
  }
  for (auto& [nome, v] : attributi)
    if (nome != "addr" && nome != "prefer-encrypt" && nome != "keydata" && !nome.starts_with("_")) return a;
  auto addr = attributi.find("addr"), dati = attributi.find("keydata");
  if (addr == attributi.end() || dati == attributi.end()) return a;
  std::string b64;
  for (char c : dati->second)
    if (!Spazio(c)) b64 += c;
  if (b64.size() > kAutocryptMassimo * 4 / 3 + 4) return a;
  auto binario = base64::Decodifica(b64);
  if (!binario || binario->size() > kAutocryptMassimo) return a;
  std::string indirizzo = testo::Minuscolo(addr->second);
  try {
    auto chiavi = OPgpChiave::Leggi(*binario);
    if (chiavi.size() != 1 || chiavi[0].Segreta()) return a;
    // Only the user ids of the header's address travel with the key: a key that also names
    // someone else must never be picked for them.
    std::string ridotta;
    bool tieni = true;
    for (const auto& p : chiavi[0].Pacchetti) {
      if (p.Tag == OPgpTag::IdUtente) tieni = testo::Minuscolo(OPgpChiave::EmailDi(p.Corpo)) == indirizzo;
      else if (p.Tag == OPgpTag::AttributoUtente) tieni = false;
      else if (p.Tag != OPgpTag::Firma && p.Tag != OPgpTag::Fiducia) tieni = true;
      if (tieni) ridotta += OPgpFlusso::Scrivi(static_cast<uint8_t>(p.Tag), p.Corpo);
    }
    chiavi = OPgpChiave::Leggi(ridotta);
    if (chiavi.size() != 1) return a;
    auto email = chiavi[0].Email();
    if (std::find(email.begin(), email.end(), indirizzo) == email.end() || !chiavi[0].PerCifrare()) return a;
    a.Usabile = true;
    a.Indirizzo = std::move(indirizzo);
    a.Chiave = std::move(chiavi[0]);
    auto pe = attributi.find("prefer-encrypt");
    a.Mutual = pe != attributi.end() && pe->second == "mutual";
  } catch (const std::exception&) {
    return Autocrypt{};
  }
  return a;
}

}  // namespace vel
