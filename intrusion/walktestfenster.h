#pragma once

#include "intrusion/walktestparts.h"
#include "workflow/verbindungsausfall.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QTableView>

#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QStatusBar;
class QToolBar;
class TFrmEMA_DB_Class;

namespace walktest {

// The grid's view of the point table: all rows, one area's, or the marked ones.
class Rasterfilter : public QSortFilterProxyModel {
public:
    enum class Filter { None, Bereich, Markiert };
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setFilter(Filter filter, int bereich = 0)
    {
        m_filter = filter;
        m_bereich = bereich;
        invalidateFilter();
    }
    Filter filter() const { return m_filter; }

protected:
    bool filterAcceptsRow(int row, const QModelIndex&) const override
    {
        switch (m_filter) {
        case Filter::None: return true;
        case Filter::Bereich: return bereich(row) == m_bereich;
        case Filter::Markiert: return markiert(row);
        }
        return true;
    }
    virtual int bereich(int row) const = 0;
    virtual bool markiert(int row) const = 0;

private:
    Filter m_filter = Filter::None;
    int m_bereich = 0;
};

// The view over a point table whose rows have `Bereich` and `PuefenJN`.
template <typename Table>
class Punktfilter : public Rasterfilter {
public:
    using Rasterfilter::Rasterfilter;

protected:
    int bereich(int row) const override { return static_cast<const Table*>(sourceModel())->at(row).Bereich; }
    bool markiert(int row) const override { return static_cast<const Table*>(sourceModel())->at(row).PuefenJN == 1; }
};

}  // namespace walktest

// What the walk-test windows have in common: the clock and the record, the
// trace memo, the area choice, the grid over the point table behind its
// filter view, the status bar's counters and notes, the storing of a
// completed test, the developer keys and an Escape that does not leave.
class WalkTestFenster : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // The record; the program's when left empty.
    TFrmEMA_DB_Class* emaRecord = nullptr;
    // Time of the link watch and of the grid; empty means the computer's clock.
    Clock clock;

    bool bPruefungJN_Mark = false;  // the grid shows marked rows only
    qint32 intGesendet = 0;
    qint32 intAntwort = 0;
    qint32 intNochZuSenden = 0;

    // Marked rows only, or all rows again.
    void dxBarButton6Click();
    // The developer keys; true when the key was one of them.
    virtual bool FormKeyDown(int key) = 0;

    QString panelText(int panel) const;  // the status panels, empty past the last
    QString speicherHinweis() const;  // completed tests cannot be stored
    QString cloudHinweis() const;  // the cloud does not answer the queued events
    QStringList memoLines() const;
    int currentRow() const;  // as a row of the point table, -1 for none
    virtual void setCurrentRow(int row) = 0;
    QList<int> shownRows() const;  // as rows of the point table

    QTableView* cxGrid1 = nullptr;
    QComboBox* dxBarCombo1 = nullptr;
    QPlainTextEdit* cxMemo1 = nullptr;
    QAction* dxBarButton6 = nullptr;  // "Markierte"

public slots:
    // Escape does not leave the walk test.
    void reject() override { }

protected:
    // `was` names a test in the message of a failed store ("des Melders").
    WalkTestFenster(QWidget* parent, const QString& was);

    void keyPressEvent(QKeyEvent* event) override;

    QDateTime now() const;
    TFrmEMA_DB_Class& record();
    void memo(const QString& line);

    // "Bereich " and the area choice into the tool bar.
    void baueBereichswahl(QToolBar* toolBar);
    // The area choice: "<alle Bereiche>" first, then `namen`; no signal.
    void fuelleBereiche(const QStringList& namen);
    // The grid over `view`, whose source is the point table.
    void baueGrid(walktest::Rasterfilter* view);
    // All rows.
    void zeigeAlle();
    // All rows with the area choice back at "<alle Bereiche>", when a filter was set.
    void zeigeAlleBereiche();
    // One area's rows.
    void zeigeBereich(int bereich);
    // The row a double click marks: the current one, -1 for none; an empty
    // table is told instead.
    int zeileZumMarkieren();
    // The warning that many marked points slow the answers down.
    void warneVieleMarkiert();
    // The read-only trace memo.
    void baueMemo();
    // The grid and the memo between the tool bar and the status bar with
    // `panels` text panels, then the notes: the lost link's (when
    // `mitVerbindung`), the failed store's and the cloud's.
    QStatusBar* baueFenster(QToolBar* toolBar, int panels, bool mitVerbindung);

    // Panels 0 to 2 from the counters.
    void schreibeZaehler();
    // The counters back to 0.
    void nullZaehler();
    // One more event sent; one more answer.
    void zaehleGesendet();
    void zaehleAntwort();
    // The notes from the lost link, the store and the cloud's queue.
    void zeigeHinweise();

    // A completed test into the record: a failure is logged, told once per
    // spell and noted; a store after failures ends the note.
    walktest::Gespeichert speichere(const QString& bereich, const QString& bereichName, const QString& punkt,
                                    const QString& name, const QString& typ, int mid, const QString& wasNicht);
    // A point's state to the app while its link is up ("Sende -> " in the
    // memo and the MQTT log); `anzahl` -1 when no test was counted.
    void sendeStatus(int punkt, int bereich, int status, int anzahl);

    // The lost serial link: logged, in the memo, noted.
    void meldeVerloren(const QString& grund);
    // The link is back: logged and noted; returns its time.
    QDateTime meldeWieder();

    // Every row of the point table, whatever the grid shows; the grid keeps
    // its view and current row. `f` returns true for a row it changed.
    template <typename Table, typename F>
    void jedeZeile(Table& table, F f)
    {
        const int aktuell = currentRow();
        cxGrid1->setUpdatesEnabled(false);
        for (int row = 0; row < table.count(); ++row) {
            auto satz = table.at(row);
            if (f(satz))
                table.setAt(row, satz);
        }
        cxGrid1->setUpdatesEnabled(true);
        if (aktuell >= 0)
            setCurrentRow(aktuell);
    }

    std::vector<QLabel*> m_panels;
    QLabel* m_verbindungHinweis = nullptr;
    QLabel* m_speicherHinweis = nullptr;
    QLabel* m_cloudHinweis = nullptr;
    // The serial link's outages (the windows on a serial line).
    Verbindungsausfall m_ausfall{QStringLiteral("EMA"), QStringLiteral("Einbruchmeldeanlage")};
    walktest::Speicherzustand m_speicher;

private:
    walktest::Rasterfilter* m_view = nullptr;
};
