#include "telenot/tabviewers.h"

#include "telenot/rowtable.h"
#include "telenot/telenotlib.h"

#include <QTableView>
#include <QVBoxLayout>

TFrmTelenotTab* FrmTelenotTab = nullptr;
TFrmHexDexTab* FrmHexDexTab = nullptr;

namespace {

QTableView* gridFor(QWidget* window, TelenotRowTable* table)
{
    auto* grid = new QTableView(window);
    grid->setModel(table);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(grid);
    return grid;
}

}  // namespace

TFrmTelenotTab::TFrmTelenotTab(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Telenottabelle"));
    QStringList fields{QStringLiteral("itIndex"), QStringLiteral("itStatusbyte")};
    for (int k = 1; k <= 8; ++k)
        fields << QStringLiteral("stByte%1").arg(k);
    VirtualTable1 = new TelenotRowTable(fields, {}, this);
    cxGrid1 = gridFor(this, VirtualTable1);
}

void TFrmTelenotTab::init()
{
    VirtualTable1->open();
    for (qsizetype i = 1; i < telenot::RecStatusByte.size(); ++i) {
        const telenot::TRecStatusByte& e = telenot::RecStatusByte[i];
        QVariantList row{int(i), e.itStatusbyte};
        for (int k = 1; k <= 8; ++k)
            row << e.feld(k);
        VirtualTable1->append(std::move(row));
    }
}

TFrmHexDexTab::TFrmHexDexTab(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("FrmHexDexTab"));
    VirtualTable1 = new TelenotRowTable({QStringLiteral("itIndex"), QStringLiteral("stHexzahl"),
                                         QStringLiteral("stDezzahl")},
                                        {}, this);
    cxGrid1 = gridFor(this, VirtualTable1);
}

void TFrmHexDexTab::init()
{
    VirtualTable1->open();
    for (qsizetype i = 1; i < telenot::RecHexDezTabelle.size(); ++i) {
        const telenot::TRecHexDezTabelle& e = telenot::RecHexDezTabelle[i];
        VirtualTable1->append({e.iIndex, e.sHexZahl, e.sDezZahl});
    }
}
