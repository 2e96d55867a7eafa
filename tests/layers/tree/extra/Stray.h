// A folder without a rank.
#include "engine/Ok.h"
