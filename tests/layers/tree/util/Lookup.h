// A helper that reaches up a folder of windows.
#include "lookup/DataSource.h"
