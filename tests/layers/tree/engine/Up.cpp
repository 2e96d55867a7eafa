// An engine file that reaches up.
#include "engine/Ok.h"
#include "settings/Globals.h"
