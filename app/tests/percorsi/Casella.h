/*
 * Builds a list of message texts that a test puts on its server before the program's first sync. A
 * seeded generator picks sender, topic, sentences and date, while the message's index decides its
 * MIME shape and ends its subject. Each date goes through a day-of-year formatter, and the pieces
 * are then handed to Messaggio. Nothing is kept between calls.
 */
#pragma once
// A mailbox as a person's really is: many senders, a year of dates, replies, newsletters in HTML,
// invoices with attachments, accented text; always the same messages for the same count.
#include <random>
#include <string>
#include <vector>

#include "app/tests/percorsi/Percorso.h"

namespace vel::percorsi {

// Turns a zero-based day of 2026 and a minute of the day into a mail Date value. Days wrap after
// 365 and hours after 24; neither argument may be negative, since % keeps the sign and the day
// indexes a table. Day 59 loses 31 and 28, leaving 0 in month 2, and 59 % 7 is 3: "Sun, 1 Mar
// 2026".
inline std::string DataRfc(int giorno, int minuti) {
  static const char* mesi[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* settimana[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // 1 Jan 2026 is a Thursday
  static const int lunghezze[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int g = giorno % 365, m = 0;
  // Kept before the loop below reduces g to a day of the month; the weekday needs the day of the
  // year.
  const int settimanale = g;
  while (g >= lunghezze[m]) g -= lunghezze[m++];
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s 2026 %02d:%02d:00 +0100", settimana[settimanale % 7], g + 1, mesi[m],
                (minuti / 60) % 24, minuti % 60);
  return buf;
}

// Returns quanti messages in index order, which is not date order. Zero gives an empty list; a
// negative count is not allowed, as reserve would get a huge size.
inline std::vector<std::string> Casella(int quanti) {
  // Every call restarts the same sequence, so a draw added or removed below changes the messages
  // that follow it.
  std::mt19937 rng(7);
  const std::vector<std::string> persone = {"Giulia Ferri <giulia.ferri@studio-ferri.test>",
                                            "Marco Colombo <marco@colombo.example>",
                                            "Banca Sella Notizie <notizie@banca.example>",
                                            "Elena Ricci <elena.ricci@universita.test>",
                                            "Trenitalia <noreply@viaggi.example>",
                                            "Luca Moretti <luca.moretti@officina.test>",
                                            "Sara Gallo <sara@gallo-design.example>",
                                            "Condominio Via Roma <amministratore@condominio.test>",
                                            "Paolo Bruno <p.bruno@comune.example>",
                                            "Francesca Conti <francesca.conti@clinica.test>",
                                            "\"Rivista Scienza\" <redazione@rivista.example>",
                                            "Andrea Greco <andrea@greco.test>",
                                            "Chiara Marino <chiara.marino@scuola.example>",
                                            "Davide Costa <davide.costa@fornitore.test>"};
  const std::vector<std::string> argomenti = {
      "riunione di lunedì", "preventivo cucina", "bolletta di marzo", "viaggio a Torino", "verbale dell'assemblea",
      "cena di sabato",     "progetto Aurora",   "rinnovo contratto", "foto della gita",  "appuntamento dal dentista",
      "corso di inglese",   "regalo per Anna"};
  const std::vector<std::string> frasi = {
      "Ti scrivo per aggiornarti sulla situazione.",       "Fammi sapere se la data ti va bene.",
      "In allegato trovi il documento di cui parlavamo.",  "Grazie ancora per la disponibilità.",
      "Ci sentiamo in settimana per i dettagli.",          "Il prezzo è salito del 3% rispetto all'anno scorso.",
      "Perché non passi da me giovedì pomeriggio?",        "Ho già avvisato gli altri, manchi solo tu.",
      "La riunione è spostata alle 15:30 in sala grande.", "Città, paese, più o meno è lo stesso."};
  std::vector<std::string> out;
  out.reserve(size_t(quanti));
  for (int i = 0; i < quanti; ++i) {
    const std::string& da = persone[rng() % persone.size()];
    const std::string& arg = argomenti[rng() % argomenti.size()];
    // About one in four is a reply. The index at the end keeps subjects distinct, which the first
    // sync's test relies on to find duplicate rows.
    std::string oggetto = (rng() % 4 == 0 ? "Re: " : "") + arg + " #" + std::to_string(i);
    std::string testo = "Ciao,\r\n\r\n";
    // n is drawn once, from 2 to 13 sentences, with a line break after every third.
    for (int k = 0, n = 2 + int(rng() % 12); k < n; ++k)
      testo += frasi[rng() % frasi.size()] + (k % 3 == 2 ? "\r\n" : " ");
    testo += "\r\n\r\nA presto\r\n";
    const std::string data = DataRfc(int(rng() % 360), int(rng() % 1440));
    // Of every ten messages one is a newsletter, one an invoice and eight plain: 3000 give 300,
    // 300 and 2400.
    switch (i % 10) {
      case 3: {  // a newsletter: HTML beside its plain text
        std::string b = "alt" + std::to_string(i);
        // The plain body stays empty because the last argument brings its own headers and parts.
        // The text enters the HTML unescaped, which works while no topic or sentence contains < or
        // &.
        out.push_back(Messaggio(oggetto, da, data, "",
                                "Content-Type: multipart/alternative; boundary=\"" + b + "\"\r\n\r\n--" + b +
                                    "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + testo + "\r\n--" + b +
                                    "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><h1>" + arg +
                                    "</h1><p>" + testo + "</p></body></html>\r\n--" + b + "--\r\n"));
        break;
      }
      case 7: {  // an invoice with its PDF
        std::string b = "mix" + std::to_string(i);
        out.push_back(Messaggio(oggetto, da, data, "",
                                "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b +
                                    "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + testo + "\r\n--" + b +
                                    "\r\nContent-Type: application/pdf; name=\"fattura.pdf\"\r\n"
                                    "Content-Disposition: attachment; filename=\"fattura.pdf\"\r\n"
                                    "Content-Transfer-Encoding: "
                                    "base64\r\n\r\nJVBERi0xLjQKJeLjz9MKMSAwIG9iago8PD4+CmVuZG9iagolJUVPRgo=\r\n--" +
                                    b + "--\r\n"));
        break;
      }
      default: out.push_back(Messaggio(oggetto, da, data, testo));
    }
  }
  return out;
}

}  // namespace vel::percorsi
