// The synchronisation of one folder: preparation and plan, batches, conclusion and flag alignment.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/OTesto.h"
#include "mailstore/mime/OMailMessage.h"
#include "protocols/imap/sync/OImapSync.h"

namespace vel {

std::string OImapEsitoSync::ToString() const {
  std::string s = Cartella + ": " + std::to_string(Nuovi) + " nuovi, " + std::to_string(Flag) + " flag, " +
                  std::to_string(Tolti) + " tolti";
  if (UidValidityCambiata) s += " (UIDVALIDITY cambiato: cartella riscaricata)";
  if (Modo == 2) s += " (ferma)";
  else if (Modo == 1) s += " (CHANGEDSINCE)";
  return s;
}

namespace {

OImapSync::Stato StatoBase(const OImapCartella& c, uint32_t validita, uint32_t ultimo) {
  OImapSync::Stato s;
  s.Nome = c.Nome.empty() ? std::nullopt : std::optional<std::string>(c.Nome);
  s.Uso = c.UsoSpeciale();
  s.Delimitatore = c.Delimitatore;
  s.Validita = validita;
  s.Ultimo = ultimo;
  return s;
}

}  // namespace

std::shared_ptr<OImapPianoCartella> OImapSync::PreparaCartellaAsync(const OImapCartella& cartella,
                                                                    std::stop_token token) {
  AttendiSalvataggio();  // the last batch of the folder before raises its event first
  auto piano = std::make_shared<OImapPianoCartella>();
  piano->Cartella = cartella;
  piano->Locale = archivio_.Cartella(account_, cartella.Livelli());
  piano->FileStato = FileStatoDi(piano->Locale);
  Stato salvato = LeggiStato(piano->FileStato);
  uint32_t ultimo = salvato.Ultimo;

  piano->StatoServer = client_.SelezionaAsync(cartella.Nome, true, token);
  // A reply without UIDVALIDITY says nothing about the uids: keep what was known rather than
  // take it for a change and throw the whole local mirror away.
  if (piano->StatoServer.Validita == 0) piano->StatoServer.Validita = salvato.Validita;
  const OImapStatoCartella& st = piano->StatoServer;
  piano->Esito.Cartella = cartella.Nome;
  piano->Esito.Validita = st.Validita;

  auto attese = Attese(piano->Locale);
  if (Ferma(salvato, cartella, st, !attese.empty())) {
    piano->Esito.Modo = 2;
    piano->Invariata = true;
    piano->Ultimo = ultimo;
    return piano;
  }

  if (salvato.Validita != 0 && salvato.Validita != st.Validita) {
    // The server's uids now mean other messages. Only copies of server messages go; a message
    // that never had a uid, or whose change still waits in the queue, stays and loses its old uid
    // (it may be linked to its new server copy by Message-ID below).
    std::unordered_set<int32_t> conAzioni;
    std::unordered_set<uint32_t> uidAttesi;
    for (const auto& a : attese) {
      conAzioni.insert(a.Id);
      if (a.Uid) uidAttesi.insert(a.Uid);
    }
    std::vector<std::pair<int32_t, uint32_t>> copie;
    archivio_.Tabella().PerOgniFissi(piano->Locale, [&](const OMailFissi& r) {
      if (r.Uid != 0) copie.emplace_back(r.Id, r.Uid);
    });
    for (const auto& [id, uid] : copie) {
      if (conAzioni.count(id) || uidAttesi.count(uid)) archivio_.ImpostaUid(id, 0);
      else archivio_.RimuoviMail(id);
    }
    ultimo = 0;
    piano->Esito.UidValidityCambiata = true;
  }

  ScriviStato(piano->FileStato, StatoBase(cartella, st.Validita, ultimo));

  std::unordered_set<uint32_t> salvati;
  // Only the records without a uid are read whole (their Message-ID links them to the server's).
  archivio_.Tabella().PerOgni(
      [&](const OMailFissi& r) {
        if (r.Cartella != piano->Locale) return false;
        if (r.Uid == 0) return true;
        salvati.insert(r.Uid);
        return false;
      },
      [&](const OMailRecord& r) {
        if (!r.MessageId.empty()) piano->SenzaUid.emplace(r.MessageId, r);
      });

  bool contatoriAffidabili = true;
  std::vector<uint32_t> nuovi;
  if (st.Esistenti > 0) {
    auto trovati = client_.CercaUidAsync("UID " + std::to_string(uint64_t(ultimo) + 1) + ":*", token);
    std::unordered_set<uint32_t> visti;
    for (uint32_t u : trovati) {
      if (u <= ultimo || !visti.insert(u).second) continue;
      ++piano->Trovati;
      piano->UltimoTrovato = std::max(piano->UltimoTrovato, u);
      if (st.UidNext == 0 || u >= st.UidNext) contatoriAffidabili = false;
      if (!salvati.count(u)) nuovi.push_back(u);
    }
    std::sort(nuovi.begin(), nuovi.end());
  }
  if (!nuovi.empty()) {
    Avanzamento.Solleva(cartella.Nome, 0, int32_t(nuovi.size()));
    piano->Lotti = LottiAsync(nuovi, token);
  }

  bool stessaValidita = !piano->Esito.UidValidityCambiata && salvato.Validita == st.Validita;
  piano->Ultimo = ultimo;
  piano->UltimoNuovo = nuovi.empty() ? 0 : nuovi.back();
  piano->EsistentiPrecedenti = stessaValidita && salvato.ModSeq != 0 ? salvato.Esistenti : -1;
  piano->ModSeqPrecedente = stessaValidita ? salvato.ModSeq : 0;
  piano->EtichettePrecedenti = salvato.Etichette;
  piano->UsaCondStore = client_.CondStore() && st.ModSeq != 0 && contatoriAffidabili;
  for (const auto& l : piano->Lotti) piano->Totale += int32_t(l.size());
  return piano;
}

std::vector<std::vector<uint32_t>> OImapSync::LottiAsync(const std::vector<uint32_t>& nuovi, std::stop_token token) {
  std::unordered_map<uint32_t, int64_t> dimensioni;
  for (const auto& m : client_.ScaricaAsync(nuovi, false, token)) dimensioni[m.Uid] = m.Dimensione;
  std::vector<std::vector<uint32_t>> lotti;
  std::vector<uint32_t> lotto;
  int64_t byte = 0;
  auto chiudi = [&] {
    std::reverse(lotto.begin(), lotto.end());
    lotti.push_back(std::move(lotto));
    lotto.clear();
    byte = 0;
  };
  for (auto it = nuovi.rbegin(); it != nuovi.rend(); ++it) {
    auto d = dimensioni.find(*it);
    int64_t s = d == dimensioni.end() ? 0 : std::max<int64_t>(d->second, 0);
    if (!lotto.empty() && (int32_t(lotto.size()) >= LottoMessaggi || LottoByte < byte + s)) chiudi();
    lotto.push_back(*it);
    byte += s;
  }
  if (!lotto.empty()) chiudi();
  return lotti;
}

void OImapSync::ApriAsync(OImapPianoCartella& piano, std::stop_token token) {
  const auto& sel = client_.Selezionata();
  if (sel && sel->Nome == piano.Cartella.Nome) return;
  auto st = client_.SelezionaAsync(piano.Cartella.Nome, true, token);
  if (st.Validita != piano.StatoServer.Validita)
    throw OImapException(OGenereErrore::Temporaneo,
                         "UIDVALIDITY di " + piano.Cartella.Nome + " cambiato durante lo scaricamento");
}

namespace {

// Under the plan's lock.
void ApriDopoPrimo(OImapPianoCartella& piano) {
  piano.PrimoInSalvataggio = false;
  piano.PrimoSalvato.notify_all();
}

void RilanciaErrore(OImapPianoCartella& piano) {
  std::exception_ptr errore;
  {
    std::lock_guard l(piano.Lock);
    errore = piano.ErroreSalvataggio;
  }
  if (errore) std::rethrow_exception(errore);
}

}  // namespace

void OImapSync::AttendiSalvataggio(size_t restanti) {
  while (salvataggi_.size() > restanti) {
    salvataggi_.front().Attendi();
    salvataggi_.pop_front();
  }
  if (salvataggi_.empty()) primoInCoda_ = false;
}

void OImapSync::ScaricaLottoAsync(OImapPianoCartella& piano, const std::vector<uint32_t>& lotto,
                                  std::stop_token token) {
  ScaricaLottiAsync(piano, {lotto}, token);
}

void OImapSync::ScaricaLottiAsync(OImapPianoCartella& piano, const std::vector<std::vector<uint32_t>>& lotti,
                                  std::stop_token token, size_t* consegnati) {
  try {
    RilanciaErrore(piano);  // a batch of this folder could not be stored: fetch nothing more
    ApriAsync(piano, token);
    client_.ScaricaInFilaAsync(
        lotti, true, size_t(std::max(FetchInVolo, 1)),
        [&](size_t i, std::vector<OImapMessaggio>& messaggi) {
          Consegna(piano, lotti[i], messaggi);
          if (consegnati) ++*consegnati;
        },
        token);
  } catch (...) {
    // Nothing of this connection is left storing once the failure reaches the caller.
    AttendiSalvataggio();
    throw;
  }
}

// The batch is stored on a thread of its own while this connection fetches the next ones; a
// connection therefore holds at most LottiInVolo batches being stored and those arriving.
void OImapSync::Consegna(OImapPianoCartella& piano, const std::vector<uint32_t>& lotto,
                         std::vector<OImapMessaggio>& messaggi) {
  // Labels are read here: they depend on the connection, which the storing thread never touches.
  std::vector<std::vector<std::string>> etichette;
  etichette.reserve(messaggi.size());
  for (const auto& m : messaggi) etichette.push_back(EtichetteServer(m.Etichette, m.EtichetteGmail));
  // No other batch could start storing before the newest one anyway; waiting for it here also
  // tells a folder that cannot be stored before more of it is fetched.
  if (primoInCoda_) AttendiSalvataggio();
  AttendiSalvataggio(size_t(std::max(LottiInVolo, 1) - 1));
  RilanciaErrore(piano);
  bool primo = false;
  {
    std::lock_guard l(piano.Lock);
    if (!piano.PrimoConsegnato && !piano.Lotti.empty() && lotto == piano.Lotti.front())
      primo = piano.PrimoConsegnato = piano.PrimoInSalvataggio = true;
  }
  auto proprio = piano.weak_from_this().lock();
  const uint64_t turno = Turno();
  if (!proprio) {  // a plan not held by a shared pointer cannot outlive the call safely: store now
    Archivia(piano, lotto, messaggi, etichette, turno, primo);
    return;
  }
  {
    std::lock_guard l(piano.Lock);
    ++piano.InSalvataggio;
  }
  try {
    salvataggi_.emplace_back([this, proprio, lotto, messaggi = std::move(messaggi), etichette = std::move(etichette),
                              turno, primo]() mutable {
      std::exception_ptr errore;
      try {
        Archivia(*proprio, lotto, messaggi, etichette, turno, primo);
      } catch (...) {
        errore = std::current_exception();
      }
      std::lock_guard l(proprio->Lock);
      if (errore && !proprio->ErroreSalvataggio) proprio->ErroreSalvataggio = errore;
      --proprio->InSalvataggio;
      proprio->Salvati.notify_all();
    });
    primoInCoda_ = primo;
  } catch (...) {
    {
      std::lock_guard l(piano.Lock);
      --piano.InSalvataggio;
      piano.Salvati.notify_all();
      if (primo) ApriDopoPrimo(piano);
    }
    PassaTurno(turno);  // the batches after this one must not wait for it
    throw;
  }
}

void OImapSync::SalvaArrivati(OImapPianoCartella& piano, const std::vector<uint32_t>& lotto,
                              std::vector<OImapMessaggio>& messaggi) {
  std::vector<std::vector<std::string>> etichette;
  etichette.reserve(messaggi.size());
  for (const auto& m : messaggi) etichette.push_back(EtichetteServer(m.Etichette, m.EtichetteGmail));
  Archivia(piano, lotto, messaggi, etichette, Turno());
}

uint64_t OImapSync::Turno() {
  std::lock_guard e(eventi_);
  return turni_++;
}

void OImapSync::PassaTurno(uint64_t turno) {
  std::unique_lock l(eventi_);
  turnoCambiato_.wait(l, [&] { return servito_ == turno; });
  ++servito_;
  turnoCambiato_.notify_all();
}

void OImapSync::Archivia(OImapPianoCartella& piano, const std::vector<uint32_t>& lotto,
                         std::vector<OImapMessaggio>& messaggi, const std::vector<std::vector<std::string>>& etichette,
                         uint64_t turno, bool primo) {
  // Whatever happens to this batch, its turn passes once the earlier ones have had theirs.
  struct Passa {
    OImapSync& s;
    uint64_t turno;
    std::unique_lock<std::mutex> l;
    explicit Passa(OImapSync& io, uint64_t t) : s(io), turno(t), l(io.eventi_, std::defer_lock) {}
    void Attendi() {
      l.lock();
      s.turnoCambiato_.wait(l, [&] { return s.servito_ == turno; });
    }
    ~Passa() {
      if (!l.owns_lock()) {
        s.PassaTurno(turno);
        return;
      }
      ++s.servito_;
      s.turnoCambiato_.notify_all();
    }
  } passa(*this, turno);
  // The newest batch lets the others store once its own files and records are in, stored or not.
  struct DopoPrimo {
    OImapPianoCartella* p;
    void Apri() {
      if (!p) return;
      std::lock_guard l(p->Lock);
      ApriDopoPrimo(*p);
      p = nullptr;
    }
    ~DopoPrimo() { Apri(); }
  } dopoPrimo{primo ? &piano : nullptr};
  const auto livelli = piano.Cartella.Livelli();
  std::unordered_set<uint32_t> arrivati;
  std::vector<OMailStore::DaSalvare> daSalvare;
  for (size_t i = 0; i < messaggi.size(); ++i) {
    auto& m = messaggi[i];
    if (!m.Dati || std::find(lotto.begin(), lotto.end(), m.Uid) == lotto.end()) continue;
    if (!arrivati.insert(m.Uid).second) continue;
    std::string_view byte(reinterpret_cast<const char*>(m.Dati->data()), m.Dati->size());
    std::optional<OMailRecord> gia;
    bool senzaUid;
    {
      std::lock_guard l(piano.Lock);
      senzaUid = !piano.SenzaUid.empty();
    }
    if (senzaUid) {
      auto intest = OMailMessage::AnalizzaIntestazioni(byte);
      if (intest.MessageId && !intest.MessageId->empty()) {
        std::lock_guard l(piano.Lock);
        auto it = piano.SenzaUid.find(*intest.MessageId);
        if (it != piano.SenzaUid.end()) {
          gia = std::move(it->second);
          piano.SenzaUid.erase(it);
        }
      }
    }
    if (gia) {
      archivio_.ImpostaUid(gia->Id, m.Uid);
      continue;
    }
    daSalvare.push_back({byte, m.Uid, m.Flag, etichette[i]});
  }
  if (!primo) {
    std::unique_lock l(piano.Lock);
    piano.PrimoSalvato.wait(l, [&] { return !piano.PrimoInSalvataggio; });
  }
  archivio_.SalvaLotto(account_, livelli, daSalvare);
  dopoPrimo.Apri();
  const int32_t salvati = int32_t(daSalvare.size());
  int32_t fatti, totale;
  passa.Attendi();
  {
    std::lock_guard l(piano.Lock);
    for (uint32_t u : lotto)
      if (!arrivati.count(u)) piano.Mancanti.insert(u);
    piano.Esito.Nuovi += salvati;
    piano.Scaricati += int32_t(lotto.size());
    fatti = piano.Scaricati;
    totale = piano.Totale;
  }
  Avanzamento.Solleva(piano.Cartella.Nome, fatti, totale);
}

OImapEsitoSync OImapSync::ConcludiCartellaAsync(OImapPianoCartella& piano, std::stop_token token) {
  const uint32_t massimo = std::max({piano.Ultimo, piano.UltimoNuovo, piano.UltimoTrovato});
  // The server's listing travels while the last batches are still being stored: it needs only
  // the connection, which the storing threads never touch.
  // Every batch handed to a storing thread, on any connection, is in the archive before the stored
  // state moves or a failure gets out; one that failed is reported here and moves nothing.
  auto attendiTutti = [&] {
    AttendiSalvataggio();
    std::unique_lock l(piano.Lock);
    piano.Salvati.wait(l, [&] { return piano.InSalvataggio == 0; });
  };
  std::optional<ElencoFlag> elenco;
  try {
    if (!piano.Invariata && massimo != 0 && !piano.Esito.UidValidityCambiata) {
      ApriAsync(piano, token);
      elenco = ElencaFlagAsync(piano, massimo, token);
    }
  } catch (...) {
    attendiTutti();
    throw;
  }
  attendiTutti();
  RilanciaErrore(piano);
  std::set<uint32_t> mancanti;
  {
    std::lock_guard l(piano.Lock);
    mancanti = piano.Mancanti;
  }
  // What came without its bytes is fetched again next time: the stored state stops below it.
  uint32_t registrato = massimo;
  if (!mancanti.empty()) registrato = std::max(piano.Ultimo, *mancanti.begin() - 1);
  OImapEsitoSync& esito = piano.Esito;
  esito.Ultimo = registrato;
  if (piano.Invariata) return esito;

  if (registrato != piano.Ultimo)
    ScriviStato(piano.FileStato, StatoBase(piano.Cartella, piano.StatoServer.Validita, registrato));

  bool etichetteNote = false, azioniAttese = false;
  if (elenco) std::tie(etichetteNote, azioniAttese) = AllineaFlag(piano, massimo, std::move(*elenco), esito);
  if (piano.UsaCondStore && !azioniAttese && mancanti.empty()) {
    Stato s = StatoBase(piano.Cartella, piano.StatoServer.Validita, registrato);
    s.UidNext = piano.StatoServer.UidNext;
    s.Esistenti = piano.StatoServer.Esistenti;
    s.ModSeq = piano.StatoServer.ModSeq;
    s.Etichette = etichetteNote;
    ScriviStato(piano.FileStato, s);
  }
  return esito;
}

OImapSync::ElencoFlag OImapSync::ElencaFlagAsync(OImapPianoCartella& piano, uint32_t massimo, std::stop_token token) {
  const OImapStatoCartella& st = piano.StatoServer;
  ElencoFlag e;
  e.Da = client_.CondStore() && piano.ModSeqPrecedente != 0 && st.ModSeq != 0;
  AggiungiInAttesa(piano.Locale, e.Attesi);
  e.EtichetteNote = e.Da ? piano.EtichettePrecedenti : false;
  const std::string intervallo = "1:" + std::to_string(massimo);
  if (st.Esistenti != 0 && !(e.Da && st.ModSeq == piano.ModSeqPrecedente)) {
    for (auto& [uid, s] : client_.StatoMessaggiAsync(intervallo, e.Da ? piano.ModSeqPrecedente : 0, token)) {
      auto etichette = EtichetteServer(s.Etichette, s.EtichetteGmail);
      if (!etichette.empty()) e.EtichetteNote = true;
      e.Viste[uid] = {std::move(etichette), s.Flag};
    }
  }
  if (e.Da) {
    if (piano.EsistentiPrecedenti == -1 || piano.EsistentiPrecedenti + piano.Trovati != st.Esistenti) {
      std::vector<uint32_t> r;
      if (st.Esistenti != 0) r = client_.CercaUidAsync("UID " + intervallo, token);
      if (!(r.empty() && st.Esistenti != 0)) e.Presenti.emplace(r.begin(), r.end());
    }
  } else if (!(st.Esistenti != 0 && e.Viste.empty())) {
    e.Presenti.emplace();
    for (const auto& [uid, v] : e.Viste) e.Presenti->insert(uid);
  }
  return e;
}

std::pair<bool, bool> OImapSync::AllineaFlag(OImapPianoCartella& piano, uint32_t massimo, ElencoFlag elenco,
                                             OImapEsitoSync& esito) {
  auto& attesi = elenco.Attesi;
  const auto& vista = elenco.Viste;
  const auto& presenti = elenco.Presenti;
  const bool etichetteNote = elenco.EtichetteNote;
  esito.Modo = elenco.Da ? 1 : 0;

  AggiungiInAttesa(piano.Locale, attesi);
  constexpr uint32_t kServer = 0x3F;
  struct Copia {
    int32_t Id;
    uint32_t Uid;
    OMailFlags Flag;
  };
  std::vector<Copia> copie;
  archivio_.Tabella().PerOgniFissi(piano.Locale, [&](const OMailFissi& r) {
    if (r.Uid != 0 && r.Uid <= massimo && !attesi.count(r.Uid)) copie.push_back({r.Id, r.Uid, r.Flag});
  });
  for (const auto& r : copie) {
    if (presenti && !presenti->count(r.Uid)) {
      archivio_.RimuoviMail(r.Id);
      ++esito.Tolti;
      continue;
    }
    auto v = vista.find(r.Uid);
    if (v == vista.end()) continue;
    OMailFlags nuovi = OMailFlags((uint32_t(v->second.Flag) & kServer) | (uint32_t(r.Flag) & ~kServer));
    if (nuovi != r.Flag) {
      archivio_.ImpostaFlag(r.Id, nuovi);
      ++esito.Flag;
    }
    if (!etichetteNote) continue;
    // The labels are texts: read for the messages the server listed only.
    std::vector<std::string> etichette;
    if (!archivio_.Tabella().Con(r.Id, [&](const OMailRecord& x) { etichette = x.Etichette; })) continue;
    if (!OMailStore::UgualiEtichette(etichette, OMailStore::Etichette(v->second.Etichette))) {
      archivio_.ImpostaEtichette(r.Id, v->second.Etichette);
      ++esito.Flag;
    }
  }
  return {etichetteNote, !attesi.empty()};
}

}  // namespace vel
