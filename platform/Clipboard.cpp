#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>

#include <mutex>

namespace platform {

namespace {

std::mutex g_mutex;
QString g_text;
std::once_flag g_following;

bool HaveGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

void Follow()
{
    QClipboard* board = QGuiApplication::clipboard();
    const auto copy = [board] {
        const QString now = board->text();
        std::lock_guard lock(g_mutex);
        g_text = now;
    };
    copy();
    QObject::connect(board, &QClipboard::dataChanged, board, copy);
}

// The copy is set up on the GUI thread the first time anyone asks: at once from that thread,
// soon after from another.
void EnsureFollowing()
{
    std::call_once(g_following, [] { QMetaObject::invokeMethod(QCoreApplication::instance(), Follow, Qt::AutoConnection); });
}

}  // namespace

QString ClipboardText()
{
    if (!HaveGui())
        return {};
    EnsureFollowing();
    std::lock_guard lock(g_mutex);
    return g_text;
}

void SetClipboardText(const QString& text)
{
    if (!HaveGui())
        return;
    EnsureFollowing();
    {
        std::lock_guard lock(g_mutex);
        g_text = text;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [text] { QGuiApplication::clipboard()->setText(text); }, Qt::AutoConnection);
}

}  // namespace platform
