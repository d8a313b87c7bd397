#pragma once

#include <QDialog>

class QPushButton;
class QSqlQueryModel;
class QTableView;

// The backup list: the technician's actions (TechLog) and the backed-up
// maintenance rows (BackupProj). Both queries are open only while the
// window is shown.
class TFmBackupList : public QDialog {
    Q_OBJECT
public:
    explicit TFmBackupList(QWidget* parent = nullptr);

    // Shows the window modally.
    void Zeige();

    QTableView* gridAktionen() const { return m_gridAktionen; }
    QTableView* gridDetails() const { return m_gridDetails; }
    QSqlQueryModel* modelAktionen() const { return m_aktionen; }
    QSqlQueryModel* modelDetails() const { return m_details; }
    QPushButton* buttonSchliessen() const { return m_btnSchliessen; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void oeffneAbfragen();
    void schliesseAbfragen();

    QSqlQueryModel* m_aktionen = nullptr;
    QSqlQueryModel* m_details = nullptr;
    QTableView* m_gridAktionen = nullptr;
    QTableView* m_gridDetails = nullptr;
    QPushButton* m_btnSchliessen = nullptr;
};

extern TFmBackupList* FmBackupList;
