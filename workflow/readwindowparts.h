#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <utility>

class QAbstractItemModel;
class QAction;
class QBoxLayout;
class QDialog;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QVBoxLayout;
class QWidget;

// The parts the configuration read windows are built from.
namespace readwindow {

// A group box titled `title` with a vertical layout, for one widget made
// inside it by the functions below.
QGroupBox* framed(const QString& title, QWidget* parent);
// The read log: a read-only memo, in the layout of `parent` when it has one.
QPlainTextEdit* logMemo(QWidget* parent);
// A grid over `model` whose last column takes the spare width, in the layout
// of `parent` when it has one.
QTableView* grid(QAbstractItemModel* model, QWidget* parent);
// A push button that Enter in an edit does not press.
QPushButton* button(const QString& caption, QWidget* parent);
// A label and an edit named after it (for assistive tools) at the end of `row`.
QLineEdit* labelledEdit(QBoxLayout* row, const QString& caption, QWidget* parent, int stretch = 0);

// A read window from top to bottom: a menu bar of actions (each caption's
// action into its member), the group
// "Anlage" with one row that `fillAnlage` fills (called at once, so that its
// widgets come first in the focus order), the log, the grid in a group of
// its own, the button "Wartung starten".
struct Frame {
    QVBoxLayout* layout = nullptr;
    QPlainTextEdit* memo = nullptr;
    QTableView* grid = nullptr;
    QPushButton* start = nullptr;
};
Frame buildFrame(QDialog* window, const QList<std::pair<QString, QAction**>>& actions,
                 const std::function<void(QGroupBox*, QHBoxLayout*)>& fillAnlage, const QString& gridTitle,
                 QAbstractItemModel* model);

}  // namespace readwindow
