#include "inspection/IgnoreMaps.h"
