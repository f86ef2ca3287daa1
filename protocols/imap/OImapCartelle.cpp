/*
 * Folder work over IMAP: listing, opening, polling, creating, renaming and deleting, plus the
 * helpers of the folder and message-state records. Names pass through OImapUtf7 in both
 * directions, so callers see the decoded form and the server the encoded one. Most methods send
 * one command through ComandoAsync, which throws on any end but OK, and then pick what they need
 * from the untagged responses. StatoCartelleAsync instead sends a whole batch inside one Cornice
 * call and matches the answers itself. The optional syntax depends on the capabilities the client
 * has already read, and opening a folder records it in selezionata_.
 */
#include "core/OTesto.h"
#include "protocols/imap/OImapClient.h"
#include "protocols/imap/OImapNumeri.h"
#include "protocols/imap/OImapUtf7.h"
#include "protocols/net/ONetException.h"

namespace vel {

namespace {

std::string Lista(const std::vector<std::string>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + v[i];
  return s + "]";
}

// The shifted copies of h make the result depend on order, so the same values mixed in another
// order normally give another hash.
size_t Mescola(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

}  // namespace

// With no delimiter, or an empty one, the name is a single level. The empty case must return here:
// find would match at i every time and the loop would not advance. Empty pieces are dropped, so
// "A//B" with "/" gives "A" and "B".
std::vector<std::string> OImapCartella::Livelli() const {
  if (!Delimitatore || Delimitatore->empty()) return {Nome};
  std::vector<std::string> out;
  size_t i = 0;
  const std::string& d = *Delimitatore;
  while (i <= Nome.size()) {
    size_t j = Nome.find(d, i);
    // The last level has no delimiter after it; taking the end of the name as j lets it be cut
    // like the others, and the step below then moves i past the end and stops the loop.
    if (j == std::string::npos) j = Nome.size();
    if (j > i) out.push_back(Nome.substr(i, j - i));
    i = j + d.size();
  }
  return out;
}

// A folder that only holds others, or that no longer exists, may still be listed; either
// attribute, in any letter case, rules out opening it.
bool OImapCartella::Selezionabile() const {
  for (const auto& a : Attributi)
    if (testo::UgualeIgnoraCase(a, "\\Noselect") || testo::UgualeIgnoraCase(a, "\\NonExistent")) return false;
  return true;
}

// The order of Attributi decides, not that of the table: a folder marked "\\Sent" and then
// "\\Archive" gives "\\Sent".
std::optional<std::string> OImapCartella::UsoSpeciale() const {
  static const char* usi[] = {"\\All", "\\Archive", "\\Drafts", "\\Flagged", "\\Junk", "\\Sent", "\\Trash"};
  for (const auto& a : Attributi)
    for (const char* u : usi)
      if (a == u) return a;
  return std::nullopt;
}

size_t OImapCartella::Hash() const {
  size_t h = std::hash<std::string>()(Nome);
  // A missing delimiter mixes in a constant instead of a string hash, which keeps it apart from a
  // delimiter that is present but empty.
  h = Mescola(h, Delimitatore ? std::hash<std::string>()(*Delimitatore) : 0x51);
  for (const auto& a : Attributi) h = Mescola(h, std::hash<std::string>()(a));
  return h;
}

std::string OImapCartella::ToString() const {
  return "OImapCartella { Nome = " + Nome + ", Delimitatore = " + (Delimitatore ? *Delimitatore : "") +
         ", Attributi = " + Lista(Attributi) + " }";
}

std::string OImapStatoCartella::ToString() const {
  return "OImapStatoCartella { Nome = " + Nome + ", ModSeq = " + std::to_string(ModSeq) +
         ", Esistenti = " + std::to_string(Esistenti) + ", Validita = " + std::to_string(Validita) +
         ", UidNext = " + std::to_string(UidNext) + ", SolaLettura = " + (SolaLettura ? "True" : "False") + " }";
}

size_t OImapStatoMessaggio::Hash() const {
  size_t h = std::hash<uint32_t>()(uint32_t(Flag));
  for (const auto& e : Etichette) h = Mescola(h, std::hash<std::string>()(e));
  // This marks the border between the two lists: without it, a label "a" in Etichette alone would
  // hash like the same label in EtichetteGmail alone.
  h = Mescola(h, 0x77);
  for (const auto& e : EtichetteGmail) h = Mescola(h, std::hash<std::string>()(e));
  return h;
}

std::string OImapStatoMessaggio::ToString() const {
  return "OImapStatoMessaggio { Flag = " + std::to_string(uint32_t(Flag)) + ", Etichette = " + Lista(Etichette) +
         ", EtichetteGmail = " + Lista(EtichetteGmail) + " }";
}

// Unlike Quota this never yields a literal, so the command fits on one line and can be sent in a
// batch without waiting for a continuation. A name a"b becomes "a\"b".
std::string OImapClient::QuotaAscii(std::string_view t) {
  std::string s = "\"";
  for (char c : t) {
    if (c == '\\' || c == '"') s += '\\';
    s += c;
  }
  return s + "\"";
}

// IMAP ignores letter case for INBOX alone: "inbox" matches "INBOX", but "Work" and "work" are two
// folders.
bool OImapClient::StessaCartella(std::string_view a, std::string_view b) {
  return a == b || (testo::UgualeIgnoraCase(a, "INBOX") && testo::UgualeIgnoraCase(b, "INBOX"));
}

std::vector<OImapCartella> OImapClient::ElencaAsync(std::stop_token token) {
  OImapEsito e;
  // Both are needed: LIST-EXTENDED brings the RETURN syntax and SPECIAL-USE the option asked for
  // in it.
  bool esteso = capacita_.count("SPECIAL-USE") && capacita_.count("LIST-EXTENDED");
  if (esteso) {
    try {
      e = ComandoAsync(token, {std::string("LIST"), std::string("\"\""), std::string("\"*\""), std::string("RETURN"),
                               std::string("(SPECIAL-USE)")});
    } catch (const OImapException&) {
      // A server may announce the extended form and still refuse it; the plain LIST below then
      // gets its turn, and a failure of that one reaches the caller.
      esteso = false;
    }
  }
  if (!esteso) e = ComandoAsync(token, {std::string("LIST"), std::string("\"\""), std::string("\"*\"")});
  std::vector<OImapCartella> out;
  for (const auto& r : e.Risposte) {
    // A usable line has four elements: the word LIST, the attributes, the delimiter and the name.
    // Other untagged data may arrive during the command and is passed over.
    if (r.Stato() != "LIST" || r.Elementi.size() < 4) continue;
    OImapCartella c;
    if (r.Elementi[1].Tipo == OImapToken::kLista)
      for (const auto& a : r.Elementi[1].Elementi) c.Attributi.push_back(a.Testo);
    // NIL means a flat name; the delimiter stays unset and Livelli returns the name whole.
    if (r.Elementi[2].Tipo != OImapToken::kNil) c.Delimitatore = r.Elementi[2].Valore();
    c.Nome = OImapUtf7::Decodifica(r.Elementi[3].Valore());
    out.push_back(std::move(c));
  }
  return out;
}

// Opens the folder with SELECT, or with EXAMINE for reading only, and builds its state from the
// untagged responses. Values the server doesn't send keep their defaults.
OImapStatoCartella OImapClient::SelezionaAsync(const std::string& nome, bool solaLettura, std::stop_token token) {
  std::vector<Parte> parti = {std::string(solaLettura ? "EXAMINE" : "SELECT"), Quota(OImapUtf7::Codifica(nome))};
  if (CondStore()) parti.emplace_back(std::string("(CONDSTORE)"));
  OImapEsito e = ComandoAsync(token, parti);
  OImapStatoCartella s;
  s.Nome = nome;
  s.SolaLettura = solaLettura;
  for (const auto& r : e.Risposte) {
    // The number comes before the word: "* 23 EXISTS" has "23" in element 0 and "EXISTS" in
    // element 1. It carries no status, so it must be handled before the OK test below.
    if (r.Elementi.size() >= 2 && testo::UgualeIgnoraCase(r.Elementi[1].Testo, "EXISTS")) {
      int64_t n;
      if (imap::LeggiIntero(r.Elementi[0].Testo, INT32_MIN, INT32_MAX, n)) s.Esistenti = int32_t(n);
      continue;
    }
    if (r.Condizione() != OImapStato::Ok) continue;
    auto codice = r.Codice();
    if (!codice) continue;
    std::string_view c = *codice;
    if (testo::IniziaIgnoraCase(c, "UIDVALIDITY ")) {
      // Each offset is the length of the matched prefix with its space: 12 here, 8 for "UIDNEXT ",
      // 14 for "HIGHESTMODSEQ ". "UIDNEXT 4392" thus leaves "4392".
      s.Validita = imap::Uint32OErrore(c.substr(12));
    } else if (testo::IniziaIgnoraCase(c, "UIDNEXT ")) {
      s.UidNext = imap::Uint32OErrore(c.substr(8));
    } else if (testo::IniziaIgnoraCase(c, "HIGHESTMODSEQ ")) {
      uint64_t v = 0;
      s.ModSeq = imap::LeggiCifre(c.substr(14), UINT64_MAX, v) ? v : 0;
    }
  }
  // Reached only after an OK, since ComandoAsync throws otherwise.
  selezionata_ = s;
  return s;
}

OImapStatoCartella OImapClient::LeggiStatus(const std::string& nome, const std::vector<OImapToken>& elementi) {
  OImapStatoCartella s;
  s.Nome = nome;
  s.SolaLettura = true;
  // The list alternates names and values: (MESSAGES 12 UIDNEXT 40) is read as two pairs. A last
  // name without a value is ignored, and a value that doesn't parse leaves its field at the
  // default.
  for (size_t i = 0; i + 1 < elementi.size(); i += 2) {
    std::string k = testo::Maiuscolo(elementi[i].Testo);
    const std::string& v = elementi[i + 1].Testo;
    uint64_t n;
    if (k == "MESSAGES") {
      if (imap::LeggiCifre(v, INT32_MAX, n)) s.Esistenti = int32_t(n);
    } else if (k == "UIDNEXT") {
      if (imap::LeggiCifre(v, UINT32_MAX, n)) s.UidNext = uint32_t(n);
    } else if (k == "UIDVALIDITY") {
      if (imap::LeggiCifre(v, UINT32_MAX, n)) s.Validita = uint32_t(n);
    } else if (k == "HIGHESTMODSEQ") {
      if (imap::LeggiCifre(v, UINT64_MAX, n)) s.ModSeq = n;
    }
  }
  return s;
}

// Asks for all the folders in one round trip and returns those whose command ended in OK; a
// refused folder is simply absent from the map. The tagged answers are expected in sending order,
// with i as the command now being answered.
std::map<std::string, OImapStatoCartella> OImapClient::StatoCartelleAsync(const std::vector<std::string>& nomi,
                                                                          std::stop_token token) {
  std::map<std::string, OImapStatoCartella> out;
  if (nomi.empty()) return out;
  if (!Connesso()) throw std::logic_error("non connesso");
  const std::string voci =
      CondStore() ? "(MESSAGES UIDNEXT UIDVALIDITY HIGHESTMODSEQ)" : "(MESSAGES UIDNEXT UIDVALIDITY)";
  Cornice(token, [&](net::OLimite& limite) {
    std::vector<std::string> tag;
    std::string buffer;
    for (const auto& n : nomi) {
      tag.push_back(NuovoTag());
      std::string riga = tag.back() + " STATUS " + QuotaAscii(OImapUtf7::Codifica(n)) + " " + voci;
      if (Registro) Registro(net::traccia::Inviata(riga));
      buffer += riga + "\r\n";
    }
    connessione_->Scrivi(buffer.data(), buffer.size(), limite);
    size_t i = 0;
    std::optional<OImapStatoCartella> pendente;
    while (i < nomi.size()) {
      OImapRisposta r = LeggiRispostaAsync(limite);
      if (r.Tag == tag[i]) {
        // The data counts only once its own command has ended in OK; the reset keeps it from being
        // credited to the next folder.
        if (r.Condizione() == OImapStato::Ok && pendente) out[nomi[i]] = *pendente;
        pendente.reset();
        ++i;
      } else if (r.Tag == "*" && r.Condizione() == OImapStato::Bye) {
        Chiudi();
        throw OImapException(OGenereErrore::Chiusa, "il server ha chiuso la connessione", r.Riga);
      } else if (r.Tag == "*" && r.Stato() == "STATUS" && r.Elementi.size() >= 3 &&
                 r.Elementi[2].Tipo == OImapToken::kLista &&
                 StessaCartella(OImapUtf7::Decodifica(r.Elementi[1].Valore()), nomi[i])) {
        pendente = LeggiStatus(nomi[i], r.Elementi[2].Elementi);
      }
    }
  });
  return out;
}

OImapClient::OImapEsito OImapClient::CreaCartellaAsync(const std::string& nome, std::stop_token token) {
  // The name is encoded before it is quoted, so that the escapes added by Quota are not themselves
  // encoded.
  return ComandoAsync(token, {std::string("CREATE"), Quota(OImapUtf7::Codifica(nome))});
}

OImapClient::OImapEsito OImapClient::RinominaCartellaAsync(const std::string& vecchio, const std::string& nuovo,
                                                           std::stop_token token) {
  return ComandoAsync(token,
                      {std::string("RENAME"), Quota(OImapUtf7::Codifica(vecchio)), Quota(OImapUtf7::Codifica(nuovo))});
}

OImapClient::OImapEsito OImapClient::EliminaCartellaAsync(const std::string& nome, std::stop_token token) {
  return ComandoAsync(token, {std::string("DELETE"), Quota(OImapUtf7::Codifica(nome))});
}

}  // namespace vel
