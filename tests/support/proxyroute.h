#pragma once

#include "app/sqllib.h"
#include "app/toolslib.h"

#include <QSqlQuery>
#include <QString>

// Stores the row of the proxy dialog that sends every request of the program
// through a local peer (manual proxy on 127.0.0.1, TLS by tunnel), so that
// the start sequence applies it as it applies the operator's proxy. Opens
// the database of the modules for it. Returns false when it cannot be stored.
inline bool storeProxyRow(quint16 port)
{
    FmToolsLib->Init();
    FmSQLLib->Connect();
    FmSQLLib->CheckTabellen();
    FmSQLLib->CheckFelder();
    QSqlQuery query(FmSQLLib->database());
    if (!query.exec(QStringLiteral("Delete from ProxySetting")))
        return false;
    query.prepare(QStringLiteral("Insert into ProxySetting (ProxyArt, Adresse, SSLProxy, Port, Benutzer, Kennwort) "
                                 "values (2, '127.0.0.1', 3, :port, '', '')"));
    query.bindValue(QStringLiteral(":port"), port);
    return query.exec();
}
