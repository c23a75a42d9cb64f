/*
 * Answers whether the desktop sees an Internet connection, either through the Qt network
 * information backend or through a test function that replaces it; that function is kept in a
 * static under a lock.
 */
#include "platform/NetworkState.h"

#include <QNetworkInformation>

#include <mutex>

namespace platform {
namespace {

std::mutex& queryLock()
{
    static std::mutex m;
    return m;
}

std::function<int()>& queryOverride()
{
    static std::function<int()> query;
    return query;
}

int desktopConnectedState()
{
    QNetworkInformation* info = QNetworkInformation::instance();
    // A backend is loaded when none is present yet; later calls then find the instance.
    if (info == nullptr && QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        info = QNetworkInformation::instance();
    // No backend (no network manager on the bus) is a desktop that cannot tell.
    if (info == nullptr)
        return 1;
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Unknown:
        return 1;
    default:
        return 0;
    }
}

}  // namespace

int InternetGetConnectedState()
{
    std::function<int()> query;
    {
        std::lock_guard lock(queryLock());
        // Copied under the lock and called after the lock is released, so replacing the query
        // during a call does not destroy the function that is running.
        query = queryOverride();
    }
    return query ? query() : desktopConnectedState();
}

void SetConnectedStateQuery(std::function<int()> query)
{
    std::lock_guard lock(queryLock());
    queryOverride() = std::move(query);
}

}  // namespace platform
