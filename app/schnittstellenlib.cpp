/*
 * Carries the serial-port settings between table ComSetting and the fields of the settings object.
 * Reading runs from leseComSettingZeile into LadeEinstellungen, which fills in defaults when the
 * table is empty; writing checks the stop bits, stores the row and only then changes the fields.
 * Both directions take the row with the lowest SatzID, so what is stored is what the next load
 * finds. FmSQLLib must be set and its connection open before either is called.
 */
#include "app/schnittstellenlib.h"

#include "app/dbvalues.h"
#include "app/sqllib.h"
#include "app/toolslib.h"
#include "platform/errors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

TFmSchnittstellenLib* FmSchnittstellenLib = nullptr;

namespace {

// Turns a failed statement into a platform::Error with the driver's text, so that callers go on
// only after success.
void execOrThrow(QSqlQuery& query)
{
    if (!db::exec(query))
        throw platform::Error(QStringLiteral("Fehler in der Tabelle ComSetting: %1").arg(query.lastError().text()));
}

// Qt binds a null QString as SQL NULL; the empty text keeps such a value an empty string in the
// column.
QString text(const QString& value) { return value.isNull() ? QStringLiteral("") : value; }

// COM_Stopbit is an integer column: empty text stores NULL, a whole number
// stores the number, anything else is refused.
QVariant stopBitValue(const QString& stopBits)
{
    const QString trimmed = stopBits.trimmed();
    // A null QVariant of type int is bound as SQL NULL.
    if (trimmed.isEmpty())
        return QVariant(QMetaType::fromType<int>());
    bool ok = false;
    // " 2 " gives 2 thanks to the trimming, while "1,5" and "1.5" leave ok false.
    const int value = trimmed.toInt(&ok);
    if (!ok)
        throw platform::Error(QStringLiteral("'%1' ist kein gültiger Integerwert.").arg(stopBits));
    return value;
}

}  // namespace

TFmSchnittstellenLib::TFmSchnittstellenLib(QObject* parent) : QObject(parent) { }

std::optional<ComSettingRow> leseComSettingZeile()
{
    QSqlQuery query(FmSQLLib->database());
    db::prepare(query, QStringLiteral("SELECT * FROM ComSetting ORDER BY SatzID LIMIT 1"));
    execOrThrow(query);
    if (!query.next())
        return std::nullopt;
    ComSettingRow row;
    row.name = db::readText(query.value(QStringLiteral("COM_Name")));
    row.portNr = db::readInt(query.value(QStringLiteral("COM_PortNr")));
    row.baudrate = db::readInt(query.value(QStringLiteral("COM_Baudrate")));
    row.datenBits = db::readInt(query.value(QStringLiteral("COM_Datenbit")));
    row.parity = db::readText(query.value(QStringLiteral("COM_Parity")));
    row.stopBit = db::readText(query.value(QStringLiteral("COM_Stopbit")));
    return row;
}

void TFmSchnittstellenLib::LadeEinstellungen()
{
    // These defaults repeat the field initialisers in the class, in the member order of
    // ComSettingRow; change both together.
    const ComSettingRow row = leseComSettingZeile().value_or(
        ComSettingRow{QString(), -1, 9600, 8, QStringLiteral("n"), QStringLiteral("1")});
    strCom_ComName = row.name;
    intCom_PortNr = row.portNr;
    intCom_Baudrate = row.baudrate;
    intCom_DatenBits = row.datenBits;
    strCom_Parity = row.parity;
    strCom_StopBit = row.stopBit;
}

void TFmSchnittstellenLib::SchreibeEinstellungen(const QString& portName, const QString& parity,
                                                 const QString& stopBits, int portNr, int baudrate, int datenBits)
{
    // Converted before any database access, so that a refused text throws while row and fields are
    // still unchanged.
    const QVariant stopBitColumn = stopBitValue(stopBits);
    const QSqlDatabase db = FmSQLLib->database();

    QSqlQuery select(db);
    db::prepare(select, QStringLiteral("SELECT SatzID FROM ComSetting ORDER BY SatzID LIMIT 1"));
    execOrThrow(select);
    const bool rowExists = select.next();
    const int satzId = rowExists ? db::readInt(select.value(QStringLiteral("SatzID"))) : 0;
    // Ends the read before the write on the same connection; an active SELECT would keep its read
    // transaction open.
    select.finish();

    QSqlQuery store(db);
    if (rowExists) {
        db::prepare(
            store,
            QStringLiteral(
                "UPDATE ComSetting SET DSN = :dsn, COM_Name = :name, COM_PortNr = :portnr, COM_Baudrate = :baud, "
                "COM_Datenbit = :datenbit, COM_Parity = :parity, COM_Stopbit = :stopbit WHERE SatzID = :id"));
        // Only the UPDATE has :id. The other placeholders have the same names in both statements,
        // so the bindings below serve either.
        store.bindValue(QStringLiteral(":id"), satzId);
    } else {
        db::prepare(store,
                    QStringLiteral("INSERT INTO ComSetting (DSN, COM_Name, COM_PortNr, COM_Baudrate, COM_Datenbit, "
                                   "COM_Parity, COM_Stopbit) "
                                   "VALUES (:dsn, :name, :portnr, :baud, :datenbit, :parity, :stopbit)"));
    }
    store.bindValue(QStringLiteral(":dsn"), TFmToolsLib::HoleGuid());
    store.bindValue(QStringLiteral(":name"), text(portName));
    store.bindValue(QStringLiteral(":portnr"), portNr);
    store.bindValue(QStringLiteral(":baud"), baudrate);
    store.bindValue(QStringLiteral(":datenbit"), datenBits);
    store.bindValue(QStringLiteral(":parity"), text(parity));
    store.bindValue(QStringLiteral(":stopbit"), stopBitColumn);
    execOrThrow(store);

    // Reached only when the statement succeeded, so the fields never run ahead of the row.
    strCom_ComName = portName;
    strCom_Parity = parity;
    strCom_StopBit = stopBits;
    intCom_PortNr = portNr;
    intCom_Baudrate = baudrate;
    intCom_DatenBits = datenBits;
}
