#pragma once
#include "PgStore.h"
