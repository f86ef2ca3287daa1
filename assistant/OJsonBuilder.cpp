#include "assistant/OJsonBuilder.h"

#include "core/ONumeri.h"
#include "core/OUtf8.h"

namespace vel {

std::string OJsonBuilder::EscapeJsonString(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      utf8::Codifica(utf8::Decodifica(s, i), out);  // an invalid sequence gives U+FFFD
      continue;
    }
    ++i;
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += char(c);
        }
    }
  }
  return out;
}

void OJsonBuilder::AppendQuoted(std::string& buf, std::string_view s) {
  buf += '"';
  buf += EscapeJsonString(s);
  buf += '"';
}

std::string OJsonBuilder::IntToInvariant(int v) { return numeri::Testo(v); }

void OJsonBuilder::removeComma(std::string& buf) {
  size_t l = buf.size();
  if (l == 0) return;
  if (buf[l - 1] == '\n') --l;
  if (l > 0 && buf[l - 1] == '\r') --l;
  if (l > 0 && buf[l - 1] == ',') buf.erase(l - 1, 1);
}

void OJsonBuilder::addStringObject(std::string_view nome, std::string_view valore) {
  AppendQuoted(buffer, nome);
  buffer += ':';
  AppendQuoted(buffer, valore);
  buffer += ',';
}

void OJsonBuilder::addRawObject(std::string& buf, std::string_view nome, std::string_view grezzo) {
  AppendQuoted(buf, nome);
  buf += ':';
  buf += grezzo;
  buf += ',';
}

void OJsonBuilder::addIntObject(std::string_view nome, int valore) {
  AppendQuoted(buffer, nome);
  buffer += ':';
  buffer += IntToInvariant(valore);
  buffer += ',';
}

void OJsonBuilder::addBoolObject(std::string_view nome, bool valore) {
  AppendQuoted(buffer, nome);
  buffer += ':';
  buffer += BoolToJson(valore);
  buffer += ',';
}

void OJsonBuilder::addStringItem(std::string_view valore) {
  AppendQuoted(buffer, valore);
  buffer += ',';
}

void OJsonBuilder::addStartObjectName(std::string_view nome) {
  AppendQuoted(buffer, nome);
  buffer += ":{";
}

void OJsonBuilder::addEndObject() {
  removeComma(buffer);
  buffer += "},";
}

void OJsonBuilder::addStartArray(std::string_view nome) {
  AppendQuoted(buffer, nome);
  buffer += ":[";
}

void OJsonBuilder::addEndArray() {
  removeComma(buffer);
  buffer += "],";
}

void OJsonBuilder::addEndJson() {
  removeComma(buffer);
  buffer += '}';
}

}  // namespace vel
