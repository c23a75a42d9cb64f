/*
 * Browser page widget: a folder tree, a movie list and a splitter bar, laid out side by side. A
 * change of tree selection refills the list and resets the chosen movie. A change of list row
 * reads that movie's header and reports its title, stage size and information texts through
 * signals. The splitter's release arrives as a posted message, handled in event, which clamps the
 * new width and lays the page out again. m_bSettingUp mutes selection handling while Initialise
 * configures the tree.
 */
#include "browse/BrowserPage.h"

#include "browse/SplitterBar.h"
#include "browse/SwfListCtrl.h"
#include "browse/TreeFileCtrl.h"
#include "platform/FileSystem.h"
#include "record/SwfHeaderReader.h"
#include "res/Resource.h"
#include "res/Strings.h"

#include <QResizeEvent>

CBrowserPage::CBrowserPage(QWidget* parent)
    : QWidget(parent), m_pTree(new CTreeFileCtrl(this)), m_pList(new CSwfListCtrl(this)),
      m_pSplitter(new CSplitterBar(this))
{
    m_pTree->setObjectName(QStringLiteral("tree"));
    m_pList->setObjectName(QStringLiteral("list"));
    m_pSplitter->setObjectName(QStringLiteral("splitter"));
    connect(m_pTree, &CTreeFileCtrl::selectionChanged, this, [this] { onTreeSelectionChanged(); });
    connect(m_pList, &QListWidget::currentRowChanged, this, &CBrowserPage::onListItemChanged);
    connect(m_pList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // The row check ignores an item that is no longer in the list.
        if (item && m_pList->row(item) != -1)
            emit playRequested();
    });
}

CBrowserPage::~CBrowserPage() = default;

void CBrowserPage::Initialise(const QString& folder)
{
    m_strFolder = folder;
    // The set-up rebuilds the tree several times; the page follows only the final selection.
    m_bSettingUp = true;
    m_pTree->SetSystemImageList();
    m_pTree->SetShowDesktop(true);
    m_pTree->SetShowNetwork(true);
    m_pTree->SetShowFiles(false);
    m_pTree->m_bAllowDragDrop = false;
    m_pTree->m_bAllowRename = false;
    m_pTree->m_bAllowOpen = false;
    m_pTree->m_bAllowProperties = false;
    m_pTree->m_bAllowDelete = false;
    m_pTree->SetDriveHideFlags(CTreeFileCtrl::HIDE_REMOVABLE | CTreeFileCtrl::HIDE_REMOTE |
                               CTreeFileCtrl::HIDE_CDROM | CTreeFileCtrl::HIDE_RAMDISK);
    m_pTree->SetFlags(0);
    m_bSettingUp = false;
    if (!m_strFolder.isEmpty()) {
        // Selecting follows the selection as a click does: the current folder becomes the
        // folder reached (the last one that still exists) with its '/'.
        m_pTree->SetSelectedPath(m_strFolder, false);
        m_pList->FillFromFolder(m_strFolder.endsWith(u'/') ? m_strFolder : m_strFolder + u'/');
    }
}

void CBrowserPage::LayoutPage(int x)
{
    const int w = width();
    const int h = height();
    // Remembered so that a resize keeps the same tree width.
    m_nTreeWidth = x;
    m_pTree->setGeometry(0, 0, x, h);
    // With a page width of 800 and x of 250, the list starts at 253 and is 547 wide.
    m_pList->setGeometry(x + kSplitterWidth, 0, w - x - kSplitterWidth, h);
    // The splitter is inset one pixel at the top and at the bottom.
    m_pSplitter->setGeometry(x, 1, kSplitterWidth, h - 2);
}

void CBrowserPage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutPage(m_nTreeWidth);
}

bool CBrowserPage::event(QEvent* e)
{
    if (const platform::MessageEvent* m = platform::AsMessage(e)) {
        // wParam and lParam carry the release point in screen coordinates, posted by the splitter
        // bar.
        if (m->message == CSplitterBar::WM_SPLITTER_MOVED) {
            int x = mapFromGlobal(QPoint(int(m->wParam), int(m->lParam))).x();
            const int w = width();
            // Clamped so that both panes keep kMinPane: on an 800-pixel page x stays within
            // 200..600. On a page narrower than 400, the second clamp wins.
            if (x < kMinPane)
                x = kMinPane;
            if (x >= w - kMinPane)
                x = w - kMinPane;
            LayoutPage(x);
            emit splitterMoved(x);
        }
        // Every posted message is consumed here, not only the splitter's.
        return true;
    }
    return QWidget::event(e);
}

QString CBrowserPage::MoviePath() const
{
    // With neither a title nor a file name, the path is empty rather than just the folder.
    if (m_strTitle.isEmpty() && m_strFileName.isEmpty())
        return {};
    return m_strFolder + m_strFileName;
}

void CBrowserPage::onTreeSelectionChanged()
{
    if (m_bSettingUp)
        return;
    m_strFolder = m_pTree->GetSelectedPath();
    // A node with no folder path leaves "/" (size 1), which empties the list instead of filling
    // it.
    m_strFolder += u'/';
    if (m_strFolder.size() > 1)
        m_pList->FillFromFolder(m_strFolder);
    else
        m_pList->clear();
    m_strTitle.clear();
    m_strFileName.clear();
    emit folderChanged(m_strFolder);
    // Empty texts clear the information shown for the previous movie.
    emit movieInfoChanged(QString(), QString(), QString());
}

void CBrowserPage::MovieInfoTexts(const QString& path, QString* frames, QString* rate, QString* size, int* width,
                                  int* height)
{
    SwfHeaderInfo info{};
    CSwfHeaderReader reader;
    // info starts zeroed, so a header that cannot be read leaves every value 0. The stage bounds
    // are divided by 20 to give pixels (xMax 10000 gives 500), and the frame count is cut to 16
    // bits.
    reader.ReadHeader(platform::EncodePath(path).constData(), &info);
    *width = info.xMax / 20;
    *height = info.yMax / 20;
    *frames = QString::asprintf(LoadString(IDS_MOVIE_FRAMES).toUtf8().constData(), int(info.frameCount & 0xFFFF));
    *rate = QString::asprintf(LoadString(IDS_MOVIE_RATE).toUtf8().constData(), double(info.frameRate));
    *size = QString::asprintf(LoadString(IDS_MOVIE_SIZE).toUtf8().constData(), *width, *height);
}

void CBrowserPage::onListItemChanged(int row)
{
    // Row -1 only clears the texts; the previous title, file name and stage size stay.
    if (row == -1) {
        emit movieInfoChanged(QString(), QString(), QString());
        return;
    }
    m_strTitle = m_pList->TitleAt(row);
    m_strFileName = m_pList->FileNameAt(row);
    QString frames, rate, size;
    MovieInfoTexts(MoviePath(), &frames, &rate, &size, &m_nMovieWidth, &m_nMovieHeight);
    // movieChosen goes out before the information texts.
    emit movieChosen(m_strTitle, m_nMovieWidth, m_nMovieHeight);
    emit movieInfoChanged(frames, rate, size);
}
