/*
 * Builds a Telenot link without a port for tests: the global tables first, then the matrix with
 * its points, then the callbacks that write the link's output into the lists at the end. A test
 * passes bytes to feed() and reads these lists.
 */
#pragma once

#include "peers/telenotframes.h"
#include "telenot/ft12link.h"
#include "telenot/matrix.h"
#include "telenot/telenotlib.h"

#include <QList>
#include <QPair>
#include <QStringList>

// A Telenot link with a system matrix of a few points, recording what it
// acknowledges, hands on and logs.
struct TelenotWorld {
    using Change = QPair<QString, int>;

    // The points by decimal number: 0080 and 0081 (master bus 2), 00B2
    // (operating unit), 0101 (Comlock 1-7), 0417 (Comlock 8-15); no Comslave.
    static QStringList punkte()
    {
        // The high address byte counts thousands: 0417 is 4 * 1000 + 23 = 4023.
        return {QStringLiteral("128"), QStringLiteral("129"), QStringLiteral("178"), QStringLiteral("1001"),
                QStringLiteral("4023")};
    }

    explicit TelenotWorld(const QStringList& nummern = punkte())
    {
        telenot::ClearAll();
        matrix.init();
        matrix.InitRecBusTypen();
        for (const QString& n : nummern) {
            matrix.NeuerMeldepunktVonCloud(n, QStringLiteral("1"), QStringLiteral("MK"), QStringLiteral("Punkt ") + n);
            matrix.SetWertInArray(matrix.RecAnlagenMatrix.last().itBusTyp);
        }
        // The link keeps pointers to this object from here on, so it must stay where it was built.
        link.auswertung.matrix = &matrix;
        link.senden = [this](const QByteArray& bytes) { gesendet += bytes; };
        link.logLine = [this](const QString& line) { linkLog << line; };
        link.auswertung.memoLine = [this](const QString& line) { memo << line; };
        link.auswertung.logLine = [this](const QString& line) { emaLog << line; };
        link.auswertung.SchreibeDatenInTabelle = [this](const QString& hex, int state) {
            changes << Change{hex, state};
            // Keeps how many acknowledgements were out when the change arrived, so a test can
            // check their order.
            quittungenBeiAenderung << quittungen();
        };
    }

    // An acknowledgement is 8 bytes long; an incomplete one is not counted.
    int quittungen() const { return int(gesendet.size() / 8); }
    bool nurQuittungen() const { return gesendet == telenotframes::quittung().repeated(quittungen()); }
    void feed(const QByteArray& bytes) { link.nrComComplexAfterReceive(bytes); }

    TFrmTelenot_Complex_Matrix matrix;
    TelenotLink link;
    QByteArray gesendet;
    QStringList linkLog;
    QStringList memo;
    QStringList emaLog;
    QList<Change> changes;
    QList<int> quittungenBeiAenderung;
};
