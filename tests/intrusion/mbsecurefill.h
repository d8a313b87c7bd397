// The program's modules set for a walk test of a sample panel: the system
// choice, the cloud's tenant and the record's header, and the panel model and
// the walk test's grid as a read of the agent fills them. Shared by the
// walk-test tests and their child process.
#pragma once

#include "app/mandantlib.h"
#include "app/systemlib.h"
#include "cloud/cloudapi.h"
#include "intrusion/emadbclass.h"
#include "intrusion/mbsecuremib.h"
#include "intrusion/mbsecuremodel.h"
#include "intrusion/mbsecureread.h"
#include "peers/mbsecurepanel.h"
#include "workflow/mqttsend.h"

#include <QList>
#include <QString>

namespace mbsecurewalk {

inline const QString kHost = QStringLiteral("api.tenant.brelinka.test");

// The choice of the MB-Secure system "E-12" of contract "V-300" (the app
// link off), the tenant on https://kHost, and the record's header from it.
inline void chooseSampleSystem()
{
    FmMandantlib->strAPILink = QStringLiteral("https://") + kHost;
    FmMandantlib->strMandantID = QStringLiteral("Brelinka");
    FmCloudAPI->SetzeParameter();
    FmCloudAPI->strTechnikerNr = QStringLiteral("4711");
    FmCloudAPI->strVertragsNr = QStringLiteral("V-300");
    FmCloudAPI->strAnlagenNr = QStringLiteral("E-12");
    FmSystemLib->itArtDerWartung = 2;
    FmSystemLib->iEMA_Hersteller = 1;
    FmSystemLib->iEMA_Typ = 2;
    FmSystemLib->bMQTTJN = false;

    TFrmEMA_DB_Class& ema = *FrmEMA_DB_Class;
    ema.stMandantDSN = QStringLiteral("{M-1}");
    ema.stVertragNum = QStringLiteral("V-300");
    ema.stAnlagenNum = QStringLiteral("E-12");
    ema.stObjekt = QStringLiteral("Lager Nord");
    ema.stTechnikerID = QStringLiteral("4711");
    ema.stTechName = QStringLiteral("Erika Muster");
    ema.stHersteller = QStringLiteral("Honeywell");
    ema.itHersteller = 1;
    ema.stAnlagenTyp = QStringLiteral("MB Secure");
    ema.itAnlagenTyp = 2;
}

// The model and the grid rows a read of `panel` gives.
inline void fillFrom(const mbsecurepanel::Panel& panel, TFrmMB_Secure_Class& model, VirtMelderTable& grid)
{
    QList<TRecPartions> partitions;
    for (const mbsecurepanel::Partition& p : panel.partitions)
        partitions << TRecPartions{QString::fromLatin1(mbsecuremib::kPartitionIndexColumn) + QLatin1Char('.')
                                       + QString::number(p.index),
                                   p.index, p.name};
    QList<TRecDetectorGroups> groups;
    for (const mbsecurepanel::Group& g : panel.groups) {
        TRecDetectorGroups r;
        r.sPartionOID = QString::fromLatin1(mbsecuremib::kPartitionIndexColumn) + QLatin1Char('.')
            + QString::number(g.partition);
        r.sDecetorOId = QString::fromLatin1(mbsecuremib::kGroupIndexColumn) + QLatin1Char('.') + QString::number(g.index);
        r.iPartition_Index = g.partition;
        for (const mbsecurepanel::Partition& p : panel.partitions)
            if (p.index == g.partition)
                r.sPartition_Name = p.name;
        r.iDetector_index = g.index;
        r.sDetector_Name = g.name;
        r.iTyp = g.type;
        r.sTyp = mbsecuremib::typeText(g.type);
        groups << r;
    }
    fillMbSecureModel(model, partitions, groups);
    grid.Clear();
    for (const TRecDetectorGroups& g : model.recDetectorGroups)
        grid.Append(mbSecurePointRow(g));
}

}  // namespace mbsecurewalk
