#include "browse/ChangeWatch.h"

#include "browse/TreeFileCtrl.h"
#include "platform/DirectoryWatch.h"
#include "platform/PostedMessage.h"

#include <pthread.h>
#include <sched.h>

CChangeWatch::CChangeWatch(const QString& path, CTreeFileCtrl* tree) : m_strPath(path), m_pTree(tree)
{
    if (!m_strPath.endsWith(u'/'))
        m_strPath += u'/';
}

CChangeWatch::~CChangeWatch()
{
    Stop();
}

void CChangeWatch::Start()
{
    const bool foldersOnly = !m_pTree->m_bShowFiles;  // read once, as the thread starts
    m_thread = std::thread([this, foldersOnly] { Run(foldersOnly); });
}

void CChangeWatch::Stop()
{
    m_stopEvent.Set();
    if (m_thread.joinable())
        m_thread.join();
}

void CChangeWatch::Run(bool foldersOnly)
{
    // Watching is background work: the idle class never competes with the user.
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);

    platform::DirectoryWatch watch;
    if (!watch.Open(m_strPath, foldersOnly))
        return;
    for (;;) {
        const int which = platform::WaitForAny({&watch, &m_stopEvent}, platform::kInfinite);
        if (which != 0)
            return;
        // A burst of changes (a copy of many files) becomes one refresh: collect for a moment.
        while (platform::WaitForAny({&m_stopEvent, &watch}, 100) == 1)
            watch.acquire();
        if (m_stopEvent.IsSet())
            return;
        if (!m_pTree->m_bMonitorChanges.load())
            return;
        platform::PostMessage(m_pTree, platform::WM_USER, static_cast<std::uintptr_t>(m_nIndex.load()), 0);
    }
}
