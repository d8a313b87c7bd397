/*
 * Builds the common layout of a read window and hands back the widgets its caller goes on using.
 * buildFrame stacks the parts; framed gives each group box a layout first, and logMemo and grid
 * then find that layout through their parent and put themselves into it.
 */
#include "workflow/readwindowparts.h"

#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace readwindow {

QGroupBox* framed(const QString& title, QWidget* parent)
{
    auto* group = new QGroupBox(title, parent);
    new QVBoxLayout(group);
    return group;
}

namespace {

// Without a layout the widget is still a child of `parent`, but the caller has to place it.
template <typename W>
W* placed(W* widget, QWidget* parent)
{
    if (parent->layout())
        parent->layout()->addWidget(widget);
    return widget;
}

}  // namespace

QPlainTextEdit* logMemo(QWidget* parent)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setReadOnly(true);
    return placed(memo, parent);
}

// The view does not take ownership of `model`, which has to be kept alive elsewhere.
QTableView* grid(QAbstractItemModel* model, QWidget* parent)
{
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->horizontalHeader()->setStretchLastSection(true);
    return placed(view, parent);
}

QPushButton* button(const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setAutoDefault(false);
    return b;
}

QLineEdit* labelledEdit(QBoxLayout* row, const QString& caption, QWidget* parent, int stretch)
{
    row->addWidget(new QLabel(caption, parent));
    auto* edit = new QLineEdit(parent);
    edit->setAccessibleName(caption);
    row->addWidget(edit, stretch);
    return edit;
}

// The pointers in `actions` are written during the call, and `fillAnlage` must hold a function,
// since it is called without a test.
Frame buildFrame(QDialog* window, const QList<std::pair<QString, QAction**>>& actions,
                 const std::function<void(QGroupBox*, QHBoxLayout*)>& fillAnlage, const QString& gridTitle,
                 QAbstractItemModel* model)
{
    Frame frame;
    frame.layout = new QVBoxLayout(window);
    auto* menu = new QMenuBar(window);
    for (const auto& [caption, member] : actions)
        *member = menu->addAction(caption);
    frame.layout->setMenuBar(menu);

    auto* anlage = new QGroupBox(QStringLiteral("Anlage"), window);
    fillAnlage(anlage, new QHBoxLayout(anlage));
    frame.layout->addWidget(anlage);

    QGroupBox* log = framed(QStringLiteral("Log"), window);
    frame.memo = logMemo(log);
    // Spare height is shared 1 to 2 between the log and the grid below; the other parts have no
    // stretch.
    frame.layout->addWidget(log, 1);
    QGroupBox* rows = framed(gridTitle, window);
    frame.grid = grid(model, rows);
    frame.layout->addWidget(rows, 2);
    frame.start = button(QStringLiteral("Wartung starten"), window);
    frame.layout->addWidget(frame.start);
    return frame;
}

}  // namespace readwindow
