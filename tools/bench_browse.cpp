// The file browser on large folders:
//  1. a folder of 10,000 files of which 500 are SWF movies is listed by the movie list (and by
//     a tree selection, the way a click lists it), best and median of several runs;
//  2. a folder of 5,000 subfolders is expanded in the folder tree while a 5 ms heartbeat timer
//     measures the longest pause of the user-interface thread, until every subfolder has been
//     checked for children of its own.
//
//   tessaly-bench-browse [runs]     (QT_QPA_PLATFORM defaults to offscreen)

#include "browse/BrowserPage.h"
#include "browse/SwfListCtrl.h"
#include "browse/TreeFileCtrl.h"
#include "platform/FileSystem.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// CPU time of the calling thread: the UI thread's own work, without the time the (shared,
// busy) machine gave to other processes.
qint64 threadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void touch(const QString& path)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("FWS\x06\x20\x00\x00\x00", 8);
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir tmp;
    const QString movies = tmp.path() + QStringLiteral("/movies");
    QDir().mkpath(movies);
    for (int i = 0; i < 10000; ++i)
        touch(movies + (i % 20 == 0 ? QStringLiteral("/movie%1.swf") : QStringLiteral("/other%1.dat")).arg(i));

    // 1. Listing.
    CSwfListCtrl list;
    list.resize(600, 400);
    list.show();
    std::vector<double> fill;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        list.FillFromFolder(movies + u'/');
        QApplication::processEvents();  // layout and paint included
        fill.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("list 10,000 files / %d movies: best %.1f ms, median %.1f ms\n", list.count(),
                *std::min_element(fill.begin(), fill.end()), median(fill));

    CBrowserPage page;
    page.resize(900, 500);
    page.show();
    page.Initialise(tmp.path());
    std::vector<double> click;
    for (int r = 0; r < runs; ++r) {
        page.Tree()->SetSelectedPath(tmp.path());
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        page.Tree()->SetSelectedPath(movies);
        QApplication::processEvents();
        click.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("select the folder in the tree and list it: best %.1f ms, median %.1f ms (%d movies)\n",
                *std::min_element(click.begin(), click.end()), median(click), page.List()->count());

    // 2. Expanding 5,000 subfolders (every tenth with a folder inside, so the button check has
    //    both answers to find).
    const QString big = tmp.path() + QStringLiteral("/big");
    QDir().mkpath(big);
    for (int i = 0; i < 5000; ++i) {
        const QString sub = big + QStringLiteral("/folder%1").arg(i, 4, 10, QChar(u'0'));
        QDir().mkdir(sub);
        if (i % 10 == 0)
            QDir().mkdir(sub + QStringLiteral("/inner"));
    }
    for (int r = 0; r < runs; ++r) {
        CTreeFileCtrl tree;
        tree.resize(400, 700);
        tree.show();
        tree.SetShowFiles(false);
        tree.SetRootFolder(tmp.path());
        QApplication::processEvents();
        QTreeWidgetItem* item = nullptr;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            if (tree.ItemToPath(tree.topLevelItem(i)) == big)
                item = tree.topLevelItem(i);
        if (!item) {
            std::printf("no folder item\n");
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, worst = 0, expandCall = 0, doneAt = -1;
        qint64 lastCpu = threadCpuNs(), worstCpu = 0;
        QTimer heartbeat;
        heartbeat.setInterval(5);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
            const qint64 cpu = threadCpuNs();
            worstCpu = std::max(worstCpu, cpu - lastCpu);
            lastCpu = cpu;
            if (doneAt < 0 && item->childCount() > 0 && tree.PendingChildChecks() == 0)
                doneAt = now;
            if (doneAt >= 0 && now - doneAt > 200'000'000)
                app.quit();
        });
        heartbeat.start();
        QTimer::singleShot(50, [&] {
            QElapsedTimer t;
            t.start();
            tree.expandItem(item);  // as a click on the item's button
            expandCall = t.nsecsElapsed();
        });
        app.exec();
        std::printf("expand 5,000 subfolders: %d items, expand call %.1f ms, all buttons known after %.1f ms, "
                    "longest UI pause %.1f ms (UI thread's own work in it: %.1f ms)\n",
                    item->childCount(), expandCall / 1e6, (doneAt / 1e6) - 50, worst / 1e6, worstCpu / 1e6);
    }
    return 0;
}
