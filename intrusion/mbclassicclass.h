#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One detection point of the MB-Classic system under test.
struct TRecAnlageMeldePunkte {
    qint32 iMeldePunkt = 0;
    QString sMB_Typ_ID;  // empty for points from the cloud
    QString sMB_Typ_Bez;
    qint32 iBereich = 0;
    QString sMP_Bezeichnung;
    qint32 iStatus = -1;  // -1 not seen (or reset after a complete test), 1 triggered
};

struct TRecAnlageBereiche {
    qint32 iBereich = 0;
    QString sName;
};

// The model of an MB-Classic system: its points and areas from the cloud's
// point list, the serial settings chosen in the setup window and the time of
// the panel's last record; and the reader of the panel's event records.
// A record is "key: value; key: value; ..." with field 2 holding the point
// code (1100 + point number) and field 4 the state.
class TFrmMB_Classic_Class {
public:
    QList<TRecAnlageMeldePunkte> recAnlageMeldePunkte;
    QList<TRecAnlageBereiche> RecAnlageBereiche;

    // The serial settings of the system under test.
    qint32 ComPortNr = 1;
    QString strComPort;  // empty: no port chosen
    quint32 baudrate = 9600;
    quint8 parity = 0;  // 0 none, 1 odd, 2 even, 3 mark, 4 space
    quint8 stopBit = 0;  // 0 one, 1 one and a half, 2 two
    QString strPar = QStringLiteral("n");
    QString strStopBit = QStringLiteral("1");
    quint8 Datenbits = 8;
    QDateTime dLastHeartBeat;

    void ClearAllFilter();
    void AddTeilnehmer(qint32 iMP_Nr, qint32 iBereich, const QString& sTypID, const QString& sTypBez,
                       const QString& sMP_Bez);
    void AddBereich(qint32 iPanel);
    int GetBereiche_Count() const;
    QString ReadBereichName(int index) const;
    qint32 ReadBereichNummer(const QString& name) const;
    QString ReadMeldepunktName(qint32 point, qint32 area) const;
    QString ReadTyp(qint32 point, qint32 area) const;
    qint32 ReadStatus(qint32 point, qint32 area) const;
    void WriteStatus(qint32 point, qint32 area, qint32 state);
    QString GetBereich(const QString& point) const;
    QString GetPointName(const QString& point, const QString& area) const;

    // The point number (0 to 512) of the record's code as decimal text;
    // empty for too few fields or a code outside 1100 to 1612; a value that
    // is no number comes back as it stands (it matches no point).
    static QString GetMeldeGruppe(const QByteArray& record);
    static QString GetStatus(const QByteArray& record);
    static int GetPosSeparator(char separator, const QByteArray& text);
    static int GetSeperatorCount(char separator, const QByteArray& text);
    static bool CheckHeartBeat(const QByteArray& record);

    // A decimal integer, leading blanks allowed, nothing after the digits.
    static std::optional<qint32> toInt(const QString& text);

private:
    const TRecAnlageMeldePunkte* find(qint32 point, qint32 area) const;
};

extern TFrmMB_Classic_Class* FrmMB_Classic_Class;

// Cuts the panel's byte stream into records at CR. A record that grows past
// kMaxRecord bytes without its CR is dropped up to the next CR (told by
// overlong()), so a line that never ends cannot fill the memory.
class MbClassicFramer {
public:
    static constexpr int kMaxRecord = 1024;

    // The records the bytes complete, in order; an empty record is one too.
    QList<QByteArray> feed(const QByteArray& bytes);
    void clear();
    // Records dropped for their length since the last call.
    int takeOverlong();
    qsizetype pending() const { return m_record.size(); }

private:
    QByteArray m_record;
    bool m_skipping = false;
    int m_overlong = 0;
};
