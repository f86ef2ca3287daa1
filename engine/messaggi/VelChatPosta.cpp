// Chat carried by e-mail: the chat folders scanned into conversations, read, marked and written to.
#include "engine/messaggi/VelChatPosta.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/OAnnullamento.h"
#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelLetture.h"
#include "engine/messaggi/VelOperazioni.h"
#include "engine/messaggi/VelScrittura.h"
#include "engine/messaggi/VelUscita.h"
#include "mailstore/mime/OMailAddress.h"
#include "mailstore/mime/OMailChat.h"
#include "mailstore/mime/OMailMessage.h"
#include "mailstore/mime/OMimeHeaders.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

// During a long scan the cache is saved after this many newly examined messages, so an interrupted
// first scan does not start from zero.
constexpr size_t kOgniQuanteScritture = 2000;

// Tabs and line breaks separate fields and records in chat.cache, so inside a value they become
// blanks. An unset value is written as empty.
std::string Campo(const std::optional<std::string>& s) {
  std::string t = s.value_or("");
  for (char& c : t)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return t;
}

// Message-Id and In-Reply-To values both pass through here, so "<a@b> " and "a@b" compare equal in
// idChat_.
std::string SenzaParentesi(std::string_view id) {
  while (!id.empty() && (id.front() == '<' || id.front() == ' ' || id.front() == '\t')) id.remove_prefix(1);
  while (!id.empty() && (id.back() == '>' || id.back() == ' ' || id.back() == '\t')) id.remove_suffix(1);
  return std::string(id);
}

std::string Minuscolo(std::string_view s) { return utf8::MinuscoloInvariante(s); }

// The header block of a message's beginning.
std::string_view Blocco(std::string_view testa) {
  // The earlier of the two blank-line forms ends the block, and the last header keeps its line
  // break: in "A: b\r\n\r\nx" p is 4, so the first 6 characters are kept. Without a blank line the
  // whole text counts as headers.
  size_t p = testa.find("\r\n\r\n");
  size_t q = testa.find("\n\n");
  size_t fine =
      std::min(p == std::string_view::npos ? testa.size() : p + 2, q == std::string_view::npos ? testa.size() : q + 1);
  return testa.substr(0, fine);
}

// Undated messages come first, then older before newer, and equal times fall back on the id, so
// the order is the same at each scan and the last element is the newest.
bool PiuVecchioPrima(const OMailRecord& a, const OMailRecord& b) {
  if (a.Data.has_value() != b.Data.has_value()) return !a.Data.has_value();
  if (a.Data && a.Data->UtcTicks() != b.Data->UtcTicks()) return a.Data->UtcTicks() < b.Data->UtcTicks();
  return a.Id < b.Id;
}

}  // namespace

VelChatPosta::VelChatPosta(VelNucleoPosta& nucleo, VelLetture& letture, VelOperazioni& operazioni,
                           VelScrittura& scrittura, VelUscita& uscita)
    : nucleo_(nucleo), letture_(letture), operazioni_(operazioni), scrittura_(scrittura), uscita_(uscita) {}

std::string VelChatPosta::FileChat() const {
  return (fs::path(nucleo_.Archivio().Radice()) / ".omail" / "chat.cache").string();
}

// Any failure to read gives an empty cache, which costs a full rescan but no data, since the
// entries are derived from the messages.
VelChatPosta::CacheChat_t VelChatPosta::LeggiCacheChat() const {
  CacheChat_t out;
  try {
    std::ifstream f(FileChat(), std::ios::binary);
    if (!f) return out;
    std::string riga;
    while (std::getline(f, riga)) {
      if (f.eof()) break;  // a last line without its LF was cut short by a crash
      auto c = testo::Dividi(riga, '\t');
      // A line with fewer than nine fields, or with an unreadable id or tick, is skipped; its
      // message is simply examined again.
      if (c.size() < 9) continue;
      auto id = numeri::LeggiInt32(c[0]);
      std::string_view t = c[1];
      if (!t.empty() && t[0] == '+') t.remove_prefix(1);
      auto tick = numeri::LeggiInt64(t);
      if (!id || !tick) continue;
      VoceCacheChat v{*tick, std::nullopt};
      // An empty key records a message already found not to be chat. The entry is kept without a
      // Voce so that the message is not examined at each scan.
      if (!c[2].empty()) {
        VoceChat x;
        x.Chiave = std::string(c[2]);
        x.AccountId = std::string(c[3]);
        if (!c[4].empty()) x.Gruppo = std::string(c[4]);
        if (!c[5].empty()) x.NomeGruppo = std::string(c[5]);
        x.Altro = std::string(c[6]);
        x.AltroNome = std::string(c[7]);
        x.Membri = std::string(c[8]);
        v.Voce = std::move(x);
      }
      out[*id] = std::move(v);
    }
    // A read error midway discards what was already collected instead of keeping a partial cache.
    if (f.bad()) return {};
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

// MessaggiPerChat calls this with blocco_ held, which also covers the update of impronta_. A
// failed write is logged and the scan goes on with the cache in memory.
void VelChatPosta::ScriviCacheChat(const CacheChat_t& cache) {
  try {
    const fs::path file = FileChat();
    OCartelle::CreaPrivate(file.parent_path());
    std::vector<int32_t> ids;
    ids.reserve(cache.size());
    for (const auto& [id, v] : cache) ids.push_back(id);
    // Sorted by id, so the same entries give the same file.
    std::sort(ids.begin(), ids.end());
    OAtomicFile::Scrivi(
        file,
        [&](std::ostream& o) {
          for (int32_t id : ids) {
            const auto& v = cache.at(id);
            o << id << '\t' << v.Tick << '\t';
            // A message that is not chat still gets its seven empty fields: two tabs after id and
            // tick plus these six make the nine fields that LeggiCacheChat requires.
            if (v.Voce)
              o << Campo(v.Voce->Chiave) << '\t' << Campo(v.Voce->AccountId) << '\t' << Campo(v.Voce->Gruppo) << '\t'
                << Campo(v.Voce->NomeGruppo) << '\t' << Campo(v.Voce->Altro) << '\t' << Campo(v.Voce->AltroNome) << '\t'
                << Campo(v.Voce->Membri);
            else o << "\t\t\t\t\t\t";
            o << '\n';
          }
        },
        true);
  } catch (const std::exception& e) {
    VelLog::Info(std::string("chat.cache non scritto: ") + e.what());
  }
  // The stamp is taken again after writing; otherwise the next scan would take our own write for
  // an outside change and reread the file.
  impronta_ = VelImprontaFile::Di(FileChat());
}

// Lowercased, so callers must lowercase an address before looking it up. Inactive accounts are
// included too: mail sent from them is still the user's own.
std::unordered_set<std::string> VelChatPosta::MieiIndirizzi() const {
  std::unordered_set<std::string> out;
  for (const auto& a : nucleo_.Account())
    if (a.Indirizzo && !a.Indirizzo->empty()) out.insert(Minuscolo(*a.Indirizzo));
  return out;
}

// Maps each folder to scan to the id of its account; inactive accounts and those without an
// address are left out. The Sent folder is included so that the user's own messages take their
// place in the conversations.
std::map<std::string, std::string> VelChatPosta::CartelleChat() {
  std::map<std::string, std::string> out;
  for (const auto& a : nucleo_.Account()) {
    if (!a.Attivo || !a.Indirizzo || a.Indirizzo->empty()) continue;
    const std::string id = a.Id.value_or("");
    const std::string cartella = nucleo_.Archivio().Cartella(*a.Indirizzo, {});
    // Cuts at the first slash; a path without one is kept whole, since find then returns npos.
    const std::string radice = cartella.substr(0, cartella.find('/'));  // the account's root folder
    out[radice + "/INBOX"] = id;
    out[radice + "/DeltaChat"] = id;
    if (auto s = scrittura_.CartellaSpeciale(a, "\\Sent")) out[*s] = id;
  }
  return out;
}

// Returns nothing for a message that is not chat. It reads idChat_ without locking, so it must run
// under blocco_, and after older messages have added their ids.
std::optional<VelChatPosta::VoceChat> VelChatPosta::RiconosciChat(const OMailRecord& r, const std::string& accountId) {
  std::string testa;
  try {
    testa = nucleo_.Archivio().LeggiIntestazioni(r.Id, 65536);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // h serves the chat and group headers, m the addresses and the reply id; when a protected
  // message is opened below, both must be replaced together.
  OMimeHeaders h = OMimeHeaders::Analizza(Blocco(testa));
  OMailMessage m = OMailMessage::AnalizzaIntestazioni(testa);
  bool chat = h.Valore("Chat-Version").has_value();
  if (!chat && testo::Trim(m.Oggetto) == "[...]") {
    // Protected mail hides its chat headers inside: open it as the reader does.
    try {
      auto [aperto, sicurezza] = letture_.Apri(r.Id);
      if (aperto.Radice && aperto.Radice->Intestazioni.Valore("Chat-Version")) {
        // Copied before the reset, because these headers live inside Radice. The tree is then
        // dropped, as only the addresses of the message are needed from here on.
        h = aperto.Radice->Intestazioni;
        aperto.Radice.reset();
        m = std::move(aperto);
        chat = true;
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  // A message without chat headers still belongs to a chat when it answers a known chat message,
  // as a reply from an ordinary mail program does.
  if (!chat && !(m.InRispostaA && idChat_.count(SenzaParentesi(*m.InRispostaA)))) return std::nullopt;
  const auto miei = MieiIndirizzi();
  std::optional<OMailAddress> altro;
  // The other party is the sender, or the first recipient when the sender is one of the user's
  // addresses or is absent. Received from Anna or written to Anna, a message thus gets the same
  // Altro.
  if (m.Da && !miei.count(Minuscolo(m.Da->Indirizzo))) altro = m.Da;
  else if (!m.A.empty()) altro = m.A.front();
  VoceChat v;
  v.AccountId = accountId;
  v.Altro = altro ? Minuscolo(altro->Indirizzo) : "";
  v.AltroNome = altro ? altro->Nome : "";
  v.Gruppo = OMailChat::Gruppo(h);
  v.NomeGruppo = OMailChat::NomeGruppo(h);
  if (v.Gruppo) {
    // A group key has no account in it, so messages of one group that arrive in two accounts form
    // one conversation.
    v.Chiave = "g|" + *v.Gruppo;
    std::vector<std::string> membri;
    // Members are lowercased and kept once, in order of first appearance: sender, To, then Cc.
    auto aggiungi = [&](const OMailAddress& a) {
      std::string x = Minuscolo(a.Indirizzo);
      if (!x.empty() && std::find(membri.begin(), membri.end(), x) == membri.end()) membri.push_back(x);
    };
    if (m.Da) aggiungi(*m.Da);
    for (const auto& a : m.A) aggiungi(a);
    for (const auto& a : m.Cc) aggiungi(a);
    v.Membri = testo::Unisci(membri, ",");
  } else {
    v.Chiave = accountId + "|" + v.Altro;
  }
  return v;
}

// Groups the messages of the chat folders by conversation key, examining only those that are new
// or changed since the cache was written. It takes blocco_ itself, so callers must not hold it.
// The result holds copies and can be used after the lock is released.
VelChatPosta::CoppieChat_t VelChatPosta::MessaggiPerChat(std::stop_token token) {
  const auto inizio = std::chrono::steady_clock::now();
  const auto cartelle = CartelleChat();
  CoppieChat_t out;
  size_t nuove = 0;
  {
    std::lock_guard g(blocco_);
    // Read again when the file changed under us (damaged or removed): what it lost is rescanned.
    if (!cache_ || VelImprontaFile::Di(FileChat()) != impronta_) {
      if (cache_) VelLog::Info("chat.cache cambiato sul disco: riletto");
      // The stamp is taken before reading: if the file changes in between, the next scan sees a
      // different stamp and reads it again.
      impronta_ = VelImprontaFile::Di(FileChat());
      cache_ = LeggiCacheChat();
    }
    auto& cache = *cache_;
    // Rebuilt at each scan, so ids of messages that have left the chat folders no longer make a
    // reply count as chat.
    idChat_.clear();
    std::vector<std::pair<OMailRecord, std::string>> record;
    nucleo_.Archivio().Tabella().PerOgni([&](const OMailRecord& r) {
      auto it = cartelle.find(r.Cartella);
      if (it == cartelle.end()) return;
      record.emplace_back(r, it->second);
    });
    for (const auto& [r, account] : record) {
      auto c = cache.find(r.Id);
      // Ids of messages already known as chat are gathered before any new one is examined, so a
      // reply is recognised even if its date puts it ahead of the message it answers.
      if (c != cache.end() && c->second.Voce && !r.MessageId.empty()) idChat_.insert(SenzaParentesi(r.MessageId));
    }
    // Oldest first, so a new chat message has its id in idChat_ before its replies are examined.
    std::sort(record.begin(), record.end(),
              [](const auto& a, const auto& b) { return PiuVecchioPrima(a.first, b.first); });
    for (const auto& [r, account] : record) {
      std::optional<VoceChat> v;
      auto c = cache.find(r.Id);
      // An unchanged ModificaTick makes the cached answer valid, including the answer that the
      // message is not chat.
      if (c != cache.end() && c->second.Tick == r.ModificaTick) {
        v = c->second.Voce;
      } else {
        // Cancellation is checked only before the costly examination. What was examined until then
        // stays in cache_, so the next scan resumes from there.
        LanciaSeAnnullato(token);
        v = RiconosciChat(r, account);
        cache[r.Id] = VoceCacheChat{r.ModificaTick, v};
        // The counter is raised first, so the writes fall at the 2000th, 4000th and later new
        // messages.
        if (++nuove % kOgniQuanteScritture == 0) ScriviCacheChat(cache);
      }
      if (!v) continue;
      if (!r.MessageId.empty()) idChat_.insert(SenzaParentesi(r.MessageId));
      out[v->Chiave].emplace_back(r, *v);
    }
    // Entries of messages gone from the chat folders leave the file at the next write.
    if (nuove || cache.size() != record.size()) {
      // After the loop each record has its entry, so a larger cache means stale entries; they are
      // removed even when nothing new was examined.
      std::unordered_set<int32_t> presenti;
      for (const auto& [r, a] : record) presenti.insert(r.Id);
      std::erase_if(cache, [&](const auto& e) { return !presenti.count(e.first); });
      ScriviCacheChat(cache);
    }
  }
  if (nuove) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inizio);
    VelLog::Info("chat: " + std::to_string(nuove) + " mail esaminate in " + std::to_string(ms.count()) + " ms, " +
                 std::to_string(out.size()) + " chat");
  }
  return out;
}

std::string VelChatPosta::NomeBreve(std::string_view da) {
  const size_t p = da.find(" <");
  if (p == std::string_view::npos || p == 0) return std::string(da);
  std::string_view nome = da.substr(0, p);
  while (!nome.empty() && (nome.front() == '"' || nome.front() == ' ')) nome.remove_prefix(1);
  while (!nome.empty() && (nome.back() == '"' || nome.back() == ' ')) nome.remove_suffix(1);
  return std::string(nome);
}

namespace {

std::string TestoChiuso() {
  return OTranslate::T("ChatCifrataChiusa", "🔒 Messaggio cifrato per una chiave che non è su questo computer.");
}

// True for a message that is encrypted and could not be decrypted; no security information counts
// as readable.
bool Chiuso(const std::optional<VelSicurezza>& s) { return s && s->Cifrato && !s->Decifrato; }

}  // namespace

std::string VelChatPosta::Anteprima(int32_t id) {
  try {
    auto [m, sicurezza] = letture_.Apri(id);
    std::string t = Chiuso(sicurezza) ? TestoChiuso() : OMailChat::Pulisci(m.Testo);
    // A message with no text is represented by the name of its first attachment.
    if (t.empty() && !m.Allegati.empty()) t = "📎 " + m.Allegati.front().Nome;
    if (auto a = t.find('\n'); a != std::string::npos) t = t.substr(0, a);
    if (!t.empty() && t.back() == '\r') t.pop_back();
    // Measured in UTF-16 units: a longer line keeps at most 80 of them, followed by the ellipsis.
    if (utf8::LunghezzaUtf16(t) > 80) t = std::string(utf8::TagliaUtf16(t, 80)) + "…";
    return t;
  } catch (const std::exception&) {
    // A message that cannot be opened gives an empty preview, so one bad message does not stop the
    // whole list.
    return "";
  }
}

std::vector<VelChat> VelChatPosta::Chat(std::stop_token token) {
  auto coppie = MessaggiPerChat(token);
  std::vector<VelChat> out;
  for (auto& [chiave, elenco] : coppie) {
    std::stable_sort(elenco.begin(), elenco.end(),
                     [](const auto& a, const auto& b) { return PiuVecchioPrima(a.first, b.first); });
    // The newest message decides the account, the group, its members, the date and the preview of
    // the conversation.
    const auto& [ultimo, voce] = elenco.back();
    VelChat c;
    c.Chiave = chiave;
    c.AccountId = voce.AccountId;
    c.Gruppo = voce.Gruppo;
    if (voce.Gruppo && !voce.Membri.empty()) {
      for (auto pezzo : testo::Dividi(voce.Membri, ','))
        if (!pezzo.empty()) c.Partecipanti.emplace_back(pezzo);
    } else {
      // Outside a group, or when the group has no member list, the participants are the distinct
      // other parties of all the messages, compared without regard to case.
      for (const auto& coppia : elenco) {
        const std::string& altro = coppia.second.Altro;
        if (!altro.empty() && std::none_of(c.Partecipanti.begin(), c.Partecipanti.end(),
                                           [&](const std::string& p) { return testo::UgualeIgnoraCase(p, altro); }))
          c.Partecipanti.push_back(altro);
      }
    }
    for (const auto& [r, v] : elenco)
      if (!Ha(r.Flag, OMailFlags::Letto)) ++c.DaLeggere;
    if (voce.Gruppo) {
      // Searched from the newest message back, so a renamed group shows its latest name; the group
      // id stands in when no message carries one.
      for (auto it = elenco.rbegin(); it != elenco.rend() && c.Nome.empty(); ++it)
        if (it->second.NomeGruppo && !it->second.NomeGruppo->empty()) c.Nome = *it->second.NomeGruppo;
      if (c.Nome.empty()) c.Nome = elenco.front().second.Gruppo.value_or("");
    } else {
      // Here the oldest non-empty name wins, and the address is used when there is none.
      for (const auto& [r, v] : elenco)
        if (c.Nome.empty() && !v.AltroNome.empty()) c.Nome = v.AltroNome;
      if (c.Nome.empty()) c.Nome = elenco.front().second.Altro;
    }
    if (ultimo.Data) c.Ultima = ultimo.Data->Locale();
    c.Anteprima = Anteprima(ultimo.Id);
    out.push_back(std::move(c));
  }
  {
    std::lock_guard g(blocco_);
    // A started conversation stays listed until a scan finds its messages.
    for (auto it = avviate_.begin(); it != avviate_.end();) {
      // Once the scan has found messages under the same key, the started entry is dropped, or the
      // conversation would be listed twice.
      if (coppie.count(it->first)) {
        it = avviate_.erase(it);
        continue;
      }
      out.push_back(it->second);
      ++it;
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const VelChat& a, const VelChat& b) {
    // Conversations without a date come first, which puts those just started on top; the others
    // follow from newest to oldest.
    if (a.Ultima.has_value() != b.Ultima.has_value()) return !a.Ultima.has_value();
    return a.Ultima && *a.Ultima > *b.Ultima;
  });
  return out;
}

// Returns the conversation oldest first, or an empty list for a key that the scan does not find,
// as for a chat started but not yet written in.
std::vector<VelMessaggioChat> VelChatPosta::MessaggiChat(const std::string& chiave, std::stop_token token) {
  auto coppie = MessaggiPerChat(token);
  auto it = coppie.find(chiave);
  if (it == coppie.end()) return {};
  auto& elenco = it->second;
  std::stable_sort(elenco.begin(), elenco.end(),
                   [](const auto& a, const auto& b) { return PiuVecchioPrima(a.first, b.first); });
  const auto miei = MieiIndirizzi();
  std::vector<VelMessaggioChat> out;
  for (const auto& [r, v] : elenco) {
    LanciaSeAnnullato(token);
    VelMessaggioChat x;
    x.Id = r.Id;
    x.Letto = Ha(r.Flag, OMailFlags::Letto);
    x.MessageId = r.MessageId;
    if (r.Data) x.Data = r.Data->Locale();
    try {
      auto [m, sicurezza] = letture_.Apri(r.Id);
      x.Testo = Chiuso(sicurezza) ? TestoChiuso() : OMailChat::Pulisci(m.Testo);
      if (m.Da) {
        x.Da = NomeBreve(m.Da->ToString());
        x.DaIndirizzo = m.Da->Indirizzo;
        x.Mio = miei.count(Minuscolo(m.Da->Indirizzo)) > 0;
      }
      for (size_t i = 0; i < m.Allegati.size(); ++i) {
        VelAllegato a;
        a.Nome = m.Allegati[i].Nome;
        // The index is the position in the opened message's attachment list.
        a.Indice = int32_t(i);
        a.Tipo = m.Allegati[i].Tipo;
        a.Dimensione = int64_t(m.Allegati[i].Dati.size());
        x.Allegati.push_back(std::move(a));
      }
    } catch (const std::exception&) {
      // A message that cannot be opened keeps its place in the conversation, with the sender taken
      // from the archive record.
      x.Da = NomeBreve(r.Da);
    }
    out.push_back(std::move(x));
  }
  return out;
}

// Only the unread messages are passed on, and nothing is changed when the key is unknown or all
// are read already. The empty token means that this scan cannot be cancelled.
void VelChatPosta::SegnaChatLetta(const std::string& chiave) {
  auto coppie = MessaggiPerChat({});
  auto it = coppie.find(chiave);
  if (it == coppie.end()) return;
  std::vector<int32_t> ids;
  for (const auto& [r, v] : it->second)
    if (!Ha(r.Flag, OMailFlags::Letto)) ids.push_back(r.Id);
  if (!ids.empty()) operazioni_.CambiaFlag(ids, OMailFlags::Letto, true, std::nullopt);
}

// Registers a conversation in memory and returns its key; nothing is sent until ScriviInChatAsync.
// Addresses are trimmed, lowercased and kept once, and a list with none left throws
// std::invalid_argument.
std::string VelChatPosta::NuovaChat(const std::string& accountId, const std::vector<std::string>& indirizzi,
                                    const std::optional<std::string>& nomeGruppo) {
  std::vector<std::string> puliti;
  for (const auto& i : indirizzi) {
    std::string x = Minuscolo(testo::Trim(i));
    if (!x.empty() && std::find(puliti.begin(), puliti.end(), x) == puliti.end()) puliti.push_back(std::move(x));
  }
  if (puliti.empty()) throw std::invalid_argument("nessun indirizzo");
  VelChat c;
  c.AccountId = accountId;
  c.Partecipanti = puliti;
  // A group name makes a group even with a single address. If that name is empty, the chat is
  // named after its addresses.
  if (puliti.size() >= 2 || nomeGruppo) {
    c.Gruppo = OMailChat::NuovoGruppo();
    c.Chiave = "g|" + *c.Gruppo;
    c.Nome = nomeGruppo && !nomeGruppo->empty() ? *nomeGruppo : testo::Unisci(puliti, ", ");
  } else {
    c.Chiave = accountId + "|" + puliti.front();
    c.Nome = puliti.front();
  }
  std::lock_guard g(blocco_);
  avviate_[c.Chiave] = c;
  return c.Chiave;
}

// Started chats are tried first, which avoids a scan. The lock is released before Chat, which
// takes blocco_ again.
std::optional<VelChat> VelChatPosta::ChatDi(const std::string& chiave) {
  {
    std::lock_guard g(blocco_);
    if (auto it = avviate_.find(chiave); it != avviate_.end()) return it->second;
  }
  for (auto& c : Chat({}))
    if (c.Chiave == chiave) return c;
  return std::nullopt;
}

VelRisultatoInvio VelChatPosta::ScriviInChatAsync(const std::string& chiave, const std::string& testo,
                                                  std::stop_token token) {
  auto chat = ChatDi(chiave);
  if (!chat) throw std::invalid_argument("chat sconosciuta: " + chiave);
  std::optional<VelAccount> account = nucleo_.AccountConId(chat->AccountId);
  // When the account of the conversation no longer exists, the first active account sends in its
  // place.
  if (!account)
    for (const auto& a : nucleo_.Account())
      if (a.Attivo) {
        account = a;
        break;
      }
  if (!account) return {VelEsitoInvio::Errore, OTranslate::T("NessunAccount", "Nessun account configurato")};
  const auto miei = MieiIndirizzi();
  std::vector<std::string> destinatari;
  // The user's own addresses are left out, since a group's member list includes them; if nobody
  // else remains, the send ends with an error.
  for (const auto& p : chat->Partecipanti)
    if (!miei.count(Minuscolo(p))) destinatari.push_back(p);
  if (destinatari.empty())
    return {VelEsitoInvio::Errore, OTranslate::T("ChatSenzaDestinatari", "La chat non ha nessun altro partecipante.")};
  VelBozza b;
  b.AccountId = account->Id;
  b.Chat = true;
  b.A = testo::Unisci(destinatari, ", ");
  b.Testo = testo;
  b.Oggetto = OMailChat::Oggetto(chat->Nome, std::nullopt);
  if (chat->Gruppo) {
    b.ChatGruppo = chat->Gruppo;
    b.ChatNomeGruppo = chat->Nome;
  }
  // The latest messages of the conversation: In-Reply-To the last, References the last ten.
  auto coppie = MessaggiPerChat(token);
  if (auto it = coppie.find(chiave); it != coppie.end()) {
    auto elenco = it->second;
    std::stable_sort(elenco.begin(), elenco.end(),
                     [](const auto& a, const auto& b) { return PiuVecchioPrima(a.first, b.first); });
    std::vector<std::string> rif;
    for (const auto& [r, v] : elenco)
      if (!r.MessageId.empty()) rif.push_back(SenzaParentesi(r.MessageId));
    // With 13 ids the first 3 are erased and the last 10 stay, oldest first, so rif.back() below
    // is the newest message that has an id.
    if (rif.size() > 10) rif.erase(rif.begin(), rif.end() - 10);
    if (!rif.empty()) {
      b.InRispostaA = rif.back();
      b.Riferimenti = rif;
    }
  }
  // Asked once the draft has its account and recipients, because the answer is worked out from the
  // draft itself.
  b.Cifra = scrittura_.PuoCifrare(b);
  return uscita_.InviaAsync(b, token);
}

}  // namespace vel
