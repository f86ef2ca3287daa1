#include "calendar/ical/OICal.h"

#include <algorithm>

#include "core/OTesto.h"
#include "core/OUtf8.h"

namespace vel {

namespace {

constexpr size_t kOttettiPerRiga = 75;

// Calls `consegna` with every logical line: line breaks of any kind, continuation lines joined
// without their first blank, continuations before the first line dropped. A logical line past
// the bound is never built: it arrives as `lunga` with only its start.
template <class F>
void Righe(std::string_view testo, F&& consegna) {
  std::string_view base;  // the logical line's first physical line
  std::string unita;      // the logical line once a continuation joined it
  bool unito = false, lunga = false, presente = false;
  auto chiudi = [&] {
    if (presente) consegna(unito ? std::string_view(unita) : base, lunga);
  };
  size_t pos = 0;
  const size_t n = testo.size();
  while (pos <= n) {
    size_t fine = testo.find_first_of("\r\n", pos);
    if (fine == std::string_view::npos) fine = n;
    std::string_view fisica = testo.substr(pos, fine - pos);
    if (!fisica.empty() && (fisica[0] == ' ' || fisica[0] == '\t')) {
      if (presente && !lunga) {
        if (!unito) {
          unita.assign(base);
          unito = true;
        }
        if (unita.size() + fisica.size() - 1 > OICal::kRigaMassima) lunga = true;
        else unita.append(fisica.substr(1));
      }
    } else {
      chiudi();
      base = fisica;
      unita.clear();
      unito = false;
      lunga = fisica.size() > OICal::kRigaMassima;
      presente = true;
    }
    if (fine == n) break;
    pos = fine + ((testo[fine] == '\r' && fine + 1 < n && testo[fine + 1] == '\n') ? 2 : 1);
  }
  chiudi();
}

std::string Inizio(std::string_view riga) { return std::string(utf8::TagliaUtf16(riga, 60)); }

// One physical line after another, each at most 75 octets with its leading blank; a character is
// never split.
void Piega(std::string& out, std::string_view riga) {
  if (riga.size() <= kOttettiPerRiga) {
    out.append(riga);
    out.append("\r\n");
    return;
  }
  size_t conto = 0, i = 0;
  while (i < riga.size()) {
    size_t da = i;
    utf8::Decodifica(riga, i);
    size_t ottetti = i - da;
    if (conto + ottetti > kOttettiPerRiga) {
      out.append("\r\n ");
      conto = 1;
    }
    out.append(riga.substr(da, ottetti));
    conto += ottetti;
  }
  out.append("\r\n");
}

bool ValoreElenco(std::string_view nome) {
  return testo::UgualeIgnoraCase(nome, "MEMBER") || testo::UgualeIgnoraCase(nome, "DELEGATED-TO") ||
         testo::UgualeIgnoraCase(nome, "DELEGATED-FROM");
}

void ValoreTraVirgolette(std::string& riga, std::string_view v) {
  riga += '"';
  for (char c : v) riga += c == '"' ? '\'' : c;
  riga += '"';
}

void ScriviProprieta(std::string& out, std::string& riga, const OICalProprieta& p) {
  riga.assign(p.Nome);
  for (auto& [nome, valore] : p.Parametri) {
    riga += ';';
    riga += testo::Maiuscolo(nome);
    riga += '=';
    if (ValoreElenco(nome)) {
      // Lists of addresses: each one quoted, so that the reader finds the same list again.
      bool primo = true;
      for (auto parte : testo::Dividi(valore, ',')) {
        if (!primo) riga += ',';
        primo = false;
        ValoreTraVirgolette(riga, parte);
      }
    } else if (valore.find_first_of(":;,") != std::string::npos) {
      ValoreTraVirgolette(riga, valore);
    } else {
      for (char c : valore) riga += c == '"' ? '\'' : c;
    }
  }
  riga += ':';
  riga += p.Valore;
  Piega(out, riga);
}

void ScriviInizio(std::string& out, std::string& riga, const OICalComponente& c) {
  riga.assign("BEGIN:").append(c.Nome);
  Piega(out, riga);
  for (auto& p : c.Proprieta) ScriviProprieta(out, riga, p);
}

}  // namespace

std::optional<OICalProprieta> OICal::Proprieta(std::string_view riga) {
  const size_t n = riga.size();
  size_t pos = riga.find_first_of(";:");
  if (pos == std::string_view::npos || pos == 0) return std::nullopt;
  // A name of blanks only is no name either: written back it would start the line with its colon.
  std::string_view nome = testo::Trim(riga.substr(0, pos));
  if (nome.empty()) return std::nullopt;
  OICalProprieta p;
  p.Nome = testo::Maiuscolo(nome);
  std::string valori;
  while (riga[pos] == ';') {
    size_t uguale = riga.find('=', pos + 1);
    if (uguale == std::string_view::npos) return std::nullopt;
    std::string_view parametro = testo::Trim(riga.substr(pos + 1, uguale - pos - 1));
    pos = uguale + 1;
    valori.clear();
    for (;;) {
      if (pos < n && riga[pos] == '"') {
        size_t chiusa = riga.find('"', pos + 1);
        if (chiusa == std::string_view::npos) {
          valori.append(riga.substr(pos + 1));
          pos = n;
        } else {
          valori.append(riga.substr(pos + 1, chiusa - pos - 1));
          pos = chiusa + 1;
        }
      } else {
        size_t fine = std::min(riga.find_first_of(",:;", pos), n);
        valori.append(riga.substr(pos, fine - pos));
        pos = fine;
      }
      if (pos < n && riga[pos] == ',') {
        valori += ',';
        ++pos;
        continue;
      }
      break;
    }
    p.Parametri.Imposta(parametro, valori);
    if (pos >= n || (riga[pos] != ':' && riga[pos] != ';')) return std::nullopt;
  }
  p.Valore.assign(riga.substr(pos + 1));
  return p;
}

std::vector<OICalComponente> OICal::Analizza(std::string_view testo, std::vector<std::string>* diagnostica) {
  std::vector<OICalComponente> radici;
  std::vector<OICalComponente*> pila;
  size_t scartati = 0;  // depth of the components dropped for being nested too deep
  auto nota = [&](std::string s) {
    if (diagnostica) diagnostica->push_back(std::move(s));
  };
  Righe(testo, [&](std::string_view riga, bool lunga) {
    if (riga.empty()) return;
    if (lunga) {
      nota("riga troppo lunga, scartata: " + Inizio(riga));
      return;
    }
    auto p = Proprieta(riga);
    if (!p) {
      nota("riga non valida: " + Inizio(riga));
      return;
    }
    if (p->Nome == "BEGIN") {
      std::string nome = testo::Maiuscolo(testo::Trim(p->Valore));
      if (scartati > 0 || pila.size() >= kProfonditaMassima) {
        if (scartati++ == 0) nota("componente annidato troppo a fondo, scartato: " + Inizio(nome));
        return;
      }
      auto& figli = pila.empty() ? radici : pila.back()->Figli;
      pila.push_back(&figli.emplace_back(std::move(nome)));
      return;
    }
    if (p->Nome == "END") {
      // Inside a dropped component every END closes the innermost dropped one.
      if (scartati > 0) {
        --scartati;
        return;
      }
      std::string_view nome = testo::Trim(p->Valore);
      auto it = std::find_if(pila.rbegin(), pila.rend(),
                             [&](const OICalComponente* c) { return testo::UgualeIgnoraCase(c->Nome, nome); });
      if (it == pila.rend()) {
        nota("END senza BEGIN: " + std::string(nome));
        return;
      }
      pila.erase(std::prev(it.base()), pila.end());
      return;
    }
    if (scartati > 0) return;
    if (pila.empty()) {
      nota("proprieta' fuori da un componente: " + p->Nome);
      return;
    }
    pila.back()->Proprieta.push_back(std::move(*p));
  });
  if (!pila.empty()) nota("componenti non chiusi: " + std::to_string(pila.size()));
  return radici;
}

std::string OICal::Scrivi(const OICalComponente& componente) {
  std::string out, riga;
  struct Passo {
    const OICalComponente* c;
    size_t figlio;
  };
  // An explicit stack: a tree of any depth is written without deep recursion.
  std::vector<Passo> pila{{&componente, 0}};
  ScriviInizio(out, riga, componente);
  while (!pila.empty()) {
    Passo& cima = pila.back();
    if (cima.figlio < cima.c->Figli.size()) {
      const OICalComponente* f = &cima.c->Figli[cima.figlio++];
      ScriviInizio(out, riga, *f);
      pila.push_back({f, 0});
    } else {
      riga.assign("END:").append(cima.c->Nome);
      Piega(out, riga);
      pila.pop_back();
    }
  }
  return out;
}

std::string OICal::ConEscape(std::string_view testo) {
  std::string out;
  out.reserve(testo.size());
  for (size_t i = 0; i < testo.size(); ++i) {
    char c = testo[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ';': out += "\\;"; break;
      case ',': out += "\\,"; break;
      case '\r':
        if (i + 1 < testo.size() && testo[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string OICal::SenzaEscape(std::string_view valore) {
  if (valore.find('\\') == std::string_view::npos) return std::string(valore);
  std::string out;
  out.reserve(valore.size());
  for (size_t i = 0; i < valore.size(); ++i) {
    char c = valore[i];
    if (c != '\\' || i + 1 == valore.size()) {
      out += c;
      continue;
    }
    char d = valore[++i];
    out += (d == 'n' || d == 'N') ? '\n' : d;
  }
  return out;
}

}  // namespace vel
