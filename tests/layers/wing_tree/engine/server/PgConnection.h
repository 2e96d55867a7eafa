#pragma once
#include "PgRegister.h"
