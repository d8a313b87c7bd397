#pragma once

#include "app/sqllib.h"
#include "app/toolslib.h"
#include "support/tempbase.h"

#include <QSqlDatabase>

// A fresh, fully created database in a temporary base folder, with the tool
// and database modules as the global instances. For tests that link brelinka_app.
class AppDatabase {
public:
    AppDatabase()
    {
        FmToolsLib = &tools;
        tools.SetzePfade();
        FmSQLLib = &sql;
        sql.Connect();
        sql.CheckTabellen();
        sql.CheckFelder();
    }
    ~AppDatabase()
    {
        FmSQLLib = nullptr;
        FmToolsLib = nullptr;
    }
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    QSqlDatabase db() const { return sql.database(); }

    TempBase base;
    TFmToolsLib tools;
    TFmSQLLib sql;
};
