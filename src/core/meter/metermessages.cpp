/*
 * Maps each outcome of a meter copy to one fixed pair of caption and text, choosing by the status
 * alone.
 */
#include "core/meter/metermessages.h"

MeterMessage MeterCopyMessage(MeterCopyStatus status) {
  switch (status) {
  case MeterCopyStatus::Copied:
  case MeterCopyStatus::NotAFile:
    return {};
  case MeterCopyStatus::AlreadyRegistered:
    return {QStringLiteral("Bląd Ogolny"),
            QStringLiteral("W projekcie instnieje plik o tej nazwie.")};
  case MeterCopyStatus::CannotOpen:
    return {MeterIoCaption(),
            QStringLiteral("Blad podczas otwierania pliku w mierniku sprobuj wylaczyc i wlaczyc "
                           "miernik")};
  // Besides a broken link, a meter that kept sending empty blocks up to the limit in copyInto ends
  // here too.
  case MeterCopyStatus::LinkFailed:
    return {MeterIoCaption(), MeterSilentText()};
  case MeterCopyStatus::BadChunk:
    return {MeterIoCaption(),
            QStringLiteral("Miernik przesłał uszkodzony blok danych. Plik nie został skopiowany.")};
  case MeterCopyStatus::MediumMissing:
    return {MeterIoCaption(), QStringLiteral("W mierniku nie ma karty pamięci.")};
  case MeterCopyStatus::UnsafeName:
    return {QStringLiteral("Błąd"),
            QStringLiteral("Nazwa pliku w mierniku nie może być nazwą pliku w katalogu projektu. "
                           "Plik nie został skopiowany.")};
  case MeterCopyStatus::ReservedName:
    return {QStringLiteral("Błąd"),
            QStringLiteral("Nazwa pliku w mierniku jest nazwą pliku programu w katalogu projektu "
                           "(konfiguracja, baza danych, plik projektu). Plik nie został "
                           "skopiowany.")};
  // Only the status reaches this function, so the cause held in MeterCopyResult::problem is not
  // part of the text; a caller that wants to show it must add it.
  case MeterCopyStatus::WriteFailed:
    return {QStringLiteral("Błąd"), QStringLiteral("Nie można zapisać pliku w katalogu projektu.")};
  case MeterCopyStatus::Busy:
    return {QStringLiteral("Błąd"),
            QStringLiteral("Miernik jest zajęty inną operacją. Spróbuj ponownie za chwilę.")};
  }
  // Reached only by a value outside the enum, since every status has its case above.
  return {};
}
