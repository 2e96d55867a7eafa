// Allowed: its own folder and Qt.
#include "engine/Other.h"
#include <QString>
