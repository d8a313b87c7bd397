#pragma once

#include <QString>

#include <functional>

class TelenotAnlagenMatrix;

// The evaluation of one accepted state telegram: cuts its block into the 20
// bus blocks, decodes every status byte and hands every change of a point
// that the system matrix knows to `SchreibeDatenInTabelle`. A status bit is
// active-low: 0 hands on state 1 (triggered), 1 state 0 (at rest). Only the
// point states of extension 01 at address 0000 are read. Nothing here waits.
class TelenotAuswertung {
public:
    // The hex text of a whole frame (two upper-case digits a byte, header
    // included), as the link hands it on.
    void ErstelleZustandMatrix(const QString& telegram);

    // The block readers, each on the hex text of its block; false when a
    // status byte of the block is missing or not hexadecimal (the points
    // before it keep their changes).
    bool LeseMaster_EingaengeEin(const QString& block);
    bool LeseMaster_Master_MB1(const QString& block);
    bool LeseMaster_Master_MB2(const QString& block);
    bool LeseMaster_Master_Comlock(const QString& block);
    bool LeseBedienTeil(const QString& block);
    bool LeseComlock1_7(const QString& block);
    bool LeseComslave_1_Eingaenge(const QString& block);
    bool LeseComslave_1_MB1(const QString& block);
    bool LeseComslave_1_MB2(const QString& block);
    bool LeseComslave_1_Comlock(const QString& block);
    bool LeseComslave_2_Eingaenge(const QString& block);
    bool LeseComslave_2_MB1(const QString& block);
    bool LeseComslave_2_MB2(const QString& block);
    bool LeseComslave_2_Comlock(const QString& block);
    bool LeseComslave_3_Eingaenge(const QString& block);
    bool LeseComslave_3_MB1(const QString& block);
    bool LeseComslave_3_MB2(const QString& block);
    bool LeseComslave_3_Comlock(const QString& block);
    bool LeseMobilTeile(const QString& block);
    bool LeseComlock(const QString& block);

    // The matrix consulted; FrmTelenot_Complex_Matrix when not set.
    TelenotAnlagenMatrix* matrix = nullptr;
    // A changed point (hex address, 0 or 1), to the walk test.
    std::function<void(const QString& hex, int state)> SchreibeDatenInTabelle;
    // The walk-test window's memo; the intrusion log (FrmEMA_Log when not set).
    std::function<void(const QString& line)> memoLine;
    std::function<void(const QString& line)> logLine;

private:
    struct Block;
    bool lese(int nummer, const QString& block);
    void memo(const QString& line) const;
    void log(const QString& line) const;
    void beide(const QString& memoText, const QString& logText) const;
    TelenotAnlagenMatrix* aktuelleMatrix() const;
};
