/*
 * Carries out the commands on messages of the open folder: search, fetch, flag and label changes,
 * move, delete and append. Each method builds the command parts, hands them to the shared command
 * engine and turns the untagged answers or the response code into records. Uid lists are written
 * as compact sets and read back from such sets, and folder and label names pass through modified
 * UTF-7. The capabilities stored on the client decide between server extensions and the longer
 * fallback sequences.
 */
#include <algorithm>
#include <unordered_set>

#include "core/OTesto.h"
#include "protocols/imap/OImapClient.h"
#include "protocols/imap/OImapNumeri.h"
#include "protocols/imap/OImapUtf7.h"

namespace vel {

namespace {

// One flag in its two spellings. `letto` must be lower case, because Flag() lowers the server's
// word before comparing; a null `scritto` marks a flag that is read but never written by
// FlagImap().
struct VoceFlag {
  OMailFlags bit;
  const char* letto;
  const char* scritto;
};
const VoceFlag kFlag[] = {
    {OMailFlags::Letto, "\\seen", "\\Seen"},
    {OMailFlags::Risposto, "\\answered", "\\Answered"},
    {OMailFlags::Contrassegnato, "\\flagged", "\\Flagged"},
    {OMailFlags::Eliminato, "\\deleted", nullptr},
    {OMailFlags::Bozza, "\\draft", "\\Draft"},
    {OMailFlags::Inoltrato, "$forwarded", "$Forwarded"},
};

std::string Unisci(const std::vector<std::string>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + v[i];
  return s;
}

}  // namespace

// Works on a sorted copy without duplicates and joins neighbouring uids into ranges: {7, 3, 4, 5,
// 3} becomes "3:5,7". An empty list gives an empty string, which is no valid set, so callers
// return early or skip the command.
std::string OImapClient::InsiemeUid(const std::vector<uint32_t>& uid) {
  std::vector<uint32_t> v = uid;
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  std::string s;
  for (size_t i = 0; i < v.size();) {
    size_t j = i;
    while (j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
    if (!s.empty()) s += ',';
    s += std::to_string(v[i]);
    if (j > i) s += ":" + std::to_string(v[j]);
    i = j + 1;
  }
  return s;
}

// Keeps the order in which the pieces are written, since CopyUid pairs two sets by position.
// Unreadable pieces are skipped, a reversed range is turned round, and an unreadable upper end
// leaves the single first number: "5:3,x,9" gives 3, 4, 5, 9. The output stops at `massimo`
// entries, so a short text such as "1:4294967295" cannot fill the memory.
std::vector<uint32_t> OImapClient::EspandiInsieme(std::string_view insieme) {
  constexpr size_t massimo = 100000;
  std::vector<uint32_t> out;
  for (auto pezzo : testo::Dividi(insieme, ',')) {
    if (pezzo.empty()) continue;
    if (out.size() >= massimo) break;
    auto estremi = testo::Dividi(pezzo, ':');
    uint64_t a, b;
    if (!imap::LeggiCifre(estremi[0], UINT32_MAX, a)) continue;
    if (estremi.size() < 2 || !imap::LeggiCifre(estremi[1], UINT32_MAX, b)) b = a;
    if (b < a) std::swap(a, b);
    // The 64-bit counter can step past 4294967295 and end the loop; a 32-bit one would wrap to 0.
    for (uint64_t n = a; n <= b && out.size() < massimo; ++n) out.push_back(uint32_t(n));
  }
  return out;
}

// Maps each source uid to its uid in the target folder. The code may come in an untagged OK or in
// the final answer, so both are gathered. "COPYUID 99 3:4 10:11" gives 3 to 10 and 4 to 11; if one
// set is longer, its tail is dropped. The map is empty when the server reports nothing.
std::map<uint32_t, uint32_t> OImapClient::CopyUid(const OImapEsito& esito) {
  std::vector<std::string> codici;
  for (const auto& r : esito.Risposte)
    if (r.Condizione() == OImapStato::Ok)
      if (auto c = r.Codice()) codici.push_back(*c);
  if (esito.Codice) codici.push_back(*esito.Codice);
  std::map<uint32_t, uint32_t> out;
  for (const auto& c : codici) {
    if (c.size() <= 7 || !testo::IniziaIgnoraCase(c, "COPYUID ")) continue;
    std::vector<std::string_view> p;
    for (auto x : testo::Dividi(c, ' '))
      if (!x.empty()) p.push_back(x);
    if (p.size() < 4) continue;
    auto da = EspandiInsieme(p[2]), a = EspandiInsieme(p[3]);
    for (size_t i = 0; i < std::min(da.size(), a.size()); ++i) out[da[i]] = a[i];
  }
  return out;
}

OMailFlags OImapClient::Flag(const std::vector<std::string>& flag) {
  OMailFlags f = OMailFlags::Nessuno;
  for (const auto& t : flag) {
    std::string m = testo::Minuscolo(t);
    for (const auto& v : kFlag)
      if (m == v.letto) f |= v.bit;
  }
  return f;
}

// Eliminato has no written form and is left out, so ImpostaFlagAsync cannot mark messages for
// deletion; CancellaDefinitivoAsync sends that flag itself.
std::vector<std::string> OImapClient::FlagImap(OMailFlags flag) {
  std::vector<std::string> out;
  for (const auto& v : kFlag)
    if (v.scritto && Ha(flag, v.bit)) out.emplace_back(v.scritto);
  return out;
}

// Keeps the user's keywords: flags with a backslash and the words in ParoleDiSistema() are
// dropped. Duplicates are compared without regard to case, and the first spelling wins.
std::vector<std::string> OImapClient::Etichette(const std::vector<std::string>& flag) {
  std::vector<std::string> out;
  OCapacita visti;
  for (const auto& t : flag) {
    if (t.empty() || t.front() == '\\' || ParoleDiSistema().count(t) || visti.count(t)) continue;
    visti.insert(t);
    out.push_back(t);
  }
  return out;
}

std::vector<std::string> OImapClient::EtichetteGmail(const std::vector<OImapToken>& token) {
  std::vector<std::string> out;
  OCapacita visti;
  for (const auto& t : token) {
    if (t.Tipo == OImapToken::kNil) continue;
    std::string v = t.Valore();
    // System labels are recognised by their backslash before decoding; duplicates are looked for
    // only afterwards, on the decoded names.
    if (v.empty() || v.front() == '\\') continue;
    v = OImapUtf7::Decodifica(v);
    if (visti.count(v)) continue;
    visti.insert(v);
    out.push_back(std::move(v));
  }
  return out;
}

// A keyword travels unquoted inside the parentheses of a STORE, so blanks, control and non-ASCII
// characters, and those with a meaning in the IMAP syntax, are refused.
bool OImapClient::ParolaChiaveValida(std::string_view parola) {
  if (parola.empty()) return false;
  for (char c : parola) {
    unsigned char u = c;
    if (u < 33 || u > 126) return false;
    if (std::string_view("()*%\"\\]{").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::vector<std::string> OImapClient::Testi(const std::vector<OImapToken>& token) {
  std::vector<std::string> out;
  out.reserve(token.size());
  for (const auto& t : token) out.push_back(t.Testo);
  return out;
}

// `criteri` goes out as given, so it must already be valid IMAP search syntax. Results of several
// SEARCH answers are joined in the server's order, not sorted.
std::vector<uint32_t> OImapClient::CercaUidAsync(const std::string& criteri, std::stop_token token) {
  OImapEsito e = ComandoAsync(token, {std::string("UID"), std::string("SEARCH"), criteri});
  std::vector<uint32_t> out;
  for (const auto& r : e.Risposte) {
    if (r.Stato() != "SEARCH") continue;
    // Element 0 is the word SEARCH itself; the numbers follow it.
    for (size_t i = 1; i < r.Elementi.size(); ++i) {
      uint64_t n;
      if (imap::LeggiCifre(r.Elementi[i].Testo, UINT32_MAX, n)) out.push_back(uint32_t(n));
    }
  }
  return out;
}

// Expects the message number, the word FETCH and a list of alternating names and values. Names may
// come in any order, and items that are absent leave their field in `m` untouched. An unreadable
// UID or size throws std::invalid_argument instead of returning false.
bool OImapClient::MessaggioFetch(OImapRisposta& r, OImapMessaggio& m) {
  if (r.Elementi.size() < 3 || !testo::UgualeIgnoraCase(r.Elementi[1].Testo, "FETCH") ||
      r.Elementi[2].Tipo != OImapToken::kLista)
    return false;
  auto& el = r.Elementi[2].Elementi;
  for (size_t i = 0; i + 1 < el.size(); i += 2) {
    std::string k = testo::Maiuscolo(el[i].Testo);
    auto& v = el[i + 1];
    if (k == "UID") {
      m.Uid = imap::Uint32OErrore(v.Testo);
    } else if (k == "FLAGS") {
      auto t = OImapClient::Testi(v.Elementi);
      m.Flag = OImapClient::Flag(t);
      m.Etichette = OImapClient::Etichette(t);
    } else if (k == "X-GM-LABELS") {
      m.EtichetteGmail = OImapClient::EtichetteGmail(v.Elementi);
    } else if (k == "RFC822.SIZE") {
      m.Dimensione = imap::Int64OErrore(v.Testo);
    } else if (k.size() > 4 && k.compare(0, 5, "BODY[") == 0) {
      // A body that does not arrive as a literal is taken through Byte() instead.
      if (v.Tipo == OImapToken::kLiteral)
        m.Dati = std::move(v.Dati);  // the outcome is ours: the body is moved, not copied
      else m.Dati = v.Byte();
    }
  }
  return true;
}

std::vector<OImapMessaggio> OImapClient::ScaricaAsync(const std::vector<uint32_t>& uid, bool interi,
                                                      std::stop_token token) {
  if (uid.empty()) return {};
  std::vector<OImapMessaggio> out;
  // With a single set, the callback has one list to deliver, so it can move the messages straight
  // into `out`.
  ScaricaInFilaAsync(
      {uid}, interi, 1, [&](size_t, std::vector<OImapMessaggio>& m) { out = std::move(m); }, token);
  return out;
}

// Reads flags and labels without the bodies. With modSeq 0 the whole set is asked for; any other
// value limits the answer to messages changed since then and needs a server that supports
// CONDSTORE. Uids missing from the result are therefore not necessarily gone.
std::map<uint32_t, OImapStatoMessaggio> OImapClient::StatoMessaggiAsync(const std::string& insieme, uint64_t modSeq,
                                                                        std::stop_token token) {
  std::vector<Parte> parti = {std::string("UID"), std::string("FETCH"), insieme,
                              std::string(Gmail() ? "(UID FLAGS X-GM-LABELS)" : "(UID FLAGS)")};
  if (modSeq != 0) parti.emplace_back("(CHANGEDSINCE " + std::to_string(modSeq) + ")");
  OImapEsito e = ComandoAsync(token, parti);
  std::map<uint32_t, OImapStatoMessaggio> out;
  for (const auto& r : e.Risposte) {
    if (r.Elementi.size() < 3 || !testo::UgualeIgnoraCase(r.Elementi[1].Testo, "FETCH") ||
        r.Elementi[2].Tipo != OImapToken::kLista)
      continue;
    uint32_t u = 0;
    bool visti = false;
    OImapStatoMessaggio s;
    const auto& el = r.Elementi[2].Elementi;
    for (size_t i = 0; i + 1 < el.size(); i += 2) {
      std::string k = testo::Maiuscolo(el[i].Testo);
      const auto& v = el[i + 1];
      if (k == "UID") {
        uint64_t n;
        // An unreadable uid becomes 0, which drops just this answer below, whereas MessaggioFetch
        // throws.
        u = imap::LeggiCifre(v.Testo, UINT32_MAX, n) ? uint32_t(n) : 0;
      } else if (k == "FLAGS") {
        auto t = Testi(v.Elementi);
        s.Flag = Flag(t);
        s.Etichette = Etichette(t);
        visti = true;
      } else if (k == "X-GM-LABELS") {
        s.EtichetteGmail = EtichetteGmail(v.Elementi);
      }
    }
    // A server may send FETCH answers nobody asked for, without a uid or flags; storing those
    // would record empty flags as if they were real. When a uid comes twice, the later answer
    // wins.
    if (u != 0 && visti) out[u] = std::move(s);
  }
  return out;
}

void OImapClient::ImpostaFlagAsync(const std::vector<uint32_t>& uid, OMailFlags flag, bool aggiungi,
                                   std::stop_token token) {
  auto nomi = FlagImap(flag);
  // Without a flag that can be written there is nothing to send, for example when only Eliminato
  // is given.
  if (uid.empty() || nomi.empty()) return;
  // The SILENT form asks the server not to send the new flags back, so a caller must update its
  // own copy. Flags not named stay as they are.
  ComandoAsync(token, {std::string("UID"), std::string("STORE"), InsiemeUid(uid),
                       std::string(aggiungi ? "+FLAGS.SILENT" : "-FLAGS.SILENT"), "(" + Unisci(nomi) + ")"});
}

void OImapClient::ImpostaEtichettaAsync(const std::vector<uint32_t>& uid, const std::string& parola, bool aggiungi,
                                        std::stop_token token) {
  if (uid.empty()) return;
  // Checked before anything is sent, because the word goes into the command as it is.
  if (!ParolaChiaveValida(parola)) throw std::invalid_argument("parola chiave IMAP non valida: " + parola);
  ComandoAsync(token, {std::string("UID"), std::string("STORE"), InsiemeUid(uid),
                       std::string(aggiungi ? "+FLAGS.SILENT" : "-FLAGS.SILENT"), "(" + parola + ")"});
}

void OImapClient::ImpostaEtichettaGmailAsync(const std::vector<uint32_t>& uid, const std::string& etichetta,
                                             bool aggiungi, std::stop_token token) {
  if (uid.empty() || etichetta.empty()) return;
  if (!Gmail()) throw OImapException(OGenereErrore::Permanente, "il server non e' Gmail (manca X-GM-EXT-1)");
  std::vector<Parte> parti = {std::string("UID"), std::string("STORE"), InsiemeUid(uid),
                              std::string(aggiungi ? "+X-GM-LABELS" : "-X-GM-LABELS")};
  // Modified UTF-7 is printable ASCII, so the label always travels as a quoted string.
  parti.emplace_back("(" + std::get<std::string>(Quota(OImapUtf7::Codifica(etichetta))) + ")");
  ComandoAsync(token, parti);
}

// Returns the new uids by old uid, or an empty map when the server does not tell them.
std::map<uint32_t, uint32_t> OImapClient::SpostaAsync(const std::vector<uint32_t>& uid, const std::string& destinazione,
                                                      std::stop_token token) {
  if (uid.empty()) return {};
  std::string insieme = InsiemeUid(uid);
  Parte dest = Quota(OImapUtf7::Codifica(destinazione));
  if (capacita_.count("MOVE"))
    return CopyUid(ComandoAsync(token, {std::string("UID"), std::string("MOVE"), insieme, dest}));
  // Without MOVE the messages are copied first and deleted only after the COPY has returned. An
  // error in between leaves them in both folders rather than in neither.
  OImapEsito copia = ComandoAsync(token, {std::string("UID"), std::string("COPY"), insieme, dest});
  CancellaDefinitivoAsync(uid, token);
  return CopyUid(copia);
}

void OImapClient::CancellaDefinitivoAsync(const std::vector<uint32_t>& uid, std::stop_token token) {
  if (uid.empty()) return;
  std::string insieme = InsiemeUid(uid);
  // UID EXPUNGE removes only messages in the given set, so marks set by other clients need no care
  // here.
  if (capacita_.count("UIDPLUS")) {
    ComandoAsync(token, {std::string("UID"), std::string("STORE"), insieme, std::string("+FLAGS.SILENT"),
                         std::string("(\\Deleted)")});
    ComandoAsync(token, {std::string("UID"), std::string("EXPUNGE"), insieme});
    return;
  }
  // A bare EXPUNGE removes every message marked \Deleted, also those another client marked and
  // meant to keep for now: take their mark off for the EXPUNGE and put it back afterwards.
  std::unordered_set<uint32_t> nostri(uid.begin(), uid.end());
  std::vector<uint32_t> altri;
  // If 5 and 8 carry the mark and `uid` is {8}, then `altri` is {5}: 5 loses its mark, 8 is
  // expunged, and 5 is marked again.
  for (uint32_t u : CercaUidAsync("DELETED", token))
    if (!nostri.count(u)) altri.push_back(u);
  std::string insiemeAltri = InsiemeUid(altri);
  if (!altri.empty())
    ComandoAsync(token, {std::string("UID"), std::string("STORE"), insiemeAltri, std::string("-FLAGS.SILENT"),
                         std::string("(\\Deleted)")});
  // The error is held back rather than thrown at once, so that the other messages get their mark
  // again even when the STORE or the EXPUNGE fails.
  std::exception_ptr errore;
  try {
    ComandoAsync(token, {std::string("UID"), std::string("STORE"), insieme, std::string("+FLAGS.SILENT"),
                         std::string("(\\Deleted)")});
    ComandoAsync(token, {std::string("EXPUNGE")});
  } catch (...) {
    errore = std::current_exception();
  }
  // On a closed connection the marks cannot be restored, and trying would only add a second error.
  if (!altri.empty() && Connesso()) {
    try {
      ComandoAsync(token, {std::string("UID"), std::string("STORE"), insiemeAltri, std::string("+FLAGS.SILENT"),
                           std::string("(\\Deleted)")});
    } catch (...) {
      // The first error is the one worth reporting; a failure to restore is raised only when
      // nothing failed before it.
      if (!errore) throw;
    }
  }
  if (errore) std::rethrow_exception(errore);
}

// Returns the uid given to the new message, or 0 when the server does not report one; 0 does not
// mean that the append failed. Without writable flags the list is sent as "()".
uint32_t OImapClient::AggiungiMessaggioAsync(const std::string& cartella, const std::vector<uint8_t>& messaggio,
                                             OMailFlags flag, std::stop_token token) {
  OImapEsito e = ComandoAsync(token, {std::string("APPEND"), Quota(OImapUtf7::Codifica(cartella)),
                                      "(" + Unisci(FlagImap(flag)) + ")", messaggio});
  if (!e.Codice || e.Codice->size() < 10 || !testo::IniziaIgnoraCase(*e.Codice, "APPENDUID ")) return 0;
  std::vector<std::string_view> p;
  for (auto x : testo::Dividi(*e.Codice, ' '))
    if (!x.empty()) p.push_back(x);
  uint64_t n;
  // "APPENDUID 99 12" splits into three words, and the third, 12, is the uid.
  if (p.size() >= 3 && imap::LeggiCifre(p[2], UINT32_MAX, n)) return uint32_t(n);
  return 0;
}

}  // namespace vel
