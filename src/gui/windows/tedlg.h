#pragma once
// Entry of the exposure time Te in hours and minutes for the active history or table window.

#include <QDialog>
#include <QLineEdit>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class TMyForm;

// An edit with its up-down attached: the text is the user's, exactly as typed (it is
// checked only on OK), and the arrows (buttons, or the Up and Down keys) step the
// up-down's position within its range and write it into the edit. A rule may set the
// lower limit just before every step.
class TeEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TeEdit(QWidget *parent = nullptr);

  void setRange(int minimum, int maximum);
  void setMinimum(int minimum);
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  // The up-down's position: the edit's number when it holds one in range, else the
  // position last set.
  int value() const;
  // Sets the position and writes it into the edit.
  void setValue(int value);
  // One arrow step (up positive), never wrapping round.
  void stepBy(int steps);

  std::function<void()> beforeStep;
  QToolButton *UpButton = nullptr;
  QToolButton *DownButton = nullptr;

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  int minimum_ = 0;
  int maximum_ = 99;
  int position_ = 0;
};

struct TeValue {
  unsigned hours = 0;
  unsigned minutes = 0;
};

// Reads the two texts as Te; none when they are not both whole numbers, both 0, hours
// above 23 or minutes above 59.
std::optional<TeValue> ParseTe(const QString &hours, const QString &minutes);

class TTeDialog : public QDialog {
  Q_OBJECT
public:
  explicit TTeDialog(QWidget *parent = nullptr);

  // Fills the edits from the active window (a history window, or a table window).
  void FormShow(TMyForm *active);
  // Validates the edits and applies them to the window given to FormShow.
  void OKBtnClick();
  void UpDown1Changing();

  QLabel *Label1 = nullptr;
  TeEdit *Edit1 = nullptr; // hours, with its up-down
  QLabel *Label2 = nullptr;
  TeEdit *Edit2 = nullptr; // minutes
  QPushButton *OKBtn = nullptr;
  QPushButton *CancelBtn = nullptr;

  // How a table window shows and takes Te: its first selected row's Te as hours and
  // minutes (none when no row is selected), and the setter for that row and the table.
  struct TableHooks {
    std::function<std::optional<TeValue>(TMyForm *)> read;
    std::function<void(TMyForm *, TeValue)> write;
  };
  static TableHooks &tableHooks();

private:
  TMyForm *active_ = nullptr;
};
