#pragma once

#include "platform/PostedMessage.h"

#include <QString>
#include <QWidget>

class CSplitterBar;
class CSwfListCtrl;
class CTreeFileCtrl;

// The browser page of the player panel: the folder tree on the left, the movies of the
// selected folder on the right and the splitter bar between them. It keeps the page's state
// (current folder, chosen title, the movie's stage size) and tells its owner what happened:
// the movie information texts for the main window, a double-click that should play, a move of
// the splitter.
class CBrowserPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinPane = 200;
    static constexpr int kDefaultTreeWidth = 250;
    static constexpr int kSplitterWidth = 3;

    explicit CBrowserPage(QWidget* parent = nullptr);
    ~CBrowserPage() override;

    // Tree set-up and first listing, when the panel is initialised. `folder` is the saved last
    // folder (may be empty): the tree selects it and the list shows its movies.
    void Initialise(const QString& folder);

    // Lays out the page with the tree `x` pixels wide (the page's own size is its width W and
    // height H): tree (0, 0, x, H), list (x + 3, 0, W - x - 3, H), splitter (x, 1, 3, H - 2).
    void LayoutPage(int x);

    // The current folder: the selected tree item's path and one '/' ("/" when the node is no
    // folder); before Initialise, the folder given to it.
    QString Folder() const { return m_strFolder; }
    // The chosen movie's file title ("" when none is chosen) and exact path.
    QString Title() const { return m_strTitle; }
    QString MoviePath() const;
    // The chosen movie's stage size in pixels; 500 x 300 until a movie is chosen.
    int MovieWidth() const { return m_nMovieWidth; }
    int MovieHeight() const { return m_nMovieHeight; }

    CTreeFileCtrl* Tree() const { return m_pTree; }
    CSwfListCtrl* List() const { return m_pList; }
    CSplitterBar* Splitter() const { return m_pSplitter; }

    // The three information texts of a movie file, as the main window shows them; the stage
    // size goes to `width` and `height`. A header that cannot be read gives zeros.
    static void MovieInfoTexts(const QString& path, QString* frames, QString* rate, QString* size, int* width,
                               int* height);

signals:
    // For the main window's movie information (three empty texts clear it).
    void movieInfoChanged(const QString& frames, const QString& rate, const QString& size);
    // A movie was chosen in the list (its title and stage size).
    void movieChosen(const QString& title, int width, int height);
    // The tree selection changed: a new current folder, and no movie is chosen any more.
    void folderChanged(const QString& folder);
    // A movie was double-clicked: the main window's play command.
    void playRequested();
    // The splitter was released: the tree is now `x` pixels wide.
    void splitterMoved(int x);

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void onTreeSelectionChanged();
    void onListItemChanged(int row);

    CTreeFileCtrl* m_pTree;
    CSwfListCtrl* m_pList;
    CSplitterBar* m_pSplitter;
    platform::MessageReceiver m_receiver{this};
    QString m_strFolder;
    QString m_strTitle;
    QString m_strFileName;
    int m_nMovieWidth = 500;
    int m_nMovieHeight = 300;
    int m_nTreeWidth = kDefaultTreeWidth;
    bool m_bSettingUp = false;
};
