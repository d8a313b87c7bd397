#pragma once

#include "intrusion/walktestfenster.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QTime>

class QAction;
class QTimer;
class QToolButton;
class TelenotAnlagenMatrix;
class TelenotGridView;
class TelenotLink;

// One detection point of the Telenot walk test.
struct TelenotMelderSatz {
    int PuefenJN = 0;  // 1: in the test filter
    int Meldepunkt = 0;
    QString Name;  // at most 40 characters
    int Bereich = 0;
    int Ueberprueft = 0;  // 1 once a trigger was counted while marked
    int Status = -1;  // -1 none yet, 0 rest, 1 triggered
    int Anzahl = 0;  // counted rest-to-triggered changes
    QDate Datum;
    QTime Uhrzeit;
    int MP_Cloud_Geprueft = 0;  // 1: the cloud knows a trigger of the point
    QString sTyp;  // at most 20 characters
    int iTyp = 0;
    qint64 iSatz_ID = 0;  // row key, given by the table
    QString stBustyp;  // at most 30 characters
    int itBustyp = -1;
    QString AdrInHex;  // four hex digits, "-1" for a number outside the address table
};

// The walk test's point table; its columns are the grid's, in the grid's order.
class TelenotMelderTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Spalte { LetzteWartung, Typ, Pruefen, Meldepunkt, Name, Bereich, Ueberprueft, Status, Anzahl, Datum,
                  Uhrzeit, Bustyp, kSpalten };
    using QAbstractTableModel::QAbstractTableModel;

    void Clear();
    int Append(TelenotMelderSatz satz);
    const TelenotMelderSatz& at(int row) const { return m_rows.at(row); }
    void setAt(int row, TelenotMelderSatz satz);
    int count() const { return int(m_rows.size()); }
    const QList<TelenotMelderSatz>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<TelenotMelderSatz> m_rows;
    qint64 m_nextKey = 1;
};

// The walk test of a Telenot complex 400 system. The panel is the FT1.2
// primary of the window's own link; the evaluation hands every change of a
// point to SchreibeDatenInTabelle. A point in the test filter counts a
// trigger when it goes from rest to triggered; its first trigger in a walk
// test is stored first, then queued to the cloud, whose acknowledgement (the
// call-back queued with it) confirms the stored row and marks the point.
// Every change of a filtered point goes to the app with its state as it is
// (1 triggered, 0 at rest). No frame for 30 s, or a lost port, shows the
// notice window and clears the app's `bAllesOK`; the next frame restores both.
class TFrmTelenot_Complex_Wartung : public WalkTestFenster {
    Q_OBJECT
public:
    explicit TFrmTelenot_Complex_Wartung(QWidget* parent = nullptr);
    ~TFrmTelenot_Complex_Wartung() override;

    struct FilterSatz : walktest::FilterSatz {
        QString Hexadresse;
    };
    struct CloudSatz : walktest::CloudSatz {
        QString Hexadresse;
    };

    TelenotMelderTable virtMelder;
    QList<FilterSatz> virtFilter;
    QList<CloudSatz> virtCloudMelder;

    // The link to the panel (port nrComComplex), owned.
    TelenotLink* link = nullptr;
    // The matrix; the program's when left empty. The record and the clock
    // (of the link watch and the grid) are the base's.
    TelenotAnlagenMatrix* matrix = nullptr;

    QTimer* tiVerbindung = nullptr;  // the link watch
    static constexpr int kVerbindungMs = 1000;
    static constexpr int kStilleSekunden = 30;

    bool bWartungLaeuft = false;

    // The settings of "comport.ini" into the closed port.
    void SetzeComPara();
    // Starts the walk test clean and shows the window modally.
    void StartDerWartung();
    // A reported change of a known point (hex address, 0 rest or 1 triggered).
    void SchreibeDatenInTabelle(const QString& hex, int state);
    // The cloud's acknowledgement, once the stored row is confirmed.
    void SchreibeCloudStatus(int intMIT_ID);
    // The app's test filter replaces the marked points.
    void ClearFilter();
    void WriteMeldePunkt(int iBereich, int iMeldePunkt);

    bool IsInFilter(const QString& hex);
    void SchreibeFilter(int punkt, int bereich, bool add, const QString& name, const QString& hex);
    int CheckCloudEintrag(const QString& hex) const;

    // Handlers, public for the program's wiring and the tests.
    void CheckVerbindung();  // the link watch's tick
    void RahmenEmpfangen();
    void VerbindungVerloren(const QString& grund);
    void VerbindungWieder();
    void cxGrid1DBTableView1DblClick();
    void dxBarCombo1Change();
    void dxBarButton10Click();  // "Wartung beenden"
    bool FormKeyDown(int key) override;
    void FuelleComboBereiche();
    void DevModeOn();
    void DevModeOff();

    // Status panels 0 to 3, the notes, the memo and the grid's rows are the base's.
    QString verbindungHinweis() const;
    QList<QPair<QDateTime, QDateTime>> verbindungsAusfaelle() const { return m_ausfall.ausfaelle(); }
    QList<QPair<QDateTime, QDateTime>> stillePhasen() const { return m_stille; }
    void setCurrentRow(int virtMelderRow) override;
    // The row of a point in an area, -1 for none.
    int rowOf(int punkt, int bereich) const;

    QAction* dxBarButton10 = nullptr;
    QToolButton* dxBarSubItem1 = nullptr;  // "Logs"

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TelenotAnlagenMatrix& punkte();
    void verbindeApp();
    void sendeLeerenFilter();
    bool speichereErstenTrigger(const TelenotMelderSatz& satz, const QString& hex);
    void publiziere(int punkt, int bereich, int state, int anzahl);
    void markiere(int row, bool an);
    void zeigeButton6();
    void zeigeVerbindung();
    void zeigePort(bool offen);
    void beende();

    TelenotGridView* m_grid = nullptr;
    QAction* m_logsAction = nullptr;
    QDateTime m_letzterRahmen;
    bool m_stumm = false;  // no frame for 30 s
    QList<QPair<QDateTime, QDateTime>> m_stille;  // every silence of this run; an open one has an invalid end
    bool m_leererFilterOffen = false;  // the empty filter waits for the broker
    quint64 m_run = 0;  // raised at every start and the close: late confirmations touch no window
};

extern TFrmTelenot_Complex_Wartung* FrmTelenot_Complex_Wartung;
