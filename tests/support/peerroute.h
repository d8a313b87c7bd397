#pragma once

#include "peers/httpspeer.h"
#include "platform/http.h"

#include <QNetworkProxy>

// Sends every request of the program through `peer` (its CONNECT proxy mode,
// so the real host names stay in the addresses) and trusts the peer's CA.
// Returns false when the CA file was not accepted.
inline bool routeRequestsTo(const HttpsPeer& peer)
{
    platform::http::setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), peer.port()));
    return platform::http::setExtraCaFile(peer.caFile());
}
