#pragma once

#include "platform/DirectoryWatch.h"
#include "platform/SyncEvent.h"

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class CTreeFileCtrl;

// One watched folder of a tree: a thread that waits for names to change anywhere below the
// folder and posts WM_USER (wParam = the watch's position in the tree's list) to the tree.
class CChangeWatch {
public:
    CChangeWatch(const QString& path, CTreeFileCtrl* tree);
    ~CChangeWatch();  // stops and joins the thread
    CChangeWatch(const CChangeWatch&) = delete;
    CChangeWatch& operator=(const CChangeWatch&) = delete;

    // Watches the folder itself at once (so no change made right after is missed), then starts
    // the thread, which adds the folders below.
    void Start();
    void Stop();  // sets the stop event and waits for the thread

    QString m_strPath;  // always ends in '/'
    CTreeFileCtrl* m_pTree;
    std::atomic<int> m_nIndex{-1};
    platform::SyncEvent m_stopEvent{true};

private:
    void Run();

    std::unique_ptr<platform::DirectoryWatch> m_pWatch;
    std::thread m_thread;
};
