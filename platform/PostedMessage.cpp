#include "platform/PostedMessage.h"

#include <QCoreApplication>

#include <mutex>
#include <unordered_set>

namespace platform {
namespace {

// Live receivers. A post looks its target up under this lock, so a receiver that is being
// destroyed is either still registered (and Qt drops the event with the object) or gone.
std::mutex& registryLock()
{
    static std::mutex m;
    return m;
}

std::unordered_set<QObject*>& registry()
{
    static std::unordered_set<QObject*> set;
    return set;
}

}  // namespace

MessageEvent::MessageEvent(unsigned msg, std::uintptr_t w, std::intptr_t l)
    : QEvent(eventType()), message(msg), wParam(w), lParam(l)
{
}

QEvent::Type MessageEvent::eventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

const MessageEvent* AsMessage(const QEvent* event)
{
    if (event == nullptr || event->type() != MessageEvent::eventType())
        return nullptr;
    return static_cast<const MessageEvent*>(event);
}

MessageReceiver::MessageReceiver(QObject* owner) : m_owner(owner)
{
    std::lock_guard lock(registryLock());
    registry().insert(owner);
}

MessageReceiver::~MessageReceiver()
{
    std::lock_guard lock(registryLock());
    registry().erase(m_owner);
}

bool PostMessage(QObject* target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::lock_guard lock(registryLock());
    if (target == nullptr || registry().count(target) == 0)
        return false;
    QCoreApplication::postEvent(target, new MessageEvent(message, wParam, lParam));
    return true;
}

}  // namespace platform
