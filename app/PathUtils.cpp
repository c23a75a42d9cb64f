/*
 * Path helpers: cleaning a path into a usable name, creating a chain of folders, finding the
 * executable's folder through /proc/self/exe, and reading the version note back from an ELF file.
 * GetModuleVersion reads the whole file into memory and hands it to readVersionSection. That
 * function checks every header offset and size against the file length before copying any
 * structure out of the buffer.
 */
#include "app/PathUtils.h"

#include "app/Version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <sys/stat.h>

void MakeValidPath(QString& path, QChar replacement, bool makeAbsolute)
{
    static const QString kInvalid = QStringLiteral("*?\"<>|:");
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
        // Forbidden characters become the replacement and backslashes become slashes before the
        // duplicate check, so "a\\b" and "a//b" both end as "a/b".
        if (kInvalid.contains(c))
            c = replacement;
        else if (c == u'\\')
            c = u'/';
        if (c == u'/' && out.endsWith(u'/'))
            continue;
        out.append(c);
    }
    // A relative "docs/x" becomes "<home>/docs/x"; the control-character pass runs after this, so
    // it covers the home part too.
    if (makeAbsolute && !out.startsWith(u'/'))
        out.prepend(QDir::homePath() + u'/');
    // Code 0 is left alone; only codes 1 through 31 are replaced.
    for (QChar& c : out)
        if (c.unicode() >= 1 && c.unicode() <= 31)
            c = replacement;
    path = out;
}

void CreateDirectoryChain(const QString& path)
{
    QString dir = path;
    if (dir.endsWith(u'/'))
        dir.chop(1);
    // Recursion stops at a folder that already exists, or at the root, whose chop leaves an empty
    // string.
    if (dir.isEmpty() || QFileInfo::exists(dir))
        return;
    const qsizetype slash = dir.lastIndexOf(u'/');
    // A slash at index 0 means the parent is the root, which needs no creating. The mkdir result
    // is not checked.
    if (slash > 0)
        CreateDirectoryChain(dir.left(slash));
    ::mkdir(QFile::encodeName(dir).constData(), 0777);
}

QString GetModuleFolder()
{
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // Empty when the link cannot be read.
    if (exe.isEmpty())
        return QStringLiteral(".");
    return exe.left(exe.lastIndexOf(u'/'));
}

namespace {

// The version lives in its own ELF section of the executable (see Version.cpp).
bool readVersionSection(const QByteArray& file, TessalyVersionNote& note)
{
    // Only 64-bit ELF images are read; a shorter buffer or any other format has no note.
    if (file.size() < static_cast<qsizetype>(sizeof(Elf64_Ehdr)) || std::memcmp(file.constData(), ELFMAG, SELFMAG) != 0 ||
        file[EI_CLASS] != ELFCLASS64)
        return false;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.constData(), sizeof eh);
    const quint64 size = static_cast<quint64>(file.size());
    // The header size must match the struct and all section headers must lie inside the file, so
    // the section lambda below never reads past the buffer.
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff == 0 || eh.e_shstrndx >= eh.e_shnum ||
        eh.e_shoff + static_cast<quint64>(eh.e_shnum) * sizeof(Elf64_Shdr) > size)
        return false;
    auto section = [&](unsigned i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, file.constData() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
        return sh;
    };
    const Elf64_Shdr names = section(eh.e_shstrndx);
    if (names.sh_offset > size || names.sh_size > size - names.sh_offset)
        return false;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        if (sh.sh_name >= names.sh_size)
            continue;
        const char* name = file.constData() + names.sh_offset + sh.sh_name;
        const size_t room = names.sh_size - sh.sh_name;
        // A name with no terminating zero inside the string table is skipped, so it is never read
        // past the table.
        if (strnlen(name, room) == room || std::strcmp(name, kTessalyVersionSection) != 0)
            continue;
        // A section with the right name that has no file contents, or is too small or too far out
        // to hold the note, ends the search as a failure.
        if (sh.sh_type == SHT_NOBITS || sh.sh_size < sizeof note || sh.sh_offset > size - sizeof note)
            return false;
        std::memcpy(&note, file.constData() + sh.sh_offset, sizeof note);
        // The magic rejects a section with the same name but other contents.
        return std::memcmp(note.magic, kTessalyVersionMagic, sizeof note.magic) == 0;
    }
    return false;
}

}  // namespace

int GetModuleVersion(const QString& modulePath, int& major, int& minor, int& build)
{
    QFile f(modulePath);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    TessalyVersionNote note{};
    if (!readVersionSection(f.readAll(), note))
        return -1;
    major = note.major;
    minor = note.minor;
    build = note.build;
    return 0;
}

int GetModuleVersion(int& major, int& minor, int& build)
{
    // Keeps the note in every executable that asks for its version.
    (void)TessalyVersionNoteAnchor();
    // Reads the running executable's own file, so the note found is the one linked into this
    // program.
    return GetModuleVersion(QStringLiteral("/proc/self/exe"), major, minor, build);
}
