#include "chat/xmpp/OXmppSasl.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "chat/xmpp/OXmppException.h"
#include "core/OBase64.h"

namespace vel {

namespace {

const EVP_MD* Md(std::string_view hash) { return hash == "SHA256" ? EVP_sha256() : EVP_sha1(); }

[[noreturn]] void NonValida() { throw OXmppException("risposta SCRAM del server non valida"); }

std::string Digest(std::string_view hash, std::string_view dati) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(dati.data(), dati.size(), out, &n, Md(hash), nullptr) != 1) throw std::runtime_error("digest");
  return std::string(reinterpret_cast<char*>(out), n);
}

}  // namespace

std::map<char, std::string> OXmppSasl::Campi(std::string_view t) {
  std::map<char, std::string> m;
  size_t i = 0;
  for (;;) {
    size_t v = t.find(',', i);
    std::string_view p = t.substr(i, v == std::string_view::npos ? std::string_view::npos : v - i);
    if (p.size() >= 2 && p[1] == '=') m[p[0]] = std::string(p.substr(2));
    if (v == std::string_view::npos) break;
    i = v + 1;
  }
  return m;
}

std::string OXmppSasl::Hmac(std::string_view hash, std::string_view chiave, std::string_view dati) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!HMAC(Md(hash), chiave.data(), int(chiave.size()), reinterpret_cast<const unsigned char*>(dati.data()),
            dati.size(), out, &n))
    throw std::runtime_error("HMAC");
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string OXmppSasl::B64(std::string_view t) { return base64::Codifica(t); }

std::string OXmppSasl::PrimoNudo(std::string_view utente, std::string_view nonce) {
  std::string u;
  for (char c : utente) {
    if (c == '=') u += "=3D";
    else if (c == ',') u += "=2C";
    else u += c;
  }
  return "n=" + u + ",r=" + std::string(nonce);
}

std::string OXmppSasl::Nonce() {
  unsigned char b[18];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("generatore casuale non disponibile");
  return base64::Codifica(std::string_view(reinterpret_cast<char*>(b), sizeof b));
}

OXmppSasl::Finale OXmppSasl::Calcola(std::string_view hash, std::string_view password, std::string_view primoNudo,
                                     std::string_view primoServer, std::string_view nonceClient) {
  auto c = Campi(primoServer);
  auto r = c.find('r'), s = c.find('s'), it = c.find('i');
  if (r == c.end() || s == c.end() || it == c.end() || !r->second.starts_with(nonceClient)) NonValida();
  const std::string& i = it->second;
  if (i.empty() || i.size() > 9 || i.find_first_not_of("0123456789") != std::string::npos) NonValida();
  int iterazioni = std::stoi(i);
  if (iterazioni < kIterazioniMinime || iterazioni > kIterazioniMassime) NonValida();
  auto sale = base64::Decodifica(s->second);
  if (!sale) NonValida();
  const size_t lunghezza = hash == "SHA256" ? 32 : 20;
  std::string salata(lunghezza, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(sale->data()),
                        int(sale->size()), iterazioni, Md(hash), int(lunghezza),
                        reinterpret_cast<unsigned char*>(salata.data())) != 1)
    throw std::runtime_error("PBKDF2");
  const std::string chiaveClient = Hmac(hash, salata, "Client Key");
  const std::string memorizzata = Digest(hash, chiaveClient);
  const std::string senzaProva = "c=biws,r=" + r->second;
  const std::string auth = std::string(primoNudo) + "," + std::string(primoServer) + "," + senzaProva;
  const std::string firmaClient = Hmac(hash, memorizzata, auth);
  std::string prova = chiaveClient;
  for (size_t k = 0; k < prova.size(); ++k) prova[k] = char(prova[k] ^ firmaClient[k]);
  const std::string chiaveServer = Hmac(hash, salata, "Server Key");
  OPENSSL_cleanse(salata.data(), salata.size());
  return {senzaProva + ",p=" + base64::Codifica(prova), base64::Codifica(Hmac(hash, chiaveServer, auth))};
}

}  // namespace vel
