#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh empty base folder ("beside the program") for one test.
class TempBase {
public:
    TempBase();
    ~TempBase();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
