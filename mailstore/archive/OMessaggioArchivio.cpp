#include "mailstore/archive/OMessaggioArchivio.h"

#include "mailstore/mime/OMailMessage.h"

namespace vel {

namespace {

OIndirizzoArchivio Converti(const OMailAddress& a) { return {a.Nome, a.Indirizzo}; }

std::vector<OIndirizzoArchivio> Converti(const std::vector<OMailAddress>& v) {
  std::vector<OIndirizzoArchivio> r;
  r.reserve(v.size());
  for (const auto& a : v) r.push_back(Converti(a));
  return r;
}

OMessaggioArchivio DalMessaggio(const OMailMessage& m, bool completo) {
  OMessaggioArchivio r;
  if (m.Da) r.Da = Converti(*m.Da);
  r.A = Converti(m.A);
  r.Cc = Converti(m.Cc);
  r.Ccn = Converti(m.Ccn);
  r.Oggetto = m.Oggetto;
  r.Data = m.Data;
  r.MessageId = m.MessageId;
  if (completo) {
    r.TestoPerIndice = m.TestoPerIndice();
    for (const auto& a : m.Allegati) r.NomiAllegati.push_back(a.Nome);
  }
  return r;
}

}  // namespace

OMessaggioArchivio OMessaggioArchivio::AnalizzaIntestazioni(std::string_view byte) {
  return DalMessaggio(OMailMessage::AnalizzaIntestazioni(byte), false);
}

OMessaggioArchivio OMessaggioArchivio::DaMessaggio(const OMailMessage& m) { return DalMessaggio(m, true); }

OMessaggioArchivio OMessaggioArchivio::Analizza(std::string_view byte) {
  return DalMessaggio(OMailMessage::Analizza(byte), true);
}

}  // namespace vel
