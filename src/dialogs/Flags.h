#pragma once
// The flag pictures of the language dialog.
#include <QPixmap>

namespace zelvar::flags {

// Small flag pictures for the language dialog, drawn by us: a 3:2 flag
// with a thin frame, centred in a transparent square icon.
QPixmap italianFlag(int size = 32);
QPixmap britishFlag(int size = 32);
QPixmap usFlag(int size = 32);

} // namespace zelvar::flags
