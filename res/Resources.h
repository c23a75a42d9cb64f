#pragma once

#include <QCursor>
#include <QIcon>
#include <QLocale>
#include <QPixmap>

// Bitmap resource by number; a null pixmap when there is none (callers then draw nothing).
QPixmap LoadBitmap(unsigned id);

// Icon resource by number, with every size the artwork provides; a null icon when there is none.
QIcon LoadIcon(unsigned id);

// The icon's pixmap at its own (smallest) size, the way a dialog's icon resource is loaded.
QPixmap LoadIconPixmap(unsigned id);

// Cursor resource by number; the program's cursors are the desktop's own shapes.
QCursor LoadCursor(unsigned id);

// Installs the translation of the program's texts (and Qt's own) for `locale`, replacing the
// one installed before. English needs none. Returns true when a translation was installed.
// Called for the user's locale when the application object is created.
bool InstallTranslations(const QLocale& locale = QLocale::system());
