// Conversations: a thread root per message from its own headers (kept in "fili.cache"), folder
// lists grouped by root, and the wider conversation that follows Message-ID links.
#include "engine/elenchi/VelConversazioni.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "core/OAtomicFile.h"
#include "core/OFile.h"
#include "core/OLog.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"
#include "engine/comune/VelNucleoPosta.h"
#include "mailstore/mime/OMailMessage.h"

namespace vel {

namespace fs = std::filesystem;

// Groups messages into conversations in two ways. PerFilo and MailDelFilo compare one root text
// per message, which RadiceFilo takes from the message's headers and keeps in fili_; that map is
// read from disk at first use, guarded by blocco_, and written back only when a call has added
// roots. Conversazione uses no roots: it takes candidates from the index by subject and known
// Message-IDs, then lets them in, pass after pass, as their ids or references meet the known ones.
const std::vector<std::string> VelConversazioni::PrefissiRisposta{
    "re:", "r:",  "aw:", "sv:",  "fwd:",   "fw:",   "i:",    "inoltra:",
    "tr:", "wg:", "rv:", "odp:", "ответ:", "回复:", "答复:", "転送:"};

namespace {

// Headers are all a root needs; a message's header block rarely passes a few KiB.
constexpr int32_t kLimiteIntestazioni = 64 * 1024;
constexpr size_t kMassimoCandidati = 300;
// Ids checked against the table under one hold of its lock.
constexpr size_t kBloccoCandidati = 512;
// With candidates standing oldest first, a chain that leads back needs a pass for each step: from
// d, which names c, the first pass finds c, the second b and the third a, if each names just its
// predecessor.
constexpr int kMassimoPassi = 3;

// Bytes of the first `n` characters of `s`, or npos when it has fewer.
size_t PrimiCaratteri(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n; ++k) {
    // Asking for more characters than there are gives npos, but asking for exactly all gives the
    // size: "re" gives 2 for n = 2 and npos for n = 3.
    if (i >= s.size()) return std::string_view::npos;
    utf8::Decodifica(s, i);
  }
  return i;
}

// A key that holds a line break would forge lines of "fili.cache".
std::string SenzaControlli(std::string_view s) {
  // Works on bytes: the parts of a multi-byte UTF-8 character are 0x80 or above and pass, and the
  // cast to unsigned keeps this true where char is signed.
  std::string out;
  for (char c : s)
    if ((unsigned char)c >= 0x20 && c != 0x7F) out += c;
  return out;
}

std::string SenzaParentesi(std::string_view s) {
  s = testo::Trim(s);
  while (!s.empty() && s.front() == '<') s.remove_prefix(1);
  while (!s.empty() && s.back() == '>') s.remove_suffix(1);
  return std::string(testo::Trim(s));
}

}  // namespace

// "Re: [lista] Fwd: Ciao" loses "Re:", then the tag, then "Fwd:", and gives "ciao". A subject made
// of prefixes and short tags alone gives an empty text, which Conversazione does not match on.
std::string VelConversazioni::OggettoBase(std::string_view oggetto) {
  // Case is mapped a code point at a time, so the lowered head of the subject (as many characters
  // as the longest prefix) starts with a prefix exactly when the subject's first characters, lowered,
  // are that prefix: one lowering per prefix removed, not one per prefix tried.
  static const size_t piuLungo = [] {
    size_t n = 0;
    for (const auto& p : PrefissiRisposta) n = std::max(n, utf8::LunghezzaCodePoint(p));
    return n;
  }();
  std::string_view s = testo::Trim(oggetto);
  auto testa = [&s] {
    size_t k = PrimiCaratteri(s, piuLungo);
    return utf8::MinuscoloInvariante(k == std::string_view::npos ? s : s.substr(0, k));
  };
  for (;;) {
    bool tolto = false;
    std::string minuscola = testa();
    for (const auto& p : PrefissiRisposta) {
      // The prefixes must be listed in lower case, as they are compared with the lowered head.
      if (!minuscola.starts_with(p)) continue;
      // The prefix is measured in characters on the original text, since a lowered letter may take
      // a different number of bytes.
      s = testo::TrimInizio(s.substr(PrimiCaratteri(s, utf8::LunghezzaCodePoint(p))));
      minuscola = testa();
      tolto = true;
    }
    if (!s.empty() && s.front() == '[') {
      size_t chiusa = s.find(']');
      // Only a short tag goes, with at most 28 bytes between the brackets. The round then starts
      // again, so a prefix behind the tag is found too.
      if (chiusa != std::string_view::npos && chiusa >= 1 && chiusa <= 29) {
        s = testo::TrimInizio(s.substr(chiusa + 1));
        continue;
      }
    }
    if (!tolto || s.empty()) break;
  }
  return utf8::MinuscoloInvariante(s);
}

std::string VelConversazioni::FileFili() const {
  return (fs::path(nucleo_.Archivio().Radice()) / ".omail" / "fili.cache").string();
}

void VelConversazioni::LeggiFili() {
  // The map is set before the file is looked for, so a missing or unreadable file counts as loaded
  // and is not tried again at every message. The caller holds blocco_.
  fili_.emplace();
  std::string file = FileFili();
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  try {
    std::string t = OFile::Leggi(file);
    for (std::string_view riga : testo::Dividi(t, '\n')) {
      size_t tab = riga.find('\t');
      if (tab == std::string_view::npos || tab == 0) continue;
      auto id = numeri::LeggiInt32(riga.substr(0, tab));
      if (!id) continue;
      (*fili_)[*id] = SenzaControlli(riga.substr(tab + 1));
    }
  } catch (const std::exception& e) {
    VelLog::Info(std::string("fili.cache illeggibile: si riparte vuoti (") + NomeTipo(e) + ")");
    fili_->clear();
  }
}

void VelConversazioni::ScriviFili() {
  std::string t;
  for (const auto& [id, radice] : *fili_) t += std::to_string(id) + "\t" + radice + "\n";
  try {
    OAtomicFile::ScriviTesto(FileFili(), t, true);
  } catch (const std::exception& e) {
    // A cache: what is not written is computed again next time.
    VelLog::Info(std::string("fili.cache non scritto (") + NomeTipo(e) + ")");
  }
}

// The first reference normally names the message that began the thread: replies b and c that list
// a first both get root a, as does a itself, without references, from its own Message-ID. Callers
// hold blocco_ and use the count in nuove to decide whether the file must be written.
std::string VelConversazioni::RadiceFilo(int32_t id, int32_t& nuove) {
  if (!fili_) LeggiFili();
  auto it = fili_->find(id);
  if (it != fili_->end()) return it->second;
  std::string radice;
  try {
    auto m = OMailMessage::AnalizzaIntestazioni(nucleo_.Archivio().LeggiIntestazioni(id, kLimiteIntestazioni));
    if (!m.Riferimenti.empty()) radice = m.Riferimenti.front();
    else if (m.InRispostaA) radice = *m.InRispostaA;
    else if (m.MessageId) radice = *m.MessageId;
  } catch (const std::exception&) {
    // An unreadable message is a thread of its own.
  }
  // Cleaned before it is kept, so a root has the same text now and when read back from the file.
  radice = SenzaControlli(radice);
  if (radice.empty()) radice = "#" + std::to_string(id);
  (*fili_)[id] = radice;
  ++nuove;
  return radice;
}

std::vector<RigaMessaggio> VelConversazioni::PerFilo(std::vector<RigaMessaggio> righe) {
  struct Filo {
    size_t Posizione = 0;
    int32_t Righe = 0;
    bool NonLetta = false;
  };
  std::unordered_map<std::string, Filo> fili;
  std::vector<RigaMessaggio> out;
  {
    std::lock_guard g(blocco_);
    int32_t nuove = 0;
    for (auto& r : righe) {
      auto [it, primo] = fili.try_emplace(RadiceFilo(r.Id, nuove));
      Filo& f = it->second;
      if (primo) {
        f.Posizione = out.size();
        out.push_back(std::move(r));
      }
      ++f.Righe;
      // The first row of a thread has just been moved into out, so its Letto is read there and no
      // longer from r.
      f.NonLetta = f.NonLetta || !(primo ? out.back().Letto : r.Letto);
    }
    if (nuove > 0) ScriviFili();
  }
  for (const auto& [radice, f] : fili)
    if (f.Righe >= 2) {
      // Three rows with one unread leave the first row with NelFilo 3 and Letto false; a thread of
      // one row is passed on unchanged.
      out[f.Posizione].NelFilo = f.Righe;
      out[f.Posizione].Letto = !f.NonLetta;
    }
  return out;
}

std::vector<int32_t> VelConversazioni::MailDelFilo(int32_t id) {
  std::vector<int32_t> out{id};
  auto r = nucleo_.Archivio().Tabella().Trova(id);
  if (!r) return out;
  // Only the message's own folder is searched. The ids are gathered first, so that RadiceFilo
  // reads headers after the table walk and not during it.
  std::vector<int32_t> stessa;
  nucleo_.Archivio().Tabella().PerOgniFissi(r->Cartella, [&](const OMailFissi& x) {
    if (x.Id != id) stessa.push_back(x.Id);
  });
  std::sort(stessa.begin(), stessa.end());  // the table's order
  std::lock_guard g(blocco_);
  int32_t nuove = 0;
  std::string radice = RadiceFilo(id, nuove);
  for (int32_t altro : stessa)
    if (RadiceFilo(altro, nuove) == radice) out.push_back(altro);
  if (nuove > 0) ScriviFili();
  return out;
}

std::pair<bool, int32_t> VelConversazioni::IdDaMessageId(std::string_view messageId) {
  std::string cercato = SenzaParentesi(messageId);
  int32_t migliore = 0;
  bool trovato = false;
  nucleo_.Archivio().Tabella().PerOgni([&](const OMailRecord& r) {
    if (r.MessageId == cercato && (!trovato || r.Id > migliore)) {
      migliore = r.Id;
      trovato = true;
    }
  });
  return {trovato, migliore};
}

std::vector<std::string> VelConversazioni::Riferimenti(int32_t id) {
  std::vector<std::string> out;
  try {
    auto m = OMailMessage::AnalizzaIntestazioni(nucleo_.Archivio().LeggiIntestazioni(id, kLimiteIntestazioni));
    if (m.InRispostaA) out.push_back(*m.InRispostaA);
    out.insert(out.end(), m.Riferimenti.begin(), m.Riferimenti.end());
  } catch (const std::exception&) {
  }
  return out;
}

void VelConversazioni::AggiungiRiferimenti(int32_t id, std::unordered_set<std::string>& noti) {
  if (auto r = nucleo_.Archivio().Tabella().Trova(id); r && !r->MessageId.empty()) noti.insert(r->MessageId);
  for (auto& x : Riferimenti(id)) noti.insert(std::move(x));
}

bool VelConversazioni::PiuVecchiaPrima(const VelVoceConversazione& a, const VelVoceConversazione& b) {
  // Undated messages come first and count as equal among themselves, which keeps the order valid
  // for sorting.
  if (!a.Data || !b.Data) return !a.Data && b.Data;
  return *a.Data < *b.Data;
}

VelIndiceConversazioni& VelConversazioni::IndiceConversazioni() {
  // The index is built at the first request, and once even if threads ask together; if building
  // throws, a later call tries again.
  std::call_once(unIndice_,
                 [this] { indice_ = std::make_unique<VelIndiceConversazioni>(nucleo_.Archivio().Tabella()); });
  return *indice_;
}

std::vector<VelVoceConversazione> VelConversazioni::Conversazione(int32_t id, std::stop_token token) {
  auto inizio = nucleo_.Archivio().Tabella().Trova(id);
  if (!inizio) return {};
  std::unordered_set<std::string> noti;
  AggiungiRiferimenti(id, noti);
  std::string base = OggettoBase(inizio->Oggetto);
  struct Candidato {
    OMailRecord Record;
    std::optional<std::vector<std::string>> Riferimenti;
    bool NelFilo = false;
  };
  // The first candidates by id: the ids the index names, each checked against its record.
  const std::vector<int32_t> nominati = IndiceConversazioni().Candidati(base, noti);
  std::vector<Candidato> candidati;
  // The ids go to the table in blocks of 512, so its lock is not held for the whole list, and the
  // walk ends early once 300 candidates are found.
  for (size_t i = 0; i < nominati.size() && candidati.size() < kMassimoCandidati; i += kBloccoCandidati) {
    std::vector<int32_t> parte(nominati.begin() + std::ptrdiff_t(i),
                               nominati.begin() + std::ptrdiff_t(std::min(nominati.size(), i + kBloccoCandidati)));
    nucleo_.Archivio().Tabella().ConOgni(parte, [&](const OMailRecord& r) {
      if (r.Id == id || candidati.size() >= kMassimoCandidati) return;
      bool collegato = !r.MessageId.empty() && noti.count(r.MessageId);
      if (collegato || (!base.empty() && OggettoBase(r.Oggetto) == base)) candidati.push_back({r, {}, false});
    });
  }
  for (int passo = 0; passo < kMassimoPassi; ++passo) {
    bool aggiunto = false;
    for (auto& c : candidati) {
      // A stop request ends the search but not the call: what was found so far is still returned.
      if (token.stop_requested()) break;
      if (c.NelFilo) continue;
      bool dentro = !c.Record.MessageId.empty() && noti.count(c.Record.MessageId);
      // Read once and kept for later passes, even for a message already known by its id, because
      // its references join the known ids below.
      if (!c.Riferimenti) c.Riferimenti = Riferimenti(c.Record.Id);
      if (!dentro)
        dentro = std::any_of(c.Riferimenti->begin(), c.Riferimenti->end(),
                             [&](const std::string& x) { return noti.count(x) > 0; });
      if (!dentro) continue;
      c.NelFilo = aggiunto = true;
      if (!c.Record.MessageId.empty()) noti.insert(c.Record.MessageId);
      noti.insert(c.Riferimenti->begin(), c.Riferimenti->end());
    }
    // A pass that added nothing left the known ids unchanged, so another would find nothing new.
    if (!aggiunto || token.stop_requested()) break;
  }
  auto voce = [](const OMailRecord& r, bool corrente) {
    VelVoceConversazione v;
    v.Id = r.Id;
    if (r.Data) v.Data = r.Data->Locale();
    v.Da = r.Da;
    v.Oggetto = r.Oggetto;
    v.Cartella = r.Cartella;
    v.Letto = Ha(r.Flag, OMailFlags::Letto);
    v.Corrente = corrente;
    return v;
  };
  std::vector<VelVoceConversazione> out{voce(*inizio, true)};
  for (const auto& c : candidati)
    if (c.NelFilo) out.push_back(voce(c.Record, false));
  std::stable_sort(out.begin(), out.end(), PiuVecchiaPrima);
  return out;
}

}  // namespace vel
