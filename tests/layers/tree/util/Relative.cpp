// Up through a relative path.
  #  include "../platform/MessageBox.h"
