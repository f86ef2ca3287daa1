/*
 * Reads the chat group fields from parsed headers, creates group identifiers and reduces a mail
 * body to the words its sender typed. The group name is decoded from encoded words, while the
 * identifier is only trimmed.
 */
#include "mailstore/mime/OMailChat.h"

#include "core/OBase64.h"
#include "core/OHex.h"
#include "core/OTesto.h"

namespace vel {

const std::vector<std::string>& OMailChat::Prefissi() {
  static const std::vector<std::string> p{"Chat-"};
  return p;
}

std::optional<std::string> OMailChat::Gruppo(const OMimeHeaders& h) {
  auto v = h.Valore("Chat-Group-ID");
  if (!v || v->empty()) return std::nullopt;
  return std::string(testo::Trim(*v));
}

std::optional<std::string> OMailChat::NomeGruppo(const OMimeHeaders& h) {
  auto v = h.Valore("Chat-Group-Name");
  if (!v || v->empty()) return std::nullopt;
  return std::string(testo::Trim(OMimeHeaders::DecodificaParole(*v)));
}

std::string OMailChat::NuovoGruppo() {
  char b[12];
  ByteCasuali(b, sizeof b);
  return base64::CodificaUrl(std::string_view(b, sizeof b));
}

// Cuts the text at the signature line, then skips quoted and blank lines at the top: ">
// hi\n\nok\n-- \nMe" gives "ok". Quotes after the first typed line stay.
std::string OMailChat::Pulisci(std::optional<std::string_view> t) {
  if (!t || t->empty()) return {};
  std::string s = testo::Sostituisci(*t, "\r\n", "\n");
  if (s.starts_with("-- \n")) s.clear();
  else if (size_t p = s.find("\n-- \n"); p != std::string::npos) s.resize(p);
  auto righe = testo::Dividi(s, '\n');
  size_t primo = 0;
  while (primo < righe.size() && (righe[primo].starts_with(">") || testo::Trim(righe[primo]).empty())) ++primo;
  // When every line is quoted or blank, nothing is skipped, so a message of quotes alone does not
  // come out empty.
  if (primo == righe.size()) primo = 0;
  std::string r;
  for (size_t i = primo; i < righe.size(); ++i) {
    if (i > primo) r += '\n';
    r += righe[i];
  }
  return std::string(testo::Trim(r));
}

std::string OMailChat::Oggetto(std::string_view nome, std::optional<std::string_view> oggetto) {
  if (oggetto && !oggetto->empty()) return std::string(*oggetto);
  return "Message from " + std::string(nome);
}

}  // namespace vel
