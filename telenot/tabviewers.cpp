/*
 * Shows two lookup tables from telenotlib, the status bytes and the hex and decimal numbers, each
 * in its own grid window. The shared base class builds table and view, and the derived classes
 * supply title and columns. The grids stay empty until init copies the entries in.
 */
#include "telenot/tabviewers.h"

#include "telenot/rowtable.h"
#include "telenot/telenotlib.h"

#include <QTableView>
#include <QVBoxLayout>

TFrmTelenotTab* FrmTelenotTab = nullptr;
TFrmHexDexTab* FrmHexDexTab = nullptr;

// Table and view have the window as parent and are deleted with it. No captions are passed, so the
// headers show the field names.
TelenotTabellenFenster::TelenotTabellenFenster(const QString& caption, const QStringList& fields, QWidget* parent)
    : QWidget(parent), VirtualTable1(new TelenotRowTable(fields, {}, this)), cxGrid1(new QTableView(this))
{
    setWindowTitle(caption);
    cxGrid1->setModel(VirtualTable1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cxGrid1);
}

namespace {

// A free function, because the list is needed as an argument for the base class constructor. It
// yields ten names, ending in stByte1 to stByte8.
QStringList statusByteFelder()
{
    QStringList fields{QStringLiteral("itIndex"), QStringLiteral("itStatusbyte")};
    for (int k = 1; k <= 8; ++k)
        fields << QStringLiteral("stByte%1").arg(k);
    return fields;
}

}  // namespace

TFrmTelenotTab::TFrmTelenotTab(QWidget* parent)
    : TelenotTabellenFenster(QStringLiteral("Telenottabelle"), statusByteFelder(), parent)
{ }

void TFrmTelenotTab::init()
{
    // Emptying first means a repeated init does not double the rows.
    VirtualTable1->open();
    // Entry 0 is left out, so a list of 5 entries gives 4 rows.
    for (qsizetype i = 1; i < telenot::RecStatusByte.size(); ++i) {
        const telenot::TRecStatusByte& e = telenot::RecStatusByte[i];
        QVariantList row{int(i), e.itStatusbyte};
        for (int k = 1; k <= 8; ++k)
            row << e.feld(k);
        VirtualTable1->append(std::move(row));
    }
}

TFrmHexDexTab::TFrmHexDexTab(QWidget* parent)
    : TelenotTabellenFenster(QStringLiteral("FrmHexDexTab"),
                             {QStringLiteral("itIndex"), QStringLiteral("stHexzahl"), QStringLiteral("stDezzahl")}, parent)
{ }

void TFrmHexDexTab::init()
{
    VirtualTable1->open();
    for (qsizetype i = 1; i < telenot::RecHexDezTabelle.size(); ++i) {
        const telenot::TRecHexDezTabelle& e = telenot::RecHexDezTabelle[i];
        // The index shown comes from the record itself, not from the loop counter as in the status
        // byte window.
        VirtualTable1->append({e.iIndex, e.sHexZahl, e.sDezZahl});
    }
}
