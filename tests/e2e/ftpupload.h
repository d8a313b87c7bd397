// The end of a road that transfers the panel file by FTP: the FTP server
// (over TLS), the account the cloud setting asks for, and the upload window.
#pragma once

#include "peers/ftppeer.h"
#include "settings/bmasetting.h"
#include "workflow/ftpdokumente.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

class FtpUpload {
public:
    // Empty when the server runs, else why it cannot.
    QString start()
    {
        const QString grund = FtpPeer::unavailableReason();
        if (!grund.isEmpty())
            return grund;
        return ftp.start() ? QString() : ftp.error();
    }

    // Runs the account dialog of the cloud setting and the upload window; false for any other window.
    bool runWindow(QDialog& dialog)
    {
        if (&dialog == FmBMA_Setting) {
            dialog.show();
            FmBMA_Setting->edFtpServer->setText(QStringLiteral("localhost:%1").arg(ftp.port()));
            FmBMA_Setting->edBenutzer->setText(ftp.user());
            FmBMA_Setting->edKennwort->setText(ftp.password());
            FmBMA_Setting->btnAnwenden->click();
            return true;
        }
        if (auto* upload = qobject_cast<TFmUpload*>(&dialog)) {
            upload->show();
            EXPECT_TRUE(QTest::qWaitFor([&] { return upload->fertig(); }, 60000));
            for (int i = 0; i < upload->lst_Log->count(); ++i)
                log << upload->lst_Log->item(i)->text();
            upload->accept();
            return true;
        }
        return false;
    }

    // The files that reached the server, by path below its root.
    QMap<QString, QByteArray> serverFiles() const
    {
        QMap<QString, QByteArray> files;
        const QDir root(ftp.rootFolder());
        QDirIterator it(ftp.rootFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                files.insert(root.relativeFilePath(f.fileName()), f.readAll());
        }
        return files;
    }

    FtpPeer ftp{FtpPeer::Options{.tls = true}};
    QStringList log;  // the upload window's lines
};
