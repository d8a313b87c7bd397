#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

class QGroupBox;
class QLabel;
class QPushButton;
class QTableView;

// One detection point of the intrusion walk tests' shared point table.
struct VirtMelderSatz {
    int PuefenJN = 0;  // 1: marked for test
    int Meldepunkt = 0;  // detection point number
    QString Name;  // at most 40 characters
    int Bereich = 0;  // area number
    int Ueberprueft = 0;  // 1: tested
    int Status = 0;  // current state
    int Anzahl = 0;  // number of triggers
    QDate Datum;  // last trigger
    QTime Uhrzeit;
    QString OID;  // SNMP object id (MB-Secure), at most 40 characters
    int MP_Cloud_Geprueft = 0;  // 1: confirmed in the cloud
    QString sType;  // point type as text, at most 20 characters
    int iType = 0;  // point type code (MB-Secure)
    qint64 iSatz_ID = 0;  // row key, given by the table
};

// The in-memory point table: plain rows in a table model, one column per
// field in the order of VirtMelderSatz. The read windows fill it with
// Append; the key iSatz_ID counts up from 1 and is not reused after Clear.
class VirtMelderTable : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kNameLaenge = 40;
    static constexpr int kOidLaenge = 40;
    static constexpr int kTypeLaenge = 20;

    using QAbstractTableModel::QAbstractTableModel;

    static const QStringList& fieldNames();
    static int fieldIndex(const QString& name);  // -1 for an unknown name

    void Open() { }  // always open; kept for the callers' "empty (or open)"
    void Clear();
    // Appends the row with its key set and its texts cut to their lengths;
    // returns the row number.
    int Append(VirtMelderSatz satz);
    const VirtMelderSatz& at(int row) const { return m_rows.at(row); }
    // Replaces a row (its key stays); out of range does nothing.
    void setAt(int row, VirtMelderSatz satz);
    int count() const { return int(m_rows.size()); }
    const QList<VirtMelderSatz>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    static void cut(VirtMelderSatz& satz);
    QList<VirtMelderSatz> m_rows;
    qint64 m_nextKey = 1;
};

// The app simulator: sends a point status to the app topic as the walk
// tests do, for trying the app without a panel.
class TFrmMQTTSend : public QDialog {
    Q_OBJECT
public:
    explicit TFrmMQTTSend(QWidget* parent = nullptr);

    VirtMelderTable virtMelder;

    QTableView* grid = nullptr;  // "Vorhandene Meldepunkte": Bereich, Meldepunkt, Name, sType
    QLabel* lblBereich = nullptr;  // "Meldepunkt senden": the selected row
    QLabel* lblMeldepunkt = nullptr;
    QLabel* lblName = nullptr;
    QPushButton* swStatus = nullptr;  // "Status": checked "An", else "Aus"
    QPushButton* btnMeldungSenden = nullptr;
    QPushButton* btnMQTTLog = nullptr;
    QPushButton* btnSchliessen = nullptr;

    // Opens the table and shows the window modally.
    int Zeige();
    // "Meldung senden ": only while the app link is connected, for the
    // selected row; the status list goes to the log ("Sende -> ") and to
    // strMQTT_Publish + "/app".
    void MeldungSenden();
    // The status message of "Meldung senden " for a row.
    static QString statusText(const VirtMelderSatz& satz, bool an);

    int selectedRow() const;

private:
    void showSelection();
};

extern TFrmMQTTSend* FrmMQTTSend;
