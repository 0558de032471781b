#pragma once
// What the distribution dialog and the table-graph dialog share.

#include <QString>
#include <Qt>

class QDialog;
class QPainter;
class QPushButton;

// Draws text whose anchor point (left, centre or right; top or bottom) is at (x, y).
void DrawAnchored(QPainter &painter, double x, double y, Qt::Alignment align, const QString &text);
// "przez " + bold value + " czasu pomiaru" and the like: three parts centred as one at x.
void DrawCentredWithBold(QPainter &painter, double x, double y, const QString &before,
                         const QString &bold, const QString &after);

// The frame, font and white background of both graph dialogs.
void SetUpGraphDialog(QDialog &dialog);
// OK and "Drukuj" side by side in the middle, 15 pixels above the bottom.
void PlaceGraphButtons(QDialog &dialog, QPushButton &ok, QPushButton &print);
// The position a scroll action leads to: a page is a twentieth of the count; held to
// 0..count - 1.
int ScrolledPosition(int action, int position, int current, int count);
// Runs the main window's print command (which prints the active graph dialog).
void RunMainPrintCommand();
// The buttons after "Drukuj": "Podgląd wydruku" and "Zapisz obraz...", wired to the main
// window's preview and to the picture export of the dialog.
void AddGraphExtraButtons(class TMyForm &dialog, QPushButton *&preview, QPushButton *&picture);
// Places them to the right of "Drukuj", on its line.
void PlaceGraphExtraButtons(const QPushButton &print, QPushButton &preview, QPushButton &picture);
