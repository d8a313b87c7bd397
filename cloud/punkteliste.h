#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

#include <nlohmann/json.hpp>

// One detection point of the cloud's list of an intrusion system. Every
// value is kept as text (a JSON number in its text form, a missing key
// empty); punkt and bereich are signal_nr and signal_group as integers.
struct CloudPunkt {
    QString id;
    QString signal_group;
    QString signal_group_sp;
    QString signal_group_sp_type;
    QString signal_nr;
    QString signal_desc;
    QString signal_type;
    QString time_last_trigger;
    QString status_choosen;
    QString status_text;
    qint32 punkt = 0;
    qint32 bereich = 0;
    // 1 when the cloud holds a test of the point (time_last_trigger neither empty nor "0").
    int geprueft() const;
};

// The exchange "getAllSig" of the servicing API: the request carries a
// signed compact token with the user hash and the system number, the answer
// is a compact token of the same key whose payload holds the list. The
// answer's signature is checked before its payload is read, and a list is
// taken whole or not at all.
class CloudPunkteliste {
public:
    using Log = std::function<void(const QString&)>;

    // The outcome of one answer.
    enum class Ausgang {
        Liste,  // read and verified (it may hold no point)
        Fehler,  // the servicing API delivers no list
        KeineBerechtigung,
        Signatur,  // the signature does not verify
        Unlesbar,  // no token, or a payload that is not the list
    };
    struct Antwort {
        Ausgang ausgang = Ausgang::Unlesbar;
        QList<CloudPunkt> punkte;
    };

    static const QString kSignaturUngueltig;  // "Signatur der Punkteliste ungültig"

    // The header {"alg":"HS256","typ":"JWT"}, empty claims, the signing key setting.
    void ConnectInit();
    // Replaces the claims by {"usrHash", "groundNr"} and signs them; empty
    // when ConnectInit has not run or there is no key.
    QString GenerateWartungslisteToken(const QString& userHash, const QString& anlagenNr);

    // Sends the request and reads its answer before it returns. A failed
    // request throws platform::Error with its reason (nothing is logged).
    Antwort hole(const QString& anlagenNr);

    // Reads an answer under the key; `log` gets the line of every answer that
    // is not a list.
    static Antwort werteAus(const QByteArray& answer, const QByteArray& key, const Log& log);

    // The cloud-communication log; empty writes nowhere.
    Log logLine;

    const nlohmann::ordered_json& claims() const { return m_claims; }

private:
    QByteArray m_key;
    nlohmann::ordered_json m_header;
    nlohmann::ordered_json m_claims;
    bool m_initialised = false;
};

// The MB-Secure user of the list: its points go into the check cache.
class TFrmMB_Secure_CloudVergleich {
public:
    using Eintrag = std::function<void(qint32 signalNr, qint32 signalGruppe, qint32 geprueft)>;

    CloudPunkteliste liste;
    bool bPreviewLoad = false;
    // The check cache's WriteEntry.
    Eintrag writeEntry;

    void ConnectInit();
    // The list of the system of the last cloud check (the argument is not
    // used); one check-cache entry per point. A failed request throws
    // platform::Error. True when a verified list was read.
    bool GetOfflineMelderListFromCloud(const QString& unbenutzt = {});
};

extern TFrmMB_Secure_CloudVergleich* FrmMB_Secure_CloudVergleich;
