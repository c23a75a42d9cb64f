/*
 * Implements the helpers shared by the browse tests. TempHome redirects HOME and the XDG config
 * and data variables into a fresh temporary tree for one test, and restores them afterwards. The
 * file and folder helpers pass their paths through platform::EncodePath, so tests can create names
 * whose bytes are not valid UTF-8. SwfHeader builds minimal movie headers from chosen numbers. The
 * remaining functions read and expand tree items.
 */
#include "tests/browse/BrowseTestSupport.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFile>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace browsetest {

TempHome::TempHome()
{
    // The old values are saved before any change. A null QByteArray marks a variable that was
    // unset, and the destructor then unsets it again instead of setting it empty.
    m_oldHome = qgetenv("HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    m_oldData = qgetenv("XDG_DATA_HOME");
    // canonicalPath resolves any symbolic links in the temporary folder's path, so every path
    // derived from root is in resolved form.
    root = QDir(tessaly::test::MakeTempDir("browse")).canonicalPath();
    home = root + QStringLiteral("/home");
    documents = home + QStringLiteral("/Documents");
    QDir().mkpath(documents);
    QDir().mkpath(home + QStringLiteral("/.config"));
    QDir().mkpath(home + QStringLiteral("/.local/share"));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    // The trash path is only computed; no folder is created for it.
    trash = home + QStringLiteral("/.local/share/Trash");
}

TempHome::~TempHome()
{
    auto restore = [](const char* name, const QByteArray& v) {
        if (v.isNull())
            qunsetenv(name);
        else
            qputenv(name, v);
    };
    restore("HOME", m_oldHome);
    restore("XDG_CONFIG_HOME", m_oldConfig);
    restore("XDG_DATA_HOME", m_oldData);
    // Deletion comes after the environment is restored and uses the platform's permanent delete,
    // with a null second argument.
    platform::DeletePermanently(root, nullptr);
}

bool MakeDir(const QString& path)
{
    const QByteArray p = platform::EncodePath(path);
    // Creates only the last level: mkdir fails when the parent is missing or the path already
    // exists, and 0755 is still reduced by the umask.
    return mkdir(p.constData(), 0755) == 0;
}

bool Touch(const QString& path, const QByteArray& bytes)
{
    const QByteArray p = platform::EncodePath(path);
    // O_TRUNC makes a second Touch replace the old contents. There is a single write, so a short
    // write counts as failure.
    const int fd = open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    close(fd);
    return ok;
}

// Builds an uncompressed header. It holds the FWS signature, version 6 and a little-endian 32-bit
// file length, then a stage rectangle in twips (20 per pixel), the frame rate and the frame count.
QByteArray SwfHeader(int width, int height, double rate, int frames)
{
    // RECT: 5 bits of field size, then xMin, xMax, yMin, yMax in twips.
    std::vector<bool> bits;
    auto put = [&](std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            bits.push_back((v >> i) & 1);
    };
    // Every rectangle field gets 16 bits, so width*20 and height*20 must fit in 16 bits. The
    // fields take 5 + 4*16 = 69 bits, padded to 72, which is 9 bytes.
    const int nbits = 16;
    put(nbits, 5);
    put(0, nbits);
    put(std::uint32_t(width * 20), nbits);
    put(0, nbits);
    put(std::uint32_t(height * 20), nbits);
    while (bits.size() % 8)
        bits.push_back(false);
    QByteArray body;
    for (size_t i = 0; i < bits.size(); i += 8) {
        int b = 0;
        for (int k = 0; k < 8; ++k)
            b = (b << 1) | bits[i + k];
        body.append(char(b));
    }
    // The rate is 8.8 fixed point, low byte first: 12.0 gives 3072, stored as 0x00 then 0x0C. The
    // frame count follows as a 16-bit little-endian value.
    const int fixed = int(rate * 256.0);
    body.append(char(fixed & 0xFF));
    body.append(char(fixed >> 8));
    body.append(char(frames & 0xFF));
    body.append(char(frames >> 8));
    body.append(QByteArray(16, '\0'));  // an end tag and some slack
    QByteArray file("FWS");
    file.append(char(6));
    // The length covers the 8-byte prefix plus the body: 9 rectangle bytes + 2 + 2 + 16 padding
    // bytes = 29, so 37 in all.
    const std::uint32_t length = std::uint32_t(8 + body.size());
    for (int i = 0; i < 4; ++i)
        file.append(char((length >> (8 * i)) & 0xFF));
    return file + body;
}

QStringList ChildTexts(QTreeWidgetItem* item)
{
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

// Unlike ChildTexts, this reads each child's record name and skips children without a record; the
// record name can differ from the shown text.
QStringList ChildNames(QTreeWidgetItem* item)
{
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i)
        if (CTreeFileItem* r = CTreeFileCtrl::Record(item->child(i)))
            out << r->m_strName;
    return out;
}

void ExpandByUser(CTreeFileCtrl& tree, QTreeWidgetItem* item)
{
    // processEvents runs any work queued by the expansion before the test looks at the children.
    tree.expandItem(item);
    QApplication::processEvents();
}

QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& name)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (CTreeFileItem* r = CTreeFileCtrl::Record(parent->child(i)); r && r->m_strName == name)
            return parent->child(i);
    return nullptr;
}

}  // namespace browsetest
