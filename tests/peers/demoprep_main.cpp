// Prepares a folder for the demo (scripts/demo.sh): the settings file beside
// the program (CA file, token signing key and broker, secrets protected) and
// a database whose proxy row sends every request through the local cloud
// double, as the proxy dialog would store it.
//   demoprep <folder> <proxy port> <CA file> <signing key> <broker user> <broker password>
#include "app/operatorsettings.h"
#include "app/sqllib.h"
#include "app/toolslib.h"
#include "platform/basefolder.h"
#include "platform/errors.h"
#include "platform/secrets.h"
#include "support/proxyroute.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        QTextStream(stderr) << "usage: demoprep <folder> <proxy port> <CA file> <signing key> <broker user> "
                               "<broker password>\n";
        return 2;
    }
    platform::setBaseFolder(args.at(1));
    using namespace OperatorSettings;
    setValue(QString::fromLatin1(kExtraCaFile), args.at(3));
    setValue(QString::fromLatin1(kTokenSigningKey), platform::protectSecret(args.at(4)));
    setValue(QString::fromLatin1(kMqttHost), QStringLiteral("localhost"));
    setValue(QString::fromLatin1(kMqttUser), args.at(5));
    setValue(QString::fromLatin1(kMqttPassword), platform::protectSecret(args.at(6)));

    TFmToolsLib tools;
    TFmSQLLib sql;
    FmToolsLib = &tools;
    FmSQLLib = &sql;
    try {
        if (!storeProxyRow(quint16(args.at(2).toUInt()))) {
            QTextStream(stderr) << "the proxy row cannot be stored\n";
            return 1;
        }
    } catch (const platform::Error& e) {
        QTextStream(stderr) << e.message() << '\n';
        return 1;
    }
    return 0;
}
