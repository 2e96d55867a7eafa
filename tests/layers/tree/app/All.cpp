// The top may include anything.
#include "app/frmZelvarino.h"
#include "documents/Documents.h"
#include "platform/MessageBox.h"
#include "engine/Ok.h"
