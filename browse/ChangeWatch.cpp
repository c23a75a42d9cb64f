#include "browse/ChangeWatch.h"

#include "browse/TreeFileCtrl.h"
#include "platform/DirectoryWatch.h"
#include "platform/PostedMessage.h"

#include <sys/resource.h>
#include <unistd.h>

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
    m_pWatch = std::make_unique<platform::DirectoryWatch>();
    if (!m_pWatch->Open(m_strPath, !m_pTree->m_bShowFiles)) {  // the tree's switch, read once
        m_pWatch.reset();
        return;  // a folder that cannot be watched gives no refreshes
    }
    m_thread = std::thread([this] { Run(); });
}

void CChangeWatch::Stop()
{
    m_stopEvent.Set();
    if (m_thread.joinable())
        m_thread.join();
}

void CChangeWatch::Run()
{
    // Watching is background work: the lowest priority, yet never starved on a busy machine.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);

    platform::DirectoryWatch& watch = *m_pWatch;
    watch.AddSubtree();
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
