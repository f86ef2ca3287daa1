#include "protocols/net/OGiudizioTls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace vel::net {

namespace {

std::string NomeX509(X509_NAME* n) {
  if (!n) return {};
  BIO* b = BIO_new(BIO_s_mem());
  X509_NAME_print_ex(b, n, 0, XN_FLAG_RFC2253);
  char* p = nullptr;
  long len = BIO_get_mem_data(b, &p);
  std::string s(p, static_cast<size_t>(len));
  BIO_free(b);
  return s;
}

}  // namespace

OCertificato CertificatoDaX509(X509* x) {
  OCertificato c;
  int len = i2d_X509(x, nullptr);
  if (len > 0) {
    c.Der.resize(static_cast<size_t>(len));
    unsigned char* p = c.Der.data();
    i2d_X509(x, &p);
  }
  c.Soggetto = NomeX509(X509_get_subject_name(x));
  c.Emittente = NomeX509(X509_get_issuer_name(x));
  return c;
}

OGiudizioTls OGiudizioTls::Giudica(X509* foglia, STACK_OF(X509) * catena, bool catenaValida, const std::string& host,
                                   const OConvalida& convalida) {
  OGiudizioTls g;
  std::vector<OCertificato> inviata;
  if (!foglia) {
    g.Errori |= RemoteCertificateNotAvailable;
  } else {
    std::string nome = host;
    if (nome.size() > 2 && nome.front() == '[' && nome.back() == ']') nome = nome.substr(1, nome.size() - 2);
    in6_addr tmp;
    bool ip = inet_pton(AF_INET, nome.c_str(), &tmp) == 1 || inet_pton(AF_INET6, nome.c_str(), &tmp) == 1;
    int nomeOk =
        ip ? X509_check_ip_asc(foglia, nome.c_str(), 0) : X509_check_host(foglia, nome.data(), nome.size(), 0, nullptr);
    if (nomeOk != 1) g.Errori |= RemoteCertificateNameMismatch;
    if (!catenaValida) g.Errori |= RemoteCertificateChainErrors;
    g.Certificato = CertificatoDaX509(foglia);
    if (catena)
      for (int i = 0; i < sk_X509_num(catena); ++i) inviata.push_back(CertificatoDaX509(sk_X509_value(catena, i)));
  }
  ERR_clear_error();
  g.Accettato =
      convalida ? convalida(g.Certificato ? *g.Certificato : OCertificato{}, inviata, g.Errori) : g.Errori == 0;
  return g;
}

}  // namespace vel::net
