#pragma once

#include "platform/SyncEvent.h"

#include <QString>

#include <atomic>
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

    void Start();
    void Stop();  // sets the stop event and waits for the thread

    QString m_strPath;  // always ends in '/'
    CTreeFileCtrl* m_pTree;
    std::atomic<int> m_nIndex{-1};
    platform::SyncEvent m_stopEvent{true};

private:
    void Run(bool foldersOnly);

    std::thread m_thread;
};
