/*
 * Blocks other writers of an SQLite file through a separate named connection, so a test can see
 * how they behave while it is locked.
 */
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <gtest/gtest.h>

// A second program on the same file that takes and gives back the write lock.
class FremdeSperre {
public:
    explicit FremdeSperre(const QString& datei)
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("andere"));
        m_db.setDatabaseName(datei);
        EXPECT_TRUE(m_db.open());
    }
    ~FremdeSperre()
    {
        freigeben();
        m_db.close();
        // The member must let go of the connection before removeDatabase, or Qt warns that it is
        // still in use.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("andere"));
    }
    void sperren()
    {
        QSqlQuery sql(m_db);
        // "Begin immediate" takes the write lock without writing anything.
        ASSERT_TRUE(sql.exec(QStringLiteral("Begin immediate"))) << sql.lastError().text().toStdString();
        m_gesperrt = true;
    }
    void freigeben()
    {
        if (!m_gesperrt)
            return;
        QSqlQuery sql(m_db);
        EXPECT_TRUE(sql.exec(QStringLiteral("Rollback")));
        m_gesperrt = false;
    }

private:
    QSqlDatabase m_db;
    bool m_gesperrt = false;
};
