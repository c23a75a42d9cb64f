/*
 * Turns resource numbers into Qt objects, either by building paths into the compiled-in resource
 * tree or by picking a standard cursor shape. It also keeps two process-wide translators, which
 * InstallTranslations swaps out whenever a locale is installed.
 */
#include "res/Resources.h"

#include "res/Resource.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

QPixmap LoadBitmap(unsigned id)
{
    // No existence check is made, so a number with no file gives a null pixmap.
    return QPixmap(QStringLiteral(":/bitmaps/%1.png").arg(id));
}

namespace {

// Ascending order matters: LoadIconPixmap returns the first size it finds, which is the smallest.
const int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

QString iconFile(unsigned id, int size)
{
    return QStringLiteral(":/icons/%1-%2.png").arg(id).arg(size);
}

}  // namespace

QIcon LoadIcon(unsigned id)
{
    QIcon icon;
    for (int size : kIconSizes) {
        const QString file = iconFile(id, size);
        // Sizes without a file are skipped. Icon 225, which artgen writes only at 16 and 32
        // pixels, gets just those two.
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon;
}

QPixmap LoadIconPixmap(unsigned id)
{
    for (int size : kIconSizes) {
        const QString file = iconFile(id, size);
        if (QFile::exists(file))
            return QPixmap(file);
    }
    return {};
}

QCursor LoadCursor(unsigned id)
{
    switch (id) {
    case IDC_HAND_LINK:
        return QCursor(Qt::PointingHandCursor);
    case IDC_SPLIT_BAR:
        return QCursor(Qt::SplitHCursor);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

namespace {

std::unique_ptr<QTranslator>& ownTranslator()
{
    // The function-local static keeps the installed translator alive until it is replaced, because
    // installTranslator does not take ownership.
    static std::unique_ptr<QTranslator> t;
    return t;
}

std::unique_ptr<QTranslator>& qtTranslator()
{
    static std::unique_ptr<QTranslator> t;
    return t;
}

void replaceTranslator(std::unique_ptr<QTranslator>& slot, std::unique_ptr<QTranslator> next)
{
    // The old translator is removed before the unique_ptr frees it, so the application never holds
    // a dangling pointer to it.
    if (slot)
        QCoreApplication::removeTranslator(slot.get());
    slot = std::move(next);
    if (slot)
        QCoreApplication::installTranslator(slot.get());
}

}  // namespace

bool InstallTranslations(const QLocale& locale)
{
    auto own = std::make_unique<QTranslator>();
    if (!own->load(locale, QStringLiteral("tessaly"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        own.reset();
    // Qt's own dialogs (the folder chooser, message box buttons) follow the same language.
    auto qt = std::make_unique<QTranslator>();
    // Qt's own translation is dropped whenever the program's own failed to load. A locale without
    // a program translation, such as English, therefore ends with neither installed.
    if (!own || !qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        qt.reset();
    replaceTranslator(ownTranslator(), std::move(own));
    replaceTranslator(qtTranslator(), std::move(qt));
    return ownTranslator() != nullptr;
}
