#include "mailstore/formati/OVCard.h"

#include <algorithm>

#include "core/OTesto.h"

namespace vel {

namespace {

// Unfolded logical lines.
std::vector<std::string> Righe(std::string_view t) {
  std::vector<std::string> out;
  std::string cur;
  for (std::string_view r : testo::Dividi(t, '\n')) {
    if (!r.empty() && r.back() == '\r') r.remove_suffix(1);
    if (!r.empty() && (r[0] == ' ' || r[0] == '\t')) {
      cur.append(r.substr(1));
      continue;
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    cur.assign(r);
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string Sfuggi(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char n = v[++i];
      out += (n == 'n' || n == 'N') ? '\n' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

std::vector<std::string> Campi(std::string_view v) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= v.size(); ++i) {
    if (i < v.size() && v[i] == '\\') {
      ++i;
      continue;
    }
    if (i == v.size() || v[i] == ';') {
      out.emplace_back(testo::Trim(Sfuggi(v.substr(start, std::min(i, v.size()) - start))));
      start = i + 1;
    }
  }
  return out;
}

size_t IndiceDuePunti(std::string_view r) {
  bool virgolette = false;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i] == '"') virgolette = !virgolette;
    else if (r[i] == ':' && !virgolette) return i;
  }
  return std::string_view::npos;
}

std::optional<int> Intero(std::string_view s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  int v = 0;
  size_t i = 0;
  bool neg = s[0] == '-';
  if (neg || s[0] == '+') ++i;
  if (i == s.size()) return std::nullopt;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return neg ? -v : v;
}

struct Candidato {
  int pref;
  size_t ordine;
  std::string indirizzo;
};

}  // namespace

std::string OVCard::NomeDaMostrare() const {
  if (!NomeCompleto.empty()) return NomeCompleto;
  std::string n(testo::Trim(Nome + " " + Cognome));
  if (!n.empty()) return n;
  return Organizzazione;
}

std::vector<OVCard> OVCard::Analizza(std::string_view t) {
  std::vector<OVCard> out;
  std::optional<OVCard> card;
  std::vector<Candidato> candidati;
  for (const std::string& riga : Righe(t)) {
    size_t dp = IndiceDuePunti(riga);
    if (dp == std::string::npos) continue;
    std::string_view nomeParte = std::string_view(riga).substr(0, dp), valore = std::string_view(riga).substr(dp + 1);
    auto pezzi = testo::Dividi(nomeParte, ';');
    std::string nome = testo::Maiuscolo(pezzi[0]);
    if (auto dot = nome.find('.'); dot != std::string::npos) nome.erase(0, dot + 1);
    if (nome == "BEGIN") {
      if (testo::UgualeIgnoraCase(testo::Trim(valore), "VCARD")) {
        card.emplace();
        candidati.clear();
      }
      continue;
    }
    if (!card) continue;
    if (nome == "END") {
      std::stable_sort(candidati.begin(), candidati.end(),
                       [](const Candidato& a, const Candidato& b) { return a.pref < b.pref; });
      for (auto& c : candidati) {
        bool doppio = std::any_of(card->Email.begin(), card->Email.end(),
                                  [&](const std::string& e) { return testo::UgualeIgnoraCase(e, c.indirizzo); });
        if (!doppio) card->Email.push_back(c.indirizzo);
      }
      out.push_back(std::move(*card));
      card.reset();
      continue;
    }
    if (nome == "FN") card->NomeCompleto = Sfuggi(valore);
    else if (nome == "N") {
      auto c = Campi(valore);
      card->Cognome = c.size() > 0 ? c[0] : "";
      card->Nome = c.size() > 1 ? c[1] : "";
    } else if (nome == "NICKNAME") card->Soprannome = Sfuggi(valore);
    else if (nome == "ORG") {
      std::vector<std::string> pieni;
      for (auto& c : Campi(valore))
        if (!c.empty()) pieni.push_back(c);
      card->Organizzazione = testo::Unisci(pieni, " ");
    } else if (nome == "NOTE") card->Note = Sfuggi(valore);
    else if (nome == "UID") card->Uid = Sfuggi(valore);
    else if (nome == "TEL") {
      std::string v = Sfuggi(valore);
      if (v.size() > 3 && testo::IniziaIgnoraCase(v, "tel:")) v.erase(0, 4);
      if (!v.empty()) card->Telefoni.push_back(v);
    } else if (nome == "EMAIL") {
      std::string v(testo::Trim(Sfuggi(valore)));
      if (v.size() > 6 && testo::IniziaIgnoraCase(v, "mailto:")) v.erase(0, 7);
      if (v.empty()) continue;
      int pref = 100;
      for (size_t i = 1; i < pezzi.size(); ++i) {
        std::string p = testo::Maiuscolo(pezzi[i]);
        if (p.rfind("PREF=", 0) == 0) {
          if (auto n = Intero(std::string_view(p).substr(5))) pref = *n;
        } else if (p == "PREF" || (p.rfind("TYPE=", 0) == 0 && p.find("PREF") != std::string::npos)) {
          pref = 1;
        }
      }
      candidati.push_back({pref, candidati.size(), v});
    }
  }
  return out;
}

std::string OVCard::Testo() const {
  std::string s = "OVCard { NomeCompleto = " + NomeCompleto + ", Nome = " + Nome + ", Cognome = " + Cognome +
                  ", Soprannome = " + Soprannome + ", Organizzazione = " + Organizzazione + ", Note = " + Note +
                  ", Email = [" + testo::Unisci(Email, ", ") + "], Telefoni = [" + testo::Unisci(Telefoni, ", ") +
                  "], Uid = " + (Uid ? *Uid : "") + " }";
  return s;
}

}  // namespace vel
