#pragma once
// The fluent builders with which every window builds its controls in code: each takes a control,
// changes one property, attached value or handler, and returns the same control, so calls chain.
// A builder never creates, copies or replaces the control it is given.
#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QString>
#include <QWidget>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "core/OTranslate.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/OLayout.h"
#include "ui/kit/VelTheme.h"

namespace vel::ui {

inline QString Q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string S(const QString& s) { return s.toStdString(); }
// The text of `chiave` in the interface language, `predefinito` (Italian) where no table has it.
inline std::string T(std::string_view chiave, std::string_view predefinito) {
  return OTranslate::T(chiave, predefinito);
}

namespace OAva {

// "_Salva" -> "Salva": an underscore before a character goes, the character stays unexamined.
std::string WithoutUnderscores(std::string_view testo);
// The text as Qt shows it: "_" marks the access key as "&" does in Qt, "&" shows itself.
QString TestoConTasto(std::string_view testo);
QBrush Brush(std::string_view colore);

namespace detail {
template <class T, class F>
T* Attacca(T* c, F&& f) {
  OAttaccato a = OAttaccato::Di(c);
  f(a);
  OAttaccato::Imposta(c, a);
  return c;
}
void NameFromContent(QWidget* c, std::string_view nuovo);
}  // namespace detail

template <class T>
T* Margin(T* c, double l, double t, double r, double b) {
  return detail::Attacca(c, [&](OAttaccato& a) { a.Margine = QMargins(int(l), int(t), int(r), int(b)); });
}
template <class T>
T* Margin(T* c, double u) {
  return Margin(c, u, u, u, u);
}
template <class T>
T* Margin(T* c, double h, double v) {
  return Margin(c, h, v, h, v);
}
template <class T>
T* VAlign(T* c, OAllinea v) {
  return detail::Attacca(c, [&](OAttaccato& a) { a.Verticale = v; });
}
template <class T>
T* HAlign(T* c, OAllinea h) {
  return detail::Attacca(c, [&](OAttaccato& a) { a.Orizzontale = h; });
}
template <class T>
T* Column(T* c, int colonna, int span) {
  return detail::Attacca(c, [&](OAttaccato& a) {
    a.Colonna = colonna;
    if (span > 1) a.Colonne = span;
  });
}
template <class T>
T* Row(T* c, int riga, int span) {
  return detail::Attacca(c, [&](OAttaccato& a) {
    a.Riga = riga;
    if (span > 1) a.Righe = span;
  });
}
template <class T>
T* Dock(T* c, OLato lato) {
  return detail::Attacca(c, [&](OAttaccato& a) { a.Lato = lato; });
}
// Appends the controls, in order, after the panel's existing children.
template <class T>
T* Children(T* pannello, std::initializer_list<QWidget*> figli) {
  for (QWidget* f : figli) pannello->layout()->addWidget(f);
  return pannello;
}
template <class T>
T* Text(T* etichetta, std::string_view testo) {
  etichetta->setText(Q(testo));
  return etichetta;
}
// Sets a button's content; the accessible name follows the content unless someone else set it.
template <class T>
T* Content(T* bottone, std::string_view testo) {
  detail::NameFromContent(bottone, testo);
  bottone->setProperty("velContenuto", Q(testo));
  bottone->setText(TestoConTasto(testo));
  return bottone;
}
template <class T, class F>
T* OnClick(T* bottone, F&& azione) {
  QObject::connect(bottone, &QAbstractButton::clicked, bottone, [a = std::forward<F>(azione)](bool) { a(); });
  return bottone;
}
template <class T>
T* Resource(T* c, OProprieta p, std::string_view chiave) {
  VelTheme::Lega(c, p, chiave);
  return c;
}
template <class T>
T* FontSize(T* c, double pixel) {
  ImpostaFont(c, pixel);
  return c;
}
template <class T>
T* FontWeight(T* c, int peso) {
  ImpostaFont(c, std::nullopt, peso);
  return c;
}
template <class T>
T* Wrap(T* etichetta) {
  etichetta->setWordWrap(true);
  return etichetta;
}

// Panels: plain widgets holding one of the kit's layouts.
QWidget* Stack(Qt::Orientation o = Qt::Vertical, int spaziatura = 0);
QWidget* DockPanel();
QWidget* Grid(std::string_view righe, std::string_view colonne);
QWidget* WrapPanel(int spaziatura = 0);
QLabel* TextBlock(std::string_view testo = {});

}  // namespace OAva
}  // namespace vel::ui
