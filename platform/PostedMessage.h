#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>

namespace platform {

// A numbered private message (message, wParam, lParam), delivered as a QEvent on the
// receiver's own thread. Message numbers are the program's own (WM_USER-based).
constexpr unsigned WM_USER = 0x0400;

class MessageEvent : public QEvent {
public:
    MessageEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    static QEvent::Type eventType();

    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// Returns the message carried by `event`, or null when it is some other event.
const MessageEvent* AsMessage(const QEvent* event);

// Makes its owner a valid target of PostMessage for as long as this object lives. Declare it
// as a member of the receiving QObject; the owner handles MessageEvent in event()/customEvent().
class MessageReceiver {
public:
    explicit MessageReceiver(QObject* owner);
    ~MessageReceiver();
    MessageReceiver(const MessageReceiver&) = delete;
    MessageReceiver& operator=(const MessageReceiver&) = delete;

private:
    QObject* m_owner;
};

// Posts a message to `target` from any thread. Returns false, and drops the message, when the
// target is not (or no longer) a live MessageReceiver owner. Never dereferences a dead target.
bool PostMessage(QObject* target, unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

}  // namespace platform
