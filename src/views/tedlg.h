#pragma once
// Entry of the exposure time Te in hours and minutes for the active history or table window.

#include <QDialog>
#include <QSpinBox>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class TMyForm;

// An up-down box whose lower limit is set by a rule just before every arrow step.
class TeSpinBox : public QSpinBox {
  Q_OBJECT
public:
  using QSpinBox::QSpinBox;
  std::function<void()> beforeStep;
  void stepBy(int steps) override;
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
  TeSpinBox *Edit1 = nullptr; // hours, with its up-down
  QLabel *Label2 = nullptr;
  TeSpinBox *Edit2 = nullptr; // minutes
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
