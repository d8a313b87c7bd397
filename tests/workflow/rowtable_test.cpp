/*
 * Checks an editable table model and the window frame that shows one, using a small sample row
 * type. The first test drives the model through Qt's model interface and compares what it shows
 * with the stored rows after adds, edits and removals. The second builds the frame around the same
 * kind of model and inspects its actions, titles and focus order. The steps of the first test
 * build on one another, so its row numbers depend on the calls before.
 */
#include "workflow/readwindowparts.h"
#include "workflow/rowtable.h"

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

struct Punkt {
    int geprueft = 0;
    int nummer = 0;
    QString name;
    QString fest;  // not edited in the grid
};

// A column whose third entry is missing or empty can't be edited, which holds for Geprüft and
// Fest. The closing function runs on a row when it is added and after an edit, so a name is cut to
// five characters whether it was added or typed.
class PunktTable : public RowTable<Punkt> {
public:
    PunktTable()
        : RowTable({{QStringLiteral("Geprüft"), field(&Punkt::geprueft), {}, true},
                    {QStringLiteral("Nummer"), field(&Punkt::nummer), number(&Punkt::nummer)},
                    {QStringLiteral("Name"), field(&Punkt::name), text(&Punkt::name)},
                    {QStringLiteral("Fest"), field(&Punkt::fest)}},
                   [](Punkt& p) { p.name.truncate(5); })
    { }
};

TEST(RowTableTest, ShowsEditsCutsAndRemovesRows)
{
    PunktTable table;
    table.appendRow({1, 7, QStringLiteral("Eingang Nord"), QStringLiteral("x")});
    table.appendRow({0, 8, QStringLiteral("Flur"), QStringLiteral("y")});
    // Inserting at the front shifts the others: from here row 0 is Keller, row 1 Eingang Nord and
    // row 2 Flur.
    table.insertRowAt(0, {0, 6, QStringLiteral("Keller"), QStringLiteral("z")});
    ASSERT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.columnCount(), 4);
    EXPECT_EQ(table.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Geprüft"));
    EXPECT_FALSE(table.headerData(4, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_EQ(table.rows()[1].name, QStringLiteral("Einga")) << "cut when added";

    // The check column: a mark, no text, never editable.
    EXPECT_EQ(table.data(table.index(1, 0), Qt::CheckStateRole), QVariant(Qt::Checked));
    EXPECT_EQ(table.data(table.index(2, 0), Qt::CheckStateRole), QVariant(Qt::Unchecked));
    EXPECT_FALSE(table.data(table.index(1, 0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(table.flags(table.index(1, 0)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(table.setData(table.index(1, 0), 0, Qt::EditRole));
    EXPECT_FALSE(table.flags(table.index(1, 3)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(table.setData(table.index(1, 3), QStringLiteral("neu"), Qt::EditRole));
    EXPECT_TRUE(table.flags(table.index(1, 1)).testFlag(Qt::ItemIsEditable));

    struct Edit {
        int column;
        QString typed;
        bool taken;
    };
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    // The blanks around 12 are dropped, while 12a and an empty text are no numbers and are
    // refused. Two of the four edits are taken, so dataChanged comes twice: a refused edit emits
    // nothing.
    for (const Edit& e : {Edit{1, QStringLiteral(" 12 "), true}, Edit{1, QStringLiteral("12a"), false},
                          Edit{1, QString(), false}, Edit{2, QStringLiteral("Treppenhaus"), true}})
        EXPECT_EQ(table.setData(table.index(1, e.column), e.typed, Qt::EditRole), e.taken) << qPrintable(e.typed);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(table.rows()[1].nummer, 12);
    EXPECT_EQ(table.rows()[1].name, QStringLiteral("Trepp")) << "cut after an edit";
    EXPECT_EQ(table.data(table.index(1, 1), Qt::EditRole).toInt(), 12);

    table.changeRow(
        2, [](Punkt& p) { p.geprueft = 1; }, 0);
    EXPECT_EQ(table.data(table.index(2, 0), Qt::CheckStateRole), QVariant(Qt::Checked));
    table.changeRow(3, [](Punkt& p) { p.geprueft = 1; });  // outside: nothing

    // Of rows 2 and 3 only row 2 exists. The request is refused as a whole, so the next call still
    // finds three rows and leaves Flur.
    EXPECT_FALSE(table.removeRows(2, 2));
    EXPECT_TRUE(table.removeRows(0, 2));
    ASSERT_EQ(table.count(), 1);
    EXPECT_EQ(table.rows()[0].name, QStringLiteral("Flur"));
    table.clearRows();
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_FALSE(table.data(table.index(0, 1), Qt::DisplayRole).isValid());
}

TEST(ReadWindowPartsTest, FrameStacksItsPartsInFocusOrder)
{
    PunktTable table;
    QDialog window;
    QLineEdit* edit = nullptr;
    QAction* eins = nullptr;
    QAction* zwei = nullptr;
    const readwindow::Frame frame = readwindow::buildFrame(
        &window, {{QStringLiteral("Eins"), &eins}, {QStringLiteral("Zwei"), &zwei}},
        [&](QGroupBox* anlage, QHBoxLayout* row) {
            EXPECT_EQ(anlage->title(), QStringLiteral("Anlage"));
            edit = readwindow::labelledEdit(row, QStringLiteral("Adresse"), anlage);
        },
        QStringLiteral("Melder"), &table);
    ASSERT_TRUE(eins && zwei);
    EXPECT_EQ(zwei->text(), QStringLiteral("Zwei"));
    EXPECT_EQ(zwei->parent(), eins->parent()) << "one menu bar";
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->accessibleName(), QStringLiteral("Adresse"));
    EXPECT_TRUE(frame.memo->isReadOnly());
    EXPECT_EQ(frame.grid->model(), &table);
    EXPECT_TRUE(frame.grid->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(qobject_cast<QGroupBox*>(frame.grid->parentWidget())->title(), QStringLiteral("Melder"));
    EXPECT_EQ(qobject_cast<QGroupBox*>(frame.memo->parentWidget())->title(), QStringLiteral("Log"));
    EXPECT_EQ(frame.start->text(), QStringLiteral("Wartung starten"));
    // Qt makes a push button in a dialog auto-default unless told otherwise, and Enter in the
    // address field would then press it.
    EXPECT_FALSE(frame.start->autoDefault());
    // The system's row comes first, then the log, the grid and the button.
    QList<QWidget*> order;
    // The focus chain is a ring, so the walk ends when it is back at the window. Widgets other
    // than these four are passed over.
    for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain())
        if (w == edit || w == frame.memo || w == frame.grid || w == frame.start)
            order << w;
    EXPECT_EQ(order, (QList<QWidget*>{edit, frame.memo, frame.grid, frame.start}));
}

}  // namespace
