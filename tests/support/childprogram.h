// What the tests' child processes and their parents share: the child's start
// of the program's database and cloud route, and the parent's look into the
// file afterwards with a connection of its own.
#pragma once

#include "app/sqllib.h"
#include "app/toolslib.h"
#include "platform/errors.h"
#include "platform/http.h"

#include <QNetworkProxy>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <functional>

// Ends the child at once with `code`, naming the reason on its error output.
[[noreturn]] inline void endChild(const char* name, const QString& reason, int code)
{
    std::fprintf(stderr, "%s: %s\n", name, reason.toLocal8Bit().constData());
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(code);
}

// The Qt platform of a child that was started without one.
inline void childOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Opens the database as the start sequence does and sends every request
// through the test cloud on 127.0.0.1:`peerPort`, trusting `caFile`. Empty
// when all went well, else the reason.
inline QString startChildProgram(quint16 peerPort, const QString& caFile, int transferTimeoutMs)
{
    try {
        FmToolsLib->Init();
        FmSQLLib->Connect();
        FmSQLLib->CheckTabellen();
        FmSQLLib->CheckFelder();
    } catch (const platform::Error& e) {
        return e.message();
    }
    platform::http::setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), peerPort));
    if (!platform::http::setExtraCaFile(caFile))
        return QStringLiteral("no CA certificate in ") + caFile;
    platform::http::setTransferTimeout(transferTimeoutMs);
    return {};
}

// Runs `read` on a connection of its own to the database file and returns
// the file's integrity check ("ok" when intact).
inline QString readDatabaseFile(const QString& file, const std::function<void(QSqlDatabase&)>& read = {})
{
    QString result;
    const QString name = QStringLiteral("child-program-check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery check(db);
            if (check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next())
                result = check.value(0).toString();
            if (read)
                read(db);
        } else {
            result = QStringLiteral("not opened: ") + file;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Starts `program` offscreen, collecting what it writes into `out` and `err`.
inline void startChildProcess(QProcess& child, const QString& program, const QStringList& arguments, QByteArray& out,
                              QByteArray& err)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] { out += child.readAllStandardOutput(); });
    QObject::connect(&child, &QProcess::readyReadStandardError, [&] { err += child.readAllStandardError(); });
    child.start(program, arguments);
}
