// Everything below it, its own rank and a generated form: allowed.
#include "printing/Report.h"
#include "dialogs/Flags.h"
#include "platform/MessageBox.h"
#include "util/Dates.h"
#include "register/Proof.h"
#include "engine/Ok.h"
#include "ui_Form.h"
