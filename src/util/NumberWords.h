#pragma once
// Numbers spelled out in words: Italian (words run together, decimals in
// words after ",") and English (capitalised words with blanks, decimals in
// figures after " AND "). Pure functions.
//
// Out of range (a plain result, never a failure):
// - NumeroInLettere: a negative value, NaN, an infinity or a value beyond a
//   four-decimal currency amount (922337203685477.5807) gives the empty
//   text. A whole part of 13 to 15 digits inside that range gives no words
//   for the whole part; its decimals are still spelled.
// - ImportoInLettereInglese: a negative value, NaN, an infinity or a whole
//   part beyond 2147483647 gives the empty text.
// - The digit helpers (InteroInLettere*, the group helpers) give the empty
//   text for a text that is not all ASCII digits; a group text longer than
//   three digits gives the empty text as well.

#include <QString>

namespace zelvar {

// Word tables; a key outside the table gives the empty text.
QString UnitaInLettere(int n);          // 1..19
QString DecineInLettere(int n);         // 1..9, stems ("vent", "trent")
QString UnitaInLettereInglese(int n);   // 1..19
QString DecineInLettereInglese(int n);  // 1..9 (1 gives "")

// One group of 1 to 3 digits, and the groups with their magnitude word.
QString CentinaiaInLettere(const QString &gruppo);
QString MigliaiaInLettere(const QString &gruppo);
QString MilioniInLettere(const QString &gruppo);
QString MiliardiInLettere(const QString &gruppo);
QString CentinaiaInLettereInglese(const QString &gruppo);
QString MigliaiaInLettereInglese(const QString &gruppo);
QString MilioniInLettereInglese(const QString &gruppo);
QString MiliardiInLettereInglese(const QString &gruppo);

// A whole number of at most 12 digits; more digits give the empty text.
QString InteroInLettere(const QString &cifre);
QString InteroInLettereInglese(const QString &cifre);

QString NumeroInLettere(double valore);
QString ImportoInLettereInglese(double valore);

} // namespace zelvar
