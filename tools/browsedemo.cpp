// The file browser on one window, for trying it by hand (or by xdotool): on the left the
// browser page as the program sets it up, opened at FOLDER; on the right a folder tree rooted at
// FOLDER that shows files, watches for changes and allows rename (F2), delete (Delete, Shift:
// for good), properties (Alt+Enter) and drag and drop (Ctrl: copy). The movie information and
// the play requests are shown in the window's title.
//
//   tessaly-browsedemo FOLDER

#include "browse/BrowserPage.h"
#include "browse/TreeFileCtrl.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Tessaly"));
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::homePath();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tessaly file browser"));
    auto* layout = new QHBoxLayout(&window);
    auto* page = new CBrowserPage;
    page->setMinimumSize(560, 420);
    auto* tree = new CTreeFileCtrl;
    tree->setObjectName(QStringLiteral("operations"));
    tree->setMinimumWidth(300);
    layout->addWidget(page, 2);
    layout->addWidget(tree, 1);

    QObject::connect(page, &CBrowserPage::movieInfoChanged, [&](const QString& f, const QString& r, const QString& s) {
        window.setWindowTitle(QStringLiteral("%1 | %2 | %3").arg(f, r, s));
    });
    QObject::connect(page, &CBrowserPage::playRequested,
                     [&] { window.setWindowTitle(QStringLiteral("play ") + page->MoviePath()); });

    window.resize(1000, 500);
    window.show();
    page->Initialise(folder);
    tree->m_bMonitorChanges = true;
    tree->m_nExtensionMode = 0;
    tree->SetRootFolder(folder);
    tree->SetFlags(0x3F);
    return app.exec();
}
