// Label display names and the mapping to Gmail labels: the keyword stays local, the name travels.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <unordered_set>

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUtf8.h"
#include "core/records/VelRegola.h"

namespace vel {

namespace {

// Shared folding for keys and names. Both sides of a comparison must pass through it, otherwise a
// match depends on letter case.
std::string Piega(std::string_view s) { return utf8::MinuscoloInvariante(s); }

// The folded copies decide, even when the byte sizes differ, so unequal length alone does not mean
// unequal text.
bool Uguali(std::string_view a, std::string_view b) {
  return a.size() == b.size() ? Piega(a) == Piega(b) : Piega(a) == Piega(b);
}

const std::unordered_set<std::string>& Riservati() {
  // Built once, on the first call, and then shared; initialisation of a function's static variable
  // is thread-safe in C++.
  static const std::unordered_set<std::string> r = [] {
    const char* nomi[] = {"Inbox",
                          "Starred",
                          "Important",
                          "Sent",
                          "Sent Mail",
                          "Drafts",
                          "Spam",
                          "Trash",
                          "Bin",
                          "All Mail",
                          "Chats",
                          "Chat",
                          "Scheduled",
                          "Snoozed",
                          "Outbox",
                          "Posta in arrivo",
                          "Speciali",
                          "Importante",
                          "Inviati",
                          "Posta inviata",
                          "Bozze",
                          "Cestino",
                          "Tutti i messaggi",
                          "Programmati",
                          "Posticipati",
                          "Posta in uscita",
                          "Recibidos",
                          "Destacados",
                          "Importantes",
                          "Enviados",
                          "Borradores",
                          "Papelera",
                          "Todos",
                          "Pospuestos",
                          "Programados",
                          "Posteingang",
                          "Markiert",
                          "Wichtig",
                          "Gesendet",
                          "Entwürfe",
                          "Papierkorb",
                          "Alle Nachrichten",
                          "Zurückgestellt",
                          "Geplant",
                          "Boîte de réception",
                          "Messages suivis",
                          "Messages envoyés",
                          "Brouillons",
                          "Corbeille",
                          "Tous les messages",
                          "En attente",
                          "Programmés",
                          "Входящие",
                          "Помеченные",
                          "Важное",
                          "Важно",
                          "Отправленные",
                          "Черновики",
                          "Корзина",
                          "Вся почта",
                          "Спам",
                          "受信トレイ",
                          "スター付き",
                          "重要",
                          "送信済み",
                          "下書き",
                          "ゴミ箱",
                          "すべてのメール",
                          "迷惑メール",
                          "收件箱",
                          "已加星标",
                          "已发送邮件",
                          "草稿",
                          "已删除邮件",
                          "所有邮件",
                          "垃圾邮件",
                          "البريد الوارد",
                          "مميَّزة بنجمة",
                          "مهم",
                          "المرسلة",
                          "المسودات",
                          "المهملات",
                          "كل البريد",
                          "الرسائل غير المرغوب فيها"};
    std::unordered_set<std::string> s;
    // Entries are stored folded because NomeRiservatoGmail looks up a folded name. Names that fold
    // to the same text simply collapse into one entry of the set.
    for (const char* n : nomi) s.insert(Piega(n));
    return s;
  }();
  return r;
}

}  // namespace

std::vector<VelEtichetta> VelEtichette::Predefinite() {
  // The name stays null so that Nome can ask NomePredefinito for the translated text at display
  // time instead of freezing one language in the data. A key added here needs a branch there, or
  // the bare key is shown.
  return {VelEtichetta{"$label1", std::nullopt, "#E5484D"}, VelEtichetta{"urgente", std::nullopt, "#C2255C"},
          VelEtichetta{"$label2", std::nullopt, "#F08C00"}, VelEtichetta{"$label3", std::nullopt, "#2F9E44"},
          VelEtichetta{"$label4", std::nullopt, "#4C6EF5"}, VelEtichetta{"$label5", std::nullopt, "#9C36B5"}};
}

// Matches the folded key, so "$LABEL2" finds the same name as "$label2". Null means that the key
// is not a built-in one, and callers then fall back to something else.
std::optional<std::string> VelEtichette::NomePredefinito(std::string_view chiave) {
  const std::string k = Piega(chiave);
  if (k == "$label1") return OTranslate::T("EtichettaImportante", "Importante");
  if (k == "urgente") return OTranslate::T("EtichettaUrgente", "Urgente");
  if (k == "$label2") return OTranslate::T("EtichettaLavoro", "Lavoro");
  if (k == "$label3") return OTranslate::T("EtichettaPersonale", "Personale");
  if (k == "$label4") return OTranslate::T("EtichettaDaFare", "Da fare");
  if (k == "$label5") return OTranslate::T("EtichettaPiuTardi", "Più tardi");
  return std::nullopt;
}

// Order of choice: the user's own name, then the translated built-in name, then the key. An empty
// own name counts as none, so {"$label2", ""} shows the translation of "Lavoro".
std::string VelEtichette::Nome(const VelEtichetta& e) {
  if (e.Nome && !e.Nome->empty()) return *e.Nome;
  const std::string chiave = e.Chiave.value_or("");
  if (auto p = NomePredefinito(chiave)) return *p;
  return chiave;
}

// The result points into definizioni and is valid only while that vector is neither changed nor
// destroyed. With duplicate keys the first one wins, and a null key compares as empty text.
const VelEtichetta* VelEtichette::Trova(const std::vector<VelEtichetta>& definizioni, std::string_view chiave) {
  for (const auto& d : definizioni)
    if (Uguali(d.Chiave.value_or(""), chiave)) return &d;
  return nullptr;
}

// Compares the whole name and does not trim it, so the caller trims first, as AGmail does.
bool VelEtichette::NomeRiservatoGmail(std::string_view nome) { return Riservati().count(Piega(nome)) > 0; }

// The way back from AGmail: removes the prefix, if there is one, and looks for a definition that
// carries the remaining name.
std::string VelEtichette::DaGmail(std::string_view etichetta, const std::vector<VelEtichetta>& definizioni) {
  std::string_view nome = etichetta;
  if (etichetta.size() >= kPrefissoGmail.size() && testo::IniziaIgnoraCase(etichetta, kPrefissoGmail))
    nome = etichetta.substr(kPrefissoGmail.size());
  const std::string piegato = Piega(nome);
  // Each definition is tried by its own name, its built-in name and its key before the next one,
  // so the first definition that matches in any way wins. A renamed "$label2" is therefore still
  // found under its translated built-in name.
  for (const auto& d : definizioni) {
    const std::string chiave = d.Chiave.value_or("");
    auto predefinito = NomePredefinito(chiave);
    if ((d.Nome && Piega(*d.Nome) == piegato) || (predefinito && Piega(*predefinito) == piegato) ||
        Piega(chiave) == piegato)
      return chiave;
  }
  // Without a match the label comes back as received, prefix included.
  return std::string(etichetta);
}

// A key without a definition is used as the name itself. A name Gmail reserves, such as "Spam",
// gets the prefix so that it does not collide with a system label; DaGmail strips it again.
std::string VelEtichette::AGmail(std::string_view chiave, const std::vector<VelEtichetta>& definizioni) {
  const VelEtichetta* d = Trova(definizioni, chiave);
  const std::string nome = d ? Nome(*d) : std::string(chiave);
  const std::string_view pulito = testo::Trim(nome);
  if (NomeRiservatoGmail(pulito)) return std::string(kPrefissoGmail) + std::string(pulito);
  return nome;
}

// Derives a key from a display name: "Più tardi" becomes "piu_tardi". The key is only returned,
// not registered, so the caller must add it to the definitions before asking for another.
std::string VelEtichette::NuovaChiave(std::string_view nome, const std::vector<VelEtichetta>& definizioni) {
  std::u16string decomposto;
  {
    UErrorCode err = U_ZERO_ERROR;
    // NFD splits an accented letter into its base letter and a combining mark, "ù" into "u" and
    // U+0300, which lets the loop below drop the mark and keep the letter.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
    const std::u16string sorgente = utf8::AUtf16(testo::Trim(nome));
    icu::UnicodeString d;
    // The false argument makes the ICU string a read-only alias of the buffer, not a copy, so
    // sorgente has to outlive this call.
    if (U_SUCCESS(err)) nfd->normalize(icu::UnicodeString(false, sorgente.data(), int32_t(sorgente.size())), d, err);
    // If ICU reports an error the undecomposed text is used; accented letters then turn into
    // underscores instead of losing their accent.
    if (U_SUCCESS(err)) decomposto.assign(d.getBuffer(), size_t(d.length()));
    else decomposto = sorgente;
  }
  std::string chiave;
  for (char32_t cp : utf8::ACodePoint(utf8::DaUtf16(decomposto))) {
    if (u_charType(UChar32(cp)) == U_NON_SPACING_MARK) continue;
    const UChar32 l = u_tolower(UChar32(cp));
    // Keeps ASCII letters, digits, "-" and ".". The "$" is not kept, so a derived key cannot equal
    // a built-in "$label" key: "$label1" ends up as "label1".
    const bool tenuto = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '-' || l == '.';
    chiave += tenuto ? char(l) : '_';
  }
  // Trims underscores at both ends: in "__ab_c_" the first kept index is 2 and the last 5, so 4
  // characters remain, "ab_c".
  const size_t inizio = chiave.find_first_not_of('_');
  chiave =
      inizio == std::string::npos ? std::string() : chiave.substr(inizio, chiave.find_last_not_of('_') - inizio + 1);
  // A name with no usable character, for instance one written wholly in Chinese, leaves nothing,
  // so a fixed word stands in.
  if (chiave.empty()) chiave = "etichetta";
  if (!Trova(definizioni, chiave)) return chiave;
  // Counting starts at 2, so a taken "lavoro" gives "lavoro_2", then "lavoro_3". Trova ignores
  // case, so "Lavoro" also counts as taken.
  for (int n = 2;; ++n) {
    std::string prova = chiave + "_" + std::to_string(n);
    if (!Trova(definizioni, prova)) return prova;
  }
}

}  // namespace vel
