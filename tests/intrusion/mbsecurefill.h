// The panel model and the walk test's grid filled from a sample panel as a
// read of its agent fills them; shared by the walk-test tests and their
// child process.
#pragma once

#include "intrusion/mbsecuremib.h"
#include "intrusion/mbsecuremodel.h"
#include "peers/mbsecurepanel.h"
#include "workflow/mqttsend.h"

#include <QList>
#include <QString>

namespace mbsecurewalk {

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
    for (const TRecDetectorGroups& g : model.recDetectorGroups) {
        VirtMelderSatz satz;
        satz.Meldepunkt = g.iDetector_index;
        satz.Name = g.sDetector_Name;
        satz.Bereich = g.iPartition_Index;
        satz.OID = g.sDecetorOId;
        satz.sType = g.sTyp;
        satz.iType = g.iTyp;
        grid.Append(satz);
    }
}

}  // namespace mbsecurewalk
