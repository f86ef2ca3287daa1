#include "mailstore/archive/OMessaggioArchivio.h"

#include <utility>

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

// `completo`: with the index text and attachment names. From a message of its own (an rvalue),
// its strings are moved, not copied.
template <typename M>
OMessaggioArchivio DalMessaggio(M&& m, bool completo) {
  OMessaggioArchivio r;
  if (m.Da) r.Da = Converti(*m.Da);
  r.A = Converti(m.A);
  r.Cc = Converti(m.Cc);
  r.Ccn = Converti(m.Ccn);
  r.Oggetto = std::forward<M>(m).Oggetto;
  r.Data = m.Data;
  r.MessageId = std::forward<M>(m).MessageId;
  if (completo) {
    for (const auto& a : m.Allegati) r.NomiAllegati.push_back(a.Nome);
    r.TestoPerIndice = std::forward<M>(m).TestoPerIndice();
  }
  return r;
}

}  // namespace

OMessaggioArchivio OMessaggioArchivio::AnalizzaIntestazioni(std::string_view byte) {
  return DalMessaggio(OMailMessage::AnalizzaIntestazioni(byte), false);
}

OMessaggioArchivio OMessaggioArchivio::DaMessaggio(const OMailMessage& m) { return DalMessaggio(m, true); }

OMessaggioArchivio OMessaggioArchivio::Analizza(std::string_view byte) {
  // The index reads attachment names only: their bytes are neither decoded nor copied.
  return DalMessaggio(OMailMessage::AnalizzaSenzaDati(byte), true);
}

}  // namespace vel
