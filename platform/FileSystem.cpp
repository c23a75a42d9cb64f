/*
 * Implements file operations on byte-exact paths. DecodePath and EncodePath map between raw name
 * bytes and QStrings, escaping each byte that is not valid UTF-8 as U+DC80..U+DCFF, and each
 * system call here encodes its QString argument first. Renames refuse to replace, and a move falls
 * back to copy-then-delete across devices. Trashing picks the home trash or a volume trash, claims
 * a .trashinfo record with an exclusive create, then renames the entry into files/. A replaceable
 * hook can take over the desktop opener.
 */
#include "platform/FileSystem.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// An escaped byte b becomes U+DC00 + b; ASCII bytes always decode as themselves, so only
// 0x80..0xFF are escaped, giving U+DC80..U+DCFF.
constexpr char16_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at p (1..4), or 0 when the bytes there are not one.
int validSequence(const unsigned char* p, qsizetype left, char32_t* cp)
{
    const unsigned char c = p[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    int n;
    char32_t v, min;
    // The lead byte sets the length, its payload bits and the smallest code point that length may
    // encode; a continuation byte or 0xF8..0xFF as lead fails. Example: C3 A9 gives n = 2, v = 3,
    // then (3 << 6) | 0x29 = U+00E9.
    if ((c & 0xE0) == 0xC0) { n = 2; v = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 3; v = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 4; v = c & 0x07; min = 0x10000; }
    else return 0;
    // A sequence cut off by the end of the buffer counts as invalid.
    if (left < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and surrogate
    // code points, so those bytes are escaped one by one instead.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return n;
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

std::filesystem::path fsPath(const QString& path)
{
    // Passes the raw bytes, so std::filesystem works on the exact on-disk name.
    return std::filesystem::path(EncodePath(path).toStdString());
}

std::function<void(const QString&)>& openHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// A name shortened to at most `max` bytes without cutting a UTF-8 sequence in two.
QByteArray shortened(const QByteArray& name, int max)
{
    if (name.size() <= max)
        return name;
    int cut = max;
    // Steps back while the byte at the cut is a continuation byte. Example: "abcd" + C3 A9 with
    // max 5: name[5] is A9, so cut becomes 4 and "abcd" is kept.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.left(cut);
}

bool makeFolder(const QByteArray& path)
{
    // Mode 0700 keeps a new trash folder private; an existing entry is accepted only if lstat
    // shows a real folder, not a link to one.
    if (mkdir(path.constData(), 0700) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A trash folder (with files/ and info/) that may take `deviceOf`'s files, and the folder that
// the recorded paths are relative to (empty for absolute paths).
struct TrashPlace {
    QByteArray folder;
    QByteArray topdir;
};

bool homeTrash(TrashPlace* place)
{
    const QByteArray trash = EncodePath(HomeTrashFolder());
    // mkpath creates missing parents such as ~/.local/share; makeFolder then checks each trash
    // level.
    QDir().mkpath(HomeTrashFolder());
    if (!makeFolder(trash) || !makeFolder(trash + "/files") || !makeFolder(trash + "/info"))
        return false;
    place->folder = trash;
    // The home trash records absolute paths.
    place->topdir.clear();
    return true;
}

// The mount point holding `path`: the highest folder on the same device.
QByteArray topDirectory(const QByteArray& path, dev_t device)
{
    QByteArray dir = path;
    for (;;) {
        const int slash = dir.lastIndexOf('/');
        // The parent of "/a" is "/"; the walk stops at a parent on another device, one that can't
        // be read, or at "/" itself. Example: /mnt/usb/x on a disk mounted at /mnt/usb returns
        // /mnt/usb.
        const QByteArray parent = slash <= 0 ? QByteArray("/") : dir.left(slash);
        struct stat st;
        if (parent == dir || lstat(parent.constData(), &st) != 0 || st.st_dev != device)
            return dir;
        dir = parent;
    }
}

bool volumeTrash(const QByteArray& path, dev_t device, TrashPlace* place)
{
    const QByteArray top = topDirectory(path, device);
    const QByteArray uid = QByteArray::number(getuid());
    // At the root, base is empty so the folders become "/.Trash" and "/.Trash-<uid>" rather than
    // "//.Trash".
    const QByteArray base = top == "/" ? QByteArray() : top;
    // $topdir/.Trash/$uid only when .Trash is a real, sticky folder (not a link someone planted).
    struct stat st;
    const QByteArray shared = base + "/.Trash";
    if (lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QByteArray mine = shared + "/" + uid;
        if (makeFolder(mine) && makeFolder(mine + "/files") && makeFolder(mine + "/info")) {
            place->folder = mine;
            place->topdir = top;
            return true;
        }
    }
    // The per-user fallback is accepted only when lstat shows it owned by this user, so an
    // existing one owned by anyone else is refused.
    const QByteArray own = base + "/.Trash-" + uid;
    if (!makeFolder(own) || lstat(own.constData(), &st) != 0 || st.st_uid != getuid())
        return false;
    if (!makeFolder(own + "/files") || !makeFolder(own + "/info"))
        return false;
    place->folder = own;
    place->topdir = top;
    return true;
}

}  // namespace

QString DecodePath(const QByteArray& bytes)
{
    QString out;
    // One QChar per byte is the exact size for ASCII names.
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        char32_t cp;
        const int len = validSequence(p + i, n - i, &cp);
        if (len == 0) {
            // The bad byte is escaped alone and decoding resumes at the next one; byte 0xFF
            // becomes U+DCFF.
            out.append(QChar(char16_t(kEscapeBase + p[i])));
            ++i;
            continue;
        }
        // Code points above U+FFFF take a surrogate pair.
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += len;
    }
    return out;
}

QByteArray EncodePath(const QString& path)
{
    QByteArray out;
    out.reserve(path.size());
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = path[i].unicode();
        // Only U+DC80..U+DCFF are escapes; U+DC00..U+DC7F falls through and, as a lone surrogate,
        // becomes U+FFFD.
        if (cp >= 0xDC80 && cp <= 0xDCFF) {
            out.append(char(cp - kEscapeBase));
            continue;
        }
        // A proper pair joins into one code point; any other lone surrogate becomes U+FFFD, since
        // UTF-8 cannot hold surrogates.
        if (QChar::isHighSurrogate(cp) && i + 1 < n && path[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(char16_t(cp), path[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(cp)) {
            cp = 0xFFFD;
        }
        // Encodes by range: U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC.
        if (cp < 0x80) {
            out.append(char(cp));
        } else if (cp < 0x800) {
            out.append(char(0xC0 | (cp >> 6)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(char(0xE0 | (cp >> 12)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else {
            out.append(char(0xF0 | (cp >> 18)));
            out.append(char(0x80 | ((cp >> 12) & 0x3F)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

QString DisplayName(const QString& name)
{
    QString out = name;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        // A newline (U+000A) becomes U+240A, DEL becomes U+2421, and a lone low surrogate, as each
        // escaped byte is, becomes U+FFFD.
        if (c < 0x20)
            out[i] = QChar(char16_t(0x2400 + c));
        else if (c == 0x7F)
            out[i] = QChar(char16_t(0x2421));
        else if (QChar::isLowSurrogate(c) && (i == 0 || !out[i - 1].isHighSurrogate()))
            out[i] = QChar(char16_t(0xFFFD));
        else if (QChar::isHighSurrogate(c) && (i + 1 >= out.size() || !out[i + 1].isLowSurrogate()))
            out[i] = QChar(char16_t(0xFFFD));
    }
    return out;
}

bool StatPath(const QString& path, FileStat* out, bool followLinks)
{
    // An empty path is refused before any system call.
    if (path.isEmpty())
        return false;
    const QByteArray bytes = EncodePath(path);
    struct statx stx;
    const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    // STATX_BTIME asks for the birth time; stx_mask tells whether the file system filled it.
    if (statx(AT_FDCWD, bytes.constData(), flags, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return false;
    out->exists = true;
    out->isDir = S_ISDIR(stx.stx_mode);
    out->isLink = S_ISLNK(stx.stx_mode);
    // An attribute counts only when the file system reports supporting it (the mask) and it is
    // set.
    out->compressed = (stx.stx_attributes_mask & STATX_ATTR_COMPRESSED) && (stx.stx_attributes & STATX_ATTR_COMPRESSED);
    out->encrypted = (stx.stx_attributes_mask & STATX_ATTR_ENCRYPTED) && (stx.stx_attributes & STATX_ATTR_ENCRYPTED);
    out->size = static_cast<std::int64_t>(stx.stx_size);
    out->modified = stx.stx_mtime.tv_sec;
    out->accessed = stx.stx_atime.tv_sec;
    out->created = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime.tv_sec : 0;
    out->mode = stx.stx_mode;
    out->uid = stx.stx_uid;
    out->gid = stx.stx_gid;
    // Major in the high 32 bits and minor in the low, so a device compares as one number.
    out->device = (std::uint64_t(stx.stx_dev_major) << 32) | stx.stx_dev_minor;
    return true;
}

bool ListDirectory(const QString& folder, const std::function<bool(const QString&, bool)>& entry)
{
    const QByteArray bytes = EncodePath(folder);
    // An empty folder lists the current directory; O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int dirFd = open(bytes.isEmpty() ? "." : bytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    // Once fdopendir succeeds the DIR owns dirFd and closedir closes it; on failure it must be
    // closed here.
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
        close(dirFd);
        return false;
    }
    while (dirent* d = readdir(dir)) {
        const char* name = d->d_name;
        // Skips exactly "." and ".."; a name such as "..x" is passed on.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool isDir = d->d_type == DT_DIR;
        // Links and unknown types are settled by fstatat, which follows links, so a link to a
        // folder counts as a folder and a broken link as a file.
        if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
            struct stat st;
            isDir = fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        // Stopping early still returns true; false only means the folder could not be opened.
        if (!entry(DecodePath(QByteArray(name)), isDir))
            break;
    }
    closedir(dir);
    return true;
}

QString JoinPath(const QString& folder, const QString& name)
{
    // "/" + "a" gives "/a" and "a/" + "b" gives "a/b".
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

QString FileNameOf(const QString& path)
{
    QString p = path;
    // Trailing slashes are stripped but a lone "/" is kept: "/a/b/" gives "b".
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    if (p == QStringLiteral("/"))
        return {};
    return p.mid(p.lastIndexOf(u'/') + 1);
}

QString FolderOf(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    // A bare name has no folder and gives ""; "a/b//" gives "a".
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : p.left(slash);
}

bool IsValidFileName(const QString& name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") || name.contains(u'/') ||
        name.contains(QChar(0)))
        return false;
    // NAME_MAX counts bytes, so the length is checked on the encoded form, with each escape
    // counted as its one byte.
    return EncodePath(name).size() <= NAME_MAX;
}

bool RenamePath(const QString& from, const QString& to, QString* error)
{
    const QByteArray a = EncodePath(from);
    const QByteArray b = EncodePath(to);
    // RENAME_NOREPLACE makes the existence check and the rename one step in the kernel.
    if (renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    int err = errno;
    // EINVAL comes from file systems that reject the flag, ENOSYS from kernels without renameat2.
    if (err == EINVAL || err == ENOSYS) {
        // A file system without no-replace renames: check, then rename.
        struct stat st;
        if (lstat(b.constData(), &st) == 0)
            err = EEXIST;
        else if (::rename(a.constData(), b.constData()) == 0)
            return true;
        else
            err = errno;
    }
    if (error)
        *error = errnoText(err);
    errno = err;  // callers look at the cause (a move across file systems)
    return false;
}

bool CopyIntoFolder(const QString& from, const QString& folder, QString* error)
{
    const QString to = JoinPath(folder, FileNameOf(from));
    FileStat st;
    // Stat does not follow links here, so even a dangling link at the target blocks the copy.
    if (StatPath(to, &st, false)) {
        if (error)
            *error = errnoText(EEXIST);
        return false;
    }
    std::error_code ec;
    std::filesystem::copy(fsPath(from), fsPath(to),
                          std::filesystem::copy_options::copy_symlinks | std::filesystem::copy_options::recursive, ec);
    if (ec) {
        if (error)
            *error = QString::fromStdString(ec.message());
        return false;
    }
    return true;
}

bool MoveIntoFolder(const QString& from, const QString& folder, QString* error)
{
    const QString to = JoinPath(folder, FileNameOf(from));
    if (RenamePath(from, to, error))
        return true;
    // Only a rename across file systems (EXDEV, left in errno by RenamePath) falls back to
    // copying; other failures are returned as they are.
    if (errno != EXDEV)
        return false;
    if (!CopyIntoFolder(from, folder, error))
        return false;
    // The source is removed only after the whole copy succeeded.
    return DeletePermanently(from, error);
}

QString HomeTrashFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset or relative XDG_DATA_HOME falls back to ~/.local/share.
    if (data.isEmpty() || !data.startsWith(u'/'))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Trash");
}

bool MoveToTrash(const QString& path, QString* error)
{
    const QByteArray bytes = EncodePath(path);
    struct stat st;
    // Only absolute paths are taken, since the topdir matching needs a leading '/'; lstat means a
    // link is trashed, not its target.
    if (bytes.isEmpty() || bytes[0] != '/' || lstat(bytes.constData(), &st) != 0) {
        if (error)
            *error = errnoText(bytes.isEmpty() || bytes[0] != '/' ? EINVAL : errno);
        return false;
    }
    TrashPlace place;
    struct stat trashSt;
    // The home trash is used only on the entry's own device, so the final move is a rename within
    // one file system.
    const bool useHome = homeTrash(&place) && stat(place.folder.constData(), &trashSt) == 0 &&
                         trashSt.st_dev == st.st_dev;
    if (!useHome && !volumeTrash(bytes, st.st_dev, &place)) {
        if (error)
            *error = QStringLiteral("There is no trash folder for this volume.");
        return false;
    }

    // Volume trashes record paths relative to the mount point: /mnt/usb/a/b with topdir /mnt/usb
    // becomes "a/b"; with topdir "/" the leading slash is dropped.
    QByteArray recorded = bytes;
    if (place.topdir == "/")
        recorded = recorded.mid(1);
    else if (!place.topdir.isEmpty() && recorded.startsWith(place.topdir + "/"))
        recorded = recorded.mid(place.topdir.size() + 1);
    // Percent-encoding keeps '/' literal; DeletionDate is local time with no zone.
    const QByteArray info = "[Trash Info]\nPath=" + recorded.toPercentEncoding("/") + "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
                            "\n";

    // The record's name is the entry's name plus ".trashinfo" and must fit in one name itself.
    const QByteArray name = shortened(EncodePath(FileNameOf(path)), NAME_MAX - 10 - 6);
    // Tries "name", then "name.2", "name.3" and so on; the O_EXCL create claims a candidate so no
    // two callers get the same record.
    for (int n = 1; n < 10000; ++n) {
        const QByteArray candidate = n == 1 ? name : name + "." + QByteArray::number(n);
        const QByteArray infoPath = place.folder + "/info/" + candidate + ".trashinfo";
        const int fd = open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (error)
                *error = errnoText(errno);
            return false;
        }
        // A short write counts as a failure.
        const bool written = write(fd, info.constData(), size_t(info.size())) == info.size();
        close(fd);
        const QByteArray target = place.folder + "/files/" + candidate;
        QString why;
        // RenamePath never overwrites, so an entry already in files/ under this name makes the
        // rename fail with EEXIST.
        if (written && RenamePath(DecodePath(bytes), DecodePath(target), &why))
            return true;
        // Saved before unlink can change errno.
        const int err = errno;
        // The record is removed on every failure, so no .trashinfo is left without its entry.
        unlink(infoPath.constData());
        // A name taken in files/ but free in info/ moves on to the next candidate.
        if (written && err == EEXIST)
            continue;
        if (error)
            *error = why.isEmpty() ? errnoText(err) : why;
        return false;
    }
    // All 9999 candidates were taken.
    if (error)
        *error = errnoText(EEXIST);
    return false;
}

bool DeletePermanently(const QString& path, QString* error)
{
    std::error_code ec;
    // A path that does not exist removes nothing and sets no error, so it counts as success.
    std::filesystem::remove_all(fsPath(path), ec);
    if (ec) {
        if (error)
            *error = QString::fromStdString(ec.message());
        return false;
    }
    return true;
}

bool OpenWithDesktop(const QString& path)
{
    // A set hook takes over and always counts as success.
    if (openHook()) {
        openHook()(path);
        return true;
    }
    // The URL is built from the percent-encoded raw bytes, so names that are not UTF-8 reach the
    // opener unchanged; StrictMode makes a malformed result invalid, returning false.
    const QUrl url = QUrl::fromEncoded("file://" + EncodePath(path).toPercentEncoding("/"), QUrl::StrictMode);
    return url.isValid() && QDesktopServices::openUrl(url);
}

void SetOpenHook(std::function<void(const QString&)> hook)
{
    openHook() = std::move(hook);
}

}  // namespace platform
