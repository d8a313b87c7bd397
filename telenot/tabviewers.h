#pragma once

#include <QWidget>

class QTableView;
class TelenotRowTable;

// A grid copy of one of the address tables: created at start and filled
// once; no command shows it.
class TelenotTabellenFenster : public QWidget {
    Q_OBJECT
public:
    TelenotRowTable* VirtualTable1 = nullptr;
    QTableView* cxGrid1 = nullptr;

protected:
    TelenotTabellenFenster(const QString& caption, const QStringList& fields, QWidget* parent);
};

// The status-byte table (caption "Telenottabelle").
class TFrmTelenotTab : public TelenotTabellenFenster {
    Q_OBJECT
public:
    explicit TFrmTelenotTab(QWidget* parent = nullptr);
    // Opens and empties the table, then one row per status byte from 1 on.
    void init();
};

// The hex/decimal table (caption "FrmHexDexTab").
class TFrmHexDexTab : public TelenotTabellenFenster {
    Q_OBJECT
public:
    explicit TFrmHexDexTab(QWidget* parent = nullptr);
    // Opens and empties the table, then one row per entry from position 1 on.
    void init();
};

extern TFrmTelenotTab* FrmTelenotTab;
extern TFrmHexDexTab* FrmHexDexTab;
