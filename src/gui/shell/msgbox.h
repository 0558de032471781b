#pragma once
// Message boxes with an OK button. Tests replace the presenter so that nothing blocks.

#include <QString>

#include <functional>

class QWidget;

using MessagePresenter =
    std::function<void(QWidget *parent, const QString &caption, const QString &text)>;

// Shows text under the caption with an OK button (modal).
void ShowMessage(QWidget *parent, const QString &caption, const QString &text);
// The caption "Błąd".
void ShowError(QWidget *parent, const QString &text);

// Asks a question with the buttons "Tak" and "Nie", "Nie" the default; true for "Tak".
bool AskYesNo(QWidget *parent, const QString &caption, const QString &text);

// The presenter in use; a test installs one that records the messages.
MessagePresenter &MessagePresenterInUse();
