/*
 * Keeps table Techniker ready for push messages: it reads the row with the lowest SatzID, replaces
 * a push route of 0, or inserts a row when the table is empty. Each statement runs through
 * execOrThrow, so a refused one ends the check with an exception. FmSQLLib must be set before the
 * check runs, while FmSystemLib may be null.
 */
#include "app/technikerlib.h"

#include "app/dbvalues.h"
#include "app/sqllib.h"
#include "app/systemlib.h"
#include "app/toolslib.h"
#include "platform/errors.h"

#include <QSqlError>
#include <QSqlQuery>

TFmTechnikerLib* FmTechnikerLib = nullptr;

namespace {

void execOrThrow(QSqlQuery& query)
{
    if (!db::exec(query))
        throw platform::Error(QStringLiteral("Fehler in der Tabelle Techniker: %1").arg(query.lastError().text()));
}

// Empty text is stored as '' rather than NULL.
QString text(const QString& value) { return value.isNull() ? QStringLiteral("") : value; }

}  // namespace

TFmTechnikerLib::TFmTechnikerLib(QObject* parent) : QObject(parent) { }

void TFmTechnikerLib::CheckTechnikerDaten()
{
    // The local name does not hide namespace db: before "::" the compiler looks up only namespaces
    // and types.
    const QSqlDatabase db = FmSQLLib->database();

    QSqlQuery select(db);
    db::prepare(select, QStringLiteral("SELECT SatzID, FireMessageArt FROM Techniker ORDER BY SatzID LIMIT 1"));
    execOrThrow(select);

    if (select.next()) {
        const int satzId = db::readInt(select.value(QStringLiteral("SatzID")));
        intFirebaseMessageArt = db::readInt(select.value(QStringLiteral("FireMessageArt")));
        // Both values are copied out by now; finishing ends the read before the same table is
        // written.
        select.finish();
        if (intFirebaseMessageArt == 0) {
            QSqlQuery update(db);
            db::prepare(update, QStringLiteral("UPDATE Techniker SET FireMessageArt = :art WHERE SatzID = :id"));
            update.bindValue(QStringLiteral(":art"), 1);
            update.bindValue(QStringLiteral(":id"), satzId);
            execOrThrow(update);
            // Set only after the update went through; if it throws, the field still holds the 0
            // that was read.
            intFirebaseMessageArt = 1;
        }
        return;
    }
    select.finish();

    QSqlQuery insert(db);
    db::prepare(
        insert,
        QStringLiteral(
            "INSERT INTO Techniker (DSN, Nachname, Vorname, LoginName, Kennwort, TechnikerNr, PushJN, FireMessageArt) "
            "VALUES (:dsn, :nachname, :vorname, :login, :kennwort, :nr, :push, :art)"));
    insert.bindValue(QStringLiteral(":dsn"), TFmToolsLib::HoleGuid());
    insert.bindValue(QStringLiteral(":nachname"), QStringLiteral(""));
    insert.bindValue(QStringLiteral(":vorname"), QStringLiteral(""));
    insert.bindValue(QStringLiteral(":login"), text(strTechnikerName));
    insert.bindValue(QStringLiteral(":kennwort"), QStringLiteral(""));
    // Without FmSystemLib the null string becomes '' through text(), so the column is not bound as
    // NULL.
    insert.bindValue(QStringLiteral(":nr"), text(FmSystemLib ? FmSystemLib->strTechnikerNr : QString()));
    insert.bindValue(QStringLiteral(":push"), 1);
    insert.bindValue(QStringLiteral(":art"), 1);
    execOrThrow(insert);
    intFirebaseMessageArt = 1;
}
