#include "protocols/net/OClienteRighe.h"

#include "protocols/net/OConnessione.h"
#include "protocols/net/OLettoreRighe.h"
#include "protocols/net/ONetException.h"

namespace vel::net {

OClienteRighe::OClienteRighe(std::string protocollo, std::string chiusa, bool inattivita)
    : protocollo_(std::move(protocollo)), chiusa_(std::move(chiusa)), inattivita_(inattivita) {}

OClienteRighe::~OClienteRighe() { ChiudiConnessione(); }

void OClienteRighe::NuovoLettore() {
  lettore_ = std::make_unique<OLettoreRighe>(*conn_, protocollo_, 65536);
  if (inattivita_)
    lettore_->DopoDati = [this] {
      if (limiteAttivo_) limiteAttivo_->Rinnova(TempoLimite);
    };
}

void OClienteRighe::Apri(const std::string& host, int porta, bool tls, const OLimite& limite) {
  if (porta <= 0 || porta > 65535)
    throw ONetException(OGenereErrore::Permanente, "porta non valida: " + std::to_string(porta));
  ChiudiConnessione();
  conn_ = std::make_unique<OConnessione>();
  conn_->Connetti(host, uint16_t(porta), limite);
  if (tls) {
    conn_->AvviaTls(host, ConvalidaCertificato, limite);
    cifrata_ = true;
  }
  NuovoLettore();
}

void OClienteRighe::Cifra(const std::string& host, std::stop_token token) {
  lettore_.reset();
  auto limite = Limite(std::move(token));
  conn_->AvviaTls(host, ConvalidaCertificato, limite);
  cifrata_ = true;
  NuovoLettore();
}

std::string OClienteRighe::Riga(OLimite& limite, size_t massimo) {
  limiteAttivo_ = &limite;
  struct Azzera {
    OLimite*& p;
    ~Azzera() { p = nullptr; }
  } azzera{limiteAttivo_};
  try {
    return lettore_->LeggiRiga(limite, massimo);
  } catch (const ONetException& e) {
    if (e.Genere() == OGenereErrore::Chiusa) throw ONetException(OGenereErrore::Chiusa, chiusa_);
    throw;
  }
}

void OClienteRighe::Scrivi(const std::string& dati, const OLimite& limite) {
  conn_->Scrivi(dati.data(), dati.size(), limite);
}

void OClienteRighe::Traccia(const std::string& riga) const {
  if (Registro) Registro(riga);
}

void OClienteRighe::ChiudiConnessione() {
  lettore_.reset();
  if (conn_) conn_->Chiudi();
  conn_.reset();
  cifrata_ = false;
}

}  // namespace vel::net
