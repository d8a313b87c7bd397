#pragma once

#include <QWidget>

class QTableView;
class TelenotRowTable;

// The grid copy of the status-byte table (caption "Telenottabelle"). Created
// at start and filled once; no command shows it.
class TFrmTelenotTab : public QWidget {
    Q_OBJECT
public:
    explicit TFrmTelenotTab(QWidget* parent = nullptr);
    // Opens and empties the table, then one row per status byte from 1 on.
    void init();

    TelenotRowTable* VirtualTable1 = nullptr;
    QTableView* cxGrid1 = nullptr;
};

// The grid copy of the hex/decimal table (caption "FrmHexDexTab").
class TFrmHexDexTab : public QWidget {
    Q_OBJECT
public:
    explicit TFrmHexDexTab(QWidget* parent = nullptr);
    // Opens and empties the table, then one row per entry from position 1 on.
    void init();

    TelenotRowTable* VirtualTable1 = nullptr;
    QTableView* cxGrid1 = nullptr;
};

extern TFrmTelenotTab* FrmTelenotTab;
extern TFrmHexDexTab* FrmHexDexTab;
